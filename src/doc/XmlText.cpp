/*
 * Cleans UTF-16 and UTF-8 text for XML and escapes it for element content and attributes, and
 * scans finished XML for character references that expand to NUL. The cleaning functions share one
 * quick scan, so text with nothing to change is returned as a plain copy; LineSafe builds on
 * XmlSafe, and XmlSafeUtf8 converts to UTF-16 only when a byte falls outside printable ASCII and
 * the three allowed line controls. EscapeAttribute hands every character it does not handle itself
 * to EscapeText. HasNulReference jumps between '<' and '&' positions and skips comments, CDATA
 * sections and processing instructions whole.
 */
#include "doc/XmlText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/TextCodec.h"

namespace doc {

namespace {

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Whether a unit may need a change in XmlSafe or LineSafe (a quick test for the common case of none).
bool MayNeedChange(char16_t c) { return c < 0x20 || c == 0x2029 || (c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFC; }

// True only when no unit is a control, U+2029, a surrogate or U+FFFC and above; any such unit
// sends the caller down the slow path, even a tab or a valid surrogate pair that would come out
// unchanged.
bool NothingToChange(std::u16string_view text) {
  const char16_t* p = text.data();
  for (size_t i = 0, n = text.size(); i < n; ++i)
    if (MayNeedChange(p[i])) return false;
  return true;
}

}  // namespace

std::u16string XmlSafe(std::u16string_view text) {
  if (NothingToChange(text)) return std::u16string(text);
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A high surrogate followed by a low one is a valid pair and both units are copied as they
    // are; a surrogate without its partner falls to the next branch and becomes U+FFFD.
    if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
      out += c;
      out += text[++i];
    } else if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF || IsHigh(c) ||
               IsLow(c)) {
      out += u'\uFFFD';
    } else {
      out += c;
    }
  }
  return out;
}

std::string XmlSafeUtf8(std::string_view utf8) {
  // A byte of 0x80 or above fails this test whether char is signed (negative, below 0x20) or
  // unsigned (not below 0x7F), so any multi-byte UTF-8 takes the converting path.
  const bool plain = std::all_of(utf8.begin(), utf8.end(), [](char c) {
    return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r';
  });
  return plain ? std::string(utf8) : WideToUtf8(XmlSafe(Utf8ToWide(utf8)));
}

std::u16string LineSafe(std::u16string_view text) {
  if (NothingToChange(text)) return std::u16string(text);
  std::u16string out = XmlSafe(text);
  for (char16_t& c : out)
    if (c == u'\n' || c == u'\r' || c == 0x2029 || c == 0xFFFC) c = u'\uFFFD';
  return out;
}

std::string EscapeText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // Written as a reference because an XML parser turns a literal carriage return into a line
      // feed when it reads text.
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string EscapeAttribute(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '"': out += "&quot;"; break;
      // Tab and line feed become references because attribute-value normalization would otherwise
      // turn them into spaces.
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      // Ampersand, angle brackets and carriage return are escaped the same way as in element
      // content.
      default: out += EscapeText(std::string_view(&c, 1));
    }
  }
  return out;
}

namespace {

// Where a section that holds no references ends (past its terminator), or npos when `at` starts none.
size_t SkipLiteralSection(std::string_view xml, size_t at) {
  static constexpr std::pair<std::string_view, std::string_view> kSections[] = {
      {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
  for (const auto& [open, close] : kSections) {
    if (xml.substr(at, open.size()) != open) continue;
    const size_t end = xml.find(close, at + open.size());
    // A section with no terminator runs to the end of the text, so nothing after an unclosed
    // "<!--" is scanned.
    return end == std::string_view::npos ? xml.size() : end + close.size();
  }
  return std::string_view::npos;
}

}  // namespace

bool HasNulReference(std::string_view xml) {
  // Straight to the next markup or reference (the text between is most of a note); each kept position is
  // looked for again only once passed.
  const auto next = [&](char c, size_t from) {
    const void* at = std::memchr(xml.data() + from, c, xml.size() - from);
    return at ? size_t(static_cast<const char*>(at) - xml.data()) : xml.size();
  };
  // lt and amp hold the next '<' and '&' at or after i; they are searched again only once i has
  // moved past them.
  size_t i = 0, lt = next('<', 0), amp = next('&', 0);
  while (i < xml.size()) {
    if (lt < i) lt = next('<', i);
    if (amp < i) amp = next('&', i);
    i = std::min(lt, amp);
    if (i >= xml.size()) return false;
    if (xml[i] == '<') {
      const size_t end = SkipLiteralSection(xml, i);
      // A '<' that starts none of the skipped sections (an ordinary tag) moves on by one, so
      // references inside attribute values are still checked.
      i = end == std::string_view::npos ? i + 1 : end;
      continue;
    }
    if (xml[i] != '&' || i + 1 >= xml.size() || xml[i + 1] != '#') {
      ++i;
      continue;
    }
    // The value as a parser computes it: unsigned 32-bit, so an overlong number may wrap to 0.
    size_t j = i + 2;
    // Only a lowercase 'x' marks hex, as XML's grammar allows; "&#X0;" has no digits here and is
    // not reported.
    const bool hex = j < xml.size() && xml[j] == 'x';
    if (hex) ++j;
    uint32_t value = 0;
    size_t digits = 0;
    for (; j < xml.size(); ++j, ++digits) {
      const char c = xml[j];
      uint32_t d;
      if (c >= '0' && c <= '9') d = uint32_t(c - '0');
      else if (hex && c >= 'a' && c <= 'f') d = uint32_t(c - 'a' + 10);
      else if (hex && c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
      else break;
      // Unsigned overflow wraps modulo 2^32 at each step, so the total is the number modulo 2^32:
      // "&#4294967296;" and "&#x100000000;" both end at 0.
      value = value * (hex ? 16u : 10u) + d;
    }
    // A reference counts only with at least one digit and a closing ';'; "&#;" and "&#0" without
    // ';' are passed over.
    if (digits > 0 && j < xml.size() && xml[j] == ';' && value == 0) return true;
    // Scanning resumes at the first character the digit loop did not take.
    i = j;
  }
  return false;
}

}  // namespace doc
