// A skin with one of every control, shown on a real X server (Xvfb), read back from the screen and compared
// with the colours the skin gives, at the scale in QUORVEL_UI_SCALE.
#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>
#include <cstdlib>

#include "support/ScreenGrab.h"
#include "ui/DpiManager.h"
#include "ui/GlobalManager.h"
#include "ui/SkinWindow.h"

namespace {

using testsupport::Screenshot;

TEST(Screenshot, EveryControlPaintsWhereTheSkinPutsIt) {
  const double s = ui::DpiManager::GetInstance()->GetScalef();
  auto* w = new uitest::SkinWindow(L"test", L"all_controls.xml");
  w->Create(nullptr, std::string("all_controls"), ui::kWindowStyleTopLevel);
  w->ShowWindow();
  QImage shot = Screenshot(w);
  if (const char* dir = std::getenv("QUORVEL_SCREENSHOT_DIR"))
    shot.save(QString("%1/all_controls_%2.png").arg(dir).arg(ui::DpiManager::GetInstance()->GetScale()));
  ASSERT_EQ(shot.width(), int(std::lround(320 * s)));
  ASSERT_EQ(shot.height(), int(std::lround(260 * s)));

  struct Sample {
    const char* what;
    int x, y;  // skin pixels, scaled below
    QRgb expected;
  } samples[] = {
      {"window background", 5, 5, 0xFFFFFFFF},
      {"control (named colour, class size)", 40, 25, 0xFF2266CC},
      {"box", 110, 25, 0xFFCC3333},
      {"label background", 152, 12, 0xFFEEEEEE},
      {"button background", 243, 12, 0xFF33AA33},
      {"selected check box", 12, 52, 0xFFFFCC00},
      {"selected option", 102, 52, 0xFF9933CC},
      {"other option of the group", 172, 52, 0xFFDDDDDD},
      {"icon button", 242, 52, 0xFFAAEEFF},
      {"scrolled content, first row", 20, 100, 0xFF4488CC},
      {"scrolled content, second row clipped to the box", 20, 165, 0xFF88CC44},
      {"between the scroll box and the last row", 20, 175, 0xFFFFFFFF},
      {"rich edit", 12, 235, 0xFFFAFAE6},
      {"combo", 122, 182, 0xFFE6F0FA},
      {"below the combo", 122, 210, 0xFFFFFFFF},
      {"selected list element", 222, 182, 0xFFE0E8F8},
      {"list background below its elements", 222, 230, 0xFFF8F8F8},
      {"scroll bar thumb", 305, 100, 0xFFC1C1C1},
  };
  for (const Sample& p : samples) {
    SCOPED_TRACE(p.what);
    QColor got = shot.pixelColor(int(std::lround(p.x * s)), int(std::lround(p.y * s)));
    EXPECT_EQ(got.rgba(), p.expected) << std::hex << got.rgba();
  }
  // Text: dark ink inside the label, light ink inside the button.
  auto inkIn = [&](int l, int t, int r, int b, bool dark) {
    for (int y = int(t * s); y < int(b * s); ++y)
      for (int x = int(l * s); x < int(r * s); ++x) {
        QColor c = shot.pixelColor(x, y);
        if (dark ? c.lightness() < 80 : c.lightness() > 200) return true;
      }
    return false;
  };
  EXPECT_TRUE(inkIn(150, 10, 230, 40, true));
  EXPECT_TRUE(inkIn(240, 10, 310, 40, false));
  EXPECT_TRUE(inkIn(240, 50, 270, 80, true));  // the glyph of the icon button
  EXPECT_TRUE(inkIn(10, 180, 110, 240, true));  // the edit's text
  EXPECT_TRUE(inkIn(120, 180, 180, 204, true));  // the combo shows "two"
  EXPECT_TRUE(inkIn(220, 180, 310, 220, true));  // the list's texts
  w->DestroyNow();
}

}  // namespace

int main(int argc, char** argv) {
  // Under xvfb-run the tests paint on the X server, not on the offscreen platform.
  if (std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ui::GlobalManager::Startup(QUORVEL_SOURCE_DIR "/tests/ui/resources/", "themes/default", "lang/zh_CN");
  int rc = RUN_ALL_TESTS();
  ui::GlobalManager::Shutdown();
  return rc;
}
