#pragma once
// Prefix sums over a list of row heights: Query(i) is the offset of row i, the sum of the heights of rows
// 0..i-1 (0 for row 0; the total for i >= the row count).
#include <cstdint>
#include <vector>

namespace algo {

class BinaryIndexedTree {
 public:
  explicit BinaryIndexedTree(const std::vector<int>& heights);
  int Query(int index) const;
  int Size() const { return int(tree_.size()) - 1; }

 private:
  std::vector<int64_t> tree_;  // 1-based Fenwick tree
};

}  // namespace algo
