// The statically linked Lexilla offers exactly the lexers that its source package lists.
#include <strings.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <ILexer.h>
#include <Lexilla.h>

namespace {

// A missing file yields an empty string, since nothing is streamed from a stream that failed to
// open.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The module names between "AddLexerModules({" and "});" in Lexilla.cxx.
std::set<std::string> CatalogueModules() {
  const std::string text = ReadFile(std::string(LEXILLA_SOURCE_DIR) + "/src/Lexilla.cxx");
  const auto begin = text.find("AddLexerModules({");
  // The search for the closing "});" starts at the opening marker, so an earlier "});" in the
  // source is not taken.
  const auto end = text.find("});", begin);
  std::set<std::string> modules;
  // Without both markers the set is empty, and CountMatchesThePackageList then stops at its
  // ASSERT_FALSE.
  if (begin == std::string::npos || end == std::string::npos) return modules;
  const std::string block = text.substr(begin, end - begin);
  // Captures the name after "&", e.g. "&lmCPP," gives "lmCPP".
  const std::regex entry(R"(&(lm\w+))");
  for (auto it = std::sregex_iterator(block.begin(), block.end(), entry); it != std::sregex_iterator(); ++it)
    modules.insert((*it)[1]);
  return modules;
}

TEST(LexerCatalogue, CountMatchesThePackageList) {
  const auto modules = CatalogueModules();
  ASSERT_FALSE(modules.empty());
  // The catalogue file is compared as a set, so a module listed twice there counts once.
  EXPECT_EQ(static_cast<size_t>(GetLexerCount()), modules.size());
}

TEST(LexerCatalogue, EveryListedNameCreatesItsLexer) {
  std::set<std::string> names;
  for (int i = 0; i < GetLexerCount(); ++i) {
    // Zeroed so a name the call leaves unwritten shows as empty and fails the check below.
    char name[100] = {};
    GetLexerName(static_cast<unsigned>(i), name, sizeof name);
    SCOPED_TRACE(name);
    ASSERT_NE(name[0], '\0');
    names.insert(name);
    Scintilla::ILexer5* lexer = CreateLexer(name);
    ASSERT_NE(lexer, nullptr);
    // The lexer's own name may differ from its catalogue name in case only.
    EXPECT_EQ(strcasecmp(lexer->GetName(), name), 0) << lexer->GetName();
    lexer->Release();
  }
  // Equal sizes mean no catalogue name repeats.
  EXPECT_EQ(names.size(), static_cast<size_t>(GetLexerCount()));
  for (const char* wanted : {"cpp", "python", "lua", "markdown", "json", "xml", "bash"})
    EXPECT_TRUE(names.count(wanted)) << wanted;
}

TEST(LexerCatalogue, UnknownNameCreatesNothing) {
  EXPECT_EQ(CreateLexer("no-such-lexer"), nullptr);
  EXPECT_EQ(CreateLexer(""), nullptr);
}

}  // namespace
