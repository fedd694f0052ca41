// The test window on a real X server (Xvfb), read back from the screen: the skin's and the script's
// controls paint where they are placed.
#include <cstdlib>

#include "ScriptWindowFixture.h"
#include "TestWindow.h"
#include "gui/BaseWindow.h"
#include "support/ScreenGrab.h"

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

}  // namespace
}  // namespace guitest
