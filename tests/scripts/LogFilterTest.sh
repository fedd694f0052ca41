#!/usr/bin/env bash
# scripts/log_filter.sh fed one line at a time: each line it shows comes out while its input is still open, and
# DEBUG and VERB records are dropped with their continuation lines.
#   LogFilterTest.sh <scripts/log_filter.sh>
set -u
filter=$1
# A line that should show and does not within this time is held back: the filter only waits for its input.
limit=60
failed=0

coproc FILTER { exec bash "$filter"; }
# Bash forgets these once the filter has ended.
pid=$FILTER_PID
in=${FILTER[1]}
out=${FILTER[0]}

# Each case: the lines fed, one at a time, then the lines expected out (a "|" between them, "-" for none).
# Every case ends with a record that shows, so that what a dropped line would have printed is seen before it.
cases=(
  "18:00:00.000 INFO [app] started|18:00:00.000 INFO [app] started"
  "18:00:01.000 WARN [sync] slow
  second line of the warning|18:00:01.000 WARN [sync] slow
  second line of the warning"
  "18:00:02.000 DEBUG [sync] detail
  continuation of the detail
18:00:02.500 VERB [sync] more
18:00:03.000 ERROR [data] failed|18:00:03.000 ERROR [data] failed"
  "18:00:04.000 FATAL [app] gone
plain output after a record|18:00:04.000 FATAL [app] gone
plain output after a record"
)
for case in "${cases[@]}"; do
  fed=${case%%|*}
  expected=${case#*|}
  got=()
  while IFS= read -r line; do
    printf '%s\n' "$line" >&"$in"
    # Records that show come out before the next line goes in.
    if [[ "$expected" == *"$line"* ]]; then
      if ! IFS= read -r -t "$limit" shown <&"$out"; then
        echo "FAIL: \"$line\" was not passed on within $limit s while the input stayed open"
        failed=1
        break 2
      fi
      got+=("$shown")
    fi
  done <<<"$fed"
  actual=$(printf '%s\n' "${got[@]}")
  if [ "$actual" != "$expected" ]; then
    printf 'FAIL: fed\n%s\nexpected\n%s\ngot\n%s\n' "$fed" "$expected" "$actual"
    failed=1
  fi
done

exec {in}>&-
wait "$pid"
[ "$failed" -eq 0 ] && echo "PASS"
exit "$failed"
