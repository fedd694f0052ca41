/*
 * Reads the ".editorconfig" of a directory and of each parent until one says root = true, keeping
 * each file's section headers and normalised key-value lines, outermost directory first.
 * MapFromAbsolutePath walks those records in that order, matches each section pattern against the
 * path relative to the record's directory with GlobMatch, and collects the keys, so inner
 * directories and later lines override outer and earlier ones. ReadFromDirectory must run before
 * any lookup, and Clear drops every record.
 */
#include "codeedit/EditorConfig.h"

#include <algorithm>

#include "codeedit/PropText.h"

namespace {

// A larger ".editorconfig" reads as empty.
constexpr size_t kMaxEditorConfigSize = size_t(1) << 20;

// "**" consumes any run of characters, "/" included, trying the rest against each suffix; once the
// text is used up, only an empty rest matches.
bool StarsMatch(std::u32string_view rest, std::u32string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (GlobMatch(rest, text.substr(i))) return true;
  }
  return rest.empty();
}

// "*" tries the rest against each suffix but stops after the one starting at a "/", so "*.c"
// matches "a.c" but not "a/b.c".
bool StarMatch(std::u32string_view rest, std::u32string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (GlobMatch(rest, text.substr(i))) return true;
    if (text[i] == U'/') return false;
  }
  return rest.empty();
}

// Each member between "[" and "]" is compared as one character against the first character of
// text, which GlobMatch has already checked is not empty; a leading "!" negates the set. "[!ab]x"
// matches "cx" because "c" lies outside the set and "x" matches the rest.
bool SetMatch(std::u32string_view pattern, std::u32string_view text) {
  size_t i = 1;
  if (i >= pattern.size()) return false;
  const bool negated = pattern[i] == U'!';
  if (negated && ++i >= pattern.size()) return false;
  const size_t close = pattern.find(U']', i);
  const std::u32string_view members = pattern.substr(i, close == std::u32string_view::npos ? close : close - i);
  const size_t restAt = close == std::u32string_view::npos ? pattern.size() : close + 1;
  const bool inSet = members.find(text[0]) != std::u32string_view::npos;
  if (inSet == negated) return false;
  return GlobMatch(pattern.substr(restAt), text.substr(1));
}

// Tries the alternatives in order as literal prefixes of text and continues after "}" with the
// first one that fits, without returning to the others: "{foo,bar}.c" against "bar.c" takes "bar"
// and then matches ".c".
bool AlternativesMatch(std::u32string_view pattern, std::u32string_view text) {
  if (pattern.size() < 2) return false;
  size_t qi = 1;
  size_t consumed = 0;
  for (;;) {
    size_t ti = 0;
    bool differed = false;
    while (qi < pattern.size() && pattern[qi] != U',' && pattern[qi] != U'}') {
      if (ti >= text.size()) return false;
      if (pattern[qi] != text[ti]) {
        differed = true;
        break;
      }
      ++qi;
      ++ti;
    }
    if (!differed) {
      consumed = ti;
      break;
    }
    while (qi < pattern.size() && pattern[qi] != U',' && pattern[qi] != U'}') ++qi;
    if (qi >= pattern.size() || pattern[qi] == U'}') break;  // every alternative failed
    ++qi;
  }
  const size_t close = pattern.find(U'}', qi);
  const std::u32string_view rest = close == std::u32string_view::npos ? std::u32string_view() : pattern.substr(close + 1);
  return GlobMatch(rest, text.substr(consumed));
}

}  // namespace

bool GlobMatch(std::u32string_view pattern, std::u32string_view text) {
  if (pattern == text) return true;
  if (pattern.empty()) return false;
  // "\" makes the next pattern character literal, even "*".
  if (pattern[0] == U'\\') {
    if (pattern.size() < 2 || text.empty() || text[0] != pattern[1]) return false;
    return GlobMatch(pattern.substr(2), text.substr(1));
  }
  if (pattern.size() >= 2 && pattern[0] == U'*' && pattern[1] == U'*') return StarsMatch(pattern.substr(2), text);
  if (pattern[0] == U'*') return StarMatch(pattern.substr(1), text);
  if (text.empty()) return false;
  // Literal characters and "?" are tried before "[" and "{", so a text starting with "[" takes a
  // "[" in the pattern literally.
  if (pattern[0] == U'?' || pattern[0] == text[0]) return GlobMatch(pattern.substr(1), text.substr(1));
  if (pattern[0] == U'[') return SetMatch(pattern, text);
  if (pattern[0] == U'{') return AlternativesMatch(pattern, text);
  return false;
}

