/*
 * Pins the positions of name tables that are indexed by value. EventTypeNames must line up entry
 * for entry with the toolkit's event enum. The rich-text heading sizes, inline format keys and
 * block type names must keep their entries at fixed indices, because code elsewhere reads them by
 * position.
 */
#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <utility>

#include "common/EventTypeNames.h"
#include "common/RichTextConstants.h"
#include "ui/EventArgs.h"

namespace {

// Each name stands at the toolkit's own value of the event type it names, and every value has its name.
TEST(VocabularyTest, EventTypeNamesFollowTheToolkitsEnum) {
// Stringizing the enumerator keeps each expected name tied to the value it is paired with, so the
// two cannot drift apart.
#define EVENT(name) std::pair<ui::EventType, std::string_view>(ui::name, #name)
  const std::pair<ui::EventType, std::string_view> types[] = {
      EVENT(kEventInternalDoubleClick),
      EVENT(kEventInternalMenu),
      EVENT(kEventInternalSetFocus),
      EVENT(kEventInternalKillFocus),
      EVENT(kEventNone),
      EVENT(kEventFirst),
      EVENT(kEventAll),
      EVENT(kEventKeyBegin),
      EVENT(kEventKeyDown),
      EVENT(kEventKeyUp),
      EVENT(kEventChar),
      EVENT(kEventSystemKey),
      EVENT(kEventKeyEnd),
      EVENT(kEventMouseBegin),
      EVENT(kEventMouseMove),
      EVENT(kEventMouseEnter),
      EVENT(kEventMouseLeave),
      EVENT(kEventMouseHover),
      EVENT(kEventMouseButtonDown),
      EVENT(kEventMouseButtonUp),
      EVENT(kEventMouseRightButtonDown),
      EVENT(kEventMouseRightButtonUp),
      EVENT(kEventMouseDoubleClick),
      EVENT(kEventMouseMenu),
      EVENT(kEventMouseScrollWheel),
      EVENT(kEventMouseEnd),
      EVENT(kEventTouchBegin),
      EVENT(kEventTouchDown),
      EVENT(kEventTouchMove),
      EVENT(kEventTouchUp),
      EVENT(kEventTouchEnd),
      EVENT(kEventPointBegin),
      EVENT(kEventPointDown),
      EVENT(kEventPointMove),
      EVENT(kEventPointUp),
      EVENT(kEventPointEnd),
      EVENT(kEventSetFocus),
      EVENT(kEventKillFocus),
      EVENT(kEventWindowSize),
      EVENT(kEventWindowClose),
      EVENT(kEventSetCursor),
      EVENT(kEventClick),
      EVENT(kEventSelect),
      EVENT(kEventUnSelect),
      EVENT(kEventTextChange),
      EVENT(kEventReturn),
      EVENT(kEventTab),
      EVENT(kEventCustomLinkClick),
      EVENT(kEventImeStartComposition),
      EVENT(kEventImeEndComposition),
      EVENT(kEventScrollChange),
      EVENT(kEventValueChange),
      EVENT(kEventResize),
      EVENT(kEventNotify),
      EVENT(kEventLast),
  };
#undef EVENT
  // There is one name per value from 0 to kEventLast, so the last enumerator fixes the table's
  // length.
  ASSERT_EQ(EventTypeNames.size(), size_t(ui::kEventLast) + 1);
  std::set<int> values;
  for (const auto& [value, name] : types) {
    SCOPED_TRACE(name);
    ASSERT_GE(value, 0);
    ASSERT_LT(size_t(value), EventTypeNames.size());
    EXPECT_EQ(EventTypeNames[value], name);
    // A value seen twice means two enumerators share it, and the set insert reports this as a
    // failure.
    EXPECT_TRUE(values.insert(value).second);
  }
  // Together with the size check above, this shows every slot is named: the count of distinct
  // listed values equals the table size.
  EXPECT_EQ(values.size(), EventTypeNames.size());
}

TEST(VocabularyTest, RichTextPositions) {
  EXPECT_EQ(HeadingFontSizes[0], 0);
  // From level 2 on, each heading is 2 smaller than the one above. With level 7 at 12, level 1
  // comes to 12 + 6 × 2 = 24. Index 0 holds 0 and is not part of the sequence.
  for (size_t level = 2; level < HeadingFontSizes.size(); ++level)
    EXPECT_EQ(HeadingFontSizes[level], HeadingFontSizes[level - 1] - 2);
  EXPECT_EQ(HeadingFontSizes[7], 12);
  EXPECT_EQ(InlineFormatKeys[7], "format_inline_bool_end");
  EXPECT_EQ(InlineFormatKeys[13], "format_inline_end");
  EXPECT_EQ(BlockTypeNames[4], "code");
}

}  // namespace
