/*
 * Converts between UTF-8 and UTF-16 and checks UTF-8 around one strict decoder, DecodeOne, which
 * Utf8ToWide, SanitizeUtf8, IsValidUtf8 and Utf8Head all step through. Each invalid sequence
 * becomes U+FFFD. AppendUtf8 is the encoding side, shared by WideToUtf8, SanitizeUtf8 and
 * Utf8Head. WideToUtf8 joins surrogate pairs itself and turns a lone surrogate into U+FFFD.
 */
#include "common/TextCodec.h"

#include <QString>
#include <algorithm>
#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one scalar value at `i`, advancing `i`; an invalid sequence gives U+FFFD and skips
// the longest prefix that could have started a valid sequence (at least one byte).
char32_t DecodeOne(std::string_view s, size_t& i, bool& valid) {
  // The cast to uint8_t makes bytes of 0x80 and above compare as unsigned values.
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b0 = byte(i);
  valid = true;
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int need = 0;
  char32_t value = 0;
  // The allowed range of the first continuation byte, narrowed for some lead bytes: after E0 only
  // A0..BF is accepted, so the overlong E0 80 80 is refused.
  uint8_t lo = 0x80, hi = 0xBF;
  // C0 and C1 would only encode values below 0x80, and F5..FF or a bare continuation byte as a
  // lead fall to the else branch.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;        // no overlong forms
    if (b0 == 0xED) hi = 0x9F;        // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;        // not above U+10FFFF
  } else {
    ++i;
    valid = false;
    return kReplacement;
  }
  size_t k = i + 1;
  // Example: E2 82 AC starts with value 2, becomes 0x82 after 82, then 0x20AC after AC.
  for (int n = 0; n < need; ++n, ++k) {
    if (k >= s.size()) {
      // A sequence cut off by the end consumes the whole tail as one U+FFFD.
      i = k;
      valid = false;
      return kReplacement;
    }
    const uint8_t b = byte(k);
    const uint8_t low = n == 0 ? lo : 0x80;
    const uint8_t high = n == 0 ? hi : 0xBF;
    if (b < low || b > high) {
      // Stopping at the offending byte lets it be decoded again as a possible lead: E2 41 gives
      // U+FFFD, then 'A'.
      i = k;
      valid = false;
      return kReplacement;
    }
    value = (value << 6) | (b & 0x3F);
  }
  i = k;
  return value;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::u16string Utf8ToWide(std::string_view utf8) {
  std::u16string out;
  // ASCII, the bulk of most notes, widens unit by unit (plain pointer loops: a long note is read in one go).
  const unsigned char* in = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t size = utf8.size();
  size_t ascii = 0;
  while (ascii < size && in[ascii] < 0x80) ++ascii;
  if (ascii == size) {
    out.resize(ascii);
    char16_t* to = out.data();
    for (size_t k = 0; k < ascii; ++k) to[k] = in[k];
    return out;
  }
  // Each UTF-8 byte yields at most one UTF-16 unit (four bytes give two), so this reserve is
  // enough.
  out.reserve(utf8.size());
  size_t i = 0;
  bool valid = true;
  while (i < utf8.size()) {
    const char32_t c = DecodeOne(utf8, i, valid);
    // Example: U+1F600 gives v = 0xF600, then D83D and DE00.
    if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string WideToUtf8(std::u16string_view wide) {
  std::string out;
  // A single unit encodes to at most three bytes, and a pair takes four bytes for two units.
  out.reserve(wide.size() * 3);
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
        ++i;
      } else {
        c = kReplacement;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string SanitizeUtf8(std::string_view utf8) {
  if (IsValidUtf8(utf8)) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size() + 8);
  size_t i = 0;
  bool valid = true;
  while (i < utf8.size()) AppendUtf8(out, DecodeOne(utf8, i, valid));
  return out;
}

bool IsValidUtf8(std::string_view utf8) {
  size_t i = 0;
  bool valid = true;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t size = utf8.size();
  while (i < size) {
    if (in[i] < 0x80) {
      // A run of ASCII is skipped a block at a time (the library's check is vectorised): a note of hundreds of
      // megabytes is checked in a fraction of a second.
      const size_t block = std::min<size_t>(size - i, 4096);
      // When the block holds any non-ASCII byte, only the current byte is passed, and the loop
      // looks again from the next one.
      i += QtPrivate::isAscii(QLatin1StringView(utf8.data() + i, qsizetype(block))) ? block : 1;
      continue;
    }
    DecodeOne(utf8, i, valid);
    if (!valid) return false;
  }
  return true;
}

bool IsText(std::string_view bytes) { return bytes.find('\0') == std::string_view::npos && IsValidUtf8(bytes); }

std::string Utf8Head(std::string_view utf8, size_t characters) {
  std::string out;
  size_t i = 0;
  bool valid = true;
  // Counts decoded characters, not bytes: an escaped line feed adds two bytes but counts as one.
  for (size_t n = 0; n < characters && i < utf8.size(); ++n) {
    const char32_t c = DecodeOne(utf8, i, valid);
    // A line break in the text would start what reads as a record of its own.
    if (c == U'\n') out += "\\n";
    else if (c == U'\r') out += "\\r";
    else AppendUtf8(out, c);
  }
  return out;
}

std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const unsigned char c : bytes) {
    // The high nibble comes first, so byte 0xA7 becomes "a7".
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return hex;
}

std::optional<std::string> FromHex(std::string_view hex) {
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  // An odd length is refused, and so is any uppercase digit, because digit accepts only 0-9 and
  // a-f.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high << 4 | low));
  }
  return bytes;
}
