// The code editor without a toolkit host: painting, content height, clipboard shapes, failures.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <functional>
#include <string>
#include <vector>

#include "codeedit/CodeEditor.h"
#include "codeedit/Lexers.h"
#include "gfx/Canvas.h"
#include "ui/DpiManager.h"

namespace {

using Scintilla::Message;

// The host the editor reports to: a fixed 400 by 200 area, no scroll bar and no control. It
// records the cursor type, the number of invalidations and every content height in the order
// reported.
class FakeHost : public gui::ICodeEditorDelegate {
 public:
  gui::EditorRect GetEditorRect() override { return rect; }
  void SetCursorType(int type) override { cursor = type; }
  void Invalidate() override { ++invalidations; }
  ui::ScrollBar* GetVerticalScrollBar() override { return nullptr; }
  bool IsVisible() override { return true; }
  ui::Control* GetControl() override { return nullptr; }
  void OnContentHeightChanged(gui::CodeEditor*, double height) override { heights.push_back(height); }

  gui::EditorRect rect{0, 0, 400, 200};
  int cursor = -1;
  int invalidations = 0;
  std::vector<double> heights;
};

// Counts completed paints (one SCN_PAINTED each).
class CountingEditor : public gui::CodeEditor {
 public:
  using gui::CodeEditor::CodeEditor;
  int paints = 0;
  bool lastPaintAll = false;

 protected:
  // Counts only completed paints, copying paintingAllText at that moment. It then forwards to the
  // base so the editor behaves as usual.
  void NotifyParent(Scintilla::NotificationData scn) override {
    if (scn.nmhdr.code == Scintilla::Notification::Painted) {
      ++paints;
      lastPaintAll = paintingAllText;
    }
    gui::CodeEditor::NotifyParent(scn);
  }
};

struct Fixture : ::testing::Test {
  FakeHost host;
  // The third constructor argument is the one CodeEditorScale varies; 0 is the value whose line
  // height follows the toolkit scale there.
  CountingEditor editor{&host, nullptr, 0};

  void SetText(const std::string& text) {
    editor.SendMessage(Message::SetText, 0, reinterpret_cast<Scintilla::sptr_t>(text.c_str()));
  }
  // GetText is given length + 1 bytes to leave room for the terminating NUL, which the resize then
  // drops.
  std::string Text() {
    const auto length = editor.SendMessage(Message::GetLength);
    std::string text(size_t(length) + 1, '\0');
    editor.SendMessage(Message::GetText, text.size(), reinterpret_cast<Scintilla::sptr_t>(text.data()));
    text.resize(size_t(length));
    return text;
  }
  // Magenta marks pixels the editor did not paint, since the editor's own colours are checked
  // against it.
  QImage PaintAll() {
    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    gfx::Canvas canvas(&image);
    editor.Paint(&canvas, QRectF(0, 0, 400, 200));
    return image;
  }
};

using CodeEditorCore = Fixture;

TEST_F(CodeEditorCore, StartsWithItsDefaults) {
  EXPECT_EQ(editor.SendMessage(Message::GetCodePage), Scintilla::CpUtf8);
  EXPECT_EQ(editor.SendMessage(Message::GetTabWidth), 4);
  EXPECT_EQ(editor.SendMessage(Message::GetIndent), 4);
  EXPECT_EQ(editor.SendMessage(Message::GetTabIndents), 1);
  EXPECT_EQ(editor.SendMessage(Message::GetBufferedDraw), 0);
  EXPECT_EQ(editor.SendMessage(Message::GetFocus), 1);
  EXPECT_EQ(editor.SendMessage(Message::GetSelectionLayer), 1);
  // Style 32 is the editor component's default style, and fractional sizes are in hundredths of a
  // point, so 1200 is 12 points.
  EXPECT_EQ(editor.SendMessage(Message::StyleGetSizeFractional, 32), 1200);
  char font[64] = {};
  editor.SendMessage(Message::StyleGetFont, 32, reinterpret_cast<Scintilla::sptr_t>(font));
  EXPECT_STREQ(font, "Consolas");
}

TEST_F(CodeEditorCore, PaintsTextIntoTheCanvas) {
  SetText("int main() { return 0; }\n");
  const QImage image = PaintAll();
  int magenta = 0, dark = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      magenta += p == QColor(Qt::magenta).rgb();
      // qGray below 100 counts dark pixels, the ones text strokes leave.
      dark += qGray(p) < 100;
    }
  EXPECT_EQ(magenta, 0);  // the whole editor is painted
  EXPECT_GT(dark, 20);    // and the text shows
  EXPECT_GE(editor.paints, 1);
}

