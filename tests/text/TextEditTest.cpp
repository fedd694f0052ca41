// The rich-text editor in a real toolkit window: its texts (plain, file format, HTML), the content-change
// actions and the change counter, scrolling, code blocks with their code editors, an image with its resize
// frame, the script actions, and painting only what is in view.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>

#include "common/Log.h"
#include "support/TestSupport.h"
#include "text/TextEditFixture.h"
#include "ui/Box.h"
#include "ui/WinMessages.h"

namespace {

using texttest::EditorWindow;
using texttest::Note;

struct RecordingKey : event::IKeyboardEvent {
  void Execute(event::KeyboardEvent* record) override { codes.push_back(record->keyCode); }
  std::vector<int> codes;
};
struct RecordingClick : ui::IMouseEvent {
  void Execute(ui::MouseEvent event) override { clicks.push_back({event.x, event.y}); }
  std::vector<std::pair<int, int>> clicks;
};
struct RecordingMessage : ui::IMessageEvent {
  void Execute(ui::MessageEvent event) override { types.push_back(event.msg.Type); }
  std::vector<int> types;
};

TEST(TextEditTexts, PlainTextFileFormatAndHtml) {
  EditorWindow w;
  text::TextEdit* e = w.editor;

  e->SetText("Grüße\nzweite Zeile");
  EXPECT_EQ(e->GetText(), "Grüße\nzweite Zeile");
  EXPECT_EQ(e->GetSelectedText(), "") << "no cursor before the first click";

  const std::string note = Note(
      "<p heading=\"1\"><r>Title &amp; more</r></p>\n<p type=\"list\" level=\"1\"><r bold=\"1\">Milk</r></p>\n"
      "<code>int a = 1;</code>\n");
  e->SetTFXml(note);
  EXPECT_EQ(e->GetTFXml(), note) << "a note reads back byte for byte";
  EXPECT_EQ(e->GetText(), "Title & more\nMilk\nint a = 1;");
  const std::string html = e->GetHtml();
  EXPECT_NE(html.find("<h1>Title &amp; more</h1>"), std::string::npos) << html;
  EXPECT_NE(html.find("<li"), std::string::npos) << html;
  EXPECT_NE(html.find("int a = 1;"), std::string::npos) << html;
}

TEST(TextEditTexts, TextThatIsNotANoteBecomesItsPlainTextOnce) {
  const std::string logPath = "text-edit.log";
  std::remove(logPath.c_str());
  qlog::Init(logPath);
  EditorWindow w;
  std::vector<std::string> log;
  texttest::CountingEvent change;
  change.log = &log;
  change.name = "change";
  w.editor->AddContentChangeAction(&change);
  for (const std::string bad : {"just a line of text", "<tf version=\"2\"><p/></tf>", "<tf version=\"1\"><p>"}) {
    w.editor->SetTFXml(bad);
    EXPECT_EQ(w.editor->GetText(), bad);
    EXPECT_EQ(w.editor->GetChangeDelta(), 0) << bad;
  }
  qlog::Flush();
  const std::string written = testsupport::ReadFile(logPath);
  size_t warnings = 0;
  for (size_t at = written.find("set tf xml failed, fallback to text"); at != std::string::npos;
       at = written.find("set tf xml failed, fallback to text", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 3u) << "one warning per refused note";
}

TEST(TextEditChanges, ActionsRunInOrderAndTheCounterCountsChanges) {
  EditorWindow w;
  text::TextEdit* e = w.editor;
  std::vector<std::string> log;
  texttest::CountingEvent first, second;
  first.log = second.log = &log;
  first.name = "first";
  second.name = "second";
  e->AddContentChangeAction(&first);
  e->AddContentChangeAction(nullptr);
  e->AddContentChangeAction(&second);

  e->SetTFXml(Note("<p><r>Hello</r></p>\n"));
  EXPECT_EQ(e->GetChangeDelta(), 0) << "loading a note is no change to save";
  EXPECT_TRUE(log.empty()) << "no action runs while a note loads";

  w.Click(w.PointOf(5));  // after "Hello"
  w.Type("!");
  EXPECT_EQ(e->GetText(), "Hello!");
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(e->GetChangeDelta(), 1) << "one change, two actions";
  w.Type("?");
  EXPECT_EQ(e->GetChangeDelta(), 2);
  // Another note loaded over unsaved edits: clearing the old one reaches no action that might save it.
  log.clear();
  e->SetTFXml(Note("<p><r>Other</r></p>\n"));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(e->GetChangeDelta(), 0);

  e->ClearChangeDelta();
  EXPECT_EQ(e->GetChangeDelta(), 0);
  e->SetChangeDelta(7);
  EXPECT_EQ(e->GetChangeDelta(), 7);
  e->AddContentChangeAction(&first);  // added twice: runs twice
  log.clear();
  w.Type("x");
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "first"}));
  EXPECT_EQ(e->GetChangeDelta(), 8);
}

