#!/usr/bin/env bash
# Runs one test binary in a fresh working directory with its own per-user data folder:
#   run_isolated.sh [--xvfb] <binary> [arguments...]
# With --xvfb, on an X server of its own (Xvfb). QUORVEL_TEST_LAUNCHER, when set, is a command line the binary
# runs under (scripts/memcheck.sh puts valgrind there).
set -u
xvfb=
if [ "${1:-}" = --xvfb ]; then
  xvfb=yes
  shift
fi
launcher=()
[ -n "${QUORVEL_TEST_LAUNCHER:-}" ] && read -r -a launcher <<<"$QUORVEL_TEST_LAUNCHER"
root=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-test.XXXXXX")
mkdir -p "$root/work" "$root/xdg"
export XDG_DATA_HOME="$root/xdg"
export QT_QPA_PLATFORM=offscreen
export QUORVEL_TEST_ROOT="$root"
# Leaks fail the test; suppressions cover third-party libraries only.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp:print_suppressions=0}
cd "$root/work"
if [ -n "$xvfb" ]; then
  # Only clients with the cookie get in: one MIT-MAGIC-COOKIE-1 entry for any display, as the number is known only
  # once the server runs.
  export XAUTHORITY="$root/Xauthority"
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  echo "ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 $cookie" | xauth -q nmerge - 2>/dev/null
  # Xvfb takes a free display itself and names it once it is ready: tests started side by side cannot pick the
  # same one (xvfb-run -a can). Without auto-repeat (-r): on a loaded machine xdotool may let go of a key later than
  # the repeat delay, and the key would type twice.
  mkfifo "$root/display"
  Xvfb -displayfd 3 -auth "$XAUTHORITY" -screen 0 1280x1024x24 -nolisten tcp -r 3>"$root/display" 2>"$root/xvfb.log" &
  server=$!
  read -r -t 120 display <"$root/display"
  if [ -z "${display:-}" ]; then
    echo "run_isolated.sh: Xvfb did not start:" >&2
    cat "$root/xvfb.log" >&2
    kill "$server" 2>/dev/null
    rm -rf "$root"
    exit 1
  fi
  export DISPLAY=":$display"
fi
"${launcher[@]}" "$@"
rc=$?
if [ -n "$xvfb" ]; then
  kill "$server"
  wait "$server"
fi
rm -rf "$root"
exit $rc