TEST_F(CodeEditorCore, ContentHeightIsReportedOncePerChange) {
  const double lineHeight = double(editor.SendMessage(Message::TextHeight, 0));
  ASSERT_GT(lineHeight, 0);
  SetText("a");
  const auto insert = [this](Scintilla::uptr_t pos, const char* text) {
    editor.SendMessage(Message::InsertText, pos, reinterpret_cast<Scintilla::sptr_t>(text));
  };
  // Steps run in order on one text. "a" plus "\nb\nc" gives three lines and one report of 3 *
  // lineHeight. After "xyz" goes in at 0 the text is "xyza\nb\nc", so deleting 4 bytes from 4
  // leaves "xyza", one line, and reports lineHeight. Steps that keep the line count report
  // nothing.
  struct Step {
    const char* action;
    std::function<void()> run;
    std::vector<double> expected;  // heights reported by this step
  } steps[] = {
      {"two lines added", [&] { insert(1, "\nb\nc"); }, {3 * lineHeight}},
      {"text within a line", [&] { insert(0, "xyz"); }, {}},
      {"caret moved", [&] { editor.SendMessage(Message::GotoPos, 2); }, {}},
      {"lines deleted", [&] { editor.SendMessage(Message::DeleteRange, 4, 4); }, {lineHeight}},
  };
  for (auto& step : steps) {
    SCOPED_TRACE(step.action);
    host.heights.clear();
    step.run();
    EXPECT_EQ(host.heights, step.expected);
    // After every step the content height is the line height times the line count.
    EXPECT_DOUBLE_EQ(editor.GetContentHeight(), lineHeight * double(editor.SendMessage(Message::GetLineCount)));
  }
  // Painting never reports a height.
  host.heights.clear();
  PaintAll();
  EXPECT_TRUE(host.heights.empty());
}

// Emptying the undo buffer after SetText means the single Undo takes back only the added "abc" and
// leaves "".
TEST_F(CodeEditorCore, UndoAndRedo) {
  SetText("");
  editor.SendMessage(Message::EmptyUndoBuffer);
  editor.SendMessage(Message::AddText, 3, reinterpret_cast<Scintilla::sptr_t>("abc"));
  editor.SendMessage(Message::Undo);
  EXPECT_EQ(Text(), "");
  editor.SendMessage(Message::Redo);
  EXPECT_EQ(Text(), "abc");
}

TEST_F(CodeEditorCore, RectangularCopyPastesBackAsRectangle) {
  SetText("abcd\nefgh\nijkl\n");
  // Columns 1..3 of lines 0..1: "bc" and "fg".
  editor.SendMessage(Message::SetRectangularSelectionAnchor, 1);
  editor.SendMessage(Message::SetRectangularSelectionCaret, 8);
  editor.SendMessage(Message::Copy);
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  // The clipboard carries the column-selection format and a block-type byte, so a later paste
  // keeps the rectangle shape.
  EXPECT_TRUE(mime->hasFormat(gui::kMimeColumnSelect));
  EXPECT_EQ(mime->data(gui::kMimeBlockType), QByteArray(1, '\2'));
  EXPECT_EQ(mime->text().split('\n').first(), "bc");

  editor.SendMessage(Message::SetEmptySelection, 10);  // start of "ijkl"
  editor.SendMessage(Message::Paste);
  // Pasting at 10, column 0 of "ijkl", puts "bc" in front of that line. "fg" goes on the next
  // line, the empty one after the final newline, which gives "bcijkl\nfg".
  EXPECT_EQ(Text(), "abcd\nefgh\nbcijkl\nfg");
}

