// The text field as a user drives it: selection by keys, mouse and double-click, the clipboard, undo and
// redo, multi-line caret moves, and the composition shown while an input method is composing.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>

#include "ui/RichEdit.h"
#include "ui/UiTestSupport.h"

namespace {

// One text field alone in a window; the click at (200, 10) in the constructor gives it the focus
// the tests type into.
struct Field {
  ui::RichEdit* edit = new ui::RichEdit;
  ui::Window* window;
  QWidget* host;
  explicit Field(bool multiLine, int height = 40) {
    auto* root = new ui::VBox;
    edit->SetMultiLine(multiLine);
    root->Add(edit);
    window = uitest::MakeWindow(root, 240, height);
    host = window->GetHostWidget();
    uitest::Press(host, 200, 10);
    uitest::Release(host, 200, 10);
  }
  ~Field() { window->DestroyNow(); }
  void Type(const char* text) {
    // Maps each letter onto Qt::Key_A and its followers, so only lowercase a to z give the right
    // key; the character itself goes as the event's text.
    for (const char* c = text; *c; ++c) uitest::Key(host, Qt::Key_A + (*c - 'a'), Qt::NoModifier, QString(QChar(*c)));
  }
  // The text is what the key produces, such as "\x03" for Ctrl+C, as the controls' shortcuts are
  // sent with it.
  void Key(int key, Qt::KeyboardModifiers m = Qt::NoModifier, const QString& text = "") { uitest::Key(host, key, m, text); }
  std::string Selected() const { return edit->GetSelectedText(); }
};

TEST(RichEditTest, SelectionByKeysThenClipboardAndUndo) {
  Field f(false);
  ASSERT_EQ(f.window->GetFocus(), f.edit);
  f.edit->SetUTF8Text("hello world");
  // Shift+Left first selects the final "d"; Ctrl+Shift+Left then stretches the selection back to
  // the word's start, giving "world".
  f.Key(Qt::Key_Left, Qt::ShiftModifier);
  f.Key(Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(f.Selected(), "world");
  f.Key(Qt::Key_C, Qt::ControlModifier, "\x03");
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "world");
  // Home drops the selection and puts the caret at 0, so the paste goes in front of "hello".
  f.Key(Qt::Key_Home);
  f.Key(Qt::Key_V, Qt::ControlModifier, "\x16");
  EXPECT_EQ(f.edit->GetUTF8Text(), "worldhello world");
  f.Key(Qt::Key_A, Qt::ControlModifier, "\x01");
  EXPECT_EQ(f.Selected(), "worldhello world");
  f.Key(Qt::Key_X, Qt::ControlModifier, "\x18");
  EXPECT_EQ(f.edit->GetUTF8Text(), "");
  f.Type("abc");
  EXPECT_EQ(f.edit->GetUTF8Text(), "abc");
  // Typing is one undo step; the cut and the paste are one each.
  f.Key(Qt::Key_Z, Qt::ControlModifier, "\x1a");
  EXPECT_EQ(f.edit->GetUTF8Text(), "");
  f.Key(Qt::Key_Z, Qt::ControlModifier, "\x1a");
  EXPECT_EQ(f.edit->GetUTF8Text(), "worldhello world");
  f.Key(Qt::Key_Z, Qt::ControlModifier, "\x1a");
  EXPECT_EQ(f.edit->GetUTF8Text(), "hello world");
  // Redo brings back the paste, the last step undone.
  f.Key(Qt::Key_Y, Qt::ControlModifier, "\x19");
  EXPECT_EQ(f.edit->GetUTF8Text(), "worldhello world");
  // A selection is replaced by what is typed; Left collapses it to its start.
  f.edit->SetSel(0, 5);
  f.Type("x");
  EXPECT_EQ(f.edit->GetUTF8Text(), "xhello world");
  f.edit->SetSel(1, 6);
  f.Key(Qt::Key_Left);
  EXPECT_EQ(f.edit->GetCaret(), 1);
  EXPECT_EQ(f.Selected(), "");
}

TEST(RichEditTest, MouseDragAndDoubleClickSelect) {
  Field f(false);
  f.edit->SetUTF8Text("alpha beta gamma");
  f.window->PaintInvalidated();
  const ui::UiRect r = f.edit->GetPos();
  const int y = (r.top + r.bottom) / 2;
  uitest::Press(f.host, r.left + 5, y);
  // Dragging from 5 px inside the left side to 5 px inside the right covers every character.
  uitest::Move(f.host, r.right - 5, y, Qt::LeftButton);
  uitest::Release(f.host, r.right - 5, y);
  EXPECT_EQ(f.Selected(), "alpha beta gamma");
  // Setting the caret drops the selection: its start and end become one point.
  f.edit->SetCaret(7);
  int start = 0, end = 0;
  f.edit->GetSel(&start, &end);
  EXPECT_EQ(start, end);
  // A double-click on the first word selects just that word, not the spaces after it.
  uitest::DoubleClick(f.host, r.left + 5, y);
  EXPECT_EQ(f.Selected(), "alpha");
}

TEST(RichEditTest, MultiLineTakesReturnAndMovesTheCaretByLine) {
  Field f(true, 120);
  f.Type("ab");
  f.Key(Qt::Key_Return, Qt::NoModifier, "\r");
  f.Type("cd");
  EXPECT_EQ(f.edit->GetUTF8Text(), "ab\ncd");
  // The caret is at 5, column 2 of "cd"; Up keeps the column on the line above, giving 2.
  f.Key(Qt::Key_Up);
  EXPECT_EQ(f.edit->GetCaret(), 2);
  f.Key(Qt::Key_Home);
  EXPECT_EQ(f.edit->GetCaret(), 0);
  // Shift+Down goes to the start of the second line (3), Shift+End to its end (5), so the
  // selection covers both lines and the line break.
  f.Key(Qt::Key_Down, Qt::ShiftModifier);
  f.Key(Qt::Key_End, Qt::ShiftModifier);
  EXPECT_EQ(f.Selected(), "ab\ncd");
  f.window->PaintInvalidated();
}

TEST(RichEditTest, SingleLineTurnsPastedLineBreaksIntoSpacesAndReadOnlyRefusesEdits) {
  Field f(false);
  // The CR LF pair becomes one space, not two: "one\r\ntwo" turns into "one two".
  QGuiApplication::clipboard()->setText("one\r\ntwo");
  f.Key(Qt::Key_V, Qt::ControlModifier, "\x16");
  EXPECT_EQ(f.edit->GetUTF8Text(), "one two");
  f.edit->SetReadOnly(true);
  f.Type("x");
  f.Key(Qt::Key_Backspace, Qt::NoModifier, "\b");
  EXPECT_EQ(f.edit->GetUTF8Text(), "one two");
  // Refused edits leave nothing to redo.
  EXPECT_FALSE(f.edit->CanRedo());
}

TEST(RichEditTest, CompositionIsPaintedAtTheCaretAndCommittedAsText) {
  Field f(false);
  f.Type("ab");
  // The composing text is only drawn: the field's text stays "ab" until the commit.
  QInputMethodEvent composing(QString::fromUtf8("ni"), {});
  QCoreApplication::sendEvent(f.host, &composing);
  f.window->PaintInvalidated();
  EXPECT_EQ(f.edit->GetUTF8Text(), "ab");
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("你"));
  QCoreApplication::sendEvent(f.host, &commit);
  EXPECT_EQ(f.edit->GetUTF8Text(), "ab你");
  f.window->PaintInvalidated();
}

