#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "common/EventTypeNames.h"
#include "common/RichTextConstants.h"

namespace {

TEST(VocabularyTest, EventTypeNamesAreDistinctIdentifiers) {
  std::set<std::string_view> seen;
  for (std::string_view name : EventTypeNames) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(name.starts_with("kEvent"));
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string_view::npos);
    EXPECT_TRUE(seen.insert(name).second);
  }
  EXPECT_EQ(EventTypeNames[3], "kEventInternalKillFocus");
  EXPECT_EQ(EventTypeNames[7], "kEventKeyBegin");
  EXPECT_EQ(EventTypeNames[12], "kEventKeyEnd");
  EXPECT_EQ(EventTypeNames[54], "kEventLast");
}

TEST(VocabularyTest, RichTextPositions) {
  EXPECT_EQ(HeadingFontSizes[0], 0);
  for (size_t level = 2; level < HeadingFontSizes.size(); ++level)
    EXPECT_EQ(HeadingFontSizes[level], HeadingFontSizes[level - 1] - 2);
  EXPECT_EQ(HeadingFontSizes[7], 12);
  EXPECT_EQ(InlineFormatKeys[7], "format_inline_bool_end");
  EXPECT_EQ(InlineFormatKeys[13], "format_inline_end");
  EXPECT_EQ(BlockTypeNames[4], "code");
}

}  // namespace
