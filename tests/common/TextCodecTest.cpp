/*
 * Pins the UTF-8 and UTF-16 conversions and the helpers for validity, sanitizing and log heads,
 * using tables of byte strings and expected results. Decoding and encoding are checked case by
 * case. They are then checked together on valid text, which must survive a round trip unchanged
 * and pass validation and sanitizing untouched.
 */
#include <gtest/gtest.h>

#include "common/TextCodec.h"

namespace {

// A run of n replacement characters: the expected decoding of n bytes that are each rejected on
// their own.
const std::u16string R(size_t n) { return std::u16string(n, u'\xFFFD'); }

struct DecodeCase {
  const char* name;
  std::string utf8;
  std::u16string wide;
};

}  // namespace

TEST(TextCodec, DecodeTable) {
  // Per the table, an overlong, surrogate or out-of-range sequence gives one replacement per byte.
  // A sequence cut short gives a single replacement for all its bytes, and the byte that cut it is
  // read afresh.
  const DecodeCase cases[] = {
      {"ascii", "abc", u"abc"},
      {"nul kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"two bytes", "\xC3\xA9", u"\u00E9"},
      {"two bytes max", "\xDF\xBF", u"\u07FF"},
      {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
      {"three bytes min", "\xE0\xA0\x80", u"\u0800"},
      {"three bytes max", "\xEF\xBF\xBF", u"\uFFFF"},
      {"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"four bytes min", "\xF0\x90\x80\x80", u"\U00010000"},
      {"four bytes max", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"overlong nul", "\xC0\x80", R(2)},
      {"overlong slash", "\xC0\xAF", R(2)},
      {"overlong two", "\xC1\xBF", R(2)},
      {"overlong three", "\xE0\x80\xAF", R(3)},
      {"overlong three max", "\xE0\x9F\xBF", R(3)},
      {"overlong four", "\xF0\x80\x80\xAF", R(4)},
      {"overlong four max", "\xF0\x8F\xBF\xBF", R(4)},
      {"lone high surrogate", "\xED\xA0\x80", R(3)},
      {"lone low surrogate", "\xED\xBF\xBF", R(3)},
      {"encoded pair", "\xED\xA0\xBD\xED\xB8\x80", R(6)},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R(4)},
      {"F5 lead", "\xF5\x80\x80\x80", R(4)},
      {"five-byte form", "\xF8\x88\x80\x80\x80", R(5)},
      {"FE FF", "\xFE\xFF", R(2)},
      {"lone continuation", "a\x80z", u"a\uFFFDz"},
      {"cut at end", "a\xE2\x82", u"a\uFFFD"},
      {"cut four at end", "\xF0\x9F\x98", R(1)},
      {"cut before ascii", "\xE2\x82z", u"\uFFFDz"},
      {"cut before lead", "\xF0\x9F\xC3\xA9", u"\uFFFD\u00E9"},
  };
  for (const DecodeCase& c : cases) EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.name;
}

TEST(TextCodec, EncodeTable) {
  EXPECT_EQ(WideToUtf8(u"abc"), "abc");
  EXPECT_EQ(WideToUtf8(u"\u007F"), "\x7F");
  EXPECT_EQ(WideToUtf8(u"\u0080"), "\xC2\x80");
  EXPECT_EQ(WideToUtf8(u"\u07FF"), "\xDF\xBF");
  EXPECT_EQ(WideToUtf8(u"\u0800"), "\xE0\xA0\x80");
  EXPECT_EQ(WideToUtf8(u"\u4E2D"), "\xE4\xB8\xAD");
  EXPECT_EQ(WideToUtf8(u"\uFFFF"), "\xEF\xBF\xBF");
  EXPECT_EQ(WideToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");  // a pair stays one character
  EXPECT_EQ(WideToUtf8(u"\U0010FFFF"), "\xF4\x8F\xBF\xBF");
  // Each unpaired surrogate, and each half of a pair in the wrong order, encodes as one
  // replacement character. The unit that follows is still encoded.
  EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
  EXPECT_EQ(WideToUtf8(std::u16string{char16_t(0xDE00), char16_t(0xD83D)}), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(WideToUtf8(std::u16string{char16_t(0xD83D), u'a'}), "\xEF\xBF\xBD" "a");
  EXPECT_EQ(WideToUtf8(std::u16string(u"a\0b", 3)), std::string("a\0b", 3));
}

TEST(TextCodec, RoundTripsValidText) {
  // The last text checks that the edge bytes of the single-byte range pass through as single
  // bytes.
  const std::string texts[] = {"", "plain", "Grüße, 世界 😀 \U0010FFFF", std::string("\0\x7F", 2)};
  for (const std::string& t : texts) {
    EXPECT_EQ(WideToUtf8(Utf8ToWide(t)), t);
    EXPECT_TRUE(IsValidUtf8(t));
    EXPECT_EQ(SanitizeUtf8(t), t);
  }
}

// What a log line shows of a text: whole characters, and line breaks that cannot start a record of their own.
TEST(TextCodec, Utf8HeadForTheLog) {
  const struct {
    std::string text;
    size_t characters;
    std::string head;
  } cases[] = {
      {"abc", 2, "ab"},
      {"\xE5\xAD\x97\xE5\xAD\x97", 1, "\xE5\xAD\x97"},
      {"a\nFATAL b", 200, "a\\nFATAL b"},
      {"a\r\nb", 3, "a\\r\\n"},
      {"a\xFF", 5, "a\xEF\xBF\xBD"},
  };
  // Each escaped line break counts as one character: a, CR and LF fill a limit of 3, so b is cut.
  // The count never splits a multi-byte character, and an invalid byte is replaced instead of
  // copied.
  for (const auto& c : cases) EXPECT_EQ(Utf8Head(c.text, c.characters), c.head) << c.text;
}

// Long ASCII runs are checked a word at a time: a bad byte is found wherever it stands against the words.
TEST(TextCodec, ABadByteAfterLongAsciiIsFound) {
  // Twenty lengths of leading ASCII move the bad byte through many offsets relative to the words
  // that are checked at a time.
  for (size_t before = 0; before < 20; ++before) {
    const std::string ascii(before, 'a');
    EXPECT_FALSE(IsValidUtf8(ascii + "\xFF" + std::string(19, 'b'))) << before;
    EXPECT_FALSE(IsValidUtf8(ascii + "\xE2\x82")) << before;
    EXPECT_TRUE(IsValidUtf8(ascii + "\xE4\xB8\x96" + ascii)) << before;
  }
}

TEST(TextCodec, Sanitize) {
  EXPECT_FALSE(IsValidUtf8("\xC0\x80"));
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));
  EXPECT_FALSE(IsValidUtf8("a\xE2\x82"));
  EXPECT_EQ(SanitizeUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(SanitizeUtf8("\xE2\x82"), "\xEF\xBF\xBD");
  // Sanitizing must produce valid text even from bytes that are rejected in several ways at once.
  EXPECT_TRUE(IsValidUtf8(SanitizeUtf8("\xF0\x80\x80\x80\xED\xBF\xBF")));
}
