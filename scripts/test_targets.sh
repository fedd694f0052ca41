# test_targets <build folder> <label expression>: the test programs of the tests with those labels (and what
# they start, which they depend on), to build no more than is run. Sourced by the test scripts.
test_targets() {
  ctest --test-dir "$1" -L "$2" --show-only=json-v1 |
    grep -o "\"/[^\"]*/$(basename "$1")/tests/[^\"/]*/[^\"/]*\"" | xargs -n1 basename | sort -u
}
