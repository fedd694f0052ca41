// The code editor inside a toolkit host, driven by Qt input through the host window.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QMimeData>
#include <QStyleHints>
#include <QWheelEvent>
#include <functional>
#include <string>

#include "EditorTestHost.h"
#include "ui/QtKeyTable.h"
#include "ui/UiTestSupport.h"
#include "ui/WinMessages.h"
#include "ui/Window.h"

namespace {

using Scintilla::Message;
using codeedittest::EditorTestHost;

class CodeEditorHost : public ::testing::Test {
 protected:
  void SetUp() override {
    host = new EditorTestHost;
    window = uitest::MakeWindow(host, 400, 300);
    widget = window->GetHostWidget();
    editor = host->editor();
    ASSERT_NE(editor, nullptr);
    window->SetFocus(host);
  }
  void TearDown() override { window->DestroyNow(); }

  // Send goes straight to the component's message interface without any Qt input; the tests use it
  // to set up state and to read results back.
  Scintilla::sptr_t Send(Message m, Scintilla::uptr_t w = 0, Scintilla::sptr_t l = 0) {
    return editor->SendMessage(m, w, l);
  }
  void SetText(const std::string& text) { Send(Message::SetText, 0, reinterpret_cast<Scintilla::sptr_t>(text.c_str())); }
  std::string Text() {
    // GetLength does not count a terminator, so one extra byte is allocated for the NUL that
    // GetText writes; for "hello" the buffer is 6 bytes, and pop_back drops the NUL so the string
    // compares equal to "hello".
    std::string text(size_t(Send(Message::GetLength)) + 1, '\0');
    Send(Message::GetText, text.size(), reinterpret_cast<Scintilla::sptr_t>(text.data()));
    text.pop_back();
    return text;
  }
  void Type(const QString& text) {
    // Each character is sent as its own key event with key code 0 and the character as its text,
    // so the editor sees a sequence of typed characters.
    for (QChar ch : text) uitest::Key(widget, 0, Qt::NoModifier, QString(ch));
  }
  void Key(int key, Qt::KeyboardModifiers m = Qt::NoModifier, const QString& text = {}) {
    uitest::Key(widget, key, m, text);
  }
  // The window point in the middle of the line at the left edge of the character at `pos`.
  QPoint PointOf(Scintilla::sptr_t pos) {
    // The Point*FromPosition results are relative to the editor area, so the host's editor
    // rectangle shifts them into widget coordinates; the extra pixel moves x just right of the
    // character's left edge, and half of TextHeight puts y in the middle of the line.
    const gui::EditorRect rc = host->GetEditorRect();
    const auto x = Send(Message::PointXFromPosition, 0, pos);
    const auto y = Send(Message::PointYFromPosition, 0, pos) + Send(Message::TextHeight, 0) / 2;
    return QPoint(rc.left + int(x) + 1, rc.top + int(y));
  }
  void Wheel(int delta, Qt::KeyboardModifiers m = Qt::NoModifier) {
    const QPointF local(100, 100);
    // The event sits at a fixed local point (100,100) with only a vertical angle delta; in Qt's
    // angle units 120 is one wheel notch, so -60 is half a notch towards the user.
    QWheelEvent e(local, widget->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, m, Qt::NoScrollPhase,
                  false);
    QCoreApplication::sendEvent(widget, &e);
  }
  std::pair<Scintilla::sptr_t, Scintilla::sptr_t> Selection() {
    // Start and end come back ordered, whatever the direction: SetSelection(10, 6) reads back as
    // (6, 10).
    return {Send(Message::GetSelectionStart), Send(Message::GetSelectionEnd)};
  }
  void LongDocument(int lines) {
    std::string text;
    // Every line ends with "\n", so the document has one more line than asked for, the last one
    // empty: 200 gives 201 lines.
    for (int i = 0; i < lines; ++i) text += "line " + std::to_string(i) + "\n";
    SetText(text);
  }

