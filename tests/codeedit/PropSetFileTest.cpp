// Property sets: reading, expansion, conditions, file-name keys, the text helpers and FilePath.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "codeedit/EditorConfig.h"
#include "codeedit/FilePath.h"
#include "codeedit/PropSetFile.h"
#include "codeedit/PropText.h"
#include "codeedit/PropertyFileReader.h"
#include "support/TestSupport.h"

namespace {

// high takes low as its parent, so lookups in high fall through to low. low is declared first so
// it exists before high stores its address.
struct Layers {
  PropSetFile low;
  PropSetFile high{&low};
};

// Returns the set so a read can be chained; the default filter excludes no module.
PropSetFile& Read(PropSetFile& set, const std::string& text, const ImportFilter& filter = ImportFilter()) {
  set.ReadText(text, filter);
  return set;
}

TEST(PropSetFileReading, AssignmentsAndLogicalLines) {
  struct Case {
    const char* name;
    std::string text;
    const char* key;
    bool present;
    std::string value;
  };
  // Values keep their spaces, and a line ending in a backslash continues onto the next unless that
  // line is empty. An "if" line at the start of a line skips its indented lines when false. "$(v)"
  // in a condition names the key to look up: with v=2 it reads key "2", and a missing or
  // non-numeric value counts as false.
  const std::vector<Case> cases = {
      {"spaces belong to the value", "a = b \n", "a", true, " b "},
      {"a bare word is a flag", "  flag\n", "flag", true, "1"},
      {"an empty key stores nothing", "=v\n", "", false, ""},
      {"continuation joins the next line", "x=1\\\n  2\n", "x", true, "1  2"},
      {"continuation before an empty line ends it", "x=1\\\n\nx2=3\n", "x", true, "1"},
      {"the line after that stands alone", "x=1\\\n\nx2=3\n", "x2", true, "3"},
      {"CR LF line ends", "a=1\r\nb=2\r\n", "b", true, "2"},
      {"a zero byte ends the line", std::string("a=1\0junk\nb=2", 12), "a", true, "1"},
      {"a backslash at the end stays", "a=x\\", "a", true, "x\\"},
      {"comments are skipped", "  # a=1\n", "# a", false, ""},
      {"import lines are skipped", "import other\n", "import other", false, ""},
      {"a false condition skips its indented lines", "if 0\n\ta=1\nb=2\n", "a", false, ""},
      {"the line after the section is read", "if 0\n\ta=1\nb=2\n", "b", true, "2"},
      {"blank lines do not end a section", "if 0\n\ta=1\n\n\n\tc=3\n", "c", false, ""},
      {"a true condition reads its lines", "if 1\n\ta=1\n", "a", true, "1"},
      {"an indented if is an assignment", "  if 1\n", "if 1", true, "1"},
      {"the condition names a key", "v=2\n2=1\nif $(v)\n\ta=1\n", "a", true, "1"},
      {"a key that is not a number is false", "v=2\nif $(v)\n\ta=1\n", "a", false, ""},
  };
  for (const Case& c : cases) {
    PropSetFile set;
    Read(set, c.text);
    EXPECT_EQ(set.HasKey(c.key), c.present) << c.name;
    // A key that is not present reads as an empty string.
    EXPECT_EQ(set.Get(c.key), c.value) << c.name;
  }
}

TEST(PropSetFileReading, ModuleSectionsFollowTheFilter) {
  ImportFilter filter;
  // With an empty second list, modules named in the first are left out and every other module,
  // including an unnamed one, is read.
  filter.SetLists("m other", "");
  PropSetFile set;
  Read(set, "a=1\nmodule m\nb=2\nmodule other\nc=3\nmodule \nd=4\nmodule n\ne=5\n", filter);
  EXPECT_EQ(set.Get("a"), "1");
  EXPECT_FALSE(set.HasKey("b"));
  EXPECT_FALSE(set.HasKey("c"));
  EXPECT_EQ(set.Get("d"), "4");
  EXPECT_EQ(set.Get("e"), "5");

  ImportFilter only;
  // A non-empty second list reads only the modules it names; lines before any module line are read
  // in both cases.
  only.SetLists("", "n");
  PropSetFile included;
  Read(included, "module m\nb=2\nmodule n\ne=5\n", only);
  EXPECT_FALSE(included.HasKey("b"));
  EXPECT_EQ(included.Get("e"), "5");
}

TEST(PropSetFileLookup, HigherSetsHideLowerOnes) {
  Layers l;
  l.low.Set("k", "low");
  l.low.Set("only", "below");
  l.high.Set("k", "high");
  EXPECT_EQ(l.high.Get("k"), "high");
  EXPECT_EQ(l.high.Get("only"), "below");
  EXPECT_EQ(l.low.Get("k"), "low");
  // Clearing the upper set only removes its own entries, so low's value shows through again.
  l.high.Clear();
  EXPECT_EQ(l.high.Get("k"), "low");
}

TEST(PropSetFileLookup, SharedEntriesAndRememberedLookupsFollowChanges) {
  PropSetFile source;
  for (int i = 0; i < 40; ++i) source.Set("filler." + std::to_string(i), "x");
  source.Set("lexer.*.py", "python");
  source.Set("v", "$(w)");
  source.Set("w", "1");
  PropSetFile a, b;
  // a and b start with the same entries as source. The writes below show that changing a leaves b
  // and source untouched.
  a.AdoptEntries(source.ShareEntries());
  b.AdoptEntries(source.ShareEntries());
  PropSetFile topA(&a), topB(&b);
  EXPECT_EQ(topA.GetForFileName("lexer.", "x.py"), "python");
  EXPECT_EQ(topB.GetForFileName("lexer.", "x.py"), "python");
  EXPECT_EQ(topB.GetExpanded("v"), "1");
  a.Set("lexer.*.py", "changed");
  // The lookup topA made before the change is not reused: it sees a's new value through its
  // parent.
  EXPECT_EQ(topA.GetForFileName("lexer.", "x.py"), "changed");
  EXPECT_EQ(topB.GetForFileName("lexer.", "x.py"), "python");
  EXPECT_EQ(source.Get("lexer.*.py"), "python");
  // Setting w in topB hides b's w only for lookups through topB; topA still expands v through a to
  // "1".
  topB.Set("w", "2");
  EXPECT_EQ(topB.GetExpanded("v"), "2");
  EXPECT_EQ(topA.GetExpanded("v"), "1");
  EXPECT_TRUE(topA.HasKey("w"));
  a.Clear();
  // After a.Clear, w is gone from topA's chain, so v is undefined there and expands to empty.
  EXPECT_FALSE(topA.HasKey("w"));
  EXPECT_EQ(topA.GetExpanded("v"), "");
}

TEST(PropSetFileExpansion, References) {
  struct Case {
    const char* name;
    std::string properties;
    const char* key;
    std::string expanded;
  };
  // A reference that leads back to a key already being expanded becomes empty, so "a=$(a)x" gives
  // "x" and a two-key cycle gives "". "$(= ...)" compares ";"-separated parts, giving "1" or "0",
  // and a single part gives "". scale multiplies by ScaleFactor over 100: 16 × 150 / 100 = 24, and
  // −3 × 1.5 = −4.5 becomes −4.
  const std::vector<Case> cases = {
      {"nested", "a=$(b)-$(c)\nb=$(c)$(c)\nc=x\n", "a", "xx-x"},
      {"reference built from another", "n=b\nb=found\na=$($(n))\n", "a", "found"},
      {"undefined is empty", "a=[$(missing)]\n", "a", "[]"},
      {"unterminated stays", "a=$(b\nb=1\n", "a", "$(b"},
      {"self reference ends", "a=$(a)x\n", "a", "x"},
      {"a cycle ends", "a=$(b)\nb=$(a)\n", "a", ""},
      {"all equal", "a=$(= x;x;x)\n", "a", "1"},
      {"not all equal", "a=$(= x;y)\n", "a", "0"},
      {"one part", "a=$(= x)\n", "a", ""},
      {"escape", "k=a b(c)\na=$(escape k)\n", "a", "a\\ b\\(c\\)"},
      {"scale without a factor", "a=$(scale 16)\n", "a", "16"},
      {"scale by 150", "ScaleFactor=150\na=$(scale 16)\n", "a", "24"},
      {"scale truncates toward zero", "ScaleFactor=150\na=$(scale -3)\n", "a", "-4"},
      {"star joins in key order", "p.b=2\np.a=1\na=$(star p.)\n", "a", "12"},
      {"unknown function", "a=$(nothing here)\n", "a", ""},
  };
  for (const Case& c : cases) {
    PropSetFile set;
    Read(set, c.properties);
    EXPECT_EQ(set.GetExpanded(c.key), c.expanded) << c.name;
  }
}

// p.a comes from high as "1", hiding low's "low", and p.c comes from low as "3"; in key order that
// joins to "13".
TEST(PropSetFileExpansion, StarTakesEachKeyOnceFromTheHighestSet) {
  Layers l;
  l.low.Set("p.a", "low");
  l.low.Set("p.c", "3");
  l.high.Set("p.a", "1");
  l.high.Set("x", "$(star p.)");
  EXPECT_EQ(l.high.GetExpanded("x"), "13");
}

TEST(PropSetFileExpansion, BudgetLimitsSubstitutions) {
  PropSetFile set;
  std::string text;
  // 300 references to a one-character value: the first 200 are replaced and the remaining 100 stay
  // as written, so expansion stops after 200 substitutions.
  for (int i = 0; i < 300; ++i) text += "$(v)";
  set.Set("v", "1");
  set.Set("many", text);
  std::string rest;
  for (int i = 0; i < 100; ++i) rest += "$(v)";
  EXPECT_EQ(set.GetExpanded("many"), std::string(200, '1') + rest);
}

TEST(PropSetFileIntegers, ParseInteger) {
  struct Case {
    const char* text;
    int fallback;
    int expected;
  };
  // Parsing skips leading spaces and stops at the first non-digit, so "0x10" gives 0. A leading
  // "+" is accepted, and text with no digits or a value out of int range gives the fallback.
  for (const Case& c : std::vector<Case>{{" 12abc", 0, 12}, {"abc", 7, 7}, {"99999999999", 5, 5}, {"", 3, 3},
                                         {"-4", 0, -4}, {"0x10", 9, 0}, {"+8", 0, 8}}) {
    EXPECT_EQ(ParseInteger(c.text, c.fallback), c.expected) << c.text;
  }
  PropSetFile set;
  Read(set, "n=$(m)0\nm=4\n");
  // GetInteger expands first: "$(m)0" becomes "40" before parsing.
  EXPECT_EQ(set.GetInteger("n", 1), 40);
  EXPECT_EQ(set.GetInteger("absent", 1), 1);
}

TEST(PropSetFileFileNames, PatternKeys) {
  PropSetFile set;
  // A key after the prefix is a ";"-separated list of wildcard patterns, and a reference in the
  // key is expanded first. So "lexer.$(file.patterns.py)" covers *.py and *.pyw.
  Read(set,
       "lexer.*.c=c\nlexer.*.cxx=cpp\nfile.patterns.py=*.py;*.pyw\nlexer.$(file.patterns.py)=python\n"
       "lexer.*.CXX=upper\nlexer.Makefile;*.mak;=make\nlexer.*.txt;=$(text.lexer)\ntext.lexer=null\n"
       "lexer.$(no.close=x\n");
  struct Case {
    const char* fileName;
    const char* lexer;
  };
  // Each pattern must cover the whole name, ignoring case, so "a.cc" and "x.mak.bak" match
  // nothing. Values come back unexpanded, as "$(text.lexer)" shows.
  const std::vector<Case> cases = {
      {".cxx", "upper"},  // "*.CXX" sorts before "*.c" and matches regardless of case
      {"a.cxx", "upper"}, {"a.c", "c"},       {"x.py", "python"},  {"x.PYW", "python"}, {"Makefile", "make"},
      {"a.mak", "make"},  {"makefile", "make"}, {"a.txt", "$(text.lexer)"}, {"a.cc", ""}, {"", ""},
      {"py", ""},         {"a.c.py", "python"}, {".c", "c"},        {"b.pyx", ""},      {"A.C", "c"},
      {"main.cpp", ""},   {"x.mak.bak", ""},    {"notes.txt", "$(text.lexer)"}, {"a.pyw", "python"},
  };
  for (const Case& c : cases) EXPECT_EQ(set.GetForFileName("lexer.", c.fileName), c.lexer) << c.fileName;
  // The reference is looked up by file name too: the key equal to its name applies.
  EXPECT_EQ(set.GetForFileNameExpanded("lexer.", "a.txt"), "null");
}

TEST(PropSetFileFileNames, KeyEqualToThePrefixAndExpandedLookups) {
  Layers l;
  l.low.Set("indent.size", "8");
  l.low.Set("indent.size.*.py", "4");
  l.high.Set("tab.size.*", "$(tabs)");
  l.low.Set("tabs", "3");
  l.high.Set("tabs*.lua", "2");
  // Without a trailing dot, "indent.size" itself is a candidate key, and it wins over
  // "indent.size.*.py".
  EXPECT_EQ(l.high.GetForFileName("indent.size", ".py"), "8");  // the bare key sorts first
  EXPECT_EQ(l.high.GetForFileName("indent.size.", ".py"), "4");
  // The value "$(tabs)" is expanded by file name too: "tabs*.lua" matches a.lua and gives 2, while
  // a.c falls back to the plain "tabs" from low.
  EXPECT_EQ(l.high.GetForFileNameExpanded("tab.size.", "a.lua"), "2");
  EXPECT_EQ(l.high.GetForFileNameExpanded("tab.size.", "a.c"), "3");
}

TEST(PropSetFileText, WildcardMatch) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // Patterns here compare without regard to case, "?" takes exactly one character, and a "*" in
  // the text is matched as an ordinary character.
  for (const Case& c : std::vector<Case>{{"*", "", true},     {"a**", "a", false},    {"", "", true},
                                         {"", "a", false},    {"*.CXX", "a.cxx", true}, {"a?c", "abc", true},
                                         {"a?c", "ac", false}, {"*b*", "abc", true},    {"a*", "a*", true},
                                         {"*x", "abc", false}}) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
  }
}

