#!/usr/bin/env bash
# Runs one test binary in a fresh working directory with its own per-user data folder:
#   run_isolated.sh [--xvfb] <binary> [arguments...]
# With --xvfb, on an X server of its own (Xvfb). QUORVEL_TEST_LAUNCHER, when set, is a command line the binary
# runs under (scripts/memcheck.sh puts valgrind there).
set -u
server=()
if [ "${1:-}" = --xvfb ]; then
  server=(xvfb-run -a -s "-screen 0 1280x1024x24")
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
"${server[@]}" "${launcher[@]}" "$@"
rc=$?
rm -rf "$root"
exit $rc