// A script's timer changes the text (no event handler runs), and an action takes the editor out of its box: the
// change unwinds on a live editor, no later action runs, and the window deletes the editor afterwards.
TEST(TextEditChanges, AnActionThatRemovesTheEditorStopsTheDispatch) {
  auto* root = new ui::VBox;
  auto* editor = new text::TextEdit(nullptr);
  root->Add(editor);
  ui::Window* window = uitest::MakeWindow(root, 300, 200);
  struct Removing : event::IEvent {
    void Execute() override {
      ++runs;
      box->Remove(editor);
    }
    ui::Box* box = nullptr;
    text::TextEdit* editor = nullptr;
    int runs = 0;
  } removing;
  removing.box = root;
  removing.editor = editor;
  std::vector<std::string> log;
  texttest::CountingEvent later;
  later.log = &log;
  later.name = "later";
  editor->AddContentChangeAction(&removing);
  editor->AddContentChangeAction(&later);

  editor->SetText("changed by a timer");
  EXPECT_EQ(removing.runs, 1);
  EXPECT_TRUE(log.empty()) << "no action runs for an editor that left its window";
  EXPECT_EQ(root->GetCount(), 0u);
  window->PaintInvalidated();  // the removed editor is deleted here
  window->DestroyNow();
  uitest::Drain();
}

// Loading a note repaints the editor: nothing else has to invalidate it for the note to show.
TEST(TextEditTexts, LoadingANoteRepaints) {
  EditorWindow w;
  EXPECT_TRUE(w.window->PaintInvalidated().empty()) << "settled";
  w.editor->SetTFXml(Note("<p><r>Hello</r></p>\n"));
  const std::vector<ui::UiRect> painted = w.window->PaintInvalidated();
  ASSERT_FALSE(painted.empty());
  EXPECT_TRUE(painted.front().GetWidth() > 0 && painted.front().GetHeight() > 0);
}

TEST(TextEditActions, KeyClickAndMessageActionsSeeWhatTheEditorGets) {
  EditorWindow w;
  text::TextEdit* e = w.editor;
  e->SetTFXml(Note("<p><r>Hello</r></p>\n"));
  RecordingKey keys;
  RecordingClick clicks;
  RecordingMessage messages;
  e->AddKeyboardAction(&keys);
  e->AddClickAction(&clicks);
  e->AddMessageAction(&messages);

  w.Click(QPoint(100, 150));
  ASSERT_EQ(clicks.clicks.size(), 1u);
  EXPECT_EQ(clicks.clicks[0], std::make_pair(100, 150)) << "the click action gets the window point";
  w.KeyPress(Qt::Key_Left);
  EXPECT_EQ(keys.codes, std::vector<int>{ui::VK_LEFT});
  bool sawPress = false, sawKey = false;
  for (int type : messages.types) {
    sawPress |= type == ui::kEventMouseButtonDown;
    sawKey |= type == ui::kEventKeyDown;
  }
  EXPECT_TRUE(sawPress);
  EXPECT_TRUE(sawKey) << "message actions also see events the input stage stopped";
}

