/*
 * Tests how LanaugeUtils loads an XML string table for each language index and looks strings up in
 * the current language. Each case writes its file into a fresh temporary directory, loads it, and
 * checks both the entries that were found and the warnings added to a log shared by the whole
 * suite. LogWatch limits those checks to lines written after it was created. Keys that are not in
 * the table come back as empty strings.
 */
#include "lang/LanaugeUtils.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/Log.h"
#include "support/TestSupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Log lines written since construction.
class LogWatch {
 public:
  // Records the log's length when it is created, so Lines returns only the text appended
  // afterwards.
  explicit LogWatch(const std::string& path) : path_(path), start_(ReadFile(path).size()) {}
  std::string Lines() const { return ReadFile(path_).substr(start_); }

 private:
  std::string path_;
  size_t start_;
};

class LanaugeUtilsTest : public ::testing::Test {
 protected:
  // The log is opened once for the suite, in a directory held by a function-local static, so every
  // test writes to the same file.
  static void SetUpTestSuite() { qlog::Init(LogPath()); }
  static std::string LogPath() {
    static const TempDir logDir;
    return logDir.file("lang.log");
  }

  // Each test gets its own directory, so files of the same name never meet.
  TempDir dir_;
};

// present maps each key to its expected text, and absent lists the keys that must give empty text.
struct TableCase {
  const char* name;
  std::string xml;
  std::map<std::string, std::u16string> present;
  std::vector<std::string> absent;
  const char* warning;  // expected in the log, or null for none
};

std::string Wrap(const std::string& body) { return "<resources>" + body + "</resources>"; }

// Used to build 200000 nested elements for the depth limit, and 400 for a depth that is still
// accepted.
std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

const std::string kTwoEntries = R"(<string name="a">Alpha</string><string name="b">Beta</string>)";

TEST_F(LanaugeUtilsTest, LoadsFileVariants) {
  // Some rows drop the whole table: markup that is never closed, nested too deep, or without a
  // resources root. Others drop one entry: text or a name that is not valid UTF-8, or a missing
  // name. Trailing text after the root is warned about, yet its entries still load. Items before
  // the first string element are skipped, while items after it are read.
  const TableCase cases[] = {
      {"plain", "<?xml version=\"1.0\"?>\n" + Wrap(kTwoEntries), {{"a", u"Alpha"}, {"b", u"Beta"}}, {}, nullptr},
      {"byte-order mark", "\xEF\xBB\xBF" + Wrap(kTwoEntries), {{"a", u"Alpha"}, {"b", u"Beta"}}, {}, nullptr},
      {"first definition wins", Wrap(R"(<string name="a">first</string><string name="a">second</string>)"),
       {{"a", u"first"}}, {}, nullptr},
      {"entries start at the first string",
       Wrap(R"(<item name="x">X</item><!-- note --><string name="a">A</string><item name="y">Y</item>)"),
       {{"a", u"A"}, {"y", u"Y"}}, {"x"}, nullptr},
      {"entities and blanks",
       Wrap("<string name=\"amp\">Save &amp; close</string><string name=\"zh\">&#x4E2D;&#25991;</string>"
            "<string name=\"ws\">  two\n lines </string>"),
       {{"amp", u"Save & close"}, {"zh", u"\u4E2D\u6587"}, {"ws", u"  two\n lines "}}, {}, nullptr},
      {"garbage after the root", Wrap(kTwoEntries) + " trailing", {{"a", u"Alpha"}, {"b", u"Beta"}}, {},
       "LanaugeUtils parse xml failed"},
      {"no resources root", R"(<strings><string name="a">Alpha</string></strings>)", {}, {"a"},
       "has no resources element"},
      {"root never closed", "<resources>" + kTwoEntries, {}, {"a", "b"}, "LanaugeUtils parse xml failed"},
      {"empty file", "", {}, {"a"}, "has no resources element"},
      {"entry without name", Wrap(R"(<string>nameless</string><string name="b">Beta</string>)"), {{"b", u"Beta"}},
       {}, "entry without name"},
      {"invalid UTF-8 text", Wrap("<string name=\"bad\">caf\xE9</string><string name=\"b\">Beta</string>"),
       {{"b", u"Beta"}}, {"bad"}, "is not valid UTF-8"},
      {"invalid UTF-8 name", Wrap("<string name=\"k\xFF\">x</string><string name=\"b\">Beta</string>"),
       {{"b", u"Beta"}}, {}, "is not valid UTF-8"},
      {"elements nested too deep", Wrap(kTwoEntries + Repeat("<x>", 200000) + Repeat("</x>", 200000)), {},
       {"a", "b"}, "LanaugeUtils parse xml failed"},
      {"deep but within bounds",
       Wrap(kTwoEntries + "<x name=\"deep\">" + Repeat("<y>", 400) + Repeat("</y>", 400) + "</x>"),
       {{"a", u"Alpha"}, {"b", u"Beta"}}, {}, nullptr},
      {"lone surrogate reference", Wrap(R"(<string name="bad">&#xD800;</string><string name="b">Beta</string>)"),
       {{"b", u"Beta"}}, {"bad"}, "is not valid UTF-8"},
  };
  // Each row gets its own file and a new LanaugeUtils, so no table carries over. The watch is
  // taken just before the load. A row that expects no warning must log no WARN at all.
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir_.file(std::string(c.name) + ".xml");
    WriteFile(file, c.xml);
    lang::LanaugeUtils strings;
    const LogWatch log(LogPath());
    strings.InitLanguage(lang::kDefaultLanguage, file);
    if (c.warning != nullptr) {
      EXPECT_NE(log.Lines().find(c.warning), std::string::npos) << log.Lines();
    } else {
      EXPECT_EQ(log.Lines().find("WARN"), std::string::npos) << log.Lines();
    }
    for (const auto& [key, text] : c.present) EXPECT_EQ(strings.GetString(key), text) << key;
    for (const std::string& key : c.absent) EXPECT_EQ(strings.GetString(key), u"") << key;
  }
}

