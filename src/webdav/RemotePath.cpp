/*
 * Pure string functions on slash-separated remote paths: splitting, normalising to a leading-slash
 * form, percent-escaping for URLs, decoding and comparing. split underlies the rest, so the empty
 * segments from "//" or from leading and trailing slashes vanish everywhere.
 */
#include "webdav/RemotePath.h"

namespace RemotePath {
namespace {

constexpr char kSeparator = separator[0];

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::vector<std::string> split(std::string_view path) {
  std::vector<std::string> segments;
  size_t pos = 0;
  while (pos < path.size()) {
    // Consecutive separators give next == pos and add nothing: "//a//b/" splits to "a", "b".
    size_t next = path.find(kSeparator, pos);
    if (next == std::string_view::npos) next = path.size();
    if (next > pos) segments.emplace_back(path.substr(pos, next - pos));
    pos = next + 1;
  }
  return segments;
}

bool endsWithSeparator(std::string_view path) { return !path.empty() && path.back() == kSeparator; }

std::string normalize(std::string_view path, Form form) {
  std::string out;
  // Drops "." segments but keeps ".." as text; those are left to isRequestable and the listing
  // filter.
  for (const std::string& segment : split(path)) {
    if (segment == ".") continue;
    out += kSeparator;
    out += segment;
  }
  if (out.empty()) return root;
  // A trailing "/." also marks a folder: "/a/." gives "/a/" because its "." was dropped above.
  if (form == Form::folder || endsWithSeparator(path) || path.ends_with("/.")) out += kSeparator;
  return out;
}

std::string escape(std::string_view normalized) {
  if (normalized == root) return root;
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(normalized.size() * 3);
  for (const std::string& segment : split(normalized)) {
    out += kSeparator;
    for (const unsigned char c : segment) {
      // Every other byte, including each UTF-8 byte, a space and "%", becomes "%XY" in uppercase
      // hex: a space gives "%20".
      if (isUnreserved(c)) {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
      }
    }
  }
  if (endsWithSeparator(normalized)) out += kSeparator;
  return out;
}

bool sameResource(std::string_view a, std::string_view b) {
  // Only one trailing separator goes, so "/a//" still differs from "/a".
  if (endsWithSeparator(a)) a.remove_suffix(1);
  if (endsWithSeparator(b)) b.remove_suffix(1);
  return a == b;
}

bool isRequestable(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return false;
  for (const std::string& segment : split(path)) {
    if (segment == "..") return false;
  }
  return true;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A "%" needs two more characters; at the end of the text, or before a non-hex pair such as
    // "%G1", it is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace RemotePath
