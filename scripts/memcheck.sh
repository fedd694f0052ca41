#!/usr/bin/env bash
# Builds optimised with the tests (build-opt, as scripts/test.sh does) and runs the tests of the layers that drive
# Qt's text and widgets (doc, text, gui, ui) under valgrind's memcheck, which sees what happens inside Qt, where
# AddressSanitizer cannot. Any error fails its test; tests/memcheck.supp lists third-party reports only, each with
# its reason. The end-to-end tests (label e2e) are left out: they start the real program against real-time
# limits; so is the test of the formula programs' sandbox (below). Programs a test starts are not checked, only
# the test's own. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
labels='^(doc|text|gui|ui)$'
cmake -S . -B build-opt -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=ON -DQUORVEL_BENCHMARKS=OFF >/dev/null
source scripts/test_targets.sh
# shellcheck disable=SC2046
cmake --build build-opt --target $(test_targets build-opt "$labels")
# Qt compiles its regular expressions to machine code (PCRE2's JIT), whose reads memcheck cannot follow: it
# reports them as uses of uninitialised values, in code without symbols. Interpreted, they are checked too.
export QT_ENABLE_REGEXP_JIT=0
# Leaks are LeakSanitizer's, in the test command's run.
export QUORVEL_TEST_LAUNCHER="valgrind --error-exitcode=97 --leak-check=no --num-callers=40 --suppressions=$PWD/tests/memcheck.supp"
# valgrind 3.19 does not know the Landlock system calls, so the formula programs run without their sandbox under
# it, and the test of that sandbox (text_latex_test.outside) waits out a program reading a FIFO outside it.
ctest --test-dir build-opt -L "$labels" -LE '^e2e$' -E '^text_latex_test[.]outside$' --output-on-failure \
  -j "$(nproc)" --timeout 3600 "$@"
