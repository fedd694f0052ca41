/*
 * Checks the tf XML reader and writer through Load and Xml. Documents in the writer's own form
 * read back to the same bytes, malformed or over-limit inputs are refused and leave the loaded
 * document untouched, and lenient or unwritable input comes out in one canonical form.
 * Parameterised suites run over the kRoundTrips and kRefused tables, naming each case from its
 * name field. The remaining tests cover table limits, NUL handling, entities, code held by a host,
 * clamped sizes, the documented example and randomly damaged files.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <random>

#include "doc/TextCursor.h"
#include "doc/TextDocument.h"
#include "doc/TfXml.h"
#include "doc/DocTestSupport.h"

using doctest::Load;
using doctest::TfFile;
using doctest::Xml;

namespace {

// A named body of lines; TfFile wraps it into a whole file before use, and name labels the test.
struct RoundTrip {
  const char* name;
  std::string lines;
};

// Every element and format, in the writer's own form: reading then writing gives the same bytes.
const RoundTrip kRoundTrips[] = {
    {"empty", "<p/>\n"},
    {"plain", "<p><r>Hello, world</r></p>\n<p/>\n<p><r>second line</r></p>\n"},
    {"flags",
     "<p><r bold=\"1\">b</r><r italic=\"1\">i</r><r strike_through=\"1\">s</r><r super_script=\"1\">sup</r>"
     "<r sub_script=\"1\">sub</r><r underline=\"1\">u</r><r inline_code=\"1\">code</r></p>\n"},
    {"values",
     "<p><r color=\"#FFFC7600\">c</r><r background_color=\"#80BFC0C2\">bg</r><r font_name=\"Noto Sans\">f</r>"
     "<r font_size=\"24\">big</r></p>\n"},
    {"combined", "<p><r bold=\"1\" italic=\"1\" underline=\"1\" color=\"#FF000000\" font_size=\"12\">all</r></p>\n"},
    {"paragraph kinds",
     "<p heading=\"1\"><r>Title</r></p>\n<p heading=\"7\"><r>small</r></p>\n"
     "<p type=\"list\" level=\"1\"><r>one</r></p>\n"
     "<p type=\"list\" level=\"8\"><r>deep</r></p>\n<p type=\"list\" heading=\"2\" level=\"2\"><r>both</r></p>\n"
     "<p type=\"quote\"><r>quoted</r></p>\n<p type=\"quote\" heading=\"3\"/>\n"},
    {"images",
     "<p><img src=\"local://.image/a.png\" width=\"320\" height=\"200\" natural_width=\"640\" natural_height=\"400\"/>"
     "<r> between </r><img src=\"https://example.org/x?a=1&amp;b=&quot;2&quot;\"/></p>\n"},
    {"formulas", "<p><r>f: </r><tex>a &lt; b &amp;&amp; c &gt; d\n\\frac{1}{2}</tex><tex>x^2</tex></p>\n"},
    {"code",
     "<code width=\"600\" height=\"140\">int main() {\n"
     "\treturn a &lt; b &amp;&amp; c &gt; d; // ]]&gt;&#13;\n}</code>\n"
     "<code/>\n<p><r>after</r></p>\n"},
    {"table",
     "<table>\n<row>\n<cell>\n<p><r>a1</r></p>\n</cell>\n<cell>\n<p/>\n</cell>\n</row>\n<row>\n<cell>\n"
     "<p heading=\"2\"><r bold=\"1\">b1</r></p>\n<p><r>two lines</r></p>\n</cell>\n<cell>\n<code>x</code>\n</cell>\n"
     "</row>\n</table>\n"},
    {"nested table",
     "<p><r>before</r></p>\n<table>\n<row>\n<cell>\n<table>\n<row>\n<cell>\n<p><r>inner</r></p>\n</cell>\n</row>\n"
     "</table>\n</cell>\n</row>\n</table>\n<p><r>after</r></p>\n"},
    {"characters",
     "<p><r>quotes \" ' tabs\t and \xE2\x80\xA8 soft break, \xF0\x9F\x98\x80 emoji, "
     "\xEF\xBF\xBD replacement</r></p>\n"},
    {"mixed line",
     "<p type=\"list\" level=\"1\"><r bold=\"1\">x</r><img src=\"local://.image/b.png\"/><tex>y</tex><r>z</r></p>\n"},
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class TfXmlRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Both the compact and the indented writes must load into a document whose compact write equals
// the input.
TEST_P(TfXmlRoundTrip, ReadThenWriteGivesTheSameBytes) {
  const std::string xml = TfFile(GetParam().lines);
  doc::TextDocument document;
  ASSERT_TRUE(Load(&document, xml));
  EXPECT_EQ(Xml(document), xml);
  // The indented form reads back to the same document.
  doc::TextDocument again;
  ASSERT_TRUE(Load(&again, Xml(document, true)));
  EXPECT_EQ(Xml(again), xml);
}

INSTANTIATE_TEST_SUITE_P(Documents, TfXmlRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so every
                           // other character becomes an underscore; for example, paragraph kinds
                           // becomes paragraph_kinds.
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// An input that Load must refuse, with a name for the test.
struct Refused {
  const char* name;
  std::string xml;
};

// Builds the given number of nested tables around one empty paragraph. close is prepended each
// time so the innermost table closes first; Nested(2) opens two tables and closes the inner one
// before the outer.
std::string Nested(int tables) {
  std::string open, close;
  for (int i = 0; i < tables; ++i) {
    open += "<table><row><cell>";
    close = "</cell></row></table>" + close;
  }
  return TfFile(open + "<p/>" + close);
}

// Each entry breaks one rule: document structure, root, version, an unknown name, a range (heading
// 1..7, list level 1..8, sizes up to 100000), number or colour syntax, nesting depth, a NUL
// reference, or content outside the root.
const Refused kRefused[] = {
    {"empty", ""},
    {"not xml", "just some text"},
    {"unclosed", "<tf version=\"1\"><p><r>x</r>"},
    {"wrong root", "<note version=\"1\"><p/></note>"},
    {"no version", "<tf><p/></tf>"},
    {"later version", "<tf version=\"2\"><p/></tf>"},
    {"version not a number", "<tf version=\"one\"><p/></tf>"},
    {"attribute on root", "<tf version=\"1\" lang=\"en\"><p/></tf>"},
    {"no lines", "<tf version=\"1\"></tf>"},
    {"unknown element", "<tf version=\"1\"><div/></tf>"},
    {"unknown inline element", "<tf version=\"1\"><p><span>x</span></p></tf>"},
    {"unknown attribute", "<tf version=\"1\"><p align=\"left\"/></tf>"},
    {"repeated attribute", "<tf version=\"1\"><p heading=\"1\" heading=\"2\"/></tf>"},
    {"text outside a run", "<tf version=\"1\"><p>loose</p></tf>"},
    {"element inside a run", "<tf version=\"1\"><p><r>a<r>b</r></r></p></tf>"},
    {"unknown paragraph type", "<tf version=\"1\"><p type=\"code\"/></tf>"},
    {"level outside a list", "<tf version=\"1\"><p level=\"1\"/></tf>"},
    {"heading too big", "<tf version=\"1\"><p heading=\"8\"/></tf>"},
    {"heading zero", "<tf version=\"1\"><p heading=\"0\"/></tf>"},
    {"list level too deep", "<tf version=\"1\"><p type=\"list\" level=\"9\"/></tf>"},
    {"negative number", "<tf version=\"1\"><code width=\"-1\"/></tf>"},
    {"number with sign", "<tf version=\"1\"><code width=\"+1\"/></tf>"},
    {"width too large", "<tf version=\"1\"><code width=\"100001\"/></tf>"},
    {"huge number", "<tf version=\"1\"><code height=\"99999999999999999999\"/></tf>"},
    {"font size zero", "<tf version=\"1\"><p><r font_size=\"0\">x</r></p></tf>"},
    {"font size too large", "<tf version=\"1\"><p><r font_size=\"1001\">x</r></p></tf>"},
    {"flag not 1", "<tf version=\"1\"><p><r bold=\"true\">x</r></p></tf>"},
    {"colour without alpha", "<tf version=\"1\"><p><r color=\"#FF0000\">x</r></p></tf>"},
    {"colour not hex", "<tf version=\"1\"><p><r color=\"#GG000000\">x</r></p></tf>"},
    {"empty font name", "<tf version=\"1\"><p><r font_name=\"\">x</r></p></tf>"},
    {"image without src", "<tf version=\"1\"><p><img width=\"3\"/></p></tf>"},
    {"image with content", "<tf version=\"1\"><p><img src=\"a\">x</img></p></tf>"},
    {"image too wide", "<tf version=\"1\"><p><img src=\"a\" natural_width=\"100001\"/></p></tf>"},
    {"element in formula", "<tf version=\"1\"><p><tex><b/></tex></p></tf>"},
    {"element in code", "<tf version=\"1\"><code><r>x</r></code></tf>"},
    {"table without rows", "<tf version=\"1\"><table/></tf>"},
    {"row without cells", "<tf version=\"1\"><table><row/></table></tf>"},
    {"empty cell", "<tf version=\"1\"><table><row><cell/></row></table></tf>"},
    {"ragged table",
     "<tf version=\"1\"><table><row><cell><p/></cell><cell><p/></cell></row><row><cell><p/></cell></row></table></tf>"},
    {"stray element in table", "<tf version=\"1\"><table><p/></table></tf>"},
    {"tables nested too deep", Nested(doc::kMaxTableNesting + 1)},
    {"elements nested too deep", std::string(2000, '<') + "x"},
    // A reference to NUL would cut the text at it.
    {"NUL reference in a run", "<tf version=\"1\"><p><r>cut&#0;here</r></p></tf>"},
    {"NUL reference in code", "<tf version=\"1\"><code>cut&#x0;here</code></tf>"},
    {"NUL reference in a formula", "<tf version=\"1\"><p><tex>cut&#00;here</tex></p></tf>"},
    {"NUL reference in an image source", "<tf version=\"1\"><p><img src=\"a&#x00;.png\"/></p></tf>"},
    {"NUL reference in a font name", "<tf version=\"1\"><p><r font_name=\"A&#0;B\">x</r></p></tf>"},
    {"reference wrapping to NUL", "<tf version=\"1\"><p><r>a&#x100000000;b&#4294967296;</r></p></tf>"},
    {"second root", "<tf version=\"1\"><p/></tf><tf version=\"1\"><p/></tf>"},
    {"text after the root", "<tf version=\"1\"><p/></tf>\ntrailing"},
    {"text before the root", "leading<tf version=\"1\"><p/></tf>"},
    {"deep unknown elements", "<tf version=\"1\">" + std::string(60 * 3, ' ') + [] {
       // Builds sixty <a> elements opened and then closed; the name is unknown to the format.
       std::string s;
       for (int i = 0; i < 60; ++i) s += "<a>";
       for (int i = 0; i < 60; ++i) s += "</a>";
       return s;
     }() + "</tf>"},
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class TfXmlRefused : public ::testing::TestWithParam<Refused> {};

// Load is all or nothing: a refused input leaves the document writing exactly what was loaded
// before.
TEST_P(TfXmlRefused, LeavesTheDocumentAsItWas) {
  doc::TextDocument document;
  const std::string before = TfFile("<p><r>kept</r></p>\n");
  ASSERT_TRUE(Load(&document, before));
  EXPECT_FALSE(Load(&document, GetParam().xml));
  EXPECT_EQ(Xml(document), before);
}

INSTANTIATE_TEST_SUITE_P(Inputs, TfXmlRefused, ::testing::ValuesIn(kRefused), [](const auto& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

// Each table is full at kMaxRows by kMaxCols. Tables are added while i full tables stay within
// kMaxTableCells, so the total lands just past it: with 100 cells a table and a limit of 250, i
// runs 0..2 and 300 cells are written.
TEST(TfXml, TooManyCellsInAllAreRefused) {
  std::string row = "<row>";
  for (int c = 0; c < ft::TableElement::kMaxCols; ++c) row += "<cell><p/></cell>";
  row += "</row>";
  std::string table = "<table>";
  for (int r = 0; r < ft::TableElement::kMaxRows; ++r) table += row;
  table += "</table>";
  std::string tables;
  for (int i = 0; i * ft::TableElement::kMaxRows * ft::TableElement::kMaxCols <= doc::kMaxTableCells; ++i)
    tables += table;
  doc::TextDocument document;
  EXPECT_FALSE(Load(&document, TfFile(tables)));
}

// Exactly kMaxTableNesting levels are read; one more is refused in kRefused.
TEST(TfXml, TablesUpToTheLimitAreRead) {
  doc::TextDocument document;
  EXPECT_TRUE(Load(&document, Nested(doc::kMaxTableNesting)));
}

// A raw NUL byte placed right before a makes the whole file refused.
TEST(TfXml, NulCharacterIsRefused) {
  doc::TextDocument document;
  std::string xml = TfFile("<p><r>a</r></p>\n");
  xml.insert(xml.find("a</r>"), 1, '\0');
  EXPECT_FALSE(Load(&document, xml));
}

// Inside CDATA and comments, &#0; is not a reference. The run therefore holds the literal text,
// and the writer escapes its ampersand.
TEST(TfXml, NulReferenceTextInCdataOrCommentIsJustText) {
  doc::TextDocument document;
  ASSERT_TRUE(Load(&document, "<!-- &#0; --><tf version=\"1\"><p><r><![CDATA[&#0;]]></r></p></tf>\n<!-- end -->\n"));
  EXPECT_EQ(Xml(document), TfFile("<p><r>&amp;#0;</r></p>\n"));
}

// Whitespace between elements is dropped, the runs a and b merge, the empty run disappears and
// lower-case hex is upper-cased. &#1; becomes the replacement character and merges with the CDATA
// text, which is written escaped.
TEST(TfXml, LenientFormsAreWrittenInCanonicalForm) {
  doc::TextDocument document;
  ASSERT_TRUE(Load(&document,
                   "<tf version=\"1\">\n  <p><r>a</r><r>b</r><r></r></p>\n<p><r color=\"#ff00aa11\">c</r><r>&#1;</r>"
                   "<r><![CDATA[<d>]]></r></p></tf>"));
  EXPECT_EQ(Xml(document),
            TfFile("<p><r>ab</r></p>\n<p><r color=\"#FF00AA11\">c</r><r>\xEF\xBF\xBD&lt;d&gt;</r></p>\n"));
}

// An external entity and a file source must never pull a file's contents into the text. The test
// passes whether Load refuses the input or accepts it without that content.
TEST(TfXml, EntitiesNeverReadFiles) {
  doc::TextDocument document;
  const std::string xml =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE tf [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
      "<tf version=\"1\"><p><r>&x;</r><img src=\"file:///etc/passwd\"/></p></tf>";
  if (Load(&document, xml)) {
    EXPECT_EQ(doctest::Text(document).find("root:"), std::string::npos);
  }
}

// A control character, U+FFFE, a lone high surrogate and U+FFFC in the text, and a control
// character in the formula, are each written as one replacement character, and the result reads
// back unchanged.
TEST(TfXml, CharactersXmlCannotHoldAreWrittenAsReplacement) {
  doc::TextDocument document;
  doc::TextCursor cursor(&document);
  cursor.InsertText(std::u16string(u"a\x01" u"b\xFFFE" u"c") + char16_t(0xD800) + u"d\xFFFC" u"e");
  cursor.InsertLatex("x\x02y");
  const std::string xml = Xml(document);
  EXPECT_EQ(xml, TfFile("<p><r>a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD" "d\xEF\xBF\xBD" "e</r>"
                        "<tex>x\xEF\xBF\xBDy</tex></p>\n"));
  doc::TextDocument again;
  ASSERT_TRUE(Load(&again, xml));
  EXPECT_EQ(Xml(again), xml);
}

// A held block's code is asked of the host by its document and line: a block in a table cell is not the note's
// block on the line of the same number.
TEST(TfXml, CodeComesFromItsEditorWhileOneHoldsIt) {
  doc::TextDocument document;
  struct Host : doc::DocumentDelegate {
    const doc::TextDocument* note = nullptr;
    std::shared_ptr<QImage> GetImage(const std::string&) override { return nullptr; }
    std::shared_ptr<QImage> GetLatexImage(const std::string&) override { return nullptr; }
    void LoadResources(const std::vector<ft::TextEmbedElement*>&) override {}
    void DrawCodeBlock(gfx::Canvas*, doc::TextDocument*, int) override {}
    // Names the document and line it was asked about, so the written XML shows which block the
    // writer queried.
    std::string GetCodeBlockText(const doc::TextDocument* in, int line) override {
      return "edited on line " + std::to_string(line) + (in == note ? " of the note" : " of a cell");
    }
    void LoadResource(ft::TextEmbedElement*) override {}
  } host;
  host.note = &document;
  document.SetDocumentDelegate(&host);
  const std::string table = "<table>\n<row>\n<cell>\n<p/>\n<code>in cell</code>\n</cell>\n</row>\n</table>\n";
  ASSERT_TRUE(Load(&document, TfFile("<p/>\n<code>stored</code>\n" + table)));
  // No block is held yet, so the stored code is written.
  EXPECT_EQ(Xml(document), TfFile("<p/>\n<code>stored</code>\n" + table));
  int holder = 0;
  document.GetLineFormat(2).GetParagraphFormat()->GetCodeBlock()->host = &holder;
  doc::TextDocument* cell = document.GetLineFormat(3).GetParagraphFormat()->GetTable()->Cell(0, 0);
  cell->GetLineFormat(2).GetParagraphFormat()->GetCodeBlock()->host = &holder;
  EXPECT_EQ(Xml(document), TfFile("<p/>\n<code>edited on line 2 of the note</code>\n<table>\n<row>\n<cell>\n<p/>\n"
                                  "<code>edited on line 2 of a cell</code>\n</cell>\n</row>\n</table>\n"));
}

// Sizes are changed after loading: the negative width is left out, and the height is written as
// 100000, the largest size the reader accepts.
TEST(TfXml, NegativeDisplaySizesAreNotWritten) {
  doc::TextDocument document;
  ASSERT_TRUE(Load(&document, TfFile("<p><img src=\"a.png\" width=\"10\" height=\"10\"/></p>\n")));
  ft::InlineEmbedImage* image = document.ElementAt(0)->GetEmbedImage();
  ASSERT_NE(image, nullptr);
  image->width = -30;
  image->height = 200000;
  EXPECT_EQ(Xml(document), TfFile("<p><img src=\"a.png\" height=\"100000\"/></p>\n"));
}

}  // namespace

namespace {

// The example on the format's page is a file the writer would write.
TEST(TfXml, DocumentedExampleReadsBack) {
  // Reads the first fenced xml block on the format's page. 7 is the length of the opening fence
  // line, so the example starts right after it.
  QFile page(QUORVEL_SOURCE_DIR "/docs/tf-xml.md");
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  const std::string text = page.readAll().toStdString();
  const size_t start = text.find("```xml\n") + 7;
  const std::string example = text.substr(start, text.find("```", start) - start);
  doc::TextDocument document;
  ASSERT_TRUE(Load(&document, example));
  EXPECT_EQ(Xml(document), example);
}

}  // namespace

namespace {

// Damaged files never crash the reader, and whatever it accepts it writes in a form it reads back the same.
TEST(TfXml, DamagedFilesAreRefusedOrReadCleanly) {
  // The base file joins every round-trip body into one note, so damage can land in any element or
  // format.
  std::string base;
  for (const RoundTrip& c : kRoundTrips) base += c.lines;
  base = TfFile(base);
  const std::string alphabet = "<>/&\"'=#;pr1 \n\xC3\xFF";
  // Fixed seed 7 gives 400 rounds, each of one to four erases, inserts or replacements drawn from
  // a small alphabet of markup characters and bad bytes.
  std::mt19937 random(7);
  int accepted = 0;
  for (int i = 0; i < 400; ++i) {
    std::string xml = base;
    for (int edits = 1 + int(random() % 4); edits > 0; --edits) {
      const size_t at = random() % xml.size();
      switch (random() % 3) {
        case 0: xml.erase(at, 1 + random() % 8); break;
        case 1: xml.insert(at, 1, alphabet[random() % alphabet.size()]); break;
        default: xml[at] = alphabet[random() % alphabet.size()]; break;
      }
    }
    doc::TextDocument document;
    if (!Load(&document, xml)) continue;
    ++accepted;
    const std::string written = Xml(document);
    doc::TextDocument again;
    // Anything accepted must write a file that reads back and writes the same bytes.
    ASSERT_TRUE(Load(&again, written)) << xml;
    EXPECT_EQ(Xml(again), written);
  }
  // At least one damaged file must be accepted, or the read-back check above never ran.
  EXPECT_GT(accepted, 0);
}

}  // namespace
