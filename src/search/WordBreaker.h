#pragma once
// The word boundaries of a UTF-16 text, as ICU's word break rules find them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace search {

// (start, length) in UTF-16 code units.
using WordRange = std::pair<int32_t, int32_t>;

class WordBreaker {
 public:
  // Mode 1 and 2 segment with the Chinese locale, any other mode with ICU's default locale.
  // Safe to construct from several threads at once.
  WordBreaker(int32_t mode, std::u16string text);

  // One range per pair of consecutive boundaries: contiguous, covering the whole text; none for "".
  std::vector<WordRange> GetWordRanges() const;

 private:
  std::u16string text_;
  std::vector<int32_t> boundaries_;  // ascending, from 0 to the text's length
};

}  // namespace search
