/*
 * Checks search::WordBreaker, which takes a mode number and a UTF-16 text and returns its ranges
 * as (start, length) pairs. The tests pin exact splits of Latin text in mode 0. For modes 0 to 2
 * they check that the ranges tile the text without splitting a surrogate pair and that ideographs
 * are not one run. They also check that breakers built on six threads at once match breakers built
 * alone.
 */
#include "search/WordBreaker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using search::WordBreaker;
using search::WordRange;
using Ranges = std::vector<WordRange>;

TEST(WordBreakerTest, EmptyTextHasNoRange) {
  for (int32_t mode : {0, 1}) EXPECT_TRUE(WordBreaker(mode, u"").GetWordRanges().empty()) << mode;
}

TEST(WordBreakerTest, WordsSpacesAndPunctuationAreOwnRanges) {
  struct Case {
    std::u16string text;
    Ranges ranges;
  };
  // Each word, space and punctuation mark is its own range. For example, "Hi, you." gives Hi at 0,
  // the comma at 2, the space at 3, you at 4 for 3 units, and the full stop at 7.
  const Case cases[] = {
      {u"hello world", {{0, 5}, {5, 1}, {6, 5}}},
      {u"end ", {{0, 3}, {3, 1}}},
      {u"Hi, you.", {{0, 2}, {2, 1}, {3, 1}, {4, 3}, {7, 1}}},
      {u"word", {{0, 4}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WordBreaker(0, c.text).GetWordRanges(), c.ranges) << c.ranges.size();
  }
}

// Ranges follow one another from 0 to the text's length, for every mode and mixed scripts.
TEST(WordBreakerTest, RangesCoverWholeText) {
  const std::u16string texts[] = {
      u"中文分词测试，English words and 数字123。",
      u"我们在2024年发布了Quorvel笔记！",
      u"emoji \U0001F600 and surrogate pairs \U00020000\U00020001 stay whole",
      u"  leading and trailing  ",
      u"\u00e9t\u00e9 d\u00e9j\u00e0-vu? \u0645\u0631\u062d\u0628\u0627",
  };
  for (int32_t mode : {0, 1, 2}) {
    for (const std::u16string& text : texts) {
      const Ranges ranges = WordBreaker(mode, text).GetWordRanges();
      ASSERT_FALSE(ranges.empty());
      // next is where the following range must start, so a gap or an overlap fails at the range
      // where it occurs.
      int32_t next = 0;
      for (const WordRange& range : ranges) {
        EXPECT_EQ(range.first, next);
        EXPECT_GT(range.second, 0);
        const char16_t last = text[range.first + range.second - 1];
        // A last unit from 0xD800 to 0xDBFF is a high surrogate, so its low half would begin the
        // next range.
        EXPECT_FALSE(last >= 0xD800 && last < 0xDC00) << "range splits a surrogate pair at " << range.first;
        next = range.first + range.second;
      }
      EXPECT_EQ(next, static_cast<int32_t>(text.size())) << "mode " << mode;
    }
  }
}

TEST(WordBreakerTest, CjkTextSplitsIntoWords) {
  const Ranges ranges = WordBreaker(0, u"中文分词，English").GetWordRanges();
  ASSERT_GE(ranges.size(), 3u);
  EXPECT_LT(ranges.front().second, 4);  // not one run of every ideograph
  // Four ideographs and a comma take units 0 to 4, so the Latin word starts at 5 and is 7 units
  // long.
  EXPECT_EQ(ranges.back(), WordRange(5, 7));
}

// Breakers of every mode made on several threads at once give what a lone breaker gives.
TEST(WordBreakerTest, ConcurrentBreakersDoNotShareText) {
  const std::u16string texts[] = {u"alpha beta gamma", u"中文分词测试", u"one, two; three."};
  // Filled on this thread before any worker starts; the workers only read it.
  Ranges expected[3][3];
  for (int mode = 0; mode < 3; ++mode) {
    for (int t = 0; t < 3; ++t) expected[mode][t] = WordBreaker(mode, texts[t]).GetWordRanges();
  }
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int worker = 0; worker < 6; ++worker) {
    threads.emplace_back([&, worker] {
      for (int i = 0; i < 200; ++i) {
        // Workers 0, 1 and 2 offset the mode from the text index by 0, 1 and 2, so together they
        // run all nine mode and text pairs. Workers 3 to 5 repeat them.
        const int mode = (worker + i) % 3;
        const int t = i % 3;
        if (WordBreaker(mode, texts[t]).GetWordRanges() != expected[mode][t]) ++mismatches;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
