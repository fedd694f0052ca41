#!/usr/bin/env bash
# Runs one test binary in a fresh working directory with its own per-user data folder.
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-test.XXXXXX")
mkdir -p "$root/work" "$root/xdg"
export XDG_DATA_HOME="$root/xdg"
export QT_QPA_PLATFORM=offscreen
export QUORVEL_TEST_ROOT="$root"
# Leaks fail the test; suppressions cover third-party libraries only.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp:print_suppressions=0}
cd "$root/work"
"$@"
rc=$?
rm -rf "$root"
exit $rc
