// The editor keeps the picture of its document's visible part and repaints from it: a repaint with no change
// draws the same pixels again, and every change to what the document shows (an edit, a format, scrolling,
// resizing, a selection) is painted as a picture made anew would paint it.
#include <gtest/gtest.h>

#include <QPainter>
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

}  // namespace
