#!/usr/bin/env bash
# Builds with ThreadSanitizer in build-tsan and runs the tests of the layers whose threads share state: thread,
# services, data, webdav, modules, text and version. A data race fails its test. Extra arguments go to ctest
# (`-R <name>` runs fewer tests).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_TSAN=ON -DQUORVEL_BENCHMARKS=OFF >/dev/null
labels='^(thread|services|data|webdav|modules|text|version)$'
source scripts/test_targets.sh
# shellcheck disable=SC2046
cmake --build build-tsan --target $(test_targets build-tsan "$labels")
# tests/tsan.supp lists third-party libraries only, each with its reason.
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$PWD/tests/tsan.supp:halt_on_error=0:second_deadlock_stack=1:history_size=4:die_after_fork=0}
ctest --test-dir build-tsan -L "$labels" --output-on-failure -j "$(nproc)" --timeout 1800 "$@"