TEST_F(CodeEditorCore, LineCopyPastesAsLinesOrStream) {
  SetText("one\ntwo\n");
  editor.SendMessage(Message::SetEmptySelection, 1);
  // With an empty selection, CopyAllowLine copies the caret's whole line, "one\n", and tags it as
  // a line copy.
  editor.SendMessage(Message::CopyAllowLine);
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  EXPECT_TRUE(mime->hasFormat(gui::kMimeLineSelect));
  EXPECT_TRUE(mime->hasFormat(gui::kMimeLineTag));

  // With an empty selection the line goes in above the caret's line.
  editor.SendMessage(Message::SetEmptySelection, 5);  // inside "two"
  editor.SendMessage(Message::Paste);
  EXPECT_EQ(Text(), "one\none\ntwo\n");

  // With a selection it replaces the selection as plain text.
  editor.SendMessage(Message::SetSelection, 8, 11);  // "two"
  editor.SendMessage(Message::Paste);
  EXPECT_EQ(Text(), "one\none\none\n\n");
}

TEST_F(CodeEditorCore, PlainTextFromOtherProgramsPastesAsStream) {
  // The clipboard takes ownership of mime. With only plain text and none of the editor's formats,
  // the paste goes in at the caret as a stream, with the two-byte character kept intact.
  auto* mime = new QMimeData;
  mime->setText(QString::fromUtf8("x\xC3\xA9y"));
  QGuiApplication::clipboard()->setMimeData(mime);
  SetText("ab");
  editor.SendMessage(Message::SetEmptySelection, 1);
  editor.SendMessage(Message::Paste);
  EXPECT_EQ(Text(), "ax\xC3\xA9yb");
}

TEST_F(CodeEditorCore, DirectCallsReportFailureStatus) {
  // An invalid regular expression is a warning: typed calls go on.
  SetText("abc");
  editor.SendMessage(Message::SetSearchFlags,
                    static_cast<Scintilla::uptr_t>(Scintilla::FindOption::RegExp | Scintilla::FindOption::Cxx11RegEx));
  editor.SendMessage(Message::SetTargetRange, 0, 3);
  // "([" is not a valid expression. It leaves the RegEx status, which counts as a warning, so the
  // typed call that follows still answers the length 3.
  editor.SendMessage(Message::SearchInTarget, 2, reinterpret_cast<Scintilla::sptr_t>("(["));
  EXPECT_EQ(editor.SendMessage(Message::GetStatus), static_cast<int>(Scintilla::Status::RegEx));
  EXPECT_EQ(editor.Call().Call(Message::GetLength), 3);

  // A failure status: the safe entry answers 0 without raising, typed calls raise the component's failure.
  EXPECT_EQ(editor.SendMessage(Message::SetStatus, static_cast<int>(Scintilla::Status::Failure)), 0);
  // While the failure status stands, SendMessage answers 0 in place of the real length.
  EXPECT_EQ(editor.SendMessage(Message::GetLength), 0);
  EXPECT_THROW(editor.Call().Call(Message::GetLength), Scintilla::Failure);
  // Clearing the status lets typed calls work again.
  editor.SendMessage(Message::SetStatus, 0);
  EXPECT_EQ(editor.Call().Call(Message::GetLength), 3);
}

TEST_F(CodeEditorCore, AbandonedPaintIsRepeatedOnceWithAllText) {
  Scintilla::ILexer5* lexer = CreateLexer("cpp");
  editor.SendMessage(Message::SetILexer, 0, reinterpret_cast<Scintilla::sptr_t>(lexer));
  std::string text = "int a;\n";
  for (int i = 0; i < 30; ++i) text += "int b" + std::to_string(i) + ";\n";
  SetText(text);
  PaintAll();
  // Opening a comment on the first line restyles lines below the painted strip.
  editor.SendMessage(Message::InsertText, 0, reinterpret_cast<Scintilla::sptr_t>("/*"));
  editor.paints = 0;
  QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
  gfx::Canvas canvas(&image);
  // Only a 10 px strip is painted. The first pass is dropped when the restyle reaches lines below
  // it, so just the second, all-text pass sends Painted.
  editor.Paint(&canvas, QRectF(0, 0, 400, 10));
  EXPECT_EQ(editor.paints, 1);  // the first pass was abandoned, the second completed
  EXPECT_TRUE(editor.lastPaintAll);
}