// Drops a UTF-8 byte order mark and carriage returns, skips blank, comment and "="-less lines, and
// keeps section headers as written. Key-value lines are lowercased and lose all spaces, values
// included, so "Indent_Style = Tab" becomes "indent_style=tab".
EditorConfig::DirectoryRecord EditorConfig::ReadDirectory(const FilePath& directory) {
  DirectoryRecord record;
  record.directory = directory.AsUtf8() + "/";
  std::string content = FilePath(directory, FilePath(std::string_view(".editorconfig"))).ReadAll(kMaxEditorConfigSize);
  if (content.size() >= 3 && content.compare(0, 3, "\xEF\xBB\xBF") == 0) content.erase(0, 3);
  content.erase(std::remove(content.begin(), content.end(), '\r'), content.end());
  for (std::string& line : SplitText(content, '\n')) {
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      record.lines.push_back(std::move(line));
      continue;
    }
    if (line.find('=') == std::string::npos) continue;
    std::transform(line.begin(), line.end(), line.begin(), AsciiLowerCase);
    line.erase(std::remove(line.begin(), line.end(), ' '), line.end());
    const std::vector<std::string> parts = SplitText(line, '=');
    if (parts.size() == 2 && parts[0] == "root" && parts[1] == "true") record.root = true;
    record.lines.push_back(std::move(line));
  }
  return record;
}

void EditorConfig::ReadFromDirectory(const FilePath& directory) {
  FilePath current = directory;
  for (;;) {
    DirectoryRecord record = ReadDirectory(current);
    const bool root = record.root;
    // Inserting at the front keeps the outermost directory first, the order in which lookups apply
    // the records.
    directories_.insert(directories_.begin(), std::move(record));
    // A path without "/" has an empty parent, which also ends the walk.
    if (root || current.IsEmpty() || current.IsRoot()) break;
    current = current.Directory();
  }
}

std::map<std::string, std::string> EditorConfig::MapFromAbsolutePath(const FilePath& path) const {
  std::map<std::string, std::string> result;
  const std::string full = path.AsUtf8();
  for (const DirectoryRecord& record : directories_) {
    std::string relative;
    // A path shorter than the directory gets an empty relative path.
    if (full.size() >= record.directory.size()) relative = full.substr(record.directory.size());
    bool inSection = false;
    for (const std::string& line : record.lines) {
      // Stored lines are never empty because ReadDirectory skips empty ones, so line[0] always
      // exists.
      if (line[0] == '[') {
        // The brackets are removed by dropping the first and last characters.
        std::string pattern = line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string();
        pattern = LowerCaseUtf8(pattern);
        relative = LowerCaseUtf8(relative);
        if (pattern.find('/') == std::string::npos && relative.find('/') != std::string::npos)
          pattern.insert(0, "**/");
        inSection = GlobMatch(Utf32FromUtf8(pattern), Utf32FromUtf8(relative));
        continue;
      }
      if (!inSection || line.find('=') == std::string::npos) continue;
      const std::vector<std::string> parts = SplitText(line, '=');
      if (parts.size() != 2) continue;
      // "unset" removes a key set by an outer file or an earlier section.
      if (parts[1] == "unset") {
        result.erase(parts[0]);
      } else {
        result[parts[0]] = parts[1];
      }
    }
  }
  auto has = [&](const char* key) { return result.count(key) != 0; };
  // Derives the indent keys: indent_style "tab" with no size makes the size "tab", a numeric size
  // supplies a missing tab_width, and a "tab" size then takes tab_width. With indent_style=tab and
  // tab_width=8, the size ends up as 8.
  if (has("indent_style") && result["indent_style"] == "tab" && !has("indent_size")) result["indent_size"] = "tab";
  if (has("indent_size") && result["indent_size"] != "tab" && !has("tab_width"))
    result["tab_width"] = result["indent_size"];
  if (has("indent_size") && result["indent_size"] == "tab" && has("tab_width"))
    result["indent_size"] = result["tab_width"];
  return result;
}
