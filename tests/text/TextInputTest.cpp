// Typing and editing in the rich-text editor through real window input: characters, the editing keys, new
// lines, selecting with the mouse, selecting a word with a double click, and an input method's composition.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>
#include <functional>
#include <string>

#include "support/PixelCount.h"
#include "support/TestSupport.h"
#include "text/TextEditFixture.h"
#include "ui/HostWidget.h"

namespace {

using texttest::EditorWindow;
using texttest::Note;
using texttest::ShowsComposition;

class TextInputTest : public ::testing::Test {
 protected:
  void Load(const std::string& blocks) {
    w.editor->SetTFXml(Note(blocks));
    w.Settle();
  }
  doc::TextCursor* Cursor() { return w.editor->GetTextControl()->GetCursors().at(0); }
  EditorWindow w;
};

TEST_F(TextInputTest, TypingBeforeTheFirstClickInsertsNothing) {
  Load("<p><r>abc</r></p>\n");
  w.Type("x");
  EXPECT_EQ(w.editor->GetText(), "abc");
  EXPECT_TRUE(w.editor->GetTextControl()->GetCursors().empty());
  w.Click(w.PointOf(1));
  ASSERT_EQ(w.editor->GetTextControl()->GetCursors().size(), 1u);
  EXPECT_EQ(Cursor()->Position(), 1);
}

TEST_F(TextInputTest, EditingKeysAndCharacters) {
  struct Case {
    const char* what;
    int start;  // the click position in "Hello world"
    std::function<void(EditorWindow&)> input;
    const char* text;
    int position;
  };
  const Case cases[] = {
      {"type", 5, [](EditorWindow& w) { w.Type(","); }, "Hello, world", 6},
      {"backspace", 5, [](EditorWindow& w) { w.KeyPress(Qt::Key_Backspace); }, "Hell world", 4},
      {"backspace at the start", 0, [](EditorWindow& w) { w.KeyPress(Qt::Key_Backspace); }, "Hello world", 0},
      {"delete", 0, [](EditorWindow& w) { w.KeyPress(Qt::Key_Delete); }, "ello world", 0},
      {"left then type", 5,
       [](EditorWindow& w) {
         w.KeyPress(Qt::Key_Left);
         w.Type("X");
       },
       "HellXo world", 5},
      {"right then type", 5,
       [](EditorWindow& w) {
         w.KeyPress(Qt::Key_Right);
         w.Type("X");
       },
       "Hello Xworld", 7},
      {"enter", 5, [](EditorWindow& w) { w.KeyPress(Qt::Key_Return, "\r"); }, "Hello\n world", 6},
      {"escape", 5, [](EditorWindow& w) { w.KeyPress(Qt::Key_Escape, QString(QChar(27))); }, "Hello world", 5},
      {"ctrl character", 5,
       [](EditorWindow& w) {
         uitest::Key(w.host, Qt::Key_V, Qt::ControlModifier, QString(QChar(22)));
         w.Settle();
       },
       "Hello world", 5},
  };
  for (const Case& c : cases) {
    Load("<p><r>Hello world</r></p>\n");
    w.Click(w.PointOf(c.start));
    c.input(w);
    EXPECT_EQ(w.editor->GetText(), c.text) << c.what;
    EXPECT_EQ(Cursor()->Position(), c.position) << c.what;
  }
}

TEST_F(TextInputTest, ACharacterBeyondTheBasicPlaneArrivesWhole) {
  Load("<p><r>ab</r></p>\n");
  w.Click(w.PointOf(1));
  uitest::Key(w.host, 0, Qt::NoModifier, QString::fromUtf8("\xF0\x9F\x98\x80"));  // two character messages
  w.Type(QString::fromUtf8("\xE2\x82\xAC"));
  EXPECT_EQ(w.editor->GetText(), "a\xF0\x9F\x98\x80\xE2\x82\xAC" "b");
  EXPECT_EQ(Cursor()->Position(), 4);
}

TEST_F(TextInputTest, UpAndDownMoveBetweenLines) {
  Load("<p><r>first</r></p>\n<p><r>second</r></p>\n");
  w.Click(w.PointOf(2));
  w.KeyPress(Qt::Key_Down);
  EXPECT_EQ(Cursor()->GetLine(), 2);
  w.KeyPress(Qt::Key_Up);
  EXPECT_EQ(Cursor()->GetLine(), 1);
}

TEST(TextInputClick, AClickAtTheRightEdgeOfTheTextPutsTheCaretAtTheEndOfItsLine) {
  // The text area is the editor less the scroll bar's strip, whether the bar shows (a long note) or not.
  for (const int lines : {3, 60}) {
    for (const int fromRight : {1, 5, 10, 15, 20}) {
      SCOPED_TRACE(std::to_string(lines) + " lines, " + std::to_string(fromRight) + " px from the right");
      EditorWindow w(400, 300);
      w.editor->SetTFXml(Note(texttest::Lines(lines)));
      w.Settle();
      ui::ScrollBar* bar = w.editor->GetVerticalScrollBar();
      ASSERT_EQ(bar->GetScrollRange() > 0, lines > 3);
      const int right = w.editor->GetPos().right - bar->GetFixedWidth();
      // On the second line, "Line 2", which ends at position 13.
      w.Click(QPoint(right - fromRight, w.PointOf(8).y()));
      ASSERT_EQ(w.editor->GetTextControl()->GetCursors().size(), 1u) << "no caret";
      EXPECT_EQ(w.editor->GetTextControl()->GetCursors()[0]->Position(), 13);
      w.Type("!");
      EXPECT_EQ(w.editor->GetText().substr(0, 15), "Line 1\nLine 2!\n");
    }
  }
}

TEST_F(TextInputTest, DraggingSelectsAndTypingReplacesTheSelection) {
  Load("<p><r>Hello brave world</r></p>\n");
  const QPoint from = w.PointOf(6), to = w.PointOf(11);
  uitest::Press(w.host, from.x(), from.y());
  uitest::Move(w.host, to.x(), to.y(), Qt::LeftButton);
  uitest::Release(w.host, to.x(), to.y());
  w.Settle();
  EXPECT_EQ(w.editor->GetSelectedText(), "brave");
  EXPECT_EQ(w.editor->GetTextControl()->GetSelectedText(), u"brave");
  // Moving after the release extends nothing.
  uitest::Move(w.host, w.PointOf(15).x(), to.y());
  w.Settle();
  EXPECT_EQ(w.editor->GetSelectedText(), "brave");

  w.Type("X");
  EXPECT_EQ(w.editor->GetText(), "Hello X world");
  EXPECT_EQ(w.editor->GetSelectedText(), "");
}

TEST_F(TextInputTest, ASelectionStartedInATableCellStaysInIt) {
  Load("<table>\n<row>\n<cell>\n<p><r>alpha beta</r></p>\n</cell>\n<cell>\n<p><r>gamma</r></p>\n</cell>\n</row>\n"
       "</table>\n<p><r>outside text</r></p>\n");
  const QRectF table = w.editor->GetTextDocument()->GetNodeRect(1);
  const int y = int(table.center().y());
  uitest::Press(w.host, int(table.left()) + 3, y);
  // Past the cell's text, still in the cell (the first of two, each half the table).
  uitest::Move(w.host, int(table.center().x()) - 10, y, Qt::LeftButton);
  w.Settle();
  const std::string inCell = w.editor->GetSelectedText();
  EXPECT_EQ(inCell, "alpha beta");
  const QPoint outside = w.PointOf(w.editor->GetTextDocument()->GetLinePosition(2) + 8);
  uitest::Move(w.host, outside.x(), outside.y(), Qt::LeftButton);
  uitest::Release(w.host, outside.x(), outside.y());
  w.Settle();
  EXPECT_EQ(w.editor->GetSelectedText(), inCell) << "the drag left the cell: the selection is as it was";
}

TEST_F(TextInputTest, EnterKeepsTheSelectedText) {
  Load("<p><r>Hello brave world</r></p>\n");
  const QPoint from = w.PointOf(6), to = w.PointOf(11);
  uitest::Press(w.host, from.x(), from.y());
  uitest::Move(w.host, to.x(), to.y(), Qt::LeftButton);
  uitest::Release(w.host, to.x(), to.y());
  w.KeyPress(Qt::Key_Return, "\r");
  EXPECT_EQ(w.editor->GetText(), "Hello brave\n world");
}

TEST_F(TextInputTest, DoubleClickSelectsTheWordUnderThePoint) {
  Load("<p><r>one</r></p>\n<p><r>alpha beta gamma</r></p>\n");
  const int line2 = w.editor->GetTextDocument()->GetLinePosition(2);
  w.Click(w.PointOf(line2));
  const QPoint inBeta = w.PointOf(line2 + 8);
  uitest::DoubleClick(w.host, inBeta.x(), inBeta.y());
  w.Settle();
  EXPECT_EQ(w.editor->GetSelectedText(), "beta");
  EXPECT_EQ(Cursor()->Anchor(), line2 + 6);
  EXPECT_EQ(Cursor()->Position(), line2 + 10);
}

TEST_F(TextInputTest, ACompositionIsDrawnAtTheCaretAndCommittedOnceWhereItWasTyped) {
  Load("<p><r>Hello world</r></p>\n<p><r>Second line</r></p>\n");
  w.Click(w.PointOf(5));
  const QRect caret = w.ImeCaret();
  const QString we = QString::fromUtf8("\xE6\x88\x91\xE4\xBB\xAC");  // two characters, about 32 pixels wide
  EXPECT_FALSE(ShowsComposition(w.Shot(), caret, 24));
  for (const char* preedit : {"w", "wo", "wo men"}) w.Compose(preedit);
  w.Compose(we);
  const QImage composing = w.Shot();
  if (const char* dir = std::getenv("QUORVEL_SCREENSHOT_DIR")) composing.save(QString("%1/ime_composition.png").arg(dir));
  EXPECT_TRUE(ShowsComposition(composing, caret, 24)) << "the composition is drawn at the caret";
  EXPECT_EQ(w.editor->GetText(), "Hello world\nSecond line") << "composing changes no text";
  EXPECT_EQ(w.editor->GetChangeDelta(), 0);

  w.Commit(we);
  // The composition was drawn as large as the text it became: about as much ink above the underline.
  const QRect glyphs(caret.left() + 2, caret.top(), 28, caret.height() - 4);
  const int composedInk = testsupport::CountNear(composing, glyphs, qRgb(0, 0, 0), 110);
  const int committedInk = testsupport::CountNear(w.Shot(), glyphs, qRgb(0, 0, 0), 110);
  EXPECT_GT(composedInk, committedInk * 3 / 4) << composedInk << " dark pixels composed, " << committedInk
                                               << " committed";
  EXPECT_EQ(w.editor->GetText(), "Hello\xE6\x88\x91\xE4\xBB\xAC world\nSecond line");
  EXPECT_EQ(Cursor()->Position(), 7);
  const std::string xml = w.editor->GetTFXml();
  const size_t at = xml.find("Hello\xE6\x88\x91\xE4\xBB\xAC world");
  EXPECT_NE(at, std::string::npos) << xml;
  EXPECT_EQ(xml.find("\xE6\x88\x91", at + 6), std::string::npos) << "committed once: " << xml;
  EXPECT_TRUE(w.window->GetImeCompositionText().empty());
  EXPECT_FALSE(ShowsComposition(w.Shot(), caret, 24)) << "the committed text is no composition any more";
  EXPECT_GT(w.ImeCaret().left(), caret.left() + 20) << "the caret is after the committed text";
}

TEST(TextInputComposition, AClickAKeyOrTheFocusLeavingEndsTheCompositionWhereItWasTyped) {
  // No input method holds the composition here, so ending it drops it; one that does commits it into the place
  // it was typed at, before the caret moves (below).
  struct Case {
    const char* what;
    std::function<void(EditorWindow&)> action;
    int caret;  // where the caret is afterwards; -1: the editor lost the keyboard
  };
  const Case cases[] = {
      {"a click into the other line", [](EditorWindow& w) { w.Click(w.PointOf(16)); }, 16},
      {"a key that moves the caret", [](EditorWindow& w) { w.KeyPress(Qt::Key_Right); }, 6},
      {"the keyboard going to another note", [](EditorWindow& w) {
         w.window->SetFocus(nullptr);
         w.Settle();
       }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditorWindow w;
    w.editor->SetTFXml(Note("<p><r>Hello world</r></p>\n<p><r>Second line</r></p>\n"));
    w.Settle();
    w.Click(w.PointOf(5));
    const QRect caret = w.ImeCaret();
    w.Compose("wo men");
    ASSERT_TRUE(ShowsComposition(w.Shot(), caret, 24));
    c.action(w);
    // The click or key waits for the input method's answer, which never comes here.
    EXPECT_TRUE(testsupport::WaitFor([&] {
      w.Settle();
      return w.window->GetImeCompositionText().empty();
    }));
    EXPECT_FALSE(ShowsComposition(w.Shot(), caret, 24)) << "the composition is not drawn any more";
    EXPECT_EQ(w.editor->GetText(), "Hello world\nSecond line");
    if (c.caret < 0) continue;
    // The next composition is typed where the caret is now.
    w.Compose("ni");
    w.Commit(QString::fromUtf8("\xE4\xBD\xA0"));
    std::string expected = "Hello world\nSecond line";
    expected.insert(size_t(c.caret), "\xE4\xBD\xA0");
    EXPECT_EQ(w.editor->GetText(), expected);
  }
}

TEST(TextInputComposition, AnInputMethodThatCommitsOnResetLeavesTheSyllableOnceWhereItWasTyped) {
  // The click or the key that ends a composition resets the input method, which commits the syllable (as
  // ibus-hangul does) later, from its own process: the click or key waits for that answer, so the syllable goes
  // where it was typed, once, and the click or key acts after it.
  const QString syllable = QString::fromUtf8("\xEA\xB8\x80");  // 글
  struct Case {
    const char* what;
    std::function<void(EditorWindow&)> input;  // sent as the window gets it, with no time for answers between
    int caret;  // where "x" typed afterwards goes, in the text with the syllable
  };
  const Case cases[] = {
      {"a click into the other line",
       [](EditorWindow& w) {
         const QPoint at = w.PointOf(16);
         uitest::Press(w.host, at.x(), at.y());
         uitest::Release(w.host, at.x(), at.y());
       },
       17},
      {"a key that moves the caret", [](EditorWindow& w) { uitest::Key(w.host, Qt::Key_Right, {}, {}); }, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditorWindow w;
    w.editor->SetTFXml(Note("<p><r>Hello world</r></p>\n<p><r>Second line</r></p>\n"));
    w.Settle();
    w.Activate();
    ASSERT_EQ(QGuiApplication::focusObject(), w.host);
    w.Click(w.PointOf(5));
    w.Compose(syllable);
    c.input(w);
    EXPECT_EQ(w.editor->GetTextControl()->GetCursors().at(0)->Position(), 5) << "the input waits for the answer";
    w.Commit(syllable);  // the input method's answer to its reset
    EXPECT_TRUE(w.window->GetImeCompositionText().empty());
    w.Type("x");
    std::string expected = "Hello\xEA\xB8\x80 world\nSecond line";
    expected.insert(size_t(c.caret) + 2, "x");  // the syllable is three bytes of one position
    EXPECT_EQ(w.editor->GetText(), expected);
  }
  // An input method that never answers: the click acts after the wait's safety bound.
  EditorWindow w;
  w.editor->SetTFXml(Note("<p><r>Hello world</r></p>\n<p><r>Second line</r></p>\n"));
  w.Settle();
  w.Activate();
  w.Click(w.PointOf(5));
  w.Compose(syllable);
  w.Click(w.PointOf(16));
  ASSERT_TRUE(testsupport::WaitFor([&] {
    w.Settle();
    return w.editor->GetTextControl()->GetCursors().at(0)->Position() == 16;
  })) << "the click never acted";
  EXPECT_TRUE(w.window->GetImeCompositionText().empty());
  w.Type("x");
  EXPECT_EQ(w.editor->GetText(), "Hello world\nSecoxnd line");
}

TEST(TextInputComposition, TheExitOnASignalWaitsForWhatTheInputMethodCommits) {
  const QString syllable = QString::fromUtf8("\xEA\xB8\x80");  // 글
  EditorWindow w;
  w.editor->SetTFXml(Note("<p><r>Hello world</r></p>\n"));
  w.Settle();
  w.Activate();
  ASSERT_EQ(QGuiApplication::focusObject(), w.host);
  w.Click(w.PointOf(5));
  w.Compose(syllable);
  std::string textAtExit;
  bool exited = false;
  ui::EndCompositionThen([&] {
    exited = true;
    textAtExit = w.editor->GetText();
  });
  w.Settle();
  EXPECT_FALSE(exited) << "the exit waits for the input method's answer";
  w.Commit(syllable);
  EXPECT_TRUE(testsupport::WaitFor([&] {
    w.Settle();
    return exited;
  }));
  EXPECT_EQ(textAtExit, "Hello\xEA\xB8\x80 world");
  // With no composition the exit goes on at once.
  bool again = false;
  ui::EndCompositionThen([&] { again = true; });
  EXPECT_TRUE(again);
}

TEST_F(TextInputTest, TheInputMethodIsToldWhereTheCaretIsWheneverItMoves) {
  Load(texttest::Lines(60));
  w.Activate();
  ASSERT_EQ(QGuiApplication::focusObject(), w.host);
  texttest::ToldCarets told;
  auto expectCaretAt = [&](int position, const char* after) {
    const QPoint point = w.PointOf(position);
    const QRect caret = w.ImeCaret();
    EXPECT_EQ(caret.left(), point.x() - 1) << after;
    EXPECT_TRUE(caret.top() <= point.y() && point.y() <= caret.bottom()) << after;
    EXPECT_GE(caret.height(), 16) << after;
    EXPECT_EQ(told.TakeLast(), caret) << "the input method was told, " << after;
  };
  const int line3 = w.editor->GetTextDocument()->GetLinePosition(3);
  w.Click(w.PointOf(line3 + 2));
  expectCaretAt(line3 + 2, "after a click");
  w.KeyPress(Qt::Key_Right);
  expectCaretAt(line3 + 3, "after a key");
  w.Type("x");
  expectCaretAt(line3 + 4, "after a character");
  w.Compose("a");
  w.Commit("a");
  expectCaretAt(line3 + 5, "after a commit");
  // The wheel moves the caret in the window, not in the text.
  uitest::Wheel(w.host, 200, 150, -120);
  w.Settle();
  ASSERT_GT(w.editor->GetVerticalScrollBar()->GetScrollPos(), 0);
  expectCaretAt(line3 + 5, "after the wheel");
}

}  // namespace
