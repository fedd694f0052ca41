// A note file that claims more than a document takes is told from a scan of its bytes, before any parse: by its
// size or by its number of blocks (each a line), counted exactly for what the reader takes as a block.
#include <gtest/gtest.h>

#include <string>

#include "doc/DocumentLimits.h"
#include "doc/DocTestSupport.h"
#include "doc/TextDocument.h"

using doctest::Load;
using doctest::TfFile;
using doctest::Xml;

namespace {

std::string Repeat(const std::string& part, long long times) {
  std::string out;
  out.reserve(part.size() * size_t(times));
  for (long long i = 0; i < times; ++i) out += part;
  return out;
}

// `count` blocks of every kind, in turn: a paragraph, an empty one, a code block, a table of one cell (two lines).
std::string Blocks(long long count) {
  const std::string kinds[] = {"<p><r>x</r></p>\n", "<p/>\n", "<code height=\"20\">x</code>\n",
                               "<table><row><cell>\n<p type=\"quote\"/>\n</cell></row></table>\n"};
  std::string out;
  for (long long made = 0; made < count;) {
    const std::string& kind = kinds[made % 4];
    const long long lines = made % 4 == 3 ? 2 : 1;
    if (made + lines > count) {
      out += kinds[0];
      ++made;
    } else {
      out += kind;
      made += lines;
    }
  }
  return out;
}

TEST(NoteLimits, TheScanCountsBlocksAndBytes) {
  const struct {
    const char* name;
    std::string xml;
    bool beyond;
  } cases[] = {
      {"blocks at the limit", TfFile(Blocks(doc::kMaxDocumentLines)), false},
      {"one block more", TfFile(Blocks(doc::kMaxDocumentLines + 1)), true},
      // Only the names p, code and table start a block: runs, rows and names that merely begin alike do not.
      {"other names",
       TfFile("<p>" + Repeat("<r>a</r><pre/><codex/><tables/><img src=\"p\"/>", doc::kMaxDocumentLines / 2) +
              "</p>\n<p/>\n"),
       false},
      {"bytes at the limit",
       TfFile("<p><r>" + std::string(size_t(doc::kMaxNoteBytes) - TfFile("<p><r></r></p>\n").size(), 'x') +
              "</r></p>\n"),
       false},
      {"a byte more",
       TfFile("<p><r>" + std::string(size_t(doc::kMaxNoteBytes) + 1 - TfFile("<p><r></r></p>\n").size(), 'x') +
              "</r></p>\n"),
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(doc::NoteFileBeyondLimits(c.xml), c.beyond) << c.name;
}

// Told before the parse: a note of too many blocks whose end is cut off is too large, not refused, and the
// document keeps what it held.
TEST(NoteLimits, ANoteBeyondTheLimitsIsNotParsed) {
  doc::TextDocument document;
  const std::string before = TfFile("<p><r>kept</r></p>\n");
  ASSERT_TRUE(Load(&document, before));
  const std::string cut = TfFile(Blocks(doc::kMaxDocumentLines + 1)) + "<p><r>cut off";
  EXPECT_EQ(document.LoadTFXml(cut), doc::TextDocument::LoadResult::tooLarge);
  EXPECT_EQ(document.LoadTFXml("<tf version=\"1\"><p><r>cut off"), doc::TextDocument::LoadResult::refused);
  EXPECT_EQ(Xml(document), before);
}

}  // namespace
