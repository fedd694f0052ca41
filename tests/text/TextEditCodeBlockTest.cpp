// Code blocks as part of the note: every edit of their code is a change of the note (its file text and its
// block's height follow), shortcuts typed in them insert nothing, a block just made is shown and takes the keys,
// and its caret's line stays in view. A long block is as tall as its lines and paints and takes clicks at its
// middle. The note's margins take clicks for the text. An input method gets the caret of a block and composes
// into it.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <cstdlib>
#include <functional>
#include <string>

#include "codeedit/CodeEditor.h"
#include "support/NoteFileCode.h"
#include "support/PixelCount.h"
#include "text/TextAction.h"
#include "text/TextEditFixture.h"
#include "ui/WinMessages.h"

namespace {

using texttest::EditorWindow;
using texttest::Note;
using testsupport::CodeOf;
using testsupport::FileCode;
using testsupport::HasControlCharacters;

class CodeBlockTest : public ::testing::Test {
 protected:
  void Load(const std::string& blocks) {
    w.editor->SetTFXml(Note(blocks));
    w.Settle();
    changes.name = "changed";
    changes.log = &log;
    if (!actionAdded) w.editor->AddContentChangeAction(&changes);
    actionAdded = true;
  }
  // Puts the caret into the code block on `line`, at the end of its code.
  gui::CodeEditor* EnterBlock(int line) {
    w.Click(InBlock(line, 0, 60));
    w.KeyPress(Qt::Key_End, {}, Qt::ControlModifier);
    return w.editor->GetCodeEditor(line);
  }
  // A point on the line `codeLine` (0 the first) of the code block on `line`, `x` units from the block's left.
  QPoint InBlock(int line, int codeLine, int x) {
    const QRectF block = w.editor->GetTextDocument()->GetNodeRect(line);
    const int scroll = int(w.editor->GetVerticalScrollBar()->GetScrollPos());
    gui::CodeEditor* code = w.editor->GetCodeEditor(line);
    const int lineHeight = code ? int(code->SendMessage(Scintilla::Message::TextHeight, 0)) : 0;
    return QPoint(w.editor->GetPos().left + int(block.left()) + x,
                  w.editor->GetPos().top + int(block.top()) + lineHeight * codeLine + 8 - scroll);
  }
  void Ctrl(int key, char letter) { w.KeyPress(key, QString(QChar(letter - 'A' + 1)), Qt::ControlModifier); }
  // The code editor's caret line in window pixels, for the view's test.
  QRect CodeCaretInWindow(gui::CodeEditor* code, int line) {
    const QRectF block = w.editor->GetTextDocument()->GetNodeRect(line);
    const QRectF caret = code->CaretRectInWindow().translated(block.topLeft());
    const int scroll = int(w.editor->GetVerticalScrollBar()->GetScrollPos());
    return QRect(w.editor->GetPos().left + int(caret.left()), w.editor->GetPos().top + int(caret.top()) - scroll, 1,
                 int(caret.height()));
  }
  bool InView(const QRect& r) {
    const ui::UiRect pos = w.editor->GetPos();
    return r.top() >= pos.top && r.bottom() <= pos.bottom;
  }

