#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <functional>
#include <memory>

#include "doc/FlowLayout.h"
#include "support/TestSupport.h"

namespace {

constexpr double kWidth = 300;
const QString kSentence = "The quick brown fox jumps over the lazy dog by the river bank. ";

// A document of blocks as the notes have them, with Qt's own layout or ours.
struct Pair {
  QTextDocument theirs, ours;
  Pair() {
    ours.setDocumentLayout(new doc::FlowLayout(&ours));
    for (QTextDocument* d : {&theirs, &ours}) {
      d->setDocumentMargin(0);
      d->setPageSize(QSizeF(kWidth, 30'000'000));
    }
  }
  void Edit(const std::function<void(QTextCursor&)>& edit) {
    for (QTextDocument* d : {&theirs, &ours}) {
      QTextCursor c(d);
      edit(c);
    }
  }
};

QTextBlockFormat Format(double lineHeight, int indent = 0, double leftMargin = 0, double textIndent = 0) {
  QTextBlockFormat f;
  f.setLineHeight(lineHeight * 100, QTextBlockFormat::ProportionalHeight);
  f.setIndent(indent);
  f.setLeftMargin(leftMargin);
  f.setTextIndent(textIndent);
  return f;
}

void Append(QTextCursor& c, const QString& text, const QTextBlockFormat& format, const QTextCharFormat& chars = {}) {
  if (c.document()->isEmpty() && c.block().blockNumber() == 0 && c.block().text().isEmpty())
    c.setBlockFormat(format);
  else
    c.insertBlock(format);
  c.insertText(text, chars);
}

// Every line where Qt's own layout puts it; the same heights, and the same positions under points.
void ExpectSameLayout(const QTextDocument& ours, const QTextDocument& theirs) {
  ASSERT_EQ(ours.blockCount(), theirs.blockCount());
  QAbstractTextDocumentLayout* a = ours.documentLayout();
  QAbstractTextDocumentLayout* b = theirs.documentLayout();
  for (QTextBlock x = ours.begin(), y = theirs.begin(); x.isValid(); x = x.next(), y = y.next()) {
    SCOPED_TRACE(testing::Message() << "line " << x.blockNumber() << " \"" << x.text().left(20).toStdString() << "\"");
    EXPECT_EQ(a->blockBoundingRect(x), b->blockBoundingRect(y));
    ASSERT_EQ(x.layout()->lineCount(), y.layout()->lineCount());
    for (int i = 0; i < x.layout()->lineCount(); ++i) {
      const QTextLine l = x.layout()->lineAt(i), m = y.layout()->lineAt(i);
      EXPECT_EQ(l.position(), m.position()) << "line " << i;
      EXPECT_EQ(l.textStart(), m.textStart()) << "line " << i;
      EXPECT_EQ(l.textLength(), m.textLength()) << "line " << i;
      EXPECT_EQ(l.width(), m.width()) << "line " << i;
    }
  }
  const double height = b->documentSize().height();
  EXPECT_EQ(a->documentSize().height(), height);
  const double step = std::max(5.0, height / 500);
  for (double py = -5; py < height + 20; py += step)
    for (double px : {0.0, 13.0, 61.0, 150.0, 299.0})
      EXPECT_EQ(a->hitTest(QPointF(px, py), Qt::FuzzyHit), b->hitTest(QPointF(px, py), Qt::FuzzyHit))
          << "at " << px << "," << py;
}

struct Case {
  const char* name;
  std::function<void(QTextCursor&)> build;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FlowLayoutTest : public testing::TestWithParam<Case> {};

TEST_P(FlowLayoutTest, LaysLinesOutWhereQtsOwnLayoutDoes) {
  Pair pair;
  pair.Edit(GetParam().build);
  ExpectSameLayout(pair.ours, pair.theirs);
}

QTextCharFormat Bold(double size) {
  QTextCharFormat f;
  f.setFontWeight(QFont::Bold);
  f.setFontPointSize(size);
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Documents, FlowLayoutTest,
    testing::Values(
        Case{"wrapped", [](QTextCursor& c) { Append(c, kSentence.repeated(4), Format(1)); }},
        Case{"spaced_lists_and_quotes",
             [](QTextCursor& c) {
               Append(c, "A heading", Format(1.5), Bold(20));
               for (int i = 0; i < 3; ++i) Append(c, kSentence.repeated(i + 1), Format(1.5, i % 2 + 1));
               Append(c, kSentence, Format(1.15, 0, 16));
               Append(c, "", Format(1.15));
               Append(c, kSentence.repeated(2), Format(0.8, 0, 0, 24));
             }},
        Case{"long_word_and_tabs",
             [](QTextCursor& c) {
               Append(c, QString(120, 'w'), Format(1));
               Append(c, "a\tb\tc\t" + kSentence, Format(1));
               Append(c, "short " + QString(90, 'x') + " end", Format(1, 2));
             }},
        Case{"right_to_left",
             [](QTextCursor& c) {
               Append(c, QString::fromUtf8("שלום עולם, זהו משפט ארוך מספיק כדי להישבר לשתי שורות או יותר בבקשה"),
                      Format(1, 1));
               Append(c, kSentence, Format(1));
             }},
        Case{"fixed_and_minimum_heights",
             [](QTextCursor& c) {
               QTextBlockFormat fixed, minimum;
               fixed.setLineHeight(30, QTextBlockFormat::FixedHeight);
               minimum.setLineHeight(25, QTextBlockFormat::MinimumHeight);
               Append(c, kSentence.repeated(2), fixed);
               Append(c, kSentence.repeated(2), minimum);
             }}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Edits leave the lines where a fresh layout of the edited document puts them.
TEST(FlowLayout, EditsLeaveTheLinesWhereAFreshLayoutPutsThem) {
  struct Step {
    const char* name;
    std::function<void(QTextCursor&)> edit;
  };
  const auto at = [](QTextCursor& c, int line, int offset) {
    c.setPosition(c.document()->findBlockByNumber(line).position() + offset);
  };
  const std::vector<Step> steps = {
      {"a character", [&](QTextCursor& c) { at(c, 3, 5), c.insertText("x"); }},
      {"words that wrap the line", [&](QTextCursor& c) { at(c, 3, 5), c.insertText(kSentence); }},
      {"a line break", [&](QTextCursor& c) { at(c, 2, 10), c.insertBlock(Format(1.5)); }},
      {"a line break at a line's start", [&](QTextCursor& c) { at(c, 5, 0), c.insertBlock(Format(1.5)); }},
      {"a deletion across lines",
       [&](QTextCursor& c) {
         at(c, 1, 3);
         c.setPosition(c.document()->findBlockByNumber(4).position() + 2, QTextCursor::KeepAnchor);
         c.removeSelectedText();
       }},
      {"lines pasted", [&](QTextCursor& c) { at(c, 2, 0), c.insertText("one\ntwo\nthree " + kSentence); }},
      {"an indent", [&](QTextCursor& c) { at(c, 2, 0), c.setBlockFormat(Format(1.5, 2)); }},
      {"the last line", [&](QTextCursor& c) { c.movePosition(QTextCursor::End), c.insertText(kSentence); }},
      {"the first line removed",
       [&](QTextCursor& c) {
         c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
         c.removeSelectedText();
       }},
  };
  Pair pair;
  pair.Edit([](QTextCursor& c) {
    for (int i = 0; i < 12; ++i) Append(c, QString::number(i) + " " + kSentence.repeated(i % 3 + 1), Format(1.5, i % 2));
  });
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    pair.Edit(step.edit);
    pair.theirs.documentLayout()->blockBoundingRect(pair.theirs.lastBlock());  // laid out whole
    ExpectSameLayout(pair.ours, pair.theirs);
  }
}

// The line being typed in keeps its shaped text (for the caret and the paint that follow) until another line is
// typed in; it moves with the lines inserted or removed above it.
TEST(FlowLayout, OnlyTheLineTypedInKeepsItsShapedText) {
  QTextDocument d;
  d.setDocumentLayout(new doc::FlowLayout(&d));
  d.setPageSize(QSizeF(kWidth, 30'000'000));
  {
    QTextCursor c(&d);
    for (int i = 0; i < 8; ++i) Append(c, QString::number(i) + " " + kSentence, Format(1));
  }
  const auto type = [&](int line) { QTextCursor(d.findBlockByNumber(line)).insertText("x"); };
  const auto keeping = [&] {
    std::vector<int> lines;
    for (QTextBlock b = d.begin(); b.isValid(); b = b.next())
      if (b.layout()->cacheEnabled()) lines.push_back(b.blockNumber());
    return lines;
  };
  type(3);
  EXPECT_EQ(keeping(), std::vector<int>{3});
  type(3);
  EXPECT_EQ(keeping(), std::vector<int>{3});
  type(5);
  EXPECT_EQ(keeping(), std::vector<int>{5});
  QTextCursor(d.findBlockByNumber(1)).insertBlock();  // a line above: the one typed in is now line 6
  EXPECT_EQ(keeping(), std::vector<int>{6});
  type(2);
  EXPECT_EQ(keeping(), std::vector<int>{2}) << "line 6 lets its shaped text go";
  {
    QTextCursor c(d.findBlockByNumber(0));  // the first line's text removed: line 2 is now line 1
    c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    c.removeSelectedText();
  }
  EXPECT_EQ(keeping(), std::vector<int>{0}) << "the line typed in is the first, and line 1 lets its shaped text go";
}

// The layout keeps no cursor in its document. A document tells each of its cursors about every edit, and one made
// or dropped by the layout while the document tells it of a change (a note load clears the document, for one) is
// left behind freed in the document's set of cursors.
TEST(FlowLayout, KeepsNoCursorInItsDocument) {
  QTextDocument d;
  d.setDocumentLayout(new doc::FlowLayout(&d));
  d.setPageSize(QSizeF(kWidth, 30'000'000));
  // Every cursor an edit moves is reported.
  std::vector<int> moved;
  QObject::connect(&d, &QTextDocument::cursorPositionChanged,
                   [&](const QTextCursor& cursor) { moved.push_back(cursor.position()); });
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load == 0 ? "first load" : "after clearing");
    if (load > 0) d.clear();
    {
      QTextCursor c(&d);
      for (int i = 0; i < 5; ++i) Append(c, QString::number(i) + " " + kSentence, Format(1));
    }
    QTextCursor(d.findBlockByNumber(3)).insertText("x");  // the line typed in
    moved.clear();
    QTextCursor(&d).insertBlock();  // a line above it moves every cursor below
    ASSERT_EQ(moved, std::vector<int>{1}) << "only the cursor that made the line";
  }
}

// A long document is laid out from the top as far as it is asked for, the rest in steps; both give Qt's lines.
TEST(FlowLayout, ALongDocumentIsLaidOutAsFarAsAskedThenInSteps) {
  Pair pair;
  pair.Edit([](QTextCursor& c) {
    for (int i = 0; i < 3000; ++i) Append(c, QString::number(i) + " " + kSentence.repeated(i % 3 + 1), Format(1.2));
  });
  auto* flow = static_cast<doc::FlowLayout*>(pair.ours.documentLayout());
  pair.ours.setPageSize(QSizeF(kWidth + 1, 30'000'000));
  pair.theirs.setPageSize(QSizeF(kWidth + 1, 30'000'000));
  EXPECT_TRUE(flow->Pending());
  EXPECT_LT(flow->LaidOutLines(), 1000);
  const QTextBlock far = pair.ours.findBlockByNumber(2000);
  EXPECT_EQ(flow->blockBoundingRect(far),
            pair.theirs.documentLayout()->blockBoundingRect(pair.theirs.findBlockByNumber(2000)));
  EXPECT_GT(flow->LaidOutLines(), 2000);
  ASSERT_TRUE(testsupport::WaitFor([&] { return !flow->Pending(); }));
  ExpectSameLayout(pair.ours, pair.theirs);
}

}  // namespace
