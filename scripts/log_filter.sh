#!/usr/bin/env bash
# The console filter of scripts/run.sh: passes the program's log lines from stdin to stdout as each arrives,
# dropping DEBUG and VERB records with their continuation lines. It ignores the signals meant for the program,
# so the lines of an orderly exit still show.
trap '' INT TERM HUP
# mawk (Debian's awk) fills its whole input buffer from a pipe before it looks at a line; interactive mode reads
# a line at a time and writes each line at once.
exec mawk -W interactive '
  BEGIN { shown = 1 }
  /^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9][0-9][0-9] [A-Z]+ \[/ { shown = ($2 != "DEBUG" && $2 != "VERB") }
  shown { print }'