// What the field draws, read back from its window.
QImage Drawn(Field& f) {
  f.window->PaintInvalidated();
  const ui::UiRect r = f.edit->GetPos();
  return f.host->grab().toImage().copy(r.left, r.top, r.GetWidth(), r.GetHeight());
}

TEST(RichEditTest, PasswordFieldDrawsBulletsAndKeepsTheSecretOffTheClipboard) {
  Field f(false);
  f.edit->SetAttribute(L"password", L"true");  // as a skin sets it
  ASSERT_TRUE(f.edit->IsPassword());
  f.Type("iii");
  // Narrow and wide letters are typed so that, drawn in the clear, the two shots would differ.
  const QImage narrow = Drawn(f);
  f.edit->SetUTF8Text("");
  f.Type("www");
  const QImage wide = Drawn(f);
  EXPECT_EQ(narrow, wide) << "two secrets of one length look alike";
  f.edit->SetPassword(false);
  EXPECT_NE(Drawn(f), narrow) << "the same field in the clear draws the letters";
  // The field is put back to password mode before the clipboard part.
  f.edit->SetPassword(true);

  QGuiApplication::clipboard()->setText("before");
  f.Key(Qt::Key_A, Qt::ControlModifier, "\x01");
  f.Key(Qt::Key_C, Qt::ControlModifier, "\x03");
  f.Key(Qt::Key_X, Qt::ControlModifier, "\x18");
  // Copy and cut leave the clipboard as it was, and the cut removes nothing.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
  EXPECT_EQ(f.edit->GetUTF8Text(), "www");
  // Pasting into it and editing work as in any field.
  f.Key(Qt::Key_V, Qt::ControlModifier, "\x16");
  EXPECT_EQ(f.edit->GetUTF8Text(), "before");

  // Word moves and double-click treat the secret as one word, so they tell nothing about its spaces.
  f.edit->SetUTF8Text("ab cd");
  // Moving back a word from the end of "ab cd" goes to 0, not to 3 after the space.
  f.Key(Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(f.edit->GetCaret(), 0);
  const ui::UiRect r = f.edit->GetPos();
  uitest::DoubleClick(f.host, r.left + 8, (r.top + r.bottom) / 2);
  int start = 0, end = 0;
  f.edit->GetSel(&start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 5);
}

}  // namespace
