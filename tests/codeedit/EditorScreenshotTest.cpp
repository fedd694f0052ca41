// A C++ and a Python file in two code editors on a real X server (Xvfb): line numbers, fold margin,
// selection, caret and syntax colours read back from the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <string>

#include <Scintilla.h>

#include "EditorTestHost.h"
#include "codeedit/Lexers.h"
#include "support/ScreenGrab.h"
#include "ui/Box.h"
#include "ui/GlobalManager.h"
#include "ui/Window.h"

namespace {

using testsupport::Screenshot;

using codeedittest::EditorTestHost;

constexpr int kEditorWidth = 420;
constexpr int kHeight = 260;
// Colours in Scintilla's order (red in the low byte) and as the screen shows them.
constexpr int kKeywordBgr = 0xC00000;  // blue
constexpr int kCommentBgr = 0x008000;  // green
constexpr int kSelectionAbgr = int(0xFFFFD8A0);
constexpr QRgb kSelection = 0xFFA0D8FF;
constexpr int kCaretBgr = 0x0000FF;  // red
constexpr QRgb kCaret = 0xFFFF0000;
constexpr QRgb kMarginBack = 0xFFE0E0E0;
constexpr QRgb kFoldBack = 0xFFF4F4F4;
constexpr QRgb kFoldMarker = 0xFF606060;
constexpr int kNumberMargin = 40;
constexpr int kFoldMargin = 16;

const char* kCpp =
    "// Sum of squares\n"
    "#include <vector>\n"
    "int SumSquares(const std::vector<int>& v) {\n"
    "  int sum = 0;\n"
    "  for (int x : v) {\n"
    "    sum += x * x;\n"
    "  }\n"
    "  return sum;\n"
    "}\n";

const char* kPython =
    "# Sum of squares\n"
    "def sum_squares(values):\n"
    "    total = 0\n"
    "    for x in values:\n"
    "        total += x * x\n"
    "    return total\n"
    "\n"
    "print(sum_squares([1, 2, 3]))\n";

void Configure(gui::CodeEditor* e, const char* lexer, const char* keywords, const char* text) {
  auto send = [e](unsigned m, uintptr_t w = 0, intptr_t l = 0) { return e->SendMessage(m, w, l); };
  auto str = [](const char* s) { return reinterpret_cast<intptr_t>(s); };
  send(SCI_STYLESETFONT, STYLE_DEFAULT, str("DejaVu Sans Mono"));
  send(SCI_STYLESETSIZE, STYLE_DEFAULT, 10);
  send(SCI_STYLECLEARALL);
  send(SCI_SETILEXER, 0, reinterpret_cast<intptr_t>(CreateLexer(lexer)));
  send(SCI_SETKEYWORDS, 0, str(keywords));
  send(SCI_SETPROPERTY, reinterpret_cast<uintptr_t>("fold"), str("1"));
  // C++: comments 1, 2; keywords 5. Python: comment 1, keywords 5.
  for (int style : {1, 2}) send(SCI_STYLESETFORE, uintptr_t(style), kCommentBgr);
  send(SCI_STYLESETFORE, 5, kKeywordBgr);
  send(SCI_STYLESETBOLD, 5, 1);
  send(SCI_STYLESETITALIC, 1, 1);
  send(SCI_STYLESETBACK, STYLE_LINENUMBER, 0xE0E0E0);
  send(SCI_SETMARGINTYPEN, 0, SC_MARGIN_NUMBER);
  send(SCI_SETMARGINWIDTHN, 0, kNumberMargin);
  send(SCI_SETMARGINWIDTHN, 1, 0);
  send(SCI_SETMARGINTYPEN, 2, SC_MARGIN_SYMBOL);
  send(SCI_SETMARGINMASKN, 2, SC_MASK_FOLDERS);
  send(SCI_SETMARGINWIDTHN, 2, kFoldMargin);
  send(SCI_SETMARGINSENSITIVEN, 2, 1);
  send(SCI_SETFOLDMARGINCOLOUR, 1, 0xF4F4F4);
  send(SCI_SETFOLDMARGINHICOLOUR, 1, 0xF4F4F4);
  const int markers[][2] = {{SC_MARKNUM_FOLDEROPEN, SC_MARK_BOXMINUS}, {SC_MARKNUM_FOLDER, SC_MARK_BOXPLUS},
                            {SC_MARKNUM_FOLDERSUB, SC_MARK_VLINE}, {SC_MARKNUM_FOLDERTAIL, SC_MARK_LCORNER},
                            {SC_MARKNUM_FOLDEREND, SC_MARK_BOXPLUSCONNECTED},
                            {SC_MARKNUM_FOLDEROPENMID, SC_MARK_BOXMINUSCONNECTED},
                            {SC_MARKNUM_FOLDERMIDTAIL, SC_MARK_TCORNER}};
  for (const auto& m : markers) {
    send(SCI_MARKERDEFINE, uintptr_t(m[0]), m[1]);
    send(SCI_MARKERSETFORE, uintptr_t(m[0]), 0xFFFFFF);
    send(SCI_MARKERSETBACK, uintptr_t(m[0]), 0x606060);
  }
  send(SCI_SETELEMENTCOLOUR, SC_ELEMENT_SELECTION_BACK, kSelectionAbgr);
  send(SCI_SETELEMENTCOLOUR, SC_ELEMENT_SELECTION_INACTIVE_BACK, kSelectionAbgr);
  send(SCI_SETELEMENTCOLOUR, SC_ELEMENT_CARET, int(0xFF000000) | kCaretBgr);
  send(SCI_SETCARETWIDTH, 2);
  send(SCI_SETTEXT, 0, str(text));
  send(SCI_COLOURISE, 0, -1);
}

// Whether any pixel of the rectangle satisfies `test`.
template <typename Test>
bool AnyIn(const QImage& img, QRect r, Test test) {
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (test(img.pixelColor(x, y))) return true;
  return false;
}

TEST(EditorScreenshot, CppAndPythonFiles) {
  auto* root = new ui::HBox;
  auto* cpp = new EditorTestHost;
  auto* python = new EditorTestHost;
  cpp->SetFixedWidth(kEditorWidth, false);
  python->SetFixedWidth(kEditorWidth, false);
  root->Add(cpp);
  root->Add(python);
  auto* window = new ui::Window;
  window->Create(nullptr, std::string("code editors"), ui::kWindowStyleTopLevel, 0, {}, false,
                 ui::UiRect(0, 0, 2 * kEditorWidth, kHeight));
  window->AttachRoot(root);
  Configure(cpp->editor(), "cpp", "int const for return", kCpp);
  Configure(python->editor(), "python", "def for in return print", kPython);
  // Selections: "SumSquares" on line 3 of the C++ file, "total = 0" on line 3 of the Python file, each with
  // the caret at its end; the Python editor has the keyboard focus.
  cpp->editor()->SendMessage(SCI_SETSEL, 40, 50);
  python->editor()->SendMessage(SCI_SETSEL, 46, 55);
  window->ShowWindow(true, true);
  window->SetFocus(python);
  const QImage shot = Screenshot(window);
  if (const char* dir = std::getenv("QUORVEL_SCREENSHOT_DIR")) shot.save(QString("%1/code_editors.png").arg(dir));
  ASSERT_EQ(shot.width(), 2 * kEditorWidth);

  const int lineHeight = int(cpp->editor()->SendMessage(SCI_TEXTHEIGHT, 0));
  const int textLeft = kNumberMargin + kFoldMargin + 1;  // one pixel of text margin
  auto lineRect = [&](int editorLeft, int line, int fromX, int toX) {
    return QRect(editorLeft + fromX, line * lineHeight + 2, toX - fromX, lineHeight - 4);
  };
  const auto is = [](QRgb c) { return [c](const QColor& p) { return p.rgba() == c; }; };
  const auto blueInk = [](const QColor& p) { return p.blue() > 120 && p.red() < 80 && p.green() < 80; };
  const auto greenInk = [](const QColor& p) { return p.green() > 80 && p.red() < 60 && p.blue() < 60; };
  const auto darkInk = [](const QColor& p) { return p.lightness() < 80; };

  for (int left : {0, kEditorWidth}) {
    SCOPED_TRACE(left == 0 ? "C++" : "Python");
    // Line-number margin: its background and the digits "1" and "2".
    EXPECT_EQ(shot.pixel(left + 2, 2), kMarginBack);
    EXPECT_TRUE(AnyIn(shot, lineRect(left, 0, 20, kNumberMargin - 2), darkInk));
    EXPECT_TRUE(AnyIn(shot, lineRect(left, 1, 20, kNumberMargin - 2), darkInk));
    // Fold margin: background and a box marker on a fold header line.
    EXPECT_EQ(shot.pixel(left + kNumberMargin + 1, lineHeight * 2 + 1), kFoldBack);
    const int header = left == 0 ? 2 : 1;
    EXPECT_TRUE(AnyIn(shot, lineRect(left, header, kNumberMargin, kNumberMargin + kFoldMargin), is(kFoldMarker)));
    // The comment on the first line is green; a keyword is blue.
    EXPECT_TRUE(AnyIn(shot, lineRect(left, 0, textLeft, textLeft + 60), greenInk));
  }
  // Keywords: "int" at the start of C++ line 3, "def" at the start of Python line 2.
  EXPECT_TRUE(AnyIn(shot, lineRect(0, 2, textLeft, textLeft + 25), blueInk));
  EXPECT_TRUE(AnyIn(shot, lineRect(kEditorWidth, 1, textLeft, textLeft + 25), blueInk));
  // Selections: behind "SumSquares" (C++ line 3, columns 4..14) and "total = 0" (Python line 3, columns 4..13).
  const int column = int(cpp->editor()->SendMessage(SCI_TEXTWIDTH, STYLE_DEFAULT, reinterpret_cast<intptr_t>("x")));
  EXPECT_TRUE(AnyIn(shot, lineRect(0, 2, textLeft + 4 * column, textLeft + 14 * column), is(kSelection)));
  EXPECT_FALSE(AnyIn(shot, lineRect(0, 3, textLeft, textLeft + 30 * column), is(kSelection)));
  EXPECT_TRUE(AnyIn(shot, lineRect(kEditorWidth, 2, textLeft + 4 * column, textLeft + 13 * column), is(kSelection)));
  // The caret: a red bar after "total = 0" (column 13 of Python line 3).
  EXPECT_TRUE(AnyIn(shot, QRect(kEditorWidth + textLeft + 13 * column - 2, 2 * lineHeight + 1, 5, lineHeight - 2),
                    is(kCaret)));
  EXPECT_FALSE(AnyIn(shot, QRect(kEditorWidth + textLeft, 4 * lineHeight, 30 * column, lineHeight), is(kCaret)));
  window->DestroyNow();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ui::GlobalManager::Startup(QUORVEL_SOURCE_DIR "/resources/", "themes/default", "lang/zh_CN");
  const int rc = RUN_ALL_TESTS();
  ui::GlobalManager::Shutdown();
  return rc;
}
