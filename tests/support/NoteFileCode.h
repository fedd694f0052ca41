#pragma once
// What a note file's code block holds, read from the file's bytes, for tests of what was saved.
#include <algorithm>
#include <string>
#include <utility>

namespace testsupport {

// The note's one code block: its code (the XML's escapes undone) and its height; `found` false when it has none.
struct FileCode {
  bool found = false;
  std::string code;
  int height = -1;
};

inline FileCode CodeOf(const std::string& bytes) {
  FileCode block;
  const size_t open = bytes.find("<code");
  if (open == std::string::npos) return block;
  block.found = true;
  const size_t end = bytes.find('>', open);
  const std::string tag = bytes.substr(open, end - open);
  const size_t height = tag.find("height=\"");
  if (height != std::string::npos) block.height = std::stoi(tag.substr(height + 8));
  if (!tag.empty() && tag.back() == '/') return block;
  std::string code = bytes.substr(end + 1, bytes.find("</code>", end) - end - 1);
  for (const auto& [escape, plain] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
    for (size_t at = code.find(escape); at != std::string::npos; at = code.find(escape, at + 1))
      code.replace(at, std::string(escape).size(), plain);
  }
  block.code = code;
  return block;
}

// A C0 control character other than tab and line feed, or DEL.
inline bool HasControlCharacters(const std::string& bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\n' && u != '\t') || u == 0x7F;
  });
}

}  // namespace testsupport