TEST(PropSetFileText, ConversionsNeverReadPastTheEnd) {
  EXPECT_EQ(Utf16FromUtf8("a\xC3\xA9"), u"a\u00E9");
  EXPECT_EQ(Utf16FromUtf8("\xF0\x9F\x98\x80"), u"\U0001F600");
  // A truncated UTF-8 sequence is not decoded; each of its bytes becomes one unit of the same
  // value, never reading beyond the string.
  EXPECT_EQ(Utf16FromUtf8("a\xE2\x82"), std::u16string(u"a\u00E2\u0082"));  // cut short: one unit per byte
  EXPECT_EQ(Utf32FromUtf8("\xF0\x9F"), std::u32string(U"\u00F0\u009F"));
  EXPECT_EQ(Utf8FromUtf16(u"\U0001F600"), "\xF0\x9F\x98\x80");
  // Conversion stops at a zero unit, and a high surrogate with no following low surrogate becomes
  // the replacement character.
  EXPECT_EQ(Utf8FromUtf16(std::u16string(u"ab\0cd", 5)), "ab");
  EXPECT_EQ(Utf8FromUtf16(std::u16string(1, char16_t(0xD83D))), "\xEF\xBF\xBD");  // lone surrogate at the end
  EXPECT_EQ(Utf8FromUtf16(std::u16string({char16_t(0xD83D), char16_t(0)})), "\xEF\xBF\xBD");
  EXPECT_EQ(LowerCaseUtf8("ÄBC"), "äbc");
  std::string text = "aXbXc";
  // Returns the count of replacements. Inserted text is not searched again, so replacing "X" with
  // "XX" ends after 2.
  EXPECT_EQ(ReplaceAll(text, "X", "XX"), 2u);
  EXPECT_EQ(text, "aXXbXXc");
  // Empty fields are kept, including a trailing one, but an empty input gives no fields at all.
  EXPECT_EQ(SplitText(",a,,", ','), (std::vector<std::string>{"", "a", "", ""}));
  EXPECT_TRUE(SplitText("", ',').empty());
}

