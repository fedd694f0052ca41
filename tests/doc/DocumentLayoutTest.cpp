/*
 * Lays out and paints TF documents 400 pixels wide and checks the geometry the layout reports:
 * document height, node rectangles, hits on images and table cells, code blocks drawn by the
 * delegate, formats from a layout handler, and painted selections. Each test loads XML through
 * doctest::Load into the fixture's document. The fixture's Host delegate records every code-block
 * line it draws and returns one small image for any source. Edits to an element's record, such as
 * a code block's height or an image's or formula's size, reach the layout only after UpdateNode on
 * its node. The tests call UpdateNode before measuring again.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QTextLayout>
#include <set>

#include "doc/DocTestSupport.h"
#include "doc/TextCursor.h"
#include "doc/TextDocument.h"
#include "gfx/Canvas.h"

using doctest::Load;
using doctest::TfFile;

namespace {

// Returns no formula image. DrawCodeBlock records the line and fills a 5x5 red square at the
// canvas origin, which the code-block test expects to find at the block's own top-left corner.
struct Host : doc::DocumentDelegate {
  std::vector<int> drawnLines;
  std::shared_ptr<QImage> picture = std::make_shared<QImage>(10, 10, QImage::Format_ARGB32_Premultiplied);
  std::shared_ptr<QImage> GetImage(const std::string&) override { return picture; }
  std::shared_ptr<QImage> GetLatexImage(const std::string&) override { return nullptr; }
  void LoadResources(const std::vector<ft::TextEmbedElement*>&) override {}
  void DrawCodeBlock(gfx::Canvas* canvas, doc::TextDocument*, int line) override {
    drawnLines.push_back(line);
    canvas->drawRect(QRectF(0, 0, 5, 5), gfx::Paint(0xFFFF0000));
  }
  std::string GetCodeBlockText(const doc::TextDocument*, int) override { return {}; }
  void LoadResource(ft::TextEmbedElement*) override {}
};

class DocumentLayoutTest : public ::testing::Test {
 protected:
  // The delegate is set before any load. Width 400 matches the width of the images Paint and
  // SelectionsArePainted draw into.
  DocumentLayoutTest() {
    document.SetDocumentDelegate(&host);
    document.SetWidth(400);
  }
  // Paints the 600-pixel window starting at scrollY onto white, so any pixel that is not white was
  // drawn by the document.
  QImage Paint(double scrollY = 0) {
    QImage image(400, 600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    gfx::Canvas canvas(&image);
    document.DrawCanvas(&canvas, scrollY, 600);
    return image;
  }

  Host host;
  doc::TextDocument document;
};

TEST_F(DocumentLayoutTest, HeightFollowsTheContent) {
  ASSERT_TRUE(Load(&document, TfFile("<p><r>one</r></p>\n")));
  const double one = document.GetHeight();
  EXPECT_GT(one, 0);
  ASSERT_TRUE(Load(&document, TfFile("<p><r>one</r></p>\n<p><r>two</r></p>\n")));
  EXPECT_GT(document.GetHeight(), one);
  // A narrower width wraps a long line onto more lines.
  ASSERT_TRUE(Load(&document, TfFile("<p><r>" + std::string(40, 'w') + " " + std::string(40, 'w') + "</r></p>\n")));
  const double wide = document.GetHeight();
  document.SetWidth(100);
  EXPECT_GT(document.GetHeight(), wide);
}

// Nodes here count from 1: node 1 is the paragraph and node 2 the code block, which is also the
// line number the host receives.
TEST_F(DocumentLayoutTest, CodeBlocksAreDrawnByTheHostAtTheirRecordSize) {
  ASSERT_TRUE(Load(&document, TfFile("<p><r>x</r></p>\n<code width=\"300\" height=\"90\">c</code>\n")));
  const QRectF first = document.GetNodeRect(1);
  const QRectF block = document.GetNodeRect(2);
  EXPECT_EQ(block.width(), 300);
  EXPECT_EQ(block.height(), 90);
  // Half a pixel of slack for rounding where the block meets the line above it.
  EXPECT_GE(block.top(), first.bottom() - 0.5);
  const QImage image = Paint();
  EXPECT_EQ(host.drawnLines, std::vector<int>{2});
  EXPECT_EQ(image.pixel(int(block.left()) + 2, int(block.top()) + 2), 0xFFFF0000u);
  // A taller block after UpdateNode makes a taller document.
  const double before = document.GetHeight();
  // Changes the stored record directly. The block's rectangle keeps its old 90-pixel height until
  // UpdateNode. Going from 90 to 190 adds 100 to the document's height.
  document.GetLineFormat(2).GetParagraphFormat()->GetCodeBlock()->height = 190;
  document.UpdateNode(2);
  EXPECT_EQ(document.GetNodeRect(2).height(), 190);
  EXPECT_NEAR(document.GetHeight(), before + 100, 1);
}

TEST_F(DocumentLayoutTest, PaintingWithoutAHostDrawsTheStoredCode) {
  // With no delegate, painting must still draw the stored code. The image and the formula that
  // follow must not stop it, so the corner of the code block is no longer white.
  document.SetDocumentDelegate(nullptr);
  ASSERT_TRUE(Load(&document, TfFile("<code height=\"40\">x</code>\n<p><img src=\"a\"/><tex>b</tex></p>\n")));
  const QImage image = Paint();
  EXPECT_NE(image.pixel(2, 2), 0xFFFFFFFFu);
}

TEST_F(DocumentLayoutTest, HitTestFindsImages) {
  ASSERT_TRUE(Load(&document, TfFile("<p><r>ab</r><img src=\"i.png\" width=\"50\" height=\"40\"/></p>\n")));
  // The caret after "ab" gives the line's band. Scanning down it in 2-pixel steps, 25 pixels right
  // of the caret (the middle of a 50-wide image), finds the image.
  const QRectF caret = document.GetPositionRect(2, doc::PositionDeep());
  std::shared_ptr<doc::HitImageResult> hit;
  for (double y = caret.top(); y < caret.bottom() && !(hit && hit->image); y += 2)
    hit = document.HitTestImage(QPointF(caret.left() + 25, y));
  ASSERT_TRUE(hit && hit->image);
  EXPECT_EQ(hit->image->url, "i.png");
  EXPECT_EQ(hit->right - hit->left, 50);
  EXPECT_EQ(hit->bottom - hit->top, 40);
  EXPECT_EQ(hit->node_index, 1);
  // A resized image's laid-out rectangle follows once its line is laid out again.
  hit->image->width = 80;
  hit->image->height = 60;
  document.UpdateNode(hit->node_index);
  EXPECT_EQ(hit->image->rect.width(), 80);
  EXPECT_EQ(hit->image->rect.height(), 60);
  // 200 pixels right of the caret lies beyond the image. The result is still returned, with a null
  // image.
  const auto miss = document.HitTestImage(QPointF(caret.left() + 200, caret.top() + 5));
  ASSERT_TRUE(miss);
  EXPECT_EQ(miss->image, nullptr);
}

TEST_F(DocumentLayoutTest, HitTestReachesTableCells) {
  ASSERT_TRUE(Load(&document, TfFile("<p><r>above</r></p>\n<table>\n<row>\n<cell>\n<p><r>left</r></p>\n</cell>\n"
                                     "<cell>\n<p><r>right</r></p>\n</cell>\n</row>\n</table>\n")));
  const QRectF table = document.GetNodeRect(2);
  ASSERT_GT(table.height(), 0);
  // Three quarters of the width at mid-height falls in the right-hand cell, which is row 0, column
  // 1.
  const doc::PositionDeep deep = document.HitTestDeep(QPointF(table.left() + table.width() * 0.75, table.center().y()));
  ft::TableElement* element = document.GetLineFormat(2).GetParagraphFormat()->GetTable();
  ASSERT_EQ(deep.GetDocument(), element->Cell(0, 1));
  const QRectF bound = deep.GetDocumentBound();
  EXPECT_GE(bound.left(), table.left() + table.width() / 2);
  EXPECT_GE(bound.top(), table.top());
  // The caret in the cell lies inside the table.
  doc::TextCursor cursor(&document);
  cursor.SetPositionDeep(deep);
  EXPECT_EQ(cursor.GetDocument(), element->Cell(0, 1));
  const QRectF caret = document.GetPositionRect(cursor.Position(), cursor.GetPositionDeep());
  EXPECT_TRUE(table.contains(caret.center()));
  // Outside the table the document itself answers.
  EXPECT_EQ(document.HitTestDeep(QPointF(2, 2)).GetDocument(), &document);
}

// A point on a table's line but on no cell (a border, the grid's bottom line, an edge) goes to the nearest cell,
// and typing there types into that cell.
TEST_F(DocumentLayoutTest, PointsOnATablesEdgesGoToTheNearestCell) {
  const std::string cell = "<cell>\n<p><r>x</r></p>\n</cell>\n";
  const std::string row = "<row>\n" + cell + cell + "</row>\n";
  ASSERT_TRUE(Load(&document, TfFile("<p><r>above</r></p>\n<table>\n" + row + row + "</table>\n<p><r>below</r></p>\n")));
  const QRectF table = document.GetNodeRect(2);
  ASSERT_GT(table.height(), 0);
  ft::TableElement* element = document.GetLineFormat(2).GetParagraphFormat()->GetTable();
  // Cell rectangles are relative to the table, so the table's top is added to place each row's
  // middle in document coordinates.
  const double firstRow = table.top() + element->CellRect(0, 0).center().y();
  const double secondRow = table.top() + element->CellRect(1, 0).center().y();
  const struct {
    const char* edge;
    QPointF point;
    int row, col;
  } cases[] = {
      {"top, left half", {table.left() + table.width() * 0.25, table.top() + 0.5}, 0, 0},
      {"top, right half", {table.left() + table.width() * 0.75, table.top() + 0.5}, 0, 1},
      {"grid's bottom line", {table.left() + table.width() * 0.25, table.bottom() - 0.5}, 1, 0},
      {"left edge", {table.left(), secondRow}, 1, 0},
      {"right edge", {table.right() - 0.25, firstRow}, 0, 1},
      {"border between the columns", {table.left() + table.width() / 2, secondRow}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edge);
    const doc::PositionDeep deep = document.HitTestDeep(c.point);
    EXPECT_EQ(deep.GetDocument(), element->Cell(c.row, c.col));
  }
  // Around the whole grid, no point is a place on the table's own line: a cell, or the line above or below.
  for (double d = -3; d <= 3; d += 0.5) {
    const QPointF around[] = {{table.left() + 10, table.top() + d}, {table.left() + 10, table.bottom() + d},
                              {table.left() + d, firstRow}, {table.right() + d, secondRow}};
    for (const QPointF& p : around) {
      const doc::PositionDeep deep = document.HitTestDeep(p);
      if (deep.GetDocument() == &document) {
        EXPECT_NE(document.GetLine(deep.GetPosition()), 2) << p.x() << ", " << p.y();
      }
    }
  }
  doc::TextCursor cursor(&document);
  // cases[2] is the grid's bottom line, which maps to cell (1,0). Typing "yz" there extends that
  // cell's "x", and the document keeps its 3 lines.
  cursor.SetPositionDeep(document.HitTestDeep(cases[2].point));
  for (char16_t c : std::u16string(u"yz")) cursor.InsertText(std::u16string(1, c));
  EXPECT_EQ(doctest::Text(*element->Cell(1, 0)), "xyz");
  EXPECT_EQ(document.LineCount(), 3);
}

TEST_F(DocumentLayoutTest, LayoutHandlerRunsAndHeadingsFormatLines) {
  struct Marker : node::INodeLayoutHandler {
    std::vector<std::pair<std::u16string, int>> seen;
    // For every line it is offered, marks the first two characters orange and records the text and
    // line number.
    std::vector<std::shared_ptr<ft::JotletFormat>> HandleLayout(const std::u16string& text, int line) override {
      seen.emplace_back(text, line);
      auto run = std::make_shared<ft::JotletFormat>();
      run->SetStart(0);
      run->SetLength(2);
      ft::TextInlineFormat format(nullptr, 1);
      format.SetColor(0xFFFC7600);
      run->SetFormat(format);
      return {run};
    }
    void SetLayoutContext(void*) override {}
  };
  auto marker = std::make_shared<Marker>();
  document.SetNodeLayoutHandler(marker);
  ASSERT_TRUE(Load(&document, TfFile("<p heading=\"1\"><r>title</r></p>\n<code>c</code>\n<p><r>body</r></p>\n")));
  // The code line is not offered to the handler.
  const std::set<std::pair<std::u16string, int>> seen(marker->seen.begin(), marker->seen.end());
  EXPECT_TRUE(seen.count({u"title", 1}));
  EXPECT_TRUE(seen.count({u"body", 3}));
  EXPECT_FALSE(seen.count({u"\uFFFC", 2}));
  // The title block carries two ranges: the handler's orange run first, then the heading's format
  // with a 24-pixel font.
  const QList<QTextLayout::FormatRange> title = document.qdoc()->findBlockByNumber(0).layout()->formats();
  ASSERT_EQ(title.size(), 2);
  EXPECT_EQ(title[0].start, 0);
  EXPECT_EQ(title[0].length, 2);
  EXPECT_EQ(title[0].format.foreground().color().rgba(), 0xFFFC7600u);
  EXPECT_EQ(title[1].format.intProperty(QTextFormat::FontPixelSize), 24);
  // The document's own formats stay as they were.
  EXPECT_EQ(doctest::Xml(document), TfFile("<p heading=\"1\"><r>title</r></p>\n<code>c</code>\n<p><r>body</r></p>\n"));
}

TEST_F(DocumentLayoutTest, SelectionsArePainted) {
  ASSERT_TRUE(Load(&document, TfFile("<p><r>selected text</r></p>\n")));
  QImage image(400, 100, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  gfx::Canvas canvas(&image);
  // Selects positions 0 to 8, the word "selected". Position 4 lies inside it and must be tinted,
  // while position 12 in "text" must stay white.
  document.DrawSelections(&canvas, {{0, 8}});
  const QRectF caret = document.GetPositionRect(4, doc::PositionDeep());
  EXPECT_NE(image.pixel(int(caret.left()), int(caret.center().y())), 0xFFFFFFFFu);
  const QRectF after = document.GetPositionRect(12, doc::PositionDeep());
  EXPECT_EQ(image.pixel(int(after.left()), int(after.center().y())), 0xFFFFFFFFu);
}

}  // namespace

namespace {

TEST_F(DocumentLayoutTest, ALoadedFormulaInACellGrowsItsTable) {
  ASSERT_TRUE(Load(&document, TfFile("<table>\n<row>\n<cell>\n<p><tex>x</tex></p>\n</cell>\n</row>\n</table>\n")));
  // The table is the document's only line, node 1.
  const double before = document.GetNodeRect(1).height();
  ft::TableElement* table = document.GetLineFormat(1).GetParagraphFormat()->GetTable();
  ft::InlineEmbedLatex* latex = table->Cell(0, 0)->ElementAt(0)->GetEmbedLatex();
  ASSERT_NE(latex, nullptr);
  // A formula of 100x200 inside the cell, laid out again through its own node_index, must raise
  // the enclosing table by more than 150 pixels.
  latex->width = 100;
  latex->height = 200;
  document.UpdateNode(latex->node_index);
  EXPECT_GT(document.GetNodeRect(1).height(), before + 150);
}

}  // namespace

namespace {

TEST_F(DocumentLayoutTest, TypingInACellGrowsItsTables) {
  ASSERT_TRUE(Load(&document, TfFile("<table>\n<row>\n<cell>\n<table>\n<row>\n<cell>\n<p/>\n</cell>\n</row>\n"
                                     "</table>\n</cell>\n</row>\n</table>\n")));
  const double before = document.GetHeight();
  ft::TableElement* outer = document.GetLineFormat(1).GetParagraphFormat()->GetTable();
  doc::TextDocument* inner = outer->Cell(0, 0)->GetLineFormat(1).GetParagraphFormat()->GetTable()->Cell(0, 0);
  doc::TextCursor cursor(inner);
  cursor.InsertText(u"one\ntwo\nthree\nfour");
  EXPECT_GT(document.GetHeight(), before + 40);
}

}  // namespace
