// Windows on a real X server (Xvfb), read back from the screen: the test window's skin and script controls
// paint where they are placed; the code window shows highlighted C++ with its margins and selection; a menu
// of icon items opens over the test window and closes when that window takes the focus back.
#include <cstdlib>

#include <QWidget>

#include "ScriptWindowFixture.h"
#include "TabTestWindow.h"
#include "TestWindow.h"
#include "gui/BaseWindow.h"
#include "gui/CodeView.h"
#include "gui/CodeWindow.h"
#include "gui/MenuItem.h"
#include "gui/MenuWindow.h"
#include "support/PixelCount.h"
#include "support/ScreenGrab.h"
#include "ui/UiTestSupport.h"

namespace guitest {
namespace {

using testsupport::CountNear;

using testsupport::Screenshot;

// The skin and the script are written before the window opens, and CreateBaseWindow must answer an
// empty string, meaning no error and no results. Each sample must match exactly, alpha included,
// so any shift in skin colour or control placement fails here.
TEST_F(ScriptWindowTest, TestWindowPaintsItsSkinAndScriptControls) {
  WriteSkin("test.xml", kTestSkin);
  WriteWindowScript("test.lua", kTestScript);
  ASSERT_EQ(Run("win = BaseWindow:CreateBaseWindow('test.xml', scripts, 'opts')"), "");
  // Object answers the host object behind the global `win`; the cast takes it to be a BaseWindow.
  auto* window = static_cast<gui::BaseWindow*>(Object("win"));
  ASSERT_NE(window, nullptr);
  const QImage shot = Screenshot(window);
  // Set QUORVEL_SCREENSHOT_DIR to keep the grab as a PNG for inspection; without it nothing is
  // saved.
  if (const char* dir = std::getenv("QUORVEL_SCREENSHOT_DIR")) shot.save(QString("%1/test_window.png").arg(dir));
  ASSERT_EQ(shot.width(), 420);
  ASSERT_EQ(shot.height(), 360);
  struct Sample {
    const char* what;
    int x, y;
    QRgb expected;
  } samples[] = {
      {"root box background", 4, 4, 0xFFF4F4F4},
      {"OK button", 12, 12, 0xFF2266CC},
      {"Cancel button", 108, 12, 0xFFDDDDDD},
      {"list box added by the script", 400, 130, 0xFFFFFFFF},
      {"text field added by the script", 400, 240, 0xFFFFFFFF},
      {"below the script's controls", 400, 320, 0xFFF4F4F4},
  };
  for (const Sample& s : samples)
    EXPECT_EQ(shot.pixel(s.x, s.y), s.expected) << s.what << " at " << s.x << "," << s.y;
}

TEST_F(ScriptWindowTest, TabWindowShowsTheSelectedTabsHeaderAndContent) {
  WriteSkin("tabs.xml", kTabSkin);
  WriteWindowScript("tabs.lua", kTabScript);
  ASSERT_EQ(Run("win = BaseWindow:CreateBaseWindow('tabs.xml', scripts, '')"), "");
  auto* window = static_cast<gui::BaseWindow*>(Object("win"));
  ASSERT_NE(window, nullptr);
  // The image from this first grab is dropped; only the grab taken after the click is compared.
  Screenshot(window);
  // A press on the second header (the sense widget takes the first 30 px).
  uitest::Press(window->GetHostWidget(), 180, 30 + 17);
  uitest::Release(window->GetHostWidget(), 180, 30 + 17);
  const QImage shot = Screenshot(window);
  if (const char* dir = std::getenv("QUORVEL_SCREENSHOT_DIR")) shot.save(QString("%1/tab_window.png").arg(dir));
  ASSERT_EQ(shot.width(), 400);
  struct Sample {
    const char* what;
    int x, y;
    QRgb expected;
  } samples[] = {
      {"sense widget", 300, 15, 0xFFFFFFFF},
      {"first header, inactive", 4, 34, 0xFFDEE1E6},
      {"second header, active", 130, 34, 0xFFFFFFFF},
      {"header row past the tabs", 350, 45, 0xFFE7EAED},
      {"second tab's content", 300, 180, 0xFF40A040},
  };
  for (const Sample& s : samples)
    EXPECT_EQ(shot.pixel(s.x, s.y), s.expected) << s.what << " at " << s.x << "," << s.y;
}

// Whether some pixel of the rectangle has the colour.
bool HasColour(const QImage& image, const QRect& r, QRgb colour) {
  // Scans the rectangle row by row with inclusive bounds, since QRect's right() and bottom() are
  // the last pixels inside it. Stops at the first exact match; an empty rectangle answers false.
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (image.pixel(x, y) == colour) return true;
  return false;
}

TEST(CodeWindowScreenshot, HighlightedCpp) {
  UseShippedSkin("CodeWindow.xml");
  UseShippedEditorSettings();
  auto* window = new gui::CodeWindow(nullptr, "code", 0, 0);
  window->Show(60, 40);
  gui::CodeEditor* editor = window->GetCodeView()->editor();
  const char* code =
      "// Sum of squares\n"
      "#include <vector>\n"
      "\n"
      "int SumSquares(const std::vector<int>& values) {\n"
      "  int sum = 0;\n"
      "  for (int x : values) sum += x * x;\n"
      "  return sum;  /* 14 for {1, 2, 3} */\n"
      "}\n";
  editor->SendMessage(Scintilla::Message::SetText, 0, reinterpret_cast<Scintilla::sptr_t>(code));
  // "sum" of line 5 selected.
  const auto line5 = editor->SendMessage(Scintilla::Message::PositionFromLine, 4);
  // SetSelection takes the caret first and the anchor second. "sum" covers offsets 6 to 9 of the
  // line (two spaces, "int", one space), so the anchor sits before the word and the caret after
  // it.
  editor->SendMessage(Scintilla::Message::SetSelection, line5 + 9, line5 + 6);
  const QImage shot = testsupport::Screenshot(window);
  if (const char* dir = std::getenv("QUORVEL_SCREENSHOT_DIR")) shot.save(QString("%1/code_window.png").arg(dir));

  auto lineBand = [&](int line) {
    const int height = int(editor->SendMessage(Scintilla::Message::TextHeight, 0));
    return QRect(0, line * height, shot.width() - 20, height);
  };
  // Colours of the shipped property files.
  struct Sample {
    const char* what;
    int line;
    QRgb colour;
  } samples[] = {
      {"line comment, green", 0, 0xFF007F00},
      {"preprocessor, olive", 1, 0xFF7F7F00},
      {"keyword, dark blue", 3, 0xFF00007F},
      {"number, teal", 4, 0xFF007F7F},
      {"block comment, green", 6, 0xFF007F00},
  };
  for (const Sample& s : samples) EXPECT_TRUE(HasColour(shot, lineBand(s.line), s.colour)) << s.what;
  // The editor covers the view: nothing of the window's white shows left of the text in the margins.
  EXPECT_NE(shot.pixel(2, 2), 0xFFFFFFFF);
  window->DestroyNow();
}

TEST_F(ScriptWindowTest, MenuOfIconItemsOverItsParent) {
  WriteSkin("test.xml", kTestSkin);
  WriteWindowScript("test.lua", kTestScript);
  UseShippedSkin("base_menu.xml", "menu");
  UseShippedFonts();
  ASSERT_EQ(Run("win = BaseWindow:CreateBaseWindow('test.xml', scripts, 'opts')"), "");
  auto* parent = static_cast<gui::BaseWindow*>(Object("win"));
  ASSERT_NE(parent, nullptr);
  Screenshot(parent);
  // The parent host's top-left in screen coordinates; the menu's position and the screen grab
  // below are both measured from it.
  const QPoint origin = parent->GetHostWidget()->mapToGlobal(QPoint(0, 0));

  // Opened at a point inside the parent, as a right click there would.
  auto* menu = new gui::MenuWindow(parent, 160, 32);
  const struct {
    char16_t icon;
    const char* text;
  } items[] = {{u'\xf040', "Rename"}, {u'\xf0c5', "Duplicate"}, {u'\xf1f8', "Delete"}, {0, "Properties"}};
  // Each item's text is passed as both its second and third argument. "Properties" gets icon 0,
  // and the samples expect no glyph beside it.
  for (const auto& item : items) menu->AddMenuItem(new gui::MenuItem(item.icon, item.text, item.text));
  const QPoint at = origin + QPoint(150, 60);
  // The menu opens 150 px right of and 60 px below the parent's top-left, which is why menuRect
  // uses those numbers.
  menu->Show(at.x(), at.y());
  QWidget* host = menu->GetHostWidget();
  // Waits, up to the default 5 s, for the menu to become the active window, so that the hover move
  // reaches a window that is shown.
  ASSERT_TRUE(PumpUntil([&] { return host->isActiveWindow(); }));
  // y 56 is halfway down the second 32 px row, which starts at 8 + 32 from the menu's top, since
  // the samples place the first row 8 px down.
  uitest::Move(host, 80, 8 + 32 + 16);  // over "Duplicate"
  Screenshot(menu);
  // Grabs the parent's 420 x 360 area of the screen rather than the menu alone, so that the shadow
  // outside the menu and the parent beside it are in the image, in coordinates relative to the
  // parent.
  const QImage shot = host->screen()->grabWindow(0, origin.x(), origin.y(), 420, 360).toImage();
  if (const char* dir = std::getenv("QUORVEL_SCREENSHOT_DIR")) shot.save(QString("%1/menu_window.png").arg(dir));

  // The menu, 160 x (4 x 32 + 17), over the parent's list and text field.
  EXPECT_EQ(host->geometry(), QRect(at, QSize(160, 145)));
  const QRect menuRect(150, 60, 160, 145);
  // With present set, at least one pixel of the area must lie within the tolerance of the colour;
  // without it, none may. The last item's absence check uses 80, wider than the 40 of the presence
  // checks, so even a faint glyph would fail it.
  struct Sample {
    const char* what;
    QRect area;
    QRgb colour;
    int tolerance;
    bool present;
  } samples[] = {
      {"border", QRect(menuRect.left(), menuRect.top() + 20, 1, 100), 0xFFDADCE0, 0, true},
      {"the menu's shadow, a band along its right edge", QRect(menuRect.right() + 1, menuRect.top() + 20, 1, 100),
       0xFF808080, 0, true},
      {"the parent beside the shadow", QRect(menuRect.right() + 10, 130, 50, 1), 0xFFFFFFFF, 0, true},
      {"white top band", QRect(menuRect.left() + 1, menuRect.top() + 1, 158, 6), 0xFFFFFFFF, 0, true},
      {"the hovered item's background", QRect(menuRect.left() + 120, menuRect.top() + 8 + 33, 30, 30), 0xFFE8E8E9, 0,
       true},
      {"the other items stay white", QRect(menuRect.left() + 120, menuRect.top() + 9, 30, 30), 0xFFE8E8E9, 0, false},
      {"pencil glyph in the icon column", QRect(menuRect.left() + 1, menuRect.top() + 8, 36, 32),
       gui::MenuItem::kTextColor, 40, true},
      {"trash glyph in the icon column", QRect(menuRect.left() + 1, menuRect.top() + 8 + 64, 36, 32),
       gui::MenuItem::kTextColor, 40, true},
      {"no glyph for the last item", QRect(menuRect.left() + 1, menuRect.top() + 8 + 96, 36, 32),
       gui::MenuItem::kTextColor, 80, false},
      {"text of the last item", QRect(menuRect.left() + 38, menuRect.top() + 8 + 96, 100, 32),
       gui::MenuItem::kTextColor, 40, true},
  };
  for (const Sample& s : samples)
    EXPECT_EQ(CountNear(shot, s.area, s.colour, s.tolerance) > 0, s.present) << s.what;

  // The parent takes the focus back: the menu closes.
  parent->ActiveWindow();
  EXPECT_TRUE(PumpUntil([&] { return !IsOpen(menu); }));
  EXPECT_TRUE(IsOpen(parent));
}

}  // namespace
}  // namespace guitest