  EditorWindow w{400, 300};
  std::vector<std::string> log;
  texttest::CountingEvent changes;
  bool actionAdded = false;
};

TEST_F(CodeBlockTest, EveryEditOfTheCodeIsAChangeOfTheNote) {
  Load("<p><r>Above</r></p>\n<code height=\"19\">print(42)</code>\n<p><r>Below</r></p>\n");
  gui::CodeEditor* code = EnterBlock(2);
  ASSERT_NE(code, nullptr);
  ASSERT_EQ(code->SendMessage(Scintilla::Message::GetCurrentPos), 9);
  const int lineHeight = int(code->GetContentHeight());
  ASSERT_GT(lineHeight, 10);
  w.editor->ClearChangeDelta();
  log.clear();
  struct Step {
    const char* what;
    std::function<void()> input;
    std::string code;
  };
  const Step steps[] = {
      {"type", [&] { w.Type(" # a"); }, "print(42) # a"},
      {"enter", [&] { w.KeyPress(Qt::Key_Return, "\r"); }, "print(42) # a\n"},
      {"type on the new line", [&] { w.Type("b"); }, "print(42) # a\nb"},
      {"paste",
       [&] {
         QGuiApplication::clipboard()->setText("c1\nc2 < 3 & 4");
         Ctrl(Qt::Key_V, 'V');
       },
       "print(42) # a\nbc1\nc2 < 3 & 4"},
      {"backspace", [&] { w.KeyPress(Qt::Key_Backspace, "\b"); }, "print(42) # a\nbc1\nc2 < 3 & "},
      {"cut",
       [&] {
         w.KeyPress(Qt::Key_Home, {}, Qt::ShiftModifier);
         Ctrl(Qt::Key_X, 'X');
       },
       "print(42) # a\nbc1\n"},
      {"delete", [&] { w.KeyPress(Qt::Key_Backspace, "\b"); }, "print(42) # a\nbc1"},
      {"undo", [&] { Ctrl(Qt::Key_Z, 'Z'); }, "print(42) # a\nbc1\n"},
      {"undo again", [&] { Ctrl(Qt::Key_Z, 'Z'); }, "print(42) # a\nbc1\nc2 < 3 & "},
      {"redo", [&] { Ctrl(Qt::Key_Y, 'Y'); }, "print(42) # a\nbc1\n"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const size_t actionsBefore = log.size();
    step.input();
    EXPECT_EQ(w.editor->GetCodeBlockText(2), step.code);
    EXPECT_GT(w.editor->GetChangeDelta(), 0) << "the note counts the edit";
    EXPECT_GT(log.size(), actionsBefore) << "the content-change actions ran";
    w.editor->ClearChangeDelta();
    const FileCode file = CodeOf(w.editor->GetTFXml());
    EXPECT_EQ(file.code, step.code);
    const int lines = 1 + int(std::count(step.code.begin(), step.code.end(), '\n'));
    EXPECT_EQ(file.height, lines * lineHeight) << "the height follows the lines";
    EXPECT_EQ(w.editor->GetTextDocument()->GetNodeRect(2).height(), lines * lineHeight) << "laid out at once";
  }
  // Moving the caret in the block changes nothing.
  w.KeyPress(Qt::Key_Up);
  w.KeyPress(Qt::Key_Home);
  EXPECT_EQ(w.editor->GetChangeDelta(), 0);
}

TEST_F(CodeBlockTest, ShortcutsInABlockInsertNothingAndReachTheNote) {
  Load("<p><r>Above</r></p>\n<code>x = 1</code>\n<p><r>Below</r></p>\n");
  std::vector<int> keys;
  struct KeyAction : event::IKeyboardEvent {
    void Execute(event::KeyboardEvent* record) override {
      if (record->ctrlKey) keys->push_back(record->keyCode);
    }
    std::vector<int>* keys = nullptr;
  } action;
  action.keys = &keys;
  w.editor->AddKeyboardAction(&action);
  gui::CodeEditor* code = EnterBlock(2);
  ASSERT_NE(code, nullptr);
  w.editor->ClearChangeDelta();
  struct Shortcut {
    const char* what;
    std::function<void()> input;
  };
  const Shortcut shortcuts[] = {
      {"ctrl+s", [&] { Ctrl(Qt::Key_S, 'S'); }},
      {"ctrl+n", [&] { Ctrl(Qt::Key_N, 'N'); }},
      {"ctrl+w", [&] { Ctrl(Qt::Key_W, 'W'); }},
      {"ctrl+b", [&] { Ctrl(Qt::Key_B, 'B'); }},
      {"ctrl+q", [&] { Ctrl(Qt::Key_Q, 'Q'); }},
      {"ctrl+1", [&] { w.KeyPress(Qt::Key_1, "1", Qt::ControlModifier); }},
      {"alt+1", [&] { w.KeyPress(Qt::Key_1, "1", Qt::AltModifier); }},
      {"escape", [&] { w.KeyPress(Qt::Key_Escape, QString(QChar(27))); }},
      {"a control character with no key",
       [&] {
         w.window->SendMessageW(ui::WM_CHAR, 0x01, 1);
         w.window->SendMessageW(ui::WM_CHAR, 0x1F, 1);
         w.window->SendMessageW(ui::WM_CHAR, 0x7F, 1);
       }},
  };
  for (const Shortcut& shortcut : shortcuts) {
    SCOPED_TRACE(shortcut.what);
    shortcut.input();
    w.Settle();
    EXPECT_EQ(w.editor->GetCodeBlockText(2), "x = 1");
    EXPECT_EQ(w.editor->GetChangeDelta(), 0);
    EXPECT_FALSE(HasControlCharacters(w.editor->GetTFXml()));
  }
  // The keys the code editor has no use for went on to the note's keyboard actions, as in the text.
  EXPECT_EQ(keys, (std::vector<int>{'S', 'N', 'W', 'B', 'Q', '1'}));
  // A chord of the text works in a block too: Ctrl+Enter makes an empty line after the block and goes there.
  w.KeyPress(Qt::Key_Return, "\r", Qt::ControlModifier);
  EXPECT_EQ(w.editor->GetTextControl()->GetCursors().at(0)->GetLine(), 3);
  w.Type("z");
  EXPECT_EQ(w.editor->GetText(), "Above\nx = 1\nz\nBelow");

  // Ctrl+A in the text moves its cursor onto a block at the note's end: the character of the chord is not
  // typed into that block.
  Load("<p><r>Text</r></p>\n<code>y = 2</code>\n");
  w.Click(w.PointOf(2));
  Ctrl(Qt::Key_A, 'A');
  w.window->SendMessageW(ui::WM_CHAR, 0x01, 1);
  w.Settle();
  EXPECT_EQ(w.editor->GetText(), "Text\ny = 2");
  EXPECT_FALSE(HasControlCharacters(w.editor->GetTFXml()));
}

TEST_F(CodeBlockTest, ControlCharactersNeverGoIntoTheText) {
  Load("<p><r>Hello</r></p>\n");
  w.Click(w.PointOf(5));
  for (char16_t unit : {u'\x01', u'\x13', u'\x1F', u'\x7F', u'\x0B'}) w.window->SendMessageW(ui::WM_CHAR, unit, 1);
  w.window->SendMessageW(ui::WM_CHAR, u'\t', 1);
  w.Settle();
  EXPECT_EQ(w.editor->GetText(), "Hello\t");
}

TEST_F(CodeBlockTest, ABlockMadeBelowTheViewIsShownAndKeepsItsCaretInView) {
  Load(texttest::Lines(150));
  doc::TextCursor* cursor = w.editor->GetTextControl()->MakeCursor();
  cursor->SetPosition(w.editor->GetTextDocument()->Length(), true);
  w.window->SetFocus(w.editor);
  text::TextActionInsertCode().Execute(w.editor);
  w.Settle();
  const int line = w.editor->GetTextDocument()->LineCount();
  gui::CodeEditor* code = w.editor->GetCodeEditor(line);
  ASSERT_NE(code, nullptr) << "the new block has its code editor";
  EXPECT_TRUE(InView(CodeCaretInWindow(code, line))) << "the new block is in view";
  w.Type("first");
  EXPECT_EQ(w.editor->GetCodeBlockText(line), "first") << "what is typed goes into the new block";
  EXPECT_NE(w.editor->GetTFXml().find(">first</code>"), std::string::npos);
  // Lines added by Enter, typing and a paste take the block past the view's bottom: the caret's line follows.
  for (int i = 0; i < 12; ++i) {
    w.KeyPress(Qt::Key_Return, "\r");
    w.Type("line " + QString::number(i));
    ASSERT_TRUE(InView(CodeCaretInWindow(code, line))) << "after line " << i;
  }
  QGuiApplication::clipboard()->setText("p1\np2\np3\np4\np5\np6\np7\np8");
  Ctrl(Qt::Key_V, 'V');
  EXPECT_TRUE(InView(CodeCaretInWindow(code, line))) << "after a paste";
  EXPECT_EQ(w.editor->GetCodeBlockText(line).substr(0, 13), "first\nline 0\n");
}

TEST_F(CodeBlockTest, ALongBlockIsAsTallAsItsLinesAndShowsItsMiddle) {
  constexpr int kLines = 4000;
  std::string code;
  for (int i = 1; i <= kLines; ++i) code += "value_" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  code.pop_back();
  Load("<p><r>Above</r></p>\n<code>" + code + "</code>\n<p><r>Below</r></p>\n");
  gui::CodeEditor* editor = w.editor->GetCodeEditor(2);
  ASSERT_NE(editor, nullptr) << "the block in view was painted";
  const double lineHeight = editor->GetContentHeight() / kLines;
  const QRectF block = w.editor->GetTextDocument()->GetNodeRect(2);
  EXPECT_EQ(block.height(), kLines * lineHeight) << "every line of the block can be scrolled to";

  // Scrolled to the block's middle: its lines there are painted, and a click there reaches the line clicked.
  ui::ScrollBar* bar = w.editor->GetVerticalScrollBar();
  bar->SetScrollPos(int64_t(block.top() + block.height() / 2));
  w.editor->Invalidate();
  w.Settle();
  const ui::UiRect pos = w.editor->GetPos();
  const QImage shot = w.window->GetBackBuffer().copy();
  if (const char* dir = std::getenv("QUORVEL_SCREENSHOT_DIR")) shot.save(QString(dir) + "/long-code-block-middle.png");
  const QRect text(pos.left + 60, pos.top, 150, pos.GetHeight());
  EXPECT_GT(testsupport::CountNear(shot, text, qRgb(0, 0, 0), 110), 500) << "the middle of the block is not painted";
  const int y = pos.top + pos.GetHeight() / 2;
  const int line = int((bar->GetScrollPos() + (y - pos.top) - block.top()) / lineHeight);  // from 0
  w.Click({pos.right - 40, y});
  w.Type("X");
  const std::string expected = "value_" + std::to_string(line + 1) + " = " + std::to_string(line + 1) + "X\n";
  EXPECT_NE(CodeOf(w.editor->GetTFXml()).code.find(expected), std::string::npos) << "typed after line " << line + 1;
}

TEST_F(CodeBlockTest, AnInputMethodGetsTheCaretOfABlockDownTheNoteAndComposesIntoIt) {
  Load(texttest::Lines(30) + "<code>abcdefghijkl</code>\n" + texttest::Lines(30));
  const int line = 31;
  w.editor->SetScrollPosY(int64_t(w.editor->GetTextDocument()->GetNodeRect(line).top()) - 120);
  w.Settle();
  w.Activate();
  ASSERT_EQ(QGuiApplication::focusObject(), w.host);
  texttest::ToldCarets told;
  gui::CodeEditor* code = EnterBlock(line);
  ASSERT_NE(code, nullptr);
  auto expectCaret = [&](const char* after) {
    const QRect expected = CodeCaretInWindow(code, line);
    const QRect caret = w.ImeCaret();
    EXPECT_EQ(caret.topLeft(), expected.topLeft()) << after;
    EXPECT_EQ(caret.height(), expected.height()) << after;
    EXPECT_EQ(told.TakeLast(), caret) << "the input method was told, " << after;
    return caret;
  };
  // The block sits 120 pixels down the view, its caret after its code.
  const QRect end = expectCaret("in the block");
  EXPECT_TRUE(end.top() > 100 && end.top() < 140) << end.top();
  EXPECT_GT(end.left(), 60);
  w.KeyPress(Qt::Key_Home);
  const QRect home = expectCaret("after Home");
  EXPECT_LT(home.left(), end.left());

  w.Compose("wo men");
  const QImage composing = w.Shot();
  if (const char* dir = std::getenv("QUORVEL_SCREENSHOT_DIR"))
    composing.save(QString("%1/ime_code_block_composition.png").arg(dir));
  EXPECT_TRUE(texttest::ShowsComposition(composing, home, 40)) << "the block draws the composition at its caret";
  EXPECT_EQ(w.editor->GetCodeBlockText(line), "abcdefghijkl") << "composing changes no code";
  w.Commit(QString::fromUtf8("\xE6\x88\x91\xE4\xBB\xAC"));
  EXPECT_EQ(w.editor->GetCodeBlockText(line), "\xE6\x88\x91\xE4\xBB\xAC" "abcdefghijkl");
  EXPECT_NE(w.editor->GetTFXml().find(">\xE6\x88\x91\xE4\xBB\xAC" "abcdefghijkl</code>"), std::string::npos);
  EXPECT_GT(expectCaret("after the commit").left(), CodeCaretInWindow(code, line).left() - 1);
}

TEST_F(CodeBlockTest, AClickDuringACompositionLeavesTheSyllableOnceWhereItWasTyped) {
  // The input method commits the syllable when it is reset, after the click (as ibus-hangul does).
  Load("<p><r>Above</r></p>\n<code>abcdefghijkl</code>\n<p><r>Below</r></p>\n");
  w.Activate();
  ASSERT_EQ(QGuiApplication::focusObject(), w.host);
  ASSERT_NE(EnterBlock(2), nullptr);
  w.KeyPress(Qt::Key_End);  // Ctrl is up again
  const std::string syllable = "\xEA\xB8\x80";  // 글
  w.Compose(QString::fromStdString(syllable));
  const QPoint at = InBlock(2, 0, 100);
  uitest::Press(w.host, at.x(), at.y());
  uitest::Release(w.host, at.x(), at.y());
  w.Commit(QString::fromStdString(syllable));
  w.Type("x");
  const std::string code = w.editor->GetCodeBlockText(2);
  const size_t x = code.find('x');
  ASSERT_NE(x, std::string::npos) << code;
  EXPECT_LT(x, 12u) << "x goes where the click put the caret: " << code;
  EXPECT_EQ(code.substr(0, x) + code.substr(x + 1), "abcdefghijkl" + syllable);
  EXPECT_EQ(CodeOf(w.editor->GetTFXml()).code, code);
}

TEST_F(CodeBlockTest, AClickInTheMarginsPutsTheCaretAtTheNearestPlace) {
  w.editor->SetAttribute("padding", "28,16,20,8");
  Load("<p><r>First line</r></p>\n<p><r>Second line</r></p>\n");
  const ui::UiRect pos = w.editor->GetPos();
  const QPoint second = w.PointOf(12);
  struct Case {
    const char* what;
    QPoint at;
    int position;
  };
  const Case cases[] = {
      {"in the text, inside the padding", second, 12},
      {"left margin, second line", {pos.left + 5, second.y()}, 11},
      {"right margin, second line", {pos.right - 3, second.y()}, 22},
      {"top margin", {pos.left + 60, pos.top + 3}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    w.Click(c.at);
    EXPECT_EQ(w.window->GetFocus(), w.editor);
    ASSERT_EQ(w.editor->GetTextControl()->GetCursors().size(), 1u);
    doc::TextCursor* cursor = w.editor->GetTextControl()->GetCursors()[0];
    if (c.position >= 0) {
      EXPECT_EQ(cursor->Position(), c.position);
    } else {
      EXPECT_EQ(cursor->GetLine(), 1);
    }
  }
  w.Click({pos.left + 5, second.y()});
  w.Type("> ");
  EXPECT_EQ(w.editor->GetText(), "First line\n> Second line");
}

// The first click into a block, from the text or in a note just opened, puts the block's caret where it lands.
TEST_F(CodeBlockTest, AFirstClickIntoABlockPutsItsCaretWhereItLands) {
  const std::string note = "<p><r>Above</r></p>\n<code height=\"38\">abcdefghijkl\nsecond line</code>\n";
  struct Case {
    const char* what;
    bool fromTheText;
    int codeLine;
    std::string code;
  };
  const Case cases[] = {
      {"in a note just opened, second line", false, 1, "abcdefghijkl\nsecoWnd line"},
      {"after a click into the text", true, 0, "abcdWefghijkl\nsecond line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(note);
    if (c.fromTheText) w.Click(w.PointOf(2));
    else ASSERT_TRUE(w.editor->GetTextControl()->GetCursors().empty());
    gui::CodeEditor* code = w.editor->GetCodeEditor(2);
    ASSERT_NE(code, nullptr) << "the block is painted";
    // Between the fourth and the fifth character of the line.
    const auto start = code->SendMessage(Scintilla::Message::PositionFromLine, c.codeLine);
    w.Click(InBlock(2, c.codeLine, int(code->SendMessage(Scintilla::Message::PointXFromPosition, 0, start + 4)) + 1));
    w.Type("W");
    EXPECT_EQ(w.editor->GetCodeBlockText(2), c.code);
    EXPECT_EQ(w.editor->GetText().rfind("Above", 0), 0u) << "the text above keeps its words";
  }
}

// The code-block button in a table cell makes a block in that cell, shown there with the caret; what is typed
// goes into its code, which the note's file keeps in the cell, and the table grows with its lines. A click into
// the block from the text puts its caret where it lands. The note's own block on the line of the same number
// keeps its own code.
TEST_F(CodeBlockTest, ABlockMadeInATableCellIsShownThereAndTakesTheKeys) {
  const std::string table = "<table>\n<row>\n<cell>\n<p><r>left</r></p>\n</cell>\n<cell>\n<p/>\n</cell>\n</row>\n</table>\n";
  Load("<p><r>Above</r></p>\n<code height=\"19\">note</code>\n" + table + "<p><r>Below</r></p>\n");
  doc::TextDocument* document = w.editor->GetTextDocument();
  ft::TableElement* element = document->GetLineFormat(3).GetParagraphFormat()->GetTable();
  ASSERT_NE(element, nullptr);
  const double tableHeight = document->GetNodeRect(3).height();
  const auto inCell = [&](double y) {
    const QRectF rect = document->GetNodeRect(3);
    const QRectF cell = element->CellRect(0, 1);
    const int scroll = int(w.editor->GetVerticalScrollBar()->GetScrollPos());
    return QPoint(w.editor->GetPos().left + int(rect.left() + cell.left()) + 12,
                  w.editor->GetPos().top + int(rect.top() + cell.top() + y) - scroll);
  };
  w.Click(inCell(10));
  doc::TextDocument* cell = element->Cell(0, 1);
  ASSERT_EQ(w.editor->GetTextControl()->GetCursors().at(0)->GetDocument(), cell);
  text::TextActionInsertCode().Execute(w.editor);
  w.Settle();
  gui::CodeEditor* code = w.editor->GetCodeEditor(cell, 2);
  ASSERT_NE(code, nullptr) << "the block in the cell has its code editor";
  w.Type("x = 1");
  w.KeyPress(Qt::Key_Return, "\r");
  w.Type("y");
  w.Settle();
  EXPECT_EQ(w.editor->GetCodeBlockText(cell, 2), "x = 1\ny");
  EXPECT_EQ(w.editor->GetCodeBlockText(2), "note") << "the note's block on line 2 is another one";
  const std::string file = w.editor->GetTFXml();
  const size_t inTable = file.find("<table>");
  ASSERT_NE(inTable, std::string::npos) << file;
  const FileCode saved = CodeOf(file.substr(inTable));
  EXPECT_EQ(saved.code, "x = 1\ny") << file;
  EXPECT_EQ(saved.height, int(code->GetContentHeight())) << "two lines high";
  EXPECT_NE(file.find("<cell>\n<p/>\n<code"), std::string::npos) << "the block is in the cell: " << file;
  EXPECT_NE(file.find("<code height=\"19\">note</code>"), std::string::npos) << file;
  EXPECT_GT(document->GetNodeRect(3).height(), tableHeight + code->GetContentHeight() - 1) << "the table grew";
  // The code shows in the cell: ink where the block is.
  const QRectF block = w.editor->CodeBlockRect(cell, 2);
  const ui::UiRect pos = w.editor->GetPos();
  const int scroll = int(w.editor->GetVerticalScrollBar()->GetScrollPos());
  const QRect shown(pos.left + int(block.left()), pos.top + int(block.top()) - scroll, int(block.width()),
                    int(block.height()));
  const QImage shot = w.Shot();
  if (const char* dir = std::getenv("QUORVEL_SCREENSHOT_DIR")) shot.save(QString(dir) + "/code-block-in-cell.png");
  EXPECT_GT(testsupport::CountNear(shot, shown, qRgb(0, 0, 0), 110), 20) << "the cell's code is painted";

  // From the text, a click on the block's first line after "x": the caret goes there.
  w.Click(w.PointOf(2));
  const auto x = code->SendMessage(Scintilla::Message::PointXFromPosition, 0, 1);
  w.Click(QPoint(shown.left() + int(x) + 1, shown.top() + 8));
  w.Type("W");
  EXPECT_EQ(w.editor->GetCodeBlockText(cell, 2), "xW = 1\ny");
  EXPECT_EQ(w.editor->GetText().rfind("Above\nnote\n", 0), 0u) << w.editor->GetText();
}

}  // namespace
