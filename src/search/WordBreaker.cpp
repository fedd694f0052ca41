#include "search/WordBreaker.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <memory>
#include <mutex>

#include "common/Log.h"

namespace search {
namespace {

// One word iterator per locale, made on first use; its lock covers every use, since setting a
// text and walking its boundaries change the iterator's state.
struct SharedIterator {
  std::mutex mutex;
  bool created = false;
  std::unique_ptr<icu::BreakIterator> iterator;  // null when ICU could not make one
};

SharedIterator& IteratorFor(int32_t mode) {
  // Never destroyed: breakers may still be made while the process exits.
  static SharedIterator* const defaultLocale = new SharedIterator();
  static SharedIterator* const chinese = new SharedIterator();
  return (mode == 1 || mode == 2) ? *chinese : *defaultLocale;
}

icu::BreakIterator* Create(SharedIterator& shared, int32_t mode) {
  if (!shared.created) {
    shared.created = true;
    const icu::Locale locale = (mode == 1 || mode == 2) ? icu::Locale::getChinese() : icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    shared.iterator.reset(icu::BreakIterator::createWordInstance(locale, status));
    if (U_FAILURE(status)) {
      LOG_WARN("word break iterator for %s unavailable: %s", locale.getName(), u_errorName(status));
      shared.iterator.reset();
    }
  }
  return shared.iterator.get();
}

}  // namespace

WordBreaker::WordBreaker(int32_t mode, std::u16string text) : text_(std::move(text)) {
  const auto length = static_cast<int32_t>(text_.size());
  boundaries_.push_back(0);
  if (length == 0) return;
  SharedIterator& shared = IteratorFor(mode);
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (icu::BreakIterator* iterator = Create(shared, mode)) {
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUChars(nullptr, text_.data(), length, &status);
    iterator->setText(utext, status);
    if (U_SUCCESS(status)) {
      iterator->first();
      for (int32_t boundary = iterator->next(); boundary != icu::BreakIterator::DONE; boundary = iterator->next()) {
        boundaries_.push_back(boundary);
      }
    }
    utext_close(utext);
  }
  // Without ICU's rules the whole text is one range.
  if (boundaries_.back() != length) boundaries_.push_back(length);
}

std::vector<WordRange> WordBreaker::GetWordRanges() const {
  std::vector<WordRange> ranges;
  ranges.reserve(boundaries_.size() - 1);
  for (size_t i = 1; i < boundaries_.size(); ++i) {
    ranges.emplace_back(boundaries_[i - 1], boundaries_[i] - boundaries_[i - 1]);
  }
  return ranges;
}

}  // namespace search
