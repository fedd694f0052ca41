#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test with
# LeakSanitizer on; then builds optimised and runs the tests of the layers doc, text, gui and ui there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Compilations are cached across clones of the tree (CI builds a fresh clone each time).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON -DQUORVEL_BENCHMARKS=OFF >/dev/null
cmake --build build-test
# LeakSanitizer is on: a leak fails its test (tests/lsan.supp lists third-party libraries only).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
ctest --test-dir build-test --output-on-failure -j "$(nproc)" --timeout 900 || status=$?

# The optimised build, as people run it: the tests of the layers that drive Qt's text and widgets again. Faults
# inside Qt, which the sanitizers do not see, and faults the optimiser exposes show there.
labels='^(doc|text|gui|ui)$'
cmake -S . -B build-opt -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=ON -DQUORVEL_BENCHMARKS=OFF >/dev/null
source scripts/test_targets.sh
# shellcheck disable=SC2046
cmake --build build-opt --target $(test_targets build-opt "$labels")
ctest --test-dir build-opt -L "$labels" --output-on-failure -j "$(nproc)" --timeout 900 || status=$?
exit $status