// A tall editor of which its host shows a part (a long code block in a note): a paint styles the code as far as
// the shown part, also when a change runs on past a line's end; the rest is styled once a paint reaches it.
TEST(CodeEditorShownPart, APaintStylesOnlyAsFarAsTheShownPart) {
  struct PartHost : FakeHost {
    // GetShownRect is the part of the tall editor its host actually displays; the full editor rect
    // is set to the whole text's height below.
    gui::EditorRect GetShownRect() override { return shown; }
    gui::EditorRect shown{0, 0, 400, 200};
  } host;
  gui::CodeEditor editor(&host, nullptr, 1);
  editor.SendMessage(Message::SetILexer, 0, reinterpret_cast<Scintilla::sptr_t>(CreateLexer("cpp")));
  std::string text;
  // 100000 lines make the text far taller than any shown part, so styling everything on a paint
  // would show in endStyledLine.
  for (int i = 0; i < 100000; ++i) text += "int b" + std::to_string(i) + ";\n";
  editor.SendMessage(Message::SetText, 0, reinterpret_cast<Scintilla::sptr_t>(text.c_str()));
  const auto lineHeight = int(editor.SendMessage(Message::TextHeight, 0));
  host.rect = {0, 0, 400, int32_t(lineHeight * 100001)};
  const auto endStyledLine = [&] {
    return editor.SendMessage(Message::LineFromPosition, editor.SendMessage(Message::GetEndStyled));
  };
  QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
  // Translating by -top maps editor rows top to top + 200 onto the 200 px image.
  const auto paint = [&](int top) {
    gfx::Canvas canvas(&image);
    canvas.translate(0, -top);
    editor.Paint(&canvas, QRectF(0, top, 400, 200));
  };
  // Lines that fit the 200 px shown height, plus one for a part-shown line; with a 16 px line that
  // is 13.
  const int shownLines = 200 / lineHeight + 1;

  paint(0);
  // Two lines of slack beyond the shown ones are allowed.
  EXPECT_LE(endStyledLine(), shownLines + 2) << "the first paint styled lines it does not show";
  // A comment opened on the first line: the shown lines turn into it, the block's end is not styled yet.
  editor.SendMessage(Message::InsertText, 0, reinterpret_cast<Scintilla::sptr_t>("/*"));
  paint(0);
  EXPECT_LE(endStyledLine(), shownLines + 2);
  const auto commentStyle = editor.SendMessage(Message::GetStyleAt, 10);
  EXPECT_NE(commentStyle, 0);
  EXPECT_EQ(editor.SendMessage(Message::GetStyleAt, editor.SendMessage(Message::PositionFromLine, shownLines - 1)),
            commentStyle);
  // Further down, once shown, the lines are styled as comment too.
  const int top = lineHeight * 50000;
  host.shown = {0, top, 400, top + 200};
  paint(top);
  const auto line = editor.SendMessage(Message::PositionFromLine, 50001);
  EXPECT_EQ(editor.SendMessage(Message::GetStyleAt, line), commentStyle);
  EXPECT_LE(endStyledLine(), 50000 + shownLines + 2);
}

TEST(CodeEditorScale, FontsFollowTheToolkitScaleExceptInRichText) {
  FakeHost host;
  // Builds a fresh editor of the given technology and reads its line height at the scale current
  // at that moment.
  auto lineHeight = [&](int technology) {
    gui::CodeEditor editor(&host, nullptr, technology);
    return editor.SendMessage(Message::TextHeight, 0);
  };
  // The scale lives in a shared DpiManager instance, so it is set to 100 first and put back to 100
  // at the end for whatever runs next.
  ui::DpiManager::GetInstance()->SetScale(100);
  const auto normal = lineHeight(0);
  ui::DpiManager::GetInstance()->SetScale(150);
  // At 150 % the line must grow at least 1.4 times, leaving room for rounding, while technology 1
  // keeps the unscaled height.
  EXPECT_GE(lineHeight(0), normal * 14 / 10);
  EXPECT_EQ(lineHeight(1), normal);
  ui::DpiManager::GetInstance()->SetScale(100);
}

}  // namespace

// Clipboard access and font drawing need a QGuiApplication, so it is created before the tests run.
int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
