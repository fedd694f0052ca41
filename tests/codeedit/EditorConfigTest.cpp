// .editorconfig: the section-pattern matcher, reading, precedence and defaults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "codeedit/EditorConfig.h"
#include "codeedit/PropText.h"

namespace {

// Each case is a section pattern, a path and whether they should match. A single "*" does not
// cross "/" but "**" does. Inside brackets a dash is an ordinary member, so "[a-c]" matches "-"
// but not "b". An unclosed "[" or "{" and a lone trailing backslash match nothing here.
TEST(GlobMatchTest, Patterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const std::vector<Case> cases = {
      {"*", "", true},          {"*.py", "", false},       {"**", "", true},        {"*", "a/b", false},
      {"**", "a/b", true},      {"*.py", "a.py", true},     {"**/*.py", "d/a.py", true}, {"*.py", "d/a.py", false},
      {"[abc]", "b", true},     {"[!abc]", "b", false},    {"[!abc]", "d", true},   {"[a-c]", "b", false},
      {"[a-c]", "-", true},     {"[", "a", false},         {"[!", "a", false},      {"{a,b}x", "ax", true},
      {"{a,b}x", "bx", true},   {"{a,b}x", "x", true},     {"{abc,a}", "a", false}, {"{,x}y", "y", true},
      {"{a,b}", "c", false},    {"\\*", "*", true},        {"\\*", "a", false},     {"\\", "a", false},
      {"?", "a", true},         {"?", "", false},          {"a?c", "abc", true},    {"", "", true},
      {"", "a", false},         {"{", "a", false},
  };
  // Pattern and text both go through UTF-32 before matching; the streamed text names the failing
  // case.
  for (const Case& c : cases)
    EXPECT_EQ(GlobMatch(Utf32FromUtf8(c.pattern), Utf32FromUtf8(c.text)), c.match) << c.pattern << " ~ " << c.text;
}

// A binary stream writes bytes unchanged, so the CR LF and byte-order-mark cases reach the file as
// written. The temporary stream truncates any earlier file and closes at the end of the statement.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The editor's own case: the working directory, an empty path.
std::map<std::string, std::string> PairsFor(const std::string& content) {
  // Every case overwrites the same file, so only the current case's content is read.
  Write(".editorconfig", content);
  EditorConfig config;
  config.ReadFromDirectory(FilePath());
  // The whole map comes back, so a derived key the case does not expect fails the comparison.
  return config.MapFromAbsolutePath(FilePath());
}

// Beyond the keys written, indent_style=tab adds indent_size=tab. A tab_width then replaces that
// "tab" value. An indent_size alone adds an equal tab_width. A later matching section overrides an
// earlier one, and "unset" removes the key.
TEST(EditorConfigTest, SectionsPrecedenceAndDefaults) {
  using Pairs = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    std::string content;
    Pairs expected;
  };
  const std::vector<Case> cases = {
      {"tabs give a tab indent size", "[*]\nindent_style = tab\n", {{"indent_style", "tab"}, {"indent_size", "tab"}}},
      {"tab indent size takes the tab width", "[*]\nindent_style=tab\ntab_width=3\n",
       {{"indent_style", "tab"}, {"indent_size", "3"}, {"tab_width", "3"}}},
      {"indent size gives the tab width", "[*]\nindent_size = 2\n", {{"indent_size", "2"}, {"tab_width", "2"}}},
      {"keys and values lose case and spaces", "[*]\nIndent_Style = Tab\ntrim_trailing_whitespace = TRUE\n",
       {{"indent_style", "tab"}, {"indent_size", "tab"}, {"trim_trailing_whitespace", "true"}}},
      {"a later section overrides", "[*]\nindent_size=2\n[**]\nindent_size=4\n",
       {{"indent_size", "4"}, {"tab_width", "4"}}},
      {"unset removes", "[*]\nend_of_line=lf\ncharset=utf-8\n[*]\nend_of_line=unset\n", {{"charset", "utf-8"}}},
      {"sections that need a name do not apply", "[*.py]\nindent_size=4\n[*]\nend_of_line=crlf\n",
       {{"end_of_line", "crlf"}}},
      {"three parts are ignored", "[*]\na=b=c\n", {}},
      {"comments and stray lines", "# c\n; c\n[*]\nnot a pair\nroot=true\n", {{"root", "true"}}},
      {"pairs before any section", "indent_size=2\n", {}},
      {"CR LF and a byte-order mark", "\xEF\xBB\xBF[*]\r\ninsert_final_newline=true\r\n",
       {{"insert_final_newline", "true"}}},
  };
  // The case name is streamed so a failure says which content produced the wrong map.
  for (const Case& c : cases) EXPECT_EQ(PairsFor(c.content), c.expected) << c.name;
}

// Three nested .editorconfig files: base, base/a marked root, and base/a/b, with reading starting
// at the innermost folder.
TEST(EditorConfigTest, ParentsAreReadUpToARoot) {
  const std::string base = std::string(std::getenv("QUORVEL_TEST_ROOT")) + "/tree";
  std::filesystem::create_directories(base + "/a/b");
  Write(base + "/.editorconfig", "[*]\nindent_size=8\ncharset=latin1\n");
  Write(base + "/a/.editorconfig", "root = true\n[*]\nindent_size=3\n[*.c]\nend_of_line=lf\n");
  Write(base + "/a/b/.editorconfig", "[sub/*.c]\nindent_size=5\n");
  EditorConfig config;
  config.ReadFromDirectory(FilePath(std::string_view(base + "/a/b")));
  using Pairs = std::map<std::string, std::string>;
  // The outer folder is above the root and not read.
  EXPECT_EQ(config.MapFromAbsolutePath(FilePath(std::string_view(base + "/a/b/x.txt"))),
            (Pairs{{"indent_size", "3"}, {"tab_width", "3"}}));
  // "[*.c]" from folder a applies to a/b/sub/x.C, so a pattern without "/" matches the file name
  // at any depth, here regardless of case. The deeper file's indent_size=5 overrides a's 3.
  EXPECT_EQ(config.MapFromAbsolutePath(FilePath(std::string_view(base + "/a/b/sub/x.C"))),
            (Pairs{{"end_of_line", "lf"}, {"indent_size", "5"}, {"tab_width", "5"}}));
  // Clear drops every file read, so even a name that matched before gets an empty map.
  config.Clear();
  EXPECT_TRUE(config.MapFromAbsolutePath(FilePath(std::string_view(base + "/a/b/x.c"))).empty());
}

}  // namespace