TEST(FilePathTest, DirectoriesAndJoins) {
  EXPECT_EQ(FilePath(std::string_view("resources/conf/SciTE.properties")).Directory().AsUtf8(), "resources/conf");
  // A bare file name has an empty directory, while "/etc" keeps "/" and "//host" counts as a root
  // that is its own directory.
  EXPECT_EQ(FilePath(std::string_view("SciTE.properties")).Directory().AsUtf8(), "");
  EXPECT_EQ(FilePath(std::string_view("/etc")).Directory().AsUtf8(), "/");
  EXPECT_TRUE(FilePath(std::string_view("/")).IsRoot());
  EXPECT_TRUE(FilePath(std::string_view("//host")).IsRoot());
  EXPECT_EQ(FilePath(std::string_view("//host")).Directory().AsUtf8(), "//host");
  EXPECT_FALSE(FilePath(std::string_view("/a")).IsRoot());
  EXPECT_EQ(FilePath(FilePath(std::string_view("dir")), FilePath(std::string_view("f"))).AsUtf8(), "dir/f");
  // Joining adds a separator only when the directory lacks one, and an absolute second part
  // replaces the first.
  EXPECT_EQ(FilePath(FilePath(std::string_view("dir/")), FilePath(std::string_view("f"))).AsUtf8(), "dir/f");
  EXPECT_EQ(FilePath(FilePath(), FilePath(std::string_view("f"))).AsUtf8(), "f");
  EXPECT_EQ(FilePath(FilePath(std::string_view("dir")), FilePath(std::string_view("/abs"))).AsUtf8(), "/abs");
  EXPECT_EQ(FilePath().ReadAll(100), "");
  EXPECT_EQ(FilePath(std::string_view("missing.file")).ReadAll(100), "");
  // An empty path is replaced by the program's directory.
  EXPECT_FALSE(FilePath::OrProgramDirectory(FilePath()).IsEmpty());
}