  EditorTestHost* host = nullptr;
  ui::Window* window = nullptr;
  QWidget* widget = nullptr;
  gui::CodeEditor* editor = nullptr;
};

TEST_F(CodeEditorHost, TypingAndKeys) {
  struct Step {
    const char* what;
    std::function<void()> input;
    const char* text;
    int caret;
  };
  // The steps share one document and run in order, each starting from the text and caret the
  // previous step left. For example, after "hello" the caret is 5, two Lefts bring it to 3, and
  // "X" goes in there, leaving the caret at 4. Later, Delete at 0 leaves "elX\n\tl", Shift+End
  // selects "elX" and typing "a" replaces it; Ctrl+Z restores "elX" with the caret at 3 and Ctrl+Y
  // puts "a" back.
  const Step steps[] = {
      {"type", [&] { Type("hello"); }, "hello", 5},
      {"left twice, type", [&] { Key(Qt::Key_Left); Key(Qt::Key_Left); Type("X"); }, "helXlo", 4},
      {"return", [&] { Key(Qt::Key_Return, Qt::NoModifier, "\r"); }, "helX\nlo", 5},
      {"tab indents", [&] { Key(Qt::Key_Tab, Qt::NoModifier, "\t"); }, "helX\n\tlo", 6},
      {"end", [&] { Key(Qt::Key_End); }, "helX\n\tlo", 8},
      {"backspace", [&] { Key(Qt::Key_Backspace, Qt::NoModifier, "\b"); }, "helX\n\tl", 7},
      {"up, home", [&] { Key(Qt::Key_Up); Key(Qt::Key_Home); }, "helX\n\tl", 0},
      {"delete", [&] { Key(Qt::Key_Delete); }, "elX\n\tl", 0},
      {"shift+end, type replaces", [&] { Key(Qt::Key_End, Qt::ShiftModifier); Type("a"); }, "a\n\tl", 1},
      {"ctrl+z undoes", [&] { Key(Qt::Key_Z, Qt::ControlModifier, QString(QChar(26))); }, "elX\n\tl", 3},
      {"ctrl+y redoes", [&] { Key(Qt::Key_Y, Qt::ControlModifier, QString(QChar(25))); }, "a\n\tl", 1},
      {"non-ASCII", [&] { Type(QString::fromUtf8("\xC3\xA9")); }, "a\xC3\xA9\n\tl", 3},
  };
  for (const auto& step : steps) {
    // SCOPED_TRACE adds the step's name to any failure reported inside this iteration.
    SCOPED_TRACE(step.what);
    step.input();
    EXPECT_EQ(Text(), step.text);
    EXPECT_EQ(Send(Message::GetCurrentPos), step.caret);
  }
}

TEST_F(CodeEditorHost, ShortcutsAndControlCharactersInsertNothing) {
  SetText("ab");
  Send(Message::GotoPos, 2);
  // Every change of the text raises the revision, so comparing it at the end also catches an
  // insertion that a later input took out again.
  const uint64_t revision = editor->TextRevision();
  struct Input {
    const char* what;
    std::function<void()> send;
  };
  const Input inputs[] = {
      {"escape", [&] { Key(Qt::Key_Escape, Qt::NoModifier, QString(QChar(0x1B))); }},
      {"ctrl+s", [&] { Key(Qt::Key_S, Qt::ControlModifier, QString(QChar(0x13))); }},
      {"ctrl+n", [&] { Key(Qt::Key_N, Qt::ControlModifier, QString(QChar(0x0E))); }},
      {"ctrl+1", [&] { Key(Qt::Key_1, Qt::ControlModifier, "1"); }},
      {"alt+1", [&] { Key(Qt::Key_1, Qt::AltModifier, "1"); }},
      {"control characters without a key",
       [&] {
         ui::ResetKeyStates();  // no modifier held
         // Each WM_CHAR carries one control code with a repeat count of 1 in lParam; with no key
         // held, none of them has a key event that could claim it.
         for (unsigned unit : {0x01u, 0x0Bu, 0x0Du, 0x1Fu, 0x7Fu}) window->SendMessageW(ui::WM_CHAR, unit, 1);
       }},
  };
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.what);
    input.send();
    EXPECT_EQ(Text(), "ab");
  }
  EXPECT_EQ(editor->TextRevision(), revision) << "nothing changed the text";
  // A tab and a line feed that no key acted on (the last key, Alt+1, is none of the component's) are text.
  ui::ResetKeyStates();
  // Each of these two characters is an edit of its own, so the revision rises by exactly two, and
  // "ab" becomes "ab\t\n".
  window->SendMessageW(ui::WM_CHAR, '\t', 1);
  window->SendMessageW(ui::WM_CHAR, '\n', 1);
  EXPECT_EQ(Text(), "ab\t\n");
  EXPECT_EQ(editor->TextRevision(), revision + 2);
  // The undo is itself counted as a change, so the revision goes past revision + 2 rather than
  // back to an earlier value.
  Key(Qt::Key_Z, Qt::ControlModifier, QString(QChar(26)));
  EXPECT_TRUE(editor->LastKeyConsumed());
  EXPECT_GT(editor->TextRevision(), revision + 2) << "an undo changes the text too";
  // The key state is reset again so that keys held in this test do not carry over into what runs
  // next.
  ui::ResetKeyStates();
}