TEST(TextEditScrolling, ALongNoteScrollsByWheelAndByItsBar) {
  EditorWindow w(400, 300);
  text::TextEdit* e = w.editor;
  e->SetTFXml(Note(texttest::Lines(200)));
  e->Invalidate();
  w.Settle();
  ui::ScrollBar* bar = e->GetVerticalScrollBar();
  ASSERT_NE(bar, nullptr);
  // Scrolled to its end, the note's last line is at the bottom.
  EXPECT_EQ(bar->GetScrollRange(), int64_t(e->GetTextDocument()->GetHeight() - e->GetPos().GetHeight()));
  EXPECT_GT(bar->GetScrollRange(), 3000);

  uitest::Wheel(w.host, 150, 150, -120);
  w.Settle();
  const int64_t afterWheel = bar->GetScrollPos();
  EXPECT_GT(afterWheel, 0);
  // What is on the screen moved with it: a click lands on the line now under the point.
  w.Click(QPoint(30, 10));
  doc::TextCursor* cursor = e->GetTextControl()->GetCursors().at(0);
  EXPECT_GT(cursor->GetLine(), 1);
  const QRectF clicked = e->GetTextDocument()->GetNodeRect(cursor->GetLine());
  EXPECT_LE(clicked.top() - afterWheel, 10);
  EXPECT_GE(clicked.bottom() - afterWheel, 10);

  // Drag the thumb down to the bottom of the bar.
  const ui::UiRect thumb = bar->GetThumbRect();
  const QPoint grip((thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2);
  uitest::Press(w.host, grip.x(), grip.y());
  uitest::Move(w.host, grip.x(), 299, Qt::LeftButton);
  uitest::Release(w.host, grip.x(), 299);
  w.Settle();
  EXPECT_GT(bar->GetScrollPos(), afterWheel + 1000);
  w.Click(QPoint(30, 150));
  EXPECT_GT(e->GetTextControl()->GetCursors().at(0)->GetLine(), 150);
}

TEST(TextEditCodeBlocks, EachPaintedBlockHostsACodeEditorThatGetsTheKeys) {
  EditorWindow w(400, 300);
  text::TextEdit* e = w.editor;
  e->SetTFXml(Note("<p><r>Before</r></p>\n<code>int a;</code>\n<p><r>After</r></p>\n"));
  w.Settle();
  gui::CodeEditor* code = e->GetCodeEditor(2);
  ASSERT_NE(code, nullptr) << "the visible block was painted with its editor";
  const QRectF shown = e->GetTextDocument()->GetNodeRect(2);
  EXPECT_LT(shown.height(), ft::CodeBlock::kDefaultHeight) << "the block takes the height of its one line of code";
  EXPECT_GT(shown.height(), 10);
  EXPECT_EQ(e->GetCodeBlockText(2), "int a;");
  EXPECT_EQ(code->SendMessage(Scintilla::Message::CanUndo), 0) << "loading the code is no undo step";

  // A press inside the block puts the cursor on it; the next one reaches the code editor.
  const QRectF block = e->GetTextDocument()->GetNodeRect(2);
  const QPoint inBlock(int(block.left()) + 60, int(block.top()) + 10);
  w.Click(inBlock);
  EXPECT_EQ(e->GetTextControl()->GetCursors().at(0)->GetLine(), 2);
  w.Click(inBlock);
  w.KeyPress(Qt::Key_End);
  w.Type("b");
  EXPECT_EQ(e->GetCodeBlockText(2), "int a;b");
  EXPECT_EQ(e->GetText(), "Before\nint a;b\nAfter") << "typed into the code editor, not the text";
  EXPECT_NE(e->GetTFXml().find(">int a;b</code>"), std::string::npos) << e->GetTFXml();

  // A press outside the block goes to the text again.
  w.Click(w.PointOf(3));
  EXPECT_EQ(e->GetTextControl()->GetCursors().at(0)->GetLine(), 1);
  w.Type("z");
  EXPECT_EQ(e->GetText(), "Befzore\nint a;b\nAfter");
}

TEST(TextEditCodeBlocks, ADragThatStartsInABlockStaysWithItsCodeEditor) {
  EditorWindow w(400, 300);
  text::TextEdit* e = w.editor;
  e->SetTFXml(Note("<p><r>Text above</r></p>\n<code>first line\nsecond line</code>\n<p><r>Text below</r></p>\n"));
  w.Settle();
  gui::CodeEditor* code = e->GetCodeEditor(2);
  ASSERT_NE(code, nullptr);
  const QRectF block = e->GetTextDocument()->GetNodeRect(2);
  const QPoint inBlock(int(block.left()) + 70, int(block.top()) + 5);
  w.Click(inBlock);  // the cursor moves onto the block

  // Pressing outside every block is the text's: the code editor's selection stays empty.
  const QPoint below = w.PointOf(e->GetTextDocument()->GetLinePosition(3) + 6);
  uitest::Press(w.host, below.x(), below.y());
  uitest::Move(w.host, below.x() + 20, below.y(), Qt::LeftButton);
  uitest::Release(w.host, below.x() + 20, below.y());
  w.Settle();
  EXPECT_EQ(code->SendMessage(Scintilla::Message::GetSelectionEmpty), 1);
  EXPECT_EQ(e->GetTextControl()->GetCursors().at(0)->GetLine(), 3);

  // Back on the block: a press inside it captures the mouse, so a drag out of it still selects code.
  w.Click(inBlock);
  ASSERT_EQ(e->GetTextControl()->GetCursors().at(0)->GetLine(), 2);
  uitest::Press(w.host, inBlock.x(), inBlock.y());
  uitest::Move(w.host, inBlock.x(), int(block.bottom()) + 30, Qt::LeftButton);
  uitest::Release(w.host, inBlock.x(), int(block.bottom()) + 30);
  w.Settle();
  EXPECT_EQ(code->SendMessage(Scintilla::Message::GetSelectionEmpty), 0) << "the drag selected code";
  EXPECT_EQ(e->GetTextControl()->GetCursors().at(0)->GetLine(), 2) << "the text cursor stayed on the block";
  EXPECT_EQ(e->GetSelectedText(), "") << "no text was selected";
}

TEST(TextEditCodeBlocks, OnlyBlocksInViewGetAnEditor) {
  EditorWindow w(400, 300);
  text::TextEdit* e = w.editor;
  e->SetTFXml(Note("<code>top</code>\n" + texttest::Lines(100) + "<code>bottom</code>\n"));
  e->Invalidate();
  w.Settle();
  const int last = e->GetTextDocument()->LineCount();
  EXPECT_NE(e->GetCodeEditor(1), nullptr);
  EXPECT_EQ(e->GetCodeEditor(last), nullptr) << "a block below the view is not painted";
  EXPECT_EQ(e->GetCodeBlockText(last), "bottom") << "its stored code stands in";

  // The range is the note's height less the view's: the last block is in view at the end.
  ASSERT_EQ(e->GetVerticalScrollBar()->GetScrollRange(), e->ContentScrollRange())
      << "painting a code block leaves the note's bar alone";
  e->GetVerticalScrollBar()->SetScrollPos(e->GetVerticalScrollBar()->GetScrollRange());
  e->Invalidate();
  w.Settle();
  EXPECT_NE(e->GetCodeEditor(last), nullptr);
}

TEST(TextEditImages, PressingAnImageShowsItsResizeFrame) {
  EditorWindow w(400, 300);
  text::TextEdit* e = w.editor;
  const std::string url = "local://.image/photo.png";
  e->SetTFXml(Note("<p><r>Photo: </r><img src=\"" + url + "\"/></p>\n<p><r>Below</r></p>\n"));
  e->GetTextResourceManager()->SetImage(url, texttest::Picture(120, 80));
  w.Settle();
  ASSERT_EQ(e->GetTextResourceManager()->GetPending().size(), 1u) << "the note handed its image over";

  doc::TextDocument* document = e->GetTextDocument();
  const QRectF image = document->ImageRect(7).translated(document->GetNodeRect(1).topLeft());
  ASSERT_EQ(int(image.width()), 120);
  EXPECT_FALSE(e->GetImageResizer()->IsEnabled());
  w.Click(QPoint(int(image.center().x()), int(image.center().y())));
  EXPECT_TRUE(e->GetImageResizer()->IsEnabled());
  EXPECT_TRUE(e->GetTextControl()->GetCursors().empty()) << "pressing an image places no cursor";

  // Dragging the bottom-right handle makes the picture larger, as one change of the note.
  e->ClearChangeDelta();
  const QPoint corner(int(image.right()), int(image.bottom()));
  uitest::Press(w.host, corner.x(), corner.y());
  uitest::Move(w.host, corner.x() + 60, corner.y() + 40, Qt::LeftButton);
  uitest::Release(w.host, corner.x() + 60, corner.y() + 40);
  w.Settle();
  const QRectF larger = document->ImageRect(7);
  EXPECT_NEAR(larger.width(), 180, 2);
  EXPECT_NEAR(larger.height(), 120, 2) << "the picture keeps its proportions";
  EXPECT_NE(e->GetTFXml().find("natural_width=\"120\" natural_height=\"80\""), std::string::npos) << e->GetTFXml();
  EXPECT_GT(e->GetChangeDelta(), 0);

  w.Click(w.PointOf(e->GetTextDocument()->GetLinePosition(2) + 2));
  EXPECT_FALSE(e->GetImageResizer()->IsEnabled()) << "a press on text hides the frame";
}

TEST(TextEditLifetime, WorkLeftForTheEditorIsDroppedWithIt) {
  auto* w = new EditorWindow(300, 200);
  w->editor->SetTFXml(Note("<code>x</code>\n" + texttest::Lines(50)));
  w->editor->Invalidate();  // a scroll-range task is pending
  ui::RenderContext noCanvas(nullptr);
  w->editor->PaintContent(&noCanvas, w->editor->GetPos());  // nothing to paint on: nothing happens
  delete w;                 // the window deletes the editor
  uitest::Drain();          // the pending task finds no editor
  SUCCEED();
}

TEST(TextEditIme, TheCompositionStartsAtTheCaret) {
  EditorWindow w(400, 300);
  text::TextEdit* e = w.editor;
  e->SetTFXml(Note("<p><r>Hello</r></p>\n"));
  ui::EventArgs start;
  start.Type = ui::kEventImeStartComposition;
  e->HandleMessage(start);
  EXPECT_EQ(e->GetImeCompositionPoint(), (ui::UiPoint{1, 1})) << "no cursor: the corner";
  EXPECT_TRUE(e->IsImeComposing());

  w.Click(w.PointOf(5));
  e->SetImeOffset(3, 4);
  e->HandleMessage(start);
  const QRectF caret = e->GetTextDocument()->GetPositionRect(5, doc::PositionDeep(e->GetTextDocument(), 5));
  EXPECT_EQ(e->GetImeCompositionPoint(), (ui::UiPoint{int(caret.left()) + 3, int(caret.top()) + 4}));
  // The input method asks the window where to show its text: at the caret too.
  const QRect asked = w.host->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  EXPECT_EQ(asked.topLeft(), QPoint(int(caret.left()) + 3, int(caret.top()) + 4));
  EXPECT_EQ(asked.height(), int(caret.bottom()) - int(caret.top()));
  ui::EventArgs end;
  end.Type = ui::kEventImeEndComposition;
  e->HandleMessage(end);
  EXPECT_FALSE(e->IsImeComposing());
}

}  // namespace
