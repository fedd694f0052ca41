// A long note scrolled through with the wheel: below the first screen every line is painted when it comes into
// view, pictures, formulas, code blocks and tables among them and after them. A key that moves the caret or
// changes the note out of view scrolls by the least amount that shows the caret's line.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <functional>
#include <string>

#include "text/TextEditFixture.h"
#include "ui/UiTestSupport.h"

namespace {

using texttest::EditorWindow;
using texttest::Note;

std::string Lines(int from, int to) {
  std::string blocks;
  for (int i = from; i <= to; ++i) blocks += "<p><r>Line " + std::to_string(i) + " of the note</r></p>\n";
  return blocks;
}

// Whether the band of the picture has dark pixels (text, a picture, a block's frame).
bool HasInk(const QImage& shot, int top, int bottom, int right) {
  for (int y = std::max(top, 0); y < std::min(bottom, shot.height()); ++y)
    for (int x = 0; x < right; ++x)
      if (qGray(shot.pixel(x, y)) < 128) return true;
  return false;
}

struct Element {
  const char* name;
  std::string xml;
};

// By name: GoogleTest would otherwise print the object's bytes, unset ones among them.
void PrintTo(const Element& element, std::ostream* os) { *os << element.name; }

// What happened while the note was being laid out, before the wheel turns.
enum class Before { kPictureArrived, kWindowNarrowed };

// Scrolls the note with `element` after its 40th line down with the wheel, a notch at a time as fast as they come:
// every screen on the way is full of text.
void ExpectEveryScreenPainted(const std::string& element, Before before) {
  constexpr int kWidth = 600, kHeight = 400, kBand = 80;
  EditorWindow w(kWidth, kHeight);
  text::TextEdit* e = w.editor;
  const std::string url = "local://.image/blue.png";
  int width = kWidth;
  if (before == Before::kPictureArrived) {
    e->SetTFXml(Note(Lines(1, 40) + element + Lines(41, 120)));
    w.window->ArrangeNow();
    w.window->PaintInvalidated();
    e->GetTextResourceManager()->SetImage(url, texttest::Picture(200, 60, 0xFF2040C0));
    uitest::Drain();
  } else {
    e->GetTextResourceManager()->SetImage(url, texttest::Picture(200, 60, 0xFF2040C0));
    e->SetTFXml(Note(Lines(1, 40) + element + Lines(41, 120)));
    w.Settle();
    width -= 20;
    w.host->resize(width, kHeight);
    w.window->ArrangeNow();
  }
  w.window->PaintInvalidated();
  ui::ScrollBar* bar = e->GetVerticalScrollBar();
  ASSERT_GT(bar->GetScrollRange(), 3 * kHeight);
  int steps = 0;
  // Down to the end, where the last line is at the bottom.
  for (;;) {
    const QImage shot = w.host->grab().toImage();
    const int right = width - bar->GetFixedWidth();
    for (int top = 0; top + kBand <= kHeight; top += kBand)
      ASSERT_TRUE(HasInk(shot, top, top + kBand, right))
          << "nothing painted at " << top << " px with the note scrolled to " << bar->GetScrollPos();
    const int64_t at = bar->GetScrollPos();
    if (at == bar->GetScrollRange()) break;
    uitest::Wheel(w.host, 300, 200, -120);
    w.window->PaintInvalidated();
    ASSERT_GT(bar->GetScrollPos(), at) << "the wheel did not scroll";
    ++steps;
  }
  EXPECT_GT(steps, 10);
}

TEST(TextEditScrollBar, TheTextKeepsClearOfTheBar) {
  EditorWindow w(400, 300);
  text::TextEdit* e = w.editor;
  e->SetTFXml(Note(Lines(1, 50)));
  w.Settle();
  ui::ScrollBar* bar = e->GetVerticalScrollBar();
  ASSERT_TRUE(bar->IsVisible());
  EXPECT_EQ(bar->GetPos().right, e->GetPos().right);
  EXPECT_LE(e->GetTextDocument()->GetWidth(), bar->GetPos().left - e->GetPos().left);
}

TEST(TextEditScrollBar, TheWheelReachesTheEndWhileTheWindowIsLaidOutAgain) {
  EditorWindow w(790, 628);
  text::TextEdit* e = w.editor;
  e->GetTextResourceManager()->SetImage("local://.image/blue.png", texttest::Picture(200, 60, 0xFF2040C0));
  std::string blocks;
  for (int i = 1; i <= 150; ++i) {
    blocks += "<p><r>Line " + std::to_string(i) + " of the long note, some words to fill the line.</r></p>\n";
    if (i == 100) blocks += "<p><img src=\"local://.image/blue.png\"/></p>\n";
    if (i == 110) blocks += "<code height=\"100\">int main() {\n  return 0;\n}</code>\n";
    if (i == 120) blocks += "<table><row><cell><p><r>A</r></p></cell><cell><p><r>B</r></p></cell></row></table>\n";
  }
  e->SetTFXml(Note(blocks));
  w.Settle();
  ui::ScrollBar* bar = e->GetVerticalScrollBar();
  // Between the notches the window is laid out again (as when a text elsewhere in it changes).
  for (int notch = 0; notch < 200 && bar->GetScrollPos() < bar->GetScrollRange(); ++notch) {
    const int64_t at = bar->GetScrollPos();
    uitest::Wheel(w.host, 300, 200, -120);
    w.Settle();
    ASSERT_GT(bar->GetScrollPos(), at) << "stuck before the end, at " << at << " of " << bar->GetScrollRange();
  }
  EXPECT_EQ(bar->GetScrollPos(), bar->GetScrollRange());
}

// What a key does to the view, from a 40-line note in a 300-px-high editor whose caret `place` put somewhere.
struct CaretCase {
  const char* name;
  std::function<void(EditorWindow&)> place, key;
  enum Expect { kAtBottom, kAtTop, kUnmoved } expect;
};

// The last position of the note whose line shows whole.
int LastPositionInView(EditorWindow& w) {
  doc::TextDocument* document = w.editor->GetTextDocument();
  const double bottom = double(w.editor->GetVerticalScrollBar()->GetScrollPos() + w.editor->GetPos().GetHeight());
  int last = 0;
  for (int p = 0; p <= document->Length(); ++p)
    if (document->GetPositionRect(p, doc::PositionDeep(document, p)).bottom() <= bottom) last = p;
  return last;
}

void Wheel(EditorWindow& w, int notches) {
  for (int i = 0; i < notches; ++i) uitest::Wheel(w.host, 200, 150, -120);
  w.Settle();
}

void CtrlKey(EditorWindow& w, int key, char16_t character) {
  w.KeyPress(key, QString(QChar(character)), Qt::ControlModifier);
}

TEST(TextEditCaretInView, AKeyThatLeavesTheCaretOutOfViewScrollsItsLineIntoView) {
  constexpr int kLines = 40;
  // "Line 1\n" ... "Line 9\n" are 7 characters, the rest 8.
  const auto endOf = [](int line) { return line < 10 ? 7 * line - 1 : 63 + 8 * (line - 9) - 1; };
  const std::vector<CaretCase> cases = {
      {"a paste of 150 lines", [&](EditorWindow& w) { w.Click(w.PointOf(endOf(1))); },
       [](EditorWindow& w) {
         QString text;
         for (int i = 1; i <= 150; ++i) text += QString("Pasted %1\n").arg(i);
         QGuiApplication::clipboard()->setText(text);
         CtrlKey(w, Qt::Key_V, 22);
       },
       CaretCase::kAtBottom},
      {"Enter on the last line in view",
       [](EditorWindow& w) { w.Click(w.PointOf(LastPositionInView(w))); },
       [](EditorWindow& w) { w.KeyPress(Qt::Key_Return, "\r"); }, CaretCase::kAtBottom},
      {"Down on the last line in view",
       [](EditorWindow& w) { w.Click(w.PointOf(LastPositionInView(w))); },
       [](EditorWindow& w) { w.KeyPress(Qt::Key_Down); }, CaretCase::kAtBottom},
      {"typing past the bottom edge",
       [](EditorWindow& w) { w.Click(w.PointOf(LastPositionInView(w))); },
       [](EditorWindow& w) { w.Type(QString(80, 'w')); }, CaretCase::kAtBottom},
      {"Up on the top line in view",
       [&](EditorWindow& w) {
         Wheel(w, 5);
         const ui::UiRect view = w.editor->GetPos();
         w.Click(QPoint(view.left + 20, view.top + 12));
       },
       [](EditorWindow& w) { w.KeyPress(Qt::Key_Up); }, CaretCase::kAtTop},
      {"undo of typing scrolled out of view",
       [&](EditorWindow& w) {
         w.Click(w.PointOf(endOf(1)));
         w.Type("abc");
         Wheel(w, 30);
       },
       [](EditorWindow& w) { CtrlKey(w, Qt::Key_Z, 26); }, CaretCase::kAtTop},
      {"redo of typing scrolled out of view",
       [&](EditorWindow& w) {
         w.Click(w.PointOf(endOf(1)));
         w.Type("abc");
         CtrlKey(w, Qt::Key_Z, 26);
         Wheel(w, 30);
       },
       [](EditorWindow& w) { CtrlKey(w, Qt::Key_Y, 25); }, CaretCase::kAtTop},
      {"a key that changes nothing leaves the view where the wheel put it",
       [&](EditorWindow& w) {
         w.Click(w.PointOf(endOf(1)));
         Wheel(w, 30);
       },
       [](EditorWindow& w) { CtrlKey(w, Qt::Key_C, 3); }, CaretCase::kUnmoved},
  };
  for (const CaretCase& c : cases) {
    SCOPED_TRACE(c.name);
    EditorWindow w(400, 300);
    text::TextEdit* e = w.editor;
    e->SetTFXml(Note(texttest::Lines(kLines)));
    w.Settle();
    c.place(w);
    const int64_t before = e->GetVerticalScrollBar()->GetScrollPos();
    c.key(w);
    const ui::UiRect view = e->GetPos();
    const ui::UiRect caret = e->GetInputCaretRect();
    const int64_t after = e->GetVerticalScrollBar()->GetScrollPos();
    if (c.expect == CaretCase::kUnmoved) {
      EXPECT_EQ(after, before);
      continue;
    }
    EXPECT_NE(after, before) << "the view did not move";
    EXPECT_GE(caret.top, view.top) << "the caret's line is above the view";
    EXPECT_LE(caret.bottom, view.bottom) << "the caret's line is below the view";
    // The least scroll: the line is at the edge it came in from.
    if (c.expect == CaretCase::kAtBottom) EXPECT_GT(caret.bottom, view.bottom - caret.GetHeight());
    else EXPECT_LT(caret.top, view.top + caret.GetHeight());
  }
}

class TextEditScroll : public ::testing::TestWithParam<Element> {};

TEST_P(TextEditScroll, EveryScreenIsPaintedAfterAPictureArrived) {
  ExpectEveryScreenPainted(GetParam().xml, Before::kPictureArrived);
}

TEST_P(TextEditScroll, EveryScreenIsPaintedAfterTheWindowWasNarrowed) {
  ExpectEveryScreenPainted(GetParam().xml, Before::kWindowNarrowed);
}

INSTANTIATE_TEST_SUITE_P(
    Elements, TextEditScroll,
    ::testing::Values(Element{"image", "<p><img src=\"local://.image/blue.png\"/></p>\n"},
                      Element{"code", "<code height=\"100\">int main() {\n  return 0;\n}</code>\n"},
                      Element{"table", "<table><row><cell><p><r>A</r></p></cell><cell><p><r>B</r></p></cell></row>"
                                       "</table>\n"},
                      Element{"formula", "<p><r>Formula: </r><tex>E = mc^2</tex></p>\n"}),
    [](const ::testing::TestParamInfo<Element>& info) { return std::string(info.param.name); });

}  // namespace
