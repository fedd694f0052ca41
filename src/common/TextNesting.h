#pragma once
// Nesting checks for outside text, made before it is parsed: the parsers, and the code that copies or prints
// what they build, recurse once per level, so a deep enough document would overflow the stack.
#include <string_view>

// Deeper documents are refused; far beyond anything the program writes or reads in normal use.
inline constexpr int kMaxTextNesting = 512;

// True when the arrays and objects of the JSON text nest at most `limit` deep (brackets in strings
// do not count). Exact for valid JSON; invalid text fails its parse anyway.
bool JsonNestingWithin(std::string_view text, int limit = kMaxTextNesting);

// True when the elements of the XML text (up to its first NUL byte) nest at most `limit` deep. Comments,
// CDATA sections, processing instructions, declarations and quoted attribute values are skipped; doubtful
// markup counts as an open element, so the answer errs on the side of refusing.
bool XmlNestingWithin(std::string_view text, int limit = kMaxTextNesting);