// Runs `read` on a thread of its own and gives its answer, or "blocked" when it has not returned within the
// deadline (a FIFO waiting for a writer); a writer that comes and goes then frees it.
std::string ReadWithDeadline(const std::function<std::string()>& read, const std::string& fifo) {
  // std::launch::async forces a separate thread, so a read stuck opening a FIFO cannot hold up the
  // test thread.
  auto answer = std::async(std::launch::async, read);
  if (answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return answer.get();
  ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
  // Waits for the read to finish before returning, so the thread does not outlive the state its
  // lambda refers to.
  answer.wait();
  return "blocked";
}

// Files the settings name: only a regular file within the limit is read; anything else reads as empty, at
// once.
TEST(SettingsFiles, OnlyRegularFilesWithinTheLimitAreRead) {
  const std::string base = std::string(std::getenv("QUORVEL_TEST_ROOT")) + "/kinds";
  const std::vector<std::string> kinds = {"plain", "fifo", "zero", "huge", "large", "folder"};
  for (const std::string& kind : kinds) std::filesystem::create_directories(base + "/" + kind);
  const auto make = [&](const std::string& path, const std::string& kind) {
    // The same content serves both readers: a=1 for the property file, indent_size=3 for the [*]
    // section.
    if (kind == "plain") testsupport::WriteFile(path, "[*]\nindent_size=3\na=1\n");
    if (kind == "fifo") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else if (kind == "zero") {
      // A link to /dev/zero gives endless data from something that is not a regular file.
      ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
    } else if (kind == "huge") {
      ASSERT_TRUE(testsupport::WriteSparseFile(path));
    }
    // Four bytes over kMaxPropertyFileSize: the whole file reads as empty rather than being cut at
    // the limit, so even a=1 is lost.
    if (kind == "large") testsupport::WriteFile(path, "a=1\n" + std::string(kMaxPropertyFileSize, '#'));
    if (kind == "folder") std::filesystem::create_directories(path);
  };
  for (const std::string& kind : kinds) {
    SCOPED_TRACE(kind);
    const std::string properties = base + "/" + kind + "/SciTE.properties";
    const std::string editorConfig = base + "/" + kind + "/.editorconfig";
    make(properties, kind);
    make(editorConfig, kind);
    // Every kind except plain must read as empty, and within the deadline.
    const std::string expected = kind == "plain" ? "1" : "";
    EXPECT_EQ(ReadWithDeadline(
                  [&] {
                    PropSetFile set;
                    ReadPropertyFile(set, properties, ImportFilter());
                    return set.Get("a");
                  },
                  properties),
              expected);
    EXPECT_EQ(ReadWithDeadline(
                  [&] {
                    EditorConfig config;
                    config.ReadFromDirectory(FilePath(std::string_view(base + "/" + kind)));
                    // x.c is never created; only its name is matched against the sections.
                    const auto map = config.MapFromAbsolutePath(FilePath(std::string_view(base + "/" + kind + "/x.c")));
                    const auto it = map.find("indent_size");
                    return it == map.end() ? std::string() : it->second;
                  },
                  editorConfig),
              kind == "plain" ? "3" : "");
  }
}

}  // namespace
