/*
 * Provides the text helpers used by the property store: case-insensitive wildcard matching of file
 * names, integer parsing, splitting and replacing, and conversions between UTF-8, UTF-16 and
 * UTF-32. Matching folds only ASCII letters, while LowerCaseUtf8 lowercases full Unicode by going
 * through UTF-16 and QString::toLower. Decoding is not validated: the lead byte sets the length,
 * and continuation bits are taken as found.
 */
#include "codeedit/PropText.h"

#include <QString>
#include <cerrno>
#include <cstdlib>

namespace {

bool SameIgnoringCase(char a, char b) { return AsciiLowerCase(a) == AsciiLowerCase(b); }

// '?' matches one byte and '*' any run; a trailing star matches the rest at once, and any other
// star tries each later start recursively, so "*.c?p" matches "MAIN.CPP".
bool MatchFrom(std::string_view pattern, size_t pi, std::string_view text, size_t ti) {
  while (pi < pattern.size()) {
    if (pattern[pi] == '*') {
      if (pi + 1 == pattern.size()) return true;
      for (size_t k = ti; k < text.size(); ++k) {
        if (MatchFrom(pattern, pi + 1, text, k)) return true;
      }
      return false;
    }
    if (ti == text.size()) return false;
    if (pattern[pi] != '?' && !SameIgnoringCase(pattern[pi], text[ti])) return false;
    ++pi;
    ++ti;
  }
  return ti == text.size();
}

// Length of the sequence that `lead` starts.
size_t SequenceLength(unsigned char lead) {
  // ASCII is one byte, leads up to 0xDF take two bytes, up to 0xEF three, and above that four.
  if (lead < 0x80) return 1;
  if (lead <= 0xDF) return 2;
  if (lead <= 0xEF) return 3;
  return 4;
}

// Decodes the sequence at `i` without validation; `length` is 1 for a sequence cut short by the end, whose
// lead byte then stands for itself.
char32_t DecodeAt(std::string_view text, size_t i, size_t& length) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  length = SequenceLength(byte(i));
  if (i + length > text.size()) {
    length = 1;
    return byte(i);
  }
  switch (length) {
    case 1: return byte(i);
    case 2: return char32_t((byte(i) & 0x1F) << 6 | (byte(i + 1) & 0x3F));
    case 3: return char32_t((byte(i) & 0x0F) << 12 | (byte(i + 1) & 0x3F) << 6 | (byte(i + 2) & 0x3F));
    default:
      return char32_t((byte(i) & 0x07) << 18 | (byte(i + 1) & 0x3F) << 12 | (byte(i + 2) & 0x3F) << 6 |
                      (byte(i + 3) & 0x3F));
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | ((cp >> 18) & 0x07));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// A case-insensitive equal-length comparison comes first, so a pattern without wildcards matches
// only itself. A lone leading star with a literal tail takes the suffix path, where "*.cxx"
// matches "A.CXX".
bool WildcardMatch(std::string_view pattern, std::string_view text) {
  if (pattern.size() == text.size()) {
    bool equal = true;
    for (size_t i = 0; i < text.size() && equal; ++i) equal = SameIgnoringCase(pattern[i], text[i]);
    if (equal) return true;
  }
  if (pattern.empty()) return false;
  // The common "*.ext" form: a star, then literal bytes that must end the text.
  if (pattern[0] == '*' && pattern.find_first_of("*?", 1) == std::string_view::npos) {
    const std::string_view tail = pattern.substr(1);
    if (tail.empty()) return true;
    if (text.size() < tail.size()) return false;
    const std::string_view end = text.substr(text.size() - tail.size());
    for (size_t i = 0; i < tail.size(); ++i) {
      if (!SameIgnoringCase(tail[i], end[i])) return false;
    }
    return true;
  }
  return MatchFrom(pattern, 0, text, 0);
}

// strtoll accepts leading white space and a sign and ignores trailing bytes: "42px" gives 42, "px"
// fails, and "3000000000" fails as outside int range. On failure out is left unchanged.
bool ParseDecimal(std::string_view text, int& out) {
  const std::string copy(text);
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(copy.c_str(), &end, 10);
  if (end == copy.c_str() || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
  out = static_cast<int>(value);
  return true;
}

// Relies on ParseDecimal leaving value untouched when it fails, so the fallback survives.
int ParseInteger(std::string_view text, int fallback) {
  int value = fallback;
  ParseDecimal(text, value);
  return value;
}

char AsciiLowerCase(char ch) { return (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch; }

// The search resumes after the inserted text, so a replacement that contains the search text is
// not replaced again: "a" to "aa" in "aa" gives "aaaa" and returns 2.
size_t ReplaceAll(std::string& text, std::string_view search, std::string_view replacement) {
  if (search.empty()) return 0;
  size_t count = 0;
  for (size_t pos = text.find(search); pos != std::string::npos;
       pos = text.find(search, pos + replacement.size())) {
    text.replace(pos, search.size(), replacement);
    ++count;
  }
  return count;
}

// Empty text gives no parts, but separators alone give empty parts: ";" split at ';' gives two
// empty strings.
std::vector<std::string> SplitText(std::string_view text, char separator) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  size_t start = 0;
  for (size_t pos = text.find(separator); pos != std::string_view::npos; pos = text.find(separator, start)) {
    parts.emplace_back(text.substr(start, pos - start));
    start = pos + 1;
  }
  parts.emplace_back(text.substr(start));
  return parts;
}

// Four-byte sequences become surrogate pairs: U+10000 gives v = 0, hence D800 DC00. Other code
// points are stored as one unit.
std::u16string Utf16FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t length = 0;
    const char32_t cp = DecodeAt(text, i, length);
    i += length;
    if (length == 4) {
      const char32_t v = cp - 0x10000;
      out += char16_t(0xD800 + ((v >> 10) & 0x3FF));
      out += char16_t(0xDC00 + (v & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

// Stops at the first zero unit, as a C string would. A surrogate followed by any further unit is
// combined with it as a pair, and a surrogate at the end becomes U+FFFD.
std::string Utf8FromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size() && text[i] != 0; ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      if (i + 1 >= text.size() || text[i + 1] == 0) {
        AppendUtf8(out, 0xFFFD);
        continue;
      }
      const char16_t next = text[++i];
      AppendUtf8(out, 0x10000 + ((char32_t(unit & 0x3FF) << 10) | (next & 0x3FF)));
      continue;
    }
    AppendUtf8(out, unit);
  }
  return out;
}

// Gives one code point per decoded sequence, and a sequence cut short gives its lead byte.
std::u32string Utf32FromUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t length = 0;
    out += DecodeAt(text, i, length);
    i += length;
  }
  return out;
}

// Converts to UTF-16 so that QString can apply Unicode lowercasing, then converts back; empty
// input never reaches Qt.
std::string LowerCaseUtf8(std::string_view text) {
  if (text.empty()) return {};
  const std::u16string wide = Utf16FromUtf8(text);
  const QString lower =
      QString(reinterpret_cast<const QChar*>(wide.data()), qsizetype(wide.size())).toLower();
  return Utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(lower.utf16()), size_t(lower.size())));
}
