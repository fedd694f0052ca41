// The editor keeps the picture of its document's visible part and repaints from it: a repaint with no change
// draws the same pixels again, and every change to what the document shows (an edit, a format, scrolling,
// resizing, a selection) is painted as a picture made anew would paint it. A key repaints only what it changed:
// the lines laid out again and the caret.
#include <gtest/gtest.h>

#include <QPainter>
#include <QRegion>
#include <functional>

#include "text/TextEditFixture.h"

namespace {

using texttest::EditorWindow;
using texttest::Note;

QImage Shot(EditorWindow& w) {
  w.Settle();
  return w.window->GetBackBuffer().copy();
}

// The editor painted from a picture made now: another editor takes the only kept picture first.
QImage FreshShot(EditorWindow& w) {
  {
    EditorWindow other(200, 100);
    other.editor->SetTFXml(Note("<p><r>other</r></p>\n"));
    other.Settle();
  }
  w.editor->Invalidate();
  return Shot(w);
}

TEST(TextEditRepaint, ARepaintWithNoChangeDrawsTheDocumentAgain) {
  EditorWindow w(400, 300);
  w.editor->SetTFXml(Note(texttest::Lines(60)));
  const QImage before = Shot(w);
  {
    QPainter wipe(&const_cast<QImage&>(w.window->GetBackBuffer()));
    wipe.fillRect(before.rect(), Qt::magenta);
  }
  w.editor->Invalidate();
  EXPECT_EQ(Shot(w), before);
}

struct Change {
  const char* name;
  std::function<void(EditorWindow&)> make;
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

class TextEditRepaintChange : public ::testing::TestWithParam<Change> {};

TEST_P(TextEditRepaintChange, ShowsAsAFreshPictureWould) {
  EditorWindow w(400, 300);
  w.editor->SetTFXml(Note(texttest::Lines(60)));
  w.Click(QPoint(60, 12));
  const QImage before = Shot(w);
  GetParam().make(w);
  const QImage after = Shot(w);
  EXPECT_NE(after, before) << "the change shows";
  EXPECT_EQ(after, FreshShot(w));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TextEditRepaintChange,
    ::testing::Values(Change{"typing", [](EditorWindow& w) { w.Type("typed words"); }},
                      Change{"bold", [](EditorWindow& w) {
                               w.KeyPress(Qt::Key_A, "a", Qt::ControlModifier);
                               w.KeyPress(Qt::Key_B, "b", Qt::ControlModifier);
                               w.KeyPress(Qt::Key_End);
                             }},
                      Change{"selection", [](EditorWindow& w) { w.KeyPress(Qt::Key_A, "a", Qt::ControlModifier); }},
                      Change{"scrolling", [](EditorWindow& w) { uitest::Wheel(w.host, 150, 150, -120); }},
                      Change{"resizing", [](EditorWindow& w) { w.host->resize(300, 260); }}),
    [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

// What one key repaints in a window that had nothing else to repaint: the window rectangles, as one region; with
// the scroll range the editor updates after the key.
QRegion RepaintedByKey(EditorWindow& w, const QString& text, int qtKey = 0) {
  uitest::Key(w.host, qtKey, Qt::NoModifier, text);
  QRegion painted;
  for (const ui::UiRect& r : w.window->PaintInvalidated()) painted += QRect(r.left, r.top, r.GetWidth(), r.GetHeight());
  w.editor->UpdateScrollRange();
  for (const ui::UiRect& r : w.window->PaintInvalidated()) painted += QRect(r.left, r.top, r.GetWidth(), r.GetHeight());
  return painted;
}

// The window rectangle of a line (down to the next one), across the editor, with a pixel above and below for
// the caret's smoothing.
QRect LineBand(EditorWindow& w, int line) {
  doc::TextDocument* document = w.editor->GetTextDocument();
  const double top = document->GetNodeRect(line).top(), bottom = document->GetNodeRect(line + 1).top();
  const ui::UiRect pos = w.editor->GetPos();
  const int scroll = int(w.editor->GetVerticalScrollBar()->GetScrollPos());
  return QRect(pos.left, pos.top + int(top) - scroll - 1, pos.GetWidth(), int(bottom - top) + 3);
}

QRect EditorArea(EditorWindow& w) {
  const ui::UiRect pos = w.editor->GetPos();
  return QRect(pos.left, pos.top, pos.GetWidth(), pos.GetHeight());
}

TEST(TextEditRepaint, ACharacterRepaintsItsLineAndTheCaretOnly) {
  EditorWindow w(400, 300);
  w.editor->SetTFXml(Note(texttest::Lines(60)));
  w.Click(w.PointOf(w.editor->GetTextDocument()->GetLinePosition(3) + 2));
  const QRegion painted = RepaintedByKey(w, "x");
  EXPECT_FALSE(painted.isEmpty());
  EXPECT_EQ(painted - LineBand(w, 3), QRegion()) << "repainted beyond the line: " << painted.boundingRect().height();
  EXPECT_EQ(Shot(w), FreshShot(w));
}

TEST(TextEditRepaint, ANewLineRepaintsFromItsLineDown) {
  EditorWindow w(400, 300);
  w.editor->SetTFXml(Note(texttest::Lines(60)));
  w.Click(w.PointOf(w.editor->GetTextDocument()->GetLinePosition(3) + 2));
  const QRect below = LineBand(w, 3).united(EditorArea(w).adjusted(0, LineBand(w, 3).top() - EditorArea(w).top(), 0, 0));
  const ui::UiRect bar = w.editor->GetVerticalScrollBar()->GetPos();  // the note grew a line
  const QRegion painted = RepaintedByKey(w, "\r", Qt::Key_Return);
  EXPECT_EQ(painted - below - QRect(bar.left, bar.top, bar.GetWidth(), bar.GetHeight()), QRegion());
  EXPECT_TRUE(painted.contains(QRect(below.left() + 10, below.bottom() - 10, 10, 5))) << "the lines moved down";
  EXPECT_EQ(Shot(w), FreshShot(w));
}

TEST(TextEditRepaint, AnEditOutOfViewScrollsToItsLineAndShowsAsAFreshPictureWould) {
  EditorWindow w(400, 300);
  w.editor->SetTFXml(Note(texttest::Lines(60)));
  ui::ScrollBar* bar = w.editor->GetVerticalScrollBar();
  for (int i = 0; i < 100 && bar->GetScrollPos() < 1300; ++i) {
    uitest::Wheel(w.host, 150, 150, -120);
    w.Settle();
  }
  w.Click(w.PointOf(w.editor->GetTextDocument()->GetLinePosition(50) + 2));
  for (int i = 0; i < 100 && bar->GetScrollPos() > 0; ++i) {  // back to the top: the caret's line is out of view
    uitest::Wheel(w.host, 150, 150, 120);
    w.Settle();
  }
  ASSERT_EQ(bar->GetScrollPos(), 0);
  const QRegion painted = RepaintedByKey(w, "x");
  EXPECT_EQ(w.editor->GetTextDocument()->GetLineContent(50), u"Lixne 50");
  // The typed line comes into view: the view is painted anew.
  EXPECT_GT(bar->GetScrollPos(), 0);
  EXPECT_TRUE(painted.contains(EditorArea(w))) << "the view moved, and was not painted again";
  EXPECT_EQ(Shot(w), FreshShot(w));
}

TEST(TextEditRepaint, ARearrangedWindowOfTheSameSizeKeepsTheLayout) {
  // A label's new text arranges the window again: the note is not laid out again from its top for that.
  EditorWindow w(400, 300);
  w.editor->SetTFXml(Note(texttest::Lines(3000)));
  w.Settle();
  doc::TextDocument* document = w.editor->GetTextDocument();
  ASSERT_FALSE(document->LayoutPending());
  w.window->NeedLayout();
  w.window->ArrangeNow();
  EXPECT_FALSE(document->LayoutPending());
}

}  // namespace
