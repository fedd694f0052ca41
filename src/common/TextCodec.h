#pragma once
// Strict UTF-8 <-> UTF-16 conversion. Invalid input becomes U+FFFD; surrogate pairs stay whole.
#include <optional>
#include <string>
#include <string_view>

std::u16string Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::u16string_view wide);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view utf8);
bool IsValidUtf8(std::string_view utf8);
// UTF-8 without NUL bytes: text an editor holds as it is.
bool IsText(std::string_view bytes);
// The first `characters` characters of the text (invalid sequences as U+FFFD, line feeds and carriage returns
// as "\n" and "\r"): what a log line may show of a note or a formula.
std::string Utf8Head(std::string_view utf8, size_t characters);
// Bytes as lowercase hex digits, two a byte, and back; nothing for a text that is no such digits.
std::string ToHex(std::string_view bytes);
std::optional<std::string> FromHex(std::string_view hex);
