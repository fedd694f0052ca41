#pragma once
// Text helpers of the property and .editorconfig readers. Byte strings are UTF-8.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Byte-wise, ASCII case ignored: "*" any run of bytes, "?" one byte.
bool WildcardMatch(std::string_view pattern, std::string_view text);
// Decimal with optional leading white space and sign; trailing bytes ignored. Empty, no digits or out of the
// 32-bit range gives the fallback.
int ParseInteger(std::string_view text, int fallback);
// As ParseInteger, answering whether a number was read; `out` is set only then.
bool ParseDecimal(std::string_view text, int& out);
char AsciiLowerCase(char ch);
// Replaces every `search` (not empty) in `text`, scanning on after each replacement; returns the count.
size_t ReplaceAll(std::string& text, std::string_view search, std::string_view replacement);
// An empty text gives no parts; otherwise every separator starts a new part.
std::vector<std::string> SplitText(std::string_view text, char separator);

// Unvalidated conversions: the lead byte decides the length of a sequence. None reads past the end of the
// input; a sequence cut short by the end gives one unit per remaining byte.
std::u16string Utf16FromUtf8(std::string_view text);
// Stops at the first zero unit. A surrogate is joined with the unit after it; one with no unit after it
// becomes U+FFFD.
std::string Utf8FromUtf16(std::u16string_view text);
std::u32string Utf32FromUtf8(std::string_view text);
std::string LowerCaseUtf8(std::string_view text);
