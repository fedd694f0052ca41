// The test window on a real X server (Xvfb), read back from the screen: the skin's and the script's
// controls paint where they are placed.
#include <cstdlib>

#include "ScriptWindowFixture.h"
#include "TabTestWindow.h"
#include "TestWindow.h"
#include "gui/BaseWindow.h"
#include "support/ScreenGrab.h"
#include "ui/UiTestSupport.h"

namespace guitest {
namespace {

using testsupport::Screenshot;

TEST_F(ScriptWindowTest, TestWindowPaintsItsSkinAndScriptControls) {
  WriteSkin("test.xml", kTestSkin);
  WriteWindowScript("test.lua", kTestScript);
  ASSERT_EQ(Run("win = BaseWindow:CreateBaseWindow('test.xml', scripts, 'opts')"), "");
  auto* window = static_cast<gui::BaseWindow*>(Object("win"));
  ASSERT_NE(window, nullptr);
  const QImage shot = Screenshot(window);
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

}  // namespace
}  // namespace guitest