// An unreadable file is logged as "cannot read" and leaves every lookup empty.
TEST_F(LanaugeUtilsTest, MissingFileLeavesTableEmpty) {
  lang::LanaugeUtils strings;
  const LogWatch log(LogPath());
  strings.InitLanguage(lang::kDefaultLanguage, dir_.file("missing.xml"));
  EXPECT_NE(log.Lines().find("cannot read"), std::string::npos);
  EXPECT_EQ(strings.GetString("a"), u"");
}

// Each language index keeps its own table. GetString reads only the table chosen by SetLanguage,
// and the default language is current at first. Once Chinese is chosen, a key found only in the
// English file gives empty text and a warning naming the key.
TEST_F(LanaugeUtilsTest, ReadsOnlyTheCurrentLanguage) {
  WriteFile(dir_.file("en.xml"), Wrap(R"(<string name="hello">Hello</string><string name="only_en">E</string>)"));
  WriteFile(dir_.file("zh.xml"), Wrap("<string name=\"hello\">\xE4\xBD\xA0\xE5\xA5\xBD</string>"));
  lang::LanaugeUtils strings;
  strings.InitLanguage(lang::kDefaultLanguage, dir_.file("en.xml"));
  strings.InitLanguage(lang::kChineseLanguage, dir_.file("zh.xml"));

  EXPECT_EQ(strings.GetString("hello"), u"Hello");
  strings.SetLanguage(lang::kChineseLanguage);
  EXPECT_EQ(strings.GetString("hello"), u"\u4F60\u597D");

  const LogWatch log(LogPath());
  EXPECT_EQ(strings.GetString("only_en"), u"");
  EXPECT_NE(log.Lines().find("WARN [lang::LanaugeUtils::GetString@"), std::string::npos) << log.Lines();
  EXPECT_NE(log.Lines().find("LanaugeUtils GetString only_en is empty"), std::string::npos) << log.Lines();
}

// Indices 2 and -1 are outside the known languages. Loads under them are ignored, and
// SetLanguage(2) keeps the default language, so no table holds the key a.
TEST_F(LanaugeUtilsTest, RefusesUnknownLanguageIndex) {
  WriteFile(dir_.file("en.xml"), Wrap(kTwoEntries));
  lang::LanaugeUtils strings;
  strings.InitLanguage(2, dir_.file("en.xml"));
  strings.InitLanguage(-1, dir_.file("en.xml"));
  strings.SetLanguage(2);
  EXPECT_EQ(strings.GetLanguage(), lang::kDefaultLanguage);
  EXPECT_EQ(strings.GetString("a"), u"");
}

}  // namespace