TEST_F(CodeEditorHost, SurrogatePairAndAltKeypad) {
  // Two character events make one four-byte character.
  window->SendMessageW(ui::WM_CHAR, 0xD83D, 1);
  // The high surrogate comes first and the low one second; the editor only has a whole character
  // once the second event arrives.
  window->SendMessageW(ui::WM_CHAR, 0xDE00, 1);
  EXPECT_EQ(Text(), "\xF0\x9F\x98\x80");

  SetText("abc");
  Send(Message::GotoPos, 0);
  // With Alt held, End that is not an extended key is keypad 1 of an Alt+number character: ignored.
  uitest::Key(widget, Qt::Key_Alt, Qt::AltModifier, {}, false);
  window->SendMessageW(ui::WM_SYSKEYDOWN, ui::VK_END, 1);
  EXPECT_EQ(Send(Message::GetCurrentPos), 0);
  // The extended End key goes to the component (Alt+End: end of the display line).
  window->SendMessageW(ui::WM_SYSKEYDOWN, ui::VK_END, 1 | (1 << 24));
  // 3 is the end of "abc", the last position of the only line.
  EXPECT_EQ(Send(Message::GetCurrentPos), 3);
  QKeyEvent altUp(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
  // Alt was pressed without a release, so the release is sent here to leave no modifier held.
  QCoreApplication::sendEvent(widget, &altUp);
}

TEST_F(CodeEditorHost, MouseSelection) {
  // Positions in this text: "beta" is 6..10, the first line ends at 16, "second" is 17..23 and the
  // second line with its "\n" is 17..29.
  SetText("alpha beta gamma\nsecond line\n");
  // Press, drag, release.
  uitest::Press(widget, PointOf(6).x(), PointOf(6).y());
  uitest::Move(widget, PointOf(10).x(), PointOf(10).y(), Qt::LeftButton);
  uitest::Release(widget, PointOf(10).x(), PointOf(10).y());
  EXPECT_EQ(Selection(), std::make_pair(Scintilla::sptr_t(6), Scintilla::sptr_t(10)));

  // Shift+click extends.
  uitest::Press(widget, PointOf(16).x(), PointOf(16).y(), Qt::LeftButton, Qt::ShiftModifier);
  uitest::Release(widget, PointOf(16).x(), PointOf(16).y(), Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(Selection(), std::make_pair(Scintilla::sptr_t(6), Scintilla::sptr_t(16)));

  // Double click selects a word, a third click the line.
  const QPoint p = PointOf(19);
  // The point lies inside "second", so the double click selects that word.
  uitest::DoubleClick(widget, p.x(), p.y());
  EXPECT_EQ(Selection(), std::make_pair(Scintilla::sptr_t(17), Scintilla::sptr_t(23)));
  // This press at the same point comes right after the double click, so it counts as a third
  // click.
  uitest::Press(widget, p.x(), p.y());
  uitest::Release(widget, p.x(), p.y());
  EXPECT_EQ(Selection(), std::make_pair(Scintilla::sptr_t(17), Scintilla::sptr_t(29)));

  // Every move of a drag counts, not every other one.
  uitest::Press(widget, PointOf(0).x(), PointOf(0).y());
  // The selection is checked after each move, so a move that the editor drops shows up at once.
  for (int pos : {2, 3, 4}) {
    uitest::Move(widget, PointOf(pos).x(), PointOf(pos).y(), Qt::LeftButton);
    EXPECT_EQ(Selection(), std::make_pair(Scintilla::sptr_t(0), Scintilla::sptr_t(pos)));
  }
  uitest::Release(widget, PointOf(4).x(), PointOf(4).y());

  // Alt+drag makes a rectangular selection: columns 1..3 of both lines.
  Send(Message::SetEmptySelection, 0);
  uitest::Press(widget, PointOf(1).x(), PointOf(1).y(), Qt::LeftButton, Qt::AltModifier);
  uitest::Move(widget, PointOf(20).x(), PointOf(20).y(), Qt::LeftButton);
  uitest::Release(widget, PointOf(20).x(), PointOf(20).y(), Qt::LeftButton, Qt::AltModifier);
  EXPECT_EQ(Send(Message::GetSelectionMode), static_cast<int>(Scintilla::SelectionMode::Rectangle));
  EXPECT_EQ(Send(Message::GetSelections), 2);
  QKeyEvent altUp(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &altUp);

  // A right click inside the selection keeps it; outside it moves the caret.
  Send(Message::SetSelection, 10, 6);
  uitest::Press(widget, PointOf(8).x(), PointOf(8).y(), Qt::RightButton);
  uitest::Release(widget, PointOf(8).x(), PointOf(8).y(), Qt::RightButton);
  EXPECT_EQ(Selection(), std::make_pair(Scintilla::sptr_t(6), Scintilla::sptr_t(10)));
  uitest::Press(widget, PointOf(2).x(), PointOf(2).y(), Qt::RightButton);
  uitest::Release(widget, PointOf(2).x(), PointOf(2).y(), Qt::RightButton);
  EXPECT_EQ(Selection(), std::make_pair(Scintilla::sptr_t(2), Scintilla::sptr_t(2)));
}

TEST_F(CodeEditorHost, RectangularAndLineCopyRoundTrip) {
  // Caret at 1 with ChooseCaretX fixes column 1 as the target for vertical moves, so
  // Alt+Shift+Down keeps the rectangle's left edge there.
  SetText("abcd\nefgh\nijkl\n");
  Send(Message::GotoPos, 1);
  Send(Message::ChooseCaretX);
  // Alt+Shift+Down, Alt+Shift+Right twice: a two-by-two rectangle "bc" / "fg".
  uitest::Key(widget, Qt::Key_Down, Qt::AltModifier | Qt::ShiftModifier, {});
  uitest::Key(widget, Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier, {});
  uitest::Key(widget, Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier, {});
  EXPECT_EQ(Send(Message::GetSelectionMode), static_cast<int>(Scintilla::SelectionMode::Rectangle));
  Key(Qt::Key_C, Qt::ControlModifier, QString(QChar(3)));
  Send(Message::SetEmptySelection, 10);
  Key(Qt::Key_V, Qt::ControlModifier, QString(QChar(22)));
  // The rectangle pastes one row per line from the caret's line down: "bc" goes before "ijkl", and
  // "fg" fills the empty last line after the final "\n".
  EXPECT_EQ(Text(), "abcd\nefgh\nbcijkl\nfg");

  // A line copy (copy with an empty selection); pasting with no selection puts it above the caret's line.
  SetText("one\ntwo\n");
  Send(Message::GotoPos, 1);
  // With nothing selected, CopyAllowLine copies the whole caret line "one\n".
  Send(Message::CopyAllowLine);
  Send(Message::GotoPos, 5);
  Key(Qt::Key_V, Qt::ControlModifier, QString(QChar(22)));
  EXPECT_EQ(Text(), "one\none\ntwo\n");
  EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(gui::kMimeLineSelect));
}

TEST_F(CodeEditorHost, ContentHeightFollowsTheLines) {
  // One line's height is taken as the height of every line; the expected totals are multiples of
  // it.
  const double lineHeight = double(Send(Message::TextHeight, 0));
  struct Step {
    const char* what;
    std::function<void()> input;
    std::vector<double> heights;
  } steps[] = {
      {"a character", [&] { Type("a"); }, {}},
      {"a new line", [&] { Key(Qt::Key_Return, Qt::NoModifier, "\r"); }, {2 * lineHeight}},
      {"moving the caret", [&] { Key(Qt::Key_Up); }, {}},
      {"two more lines pasted", [&] {
         // The clipboard takes ownership of the QMimeData it is given.
         auto* mime = new QMimeData;
         mime->setText("x\ny\n");
         QGuiApplication::clipboard()->setMimeData(mime);
         Key(Qt::Key_V, Qt::ControlModifier, QString(QChar(22)));
       }, {4 * lineHeight}},
      {"undo", [&] { Key(Qt::Key_Z, Qt::ControlModifier, QString(QChar(26))); }, {2 * lineHeight}},
  };
  // The host records heights only between clearing and the paint, so each step expects exactly the
  // reports its input caused; an empty list means the line count did not change.
  for (auto& step : steps) {
    SCOPED_TRACE(step.what);
    host->heights.clear();
    step.input();
    // The heights are reported while the window paints, not when the key is handled.
    window->PaintInvalidated();
    EXPECT_EQ(host->heights, step.heights);
  }
}

TEST_F(CodeEditorHost, WheelScrollsAndZooms) {
  LongDocument(200);
  window->PaintInvalidated();
  // The step sizes follow the platform's wheel setting; with 3 lines per notch the expected first
  // lines are 3, 6, 12, 9 and 9.
  const int lines = QGuiApplication::styleHints()->wheelScrollLines();
  struct Step {
    const char* what;
    std::function<void()> input;
    int firstLine;
  } steps[] = {
      {"one notch towards the user", [&] { Wheel(-120); }, lines},
      {"two half notches", [&] { Wheel(-60); Wheel(-60); }, 2 * lines},
      {"two notches at once", [&] { Wheel(-240); }, 4 * lines},
      {"one notch away", [&] { Wheel(120); }, 3 * lines},
      {"shift+wheel does nothing", [&] { Wheel(-120, Qt::ShiftModifier); }, 3 * lines},
  };
  for (auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.input();
    EXPECT_EQ(Send(Message::GetFirstVisibleLine), step.firstLine);
  }
  // The host's scroll bar follows, in document positions.
  EXPECT_EQ(host->GetVerticalScrollBar()->GetScrollPos(), Send(Message::PositionFromLine, 3 * lines));

  Wheel(120, Qt::ControlModifier);
  EXPECT_EQ(Send(Message::GetZoom), 1);
  // Any Ctrl+wheel event changes the zoom by one step, so -240 goes from 1 down to 0 and not to
  // -1.
  Wheel(-240, Qt::ControlModifier);  // one step whatever the notches
  EXPECT_EQ(Send(Message::GetZoom), 0);
}

TEST_F(CodeEditorHost, HostScrollBarScrollsTheEditor) {
  LongDocument(200);
  window->PaintInvalidated();
  ui::ScrollBar* bar = host->GetVerticalScrollBar();
  EXPECT_GE(bar->GetScrollRange(), Send(Message::PositionFromLine, 150));
  // A position inside line 50 shows line 50 at the top.
  bar->SetScrollPos(Send(Message::PositionFromLine, 50) + 3);
  EXPECT_EQ(Send(Message::GetFirstVisibleLine), 50);
  // Keys that move the view move the bar.
  Send(Message::GotoLine, 0);
  EXPECT_EQ(bar->GetScrollPos(), 0);
}

TEST_F(CodeEditorHost, FocusAndCursor) {
  SetText("text");
  // With the focus taken away, the component itself reports that it has no focus.
  window->SetFocus(nullptr);
  EXPECT_EQ(Send(Message::GetFocus), 0);
  uitest::Press(widget, PointOf(1).x(), PointOf(1).y());
  uitest::Release(widget, PointOf(1).x(), PointOf(1).y());
  // A click on the editor gives the host the window's focus.
  EXPECT_EQ(window->GetFocus(), host);
  EXPECT_EQ(Send(Message::GetFocus), 1);
  uitest::Move(widget, PointOf(2).x(), PointOf(2).y());
  EXPECT_EQ(host->GetCursorType(), ui::kCursorIBeam);
  // A move to the point the editor saw last changes nothing.
  const int before = host->invalidations;
  uitest::Move(widget, PointOf(2).x(), PointOf(2).y());
  EXPECT_EQ(host->invalidations, before);
  uitest::Move(widget, PointOf(3).x(), PointOf(3).y());
  EXPECT_GT(host->invalidations, before);
}

TEST_F(CodeEditorHost, InputMethodCompositionAtTheCaret) {
  SetText("abc\ndef");
  Send(Message::GotoPos, 5);
  auto cursorRect = [&] {
    QInputMethodQueryEvent query(Qt::ImCursorRectangle | Qt::ImEnabled);
    QCoreApplication::sendEvent(widget, &query);
    EXPECT_TRUE(query.value(Qt::ImEnabled).toBool());
    return query.value(Qt::ImCursorRectangle).toRect();
  };
  const QPoint caret = PointOf(5);
  QRect r = cursorRect();
  // PointOf adds one pixel to the caret's x, so the reported rectangle's left edge is expected one
  // pixel before it, within one pixel.
  EXPECT_NEAR(r.left(), caret.x() - 1, 1);
  EXPECT_EQ(r.top(), host->GetEditorRect().top + int(Send(Message::PointYFromPosition, 0, 5)));
  EXPECT_EQ(r.height(), int(Send(Message::TextHeight, 0)));

  // Composing shows the composed text at the caret without changing the document; committing inserts it.
  auto afterCaret = [&] {
    window->PaintInvalidated();
    // The window is painted first, then a strip 60 pixels wide just right of the caret is grabbed,
    // where composed text would appear.
    return widget->grab().toImage().copy(QRect(r.left() + 2, r.top(), 60, r.height()));
  };
  const QImage before = afterCaret();
  // A preedit event without attributes shows the text being composed without committing it.
  QInputMethodEvent preedit(QString::fromUtf8("zhong"), {});
  QCoreApplication::sendEvent(widget, &preedit);
  EXPECT_NE(afterCaret(), before);
  EXPECT_EQ(Text(), "abc\ndef");
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87"));
  QCoreApplication::sendEvent(widget, &commit);
  // The committed text goes in at the caret, position 5, between "d" and "ef".
  EXPECT_EQ(Text(), "abc\nd\xE4\xB8\xAD\xE6\x96\x87" "ef");
  // The candidate window follows the caret.
  EXPECT_GT(cursorRect().left(), r.left());

  // Without the focus, the host answers for itself again.
  window->SetFocus(nullptr);
  // Once the host has no focus, its reported rectangle no longer matches the caret's point.
  EXPECT_NE(cursorRect().left(), PointOf(Send(Message::GetCurrentPos)).x() - 1);
}

TEST_F(CodeEditorHost, PaintsIntoTheWindow) {
  SetText("int x = 1;\n");
  window->PaintInvalidated();
  // The host widget is grabbed after the paint so the image holds what the editor drew.
  const QImage image = window->GetHostWidget()->grab().toImage();
  int dark = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 150; ++x) dark += qGray(image.pixel(x, y)) < 100;
  EXPECT_GT(dark, 10);
}

}  // namespace
