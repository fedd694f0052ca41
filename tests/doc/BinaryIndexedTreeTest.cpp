/*
 * Checks that Query(i) returns the sum of the first i heights, which is the offset of row i. An
 * index past the end gives the total, while a negative index or an empty list gives 0.
 */
#include <gtest/gtest.h>

#include <vector>

#include "doc/BinaryIndexedTree.h"

namespace {

TEST(BinaryIndexedTree, QueryIsTheOffsetOfARow) {
  struct Case {
    std::vector<int> heights;
    int index;
    int offset;
  };
  const std::vector<int> rows{30, 24, 24, 0, 50, 7, 7, 13, 100};
  // Worked example: index 3 gives 30+24+24 = 78. Row 3 has height 0, so index 4 is also 78, and
  // index 5 adds 50 to reach 128.
  const Case cases[] = {
      {rows, 0, 0},      {rows, 1, 30},      {rows, 2, 54},    {rows, 3, 78},   {rows, 4, 78},
      {rows, 5, 128},    {rows, 8, 155},     {rows, 9, 255},   {rows, 50, 255},  // past the end: the total
      {rows, -3, 0},     {{}, 0, 0},         {{}, 4, 0},       {{5}, 1, 5},
  };
  for (const Case& c : cases) {
    algo::BinaryIndexedTree tree(c.heights);
    EXPECT_EQ(tree.Query(c.index), c.offset) << "rows " << c.heights.size() << " index " << c.index;
  }
}

TEST(BinaryIndexedTree, MatchesPlainPrefixSumsOnALongList) {
  std::vector<int> heights;
  for (int i = 0; i < 1000; ++i) heights.push_back((i * 37) % 41);
  algo::BinaryIndexedTree tree(heights);
  int sum = 0;
  for (int i = 0; i <= 1000; ++i) {
    ASSERT_EQ(tree.Query(i), sum) << i;
    if (i < 1000) sum += heights[size_t(i)];
  }
}

}  // namespace
