/*
 * Builds the Fenwick tree in linear time and answers prefix-sum queries.
 */
#include "doc/BinaryIndexedTree.h"

#include <algorithm>
#include <limits>

namespace algo {

BinaryIndexedTree::BinaryIndexedTree(const std::vector<int>& heights) : tree_(heights.size() + 1, 0) {
  const size_t n = heights.size();
  for (size_t i = 1; i <= n; ++i) {
    tree_[i] += heights[i - 1];
    // i & (~i + 1) is i's lowest set bit, so e.g. 6 passes its sum up to 8.
    const size_t parent = i + (i & (~i + 1));
    if (parent <= n) tree_[parent] += tree_[i];
  }
}

int BinaryIndexedTree::Query(int index) const {
  int64_t sum = 0;
  for (size_t i = size_t(std::clamp(index, 0, Size())); i > 0; i -= i & (~i + 1)) sum += tree_[i];
  // The 64-bit sum saturates at the int range instead of wrapping.
  return int(std::clamp<int64_t>(sum, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace algo
