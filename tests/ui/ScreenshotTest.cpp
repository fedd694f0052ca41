// Windows on a real X server (Xvfb), read back from the screen at the scale in QUORVEL_UI_SCALE: a skin with
// one of every control, compared with the colours the skin gives; a popup's shadow, without and with a
// compositing manager, and where clicks on it go.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "support/ScreenGrab.h"
#include "ui/DpiManager.h"
#include "ui/GlobalManager.h"
#include "ui/SkinWindow.h"
#include "ui/WindowShadow.h"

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

// Lets the program run until `done`, for up to 10 s; answers what `done` answered last (what it looks at, the
// screen, can change between two looks).
bool PumpUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    if (done()) return true;
    if (timer.elapsed() >= 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

QImage Grab(const QRect& area) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// What xcompmgr paints where no window is, on a server without a background picture.
constexpr QRgb kCompositorGrey = 0xFF808080;

bool Darker(QRgb a, QRgb b) { return qRed(a) < qRed(b) && qGreen(a) < qGreen(b) && qBlue(a) < qBlue(b); }

// Runs xdotool, letting the program handle the input it makes meanwhile.
void Xdotool(const QStringList& args) {
  QProcess xdotool;
  xdotool.start("xdotool", args);
  ASSERT_TRUE(xdotool.waitForStarted());
  while (xdotool.state() != QProcess::NotRunning) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(xdotool.exitCode(), 0) << args.join(' ').toStdString();
}

// A white window with a popup of the skin test/popup.xml (a blue box in a dark border) over it. The area
// around the popup is read back from the screen with nothing over the window, with the popup without a
// shadow and with the popup with one, at the same place.
class ShadowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    under_ = new ui::Window;
    under_->Create(nullptr, std::string("under"), ui::kWindowStyleTopLevel, 0, {}, false, ui::UiRect(20, 20, 620, 470));
    under_->GetRoot()->AttachEvent(ui::kEventMouseButtonDown, [this](const ui::EventArgs& e) {
      clicksUnder_.push_back(QPoint(e.ptMouse.x, e.ptMouse.y));
      return true;
    });
    under_->ShowWindow();
    testsupport::Screenshot(under_);
    const QPoint origin = under_->GetHostWidget()->mapToGlobal(QPoint(0, 0));
    const double s = ui::DpiManager::GetInstance()->GetScalef();
    popupRect_ = QRect(origin + QPoint(100, 80), QSize(int(std::lround(160 * s)), int(std::lround(120 * s))));
    area_ = popupRect_.adjusted(-40, -40, 40, 40);
    ASSERT_TRUE(ShootNothing());
  }
  void TearDown() override {
    for (ui::Window* w : ui::GlobalManager::GetWindows()) w->DestroyNow();
  }

  // The area with nothing over the window below: all white, once that window has painted.
  bool ShootNothing() {
    QImage white(area_.size(), QImage::Format_RGB32);
    white.fill(qRgb(255, 255, 255));
    return PumpUntil([&] {
      nothing_ = Grab(area_);
      return nothing_ == white;
    });
  }

  uitest::SkinWindow* Open(bool shadow) {
    auto* popup = new uitest::SkinWindow(L"test", L"popup.xml");
    popup->SetShadowAttached(shadow);
    popup->Create(nullptr, std::string("popup"), ui::kWindowStylePopup);
    popup->GetRoot()->AttachEvent(ui::kEventMouseButtonDown, [this](const ui::EventArgs&) {
      ++clicksOnPopup_;
      return true;
    });
    popup->SetPos(ui::UiRect(popupRect_.left(), popupRect_.top(), popupRect_.right() + 1, popupRect_.bottom() + 1),
                  false, ui::SWP_SHOWWINDOW, ui::HWND_TOPMOST);
    testsupport::Screenshot(popup);
    return popup;
  }

  // Shots of the popup without and with a shadow (kept as <name>_<scale>.png in QUORVEL_SCREENSHOT_DIR),
  // checked with ExpectShadowOnlyDarkensAround; the shadowed popup stays open.
  uitest::SkinWindow* ShootBoth(bool soft, const char* name) {
    uitest::SkinWindow* plain = Open(false);
    EXPECT_EQ(plain->GetShadow(), nullptr);
    const QRect inside = popupRect_.translated(-area_.topLeft());
    EXPECT_TRUE(PumpUntil([&] {
      plain_ = Grab(area_);
      return plain_.pixel(inside.center()) == qRgb(0x33, 0x66, 0xAA);
    }));
    plain->DestroyNow();
    EXPECT_TRUE(PumpUntil([&] { return Grab(area_) == nothing_; }));  // the window below has repainted
    uitest::SkinWindow* shadowed = Open(true);
    EXPECT_NE(shadowed->GetShadow(), nullptr);
    // Until the shadow shows and the popup has painted (the compositor may show the shadow's window first).
    EXPECT_TRUE(PumpUntil([&] {
      shadowed_ = Grab(area_);
      bool shadowShows = false;
      for (int y = 0; y < area_.height(); ++y)
        for (int x = 0; x < area_.width(); ++x) {
          if (inside.contains(x, y)) {
            if (shadowed_.pixel(x, y) != plain_.pixel(x, y)) return false;
          } else {
            shadowShows = shadowShows || shadowed_.pixel(x, y) != nothing_.pixel(x, y);
          }
        }
      return shadowShows;
    }));
    if (const char* dir = std::getenv("QUORVEL_SCREENSHOT_DIR"))
      shadowed_.save(QString("%1/%2_%3.png").arg(dir, name).arg(ui::DpiManager::GetInstance()->GetScale()));
    if (ui::WindowShadow* shadow = shadowed->GetShadow()) {
      EXPECT_EQ(shadow->IsSoft(), soft);
      ExpectShadowOnlyDarkensAround(shadow->GetBounds());
    }
    return shadowed;
  }

  // Checks the shots: the popup's own pixels are the same with and without the shadow, nothing changes
  // outside the shadow's window, and what it changes it darkens.
  void ExpectShadowOnlyDarkensAround(const QRect& shadowGeometry) {
    const QRect inside = popupRect_.translated(-area_.topLeft());
    const QRect shadowArea = shadowGeometry.translated(-area_.topLeft());
    int changedInside = 0, changedOutsideShadow = 0, lighter = 0, darkened = 0, plainChanged = 0;
    for (int y = 0; y < area_.height(); ++y)
      for (int x = 0; x < area_.width(); ++x) {
        const QRgb was = nothing_.pixel(x, y), now = shadowed_.pixel(x, y);
        if (inside.contains(x, y)) {
          changedInside += shadowed_.pixel(x, y) != plain_.pixel(x, y);
          continue;
        }
        plainChanged += plain_.pixel(x, y) != was;
        if (now == was) continue;
        if (!shadowArea.contains(x, y)) ++changedOutsideShadow;
        if (Darker(now, was)) ++darkened;
        else ++lighter;
      }
    EXPECT_EQ(changedInside, 0);
    EXPECT_EQ(plainChanged, 0);
    EXPECT_EQ(changedOutsideShadow, 0);
    EXPECT_EQ(lighter, 0);
    EXPECT_GT(darkened, 0);
  }

  // Whether the shadow darkens the screen just beside the middle of each side of the popup.
  struct Sides {
    bool left, top, right, bottom;
    bool operator==(const Sides& o) const {
      return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
  };
  Sides DarkenedSides() const {
    const QRect r = popupRect_.translated(-area_.topLeft());
    const auto darker = [&](int x, int y) { return Darker(shadowed_.pixel(x, y), nothing_.pixel(x, y)); };
    return {darker(r.left() - 1, r.center().y()), darker(r.center().x(), r.top() - 1),
            darker(r.right() + 1, r.center().y()), darker(r.center().x(), r.bottom() + 1)};
  }

  // A real click (XTEST) at a screen point reaches the window below at that point, and not the popup.
  void ExpectClickGoesBelow(QPoint at) {
    clicksUnder_.clear();
    clicksOnPopup_ = 0;
    Xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    EXPECT_TRUE(PumpUntil([&] { return !clicksUnder_.empty(); }));
    ASSERT_EQ(clicksUnder_.size(), 1u);
    EXPECT_EQ(clicksUnder_[0], under_->GetHostWidget()->mapFromGlobal(at));
    EXPECT_EQ(clicksOnPopup_, 0);
  }

  ui::Window* under_ = nullptr;
  QRect popupRect_, area_;
  QImage nothing_, plain_, shadowed_;
  std::vector<QPoint> clicksUnder_;
  int clicksOnPopup_ = 0;
};

TEST_F(ShadowTest, WithoutCompositingABandRightAndBelow) {
  ASSERT_FALSE(ui::WindowShadow::CompositingAvailable());
  uitest::SkinWindow* popup = ShootBoth(false, "shadow_band");
  EXPECT_EQ(DarkenedSides(), (Sides{false, false, true, true}));
  // Offset: beside the popup's top-right and bottom-left corners the screen is as it was.
  const QRect r = popupRect_.translated(-area_.topLeft());
  EXPECT_EQ(shadowed_.pixel(r.right() + 1, r.top()), nothing_.pixel(r.right() + 1, r.top()));
  EXPECT_EQ(shadowed_.pixel(r.left(), r.bottom() + 1), nothing_.pixel(r.left(), r.bottom() + 1));
  ExpectClickGoesBelow(QPoint(popupRect_.right() + 1, popupRect_.center().y()));
  // The shadow goes with its window.
  QPointer<ui::WindowShadow> shadow(popup->GetShadow());
  popup->Close(0);
  EXPECT_TRUE(PumpUntil([&] { return shadow.isNull() && Grab(area_) == nothing_; }));
}

TEST_F(ShadowTest, WithACompositingManagerASoftShadowAllAround) {
  const QString compositor = QStandardPaths::findExecutable("xcompmgr");
  if (compositor.isEmpty()) GTEST_SKIP() << "xcompmgr is not installed";
  QProcess manager;
  manager.start(compositor, {});
  ASSERT_TRUE(manager.waitForStarted());
  ASSERT_TRUE(PumpUntil([] { return ui::WindowShadow::CompositingAvailable(); }));
  // The manager owns its selection before it takes the windows over. Until it paints its first frame the screen
  // shows the server's own background (a black and white weave) around the windows, then the manager's grey.
  const QRect corner(0, 0, 4, 4);  // outside every window
  QRgb background = 0;
  ASSERT_TRUE(PumpUntil([&] {
    const QImage shot = Grab(corner);
    background = shot.pixel(0, 0);
    return background == kCompositorGrey && shot.pixel(1, 0) == kCompositorGrey;
  })) << std::hex << background;
  ASSERT_TRUE(ShootNothing());  // now through the compositor
  uitest::SkinWindow* popup = ShootBoth(true, "shadow_soft");
  EXPECT_EQ(DarkenedSides(), (Sides{true, true, true, true}));
  // Deepest below the window.
  const QRect r = popupRect_.translated(-area_.topLeft());
  EXPECT_LT(qRed(shadowed_.pixel(r.center().x(), r.bottom() + 2)), qRed(shadowed_.pixel(r.center().x(), r.top() - 2)));
  ExpectClickGoesBelow(QPoint(popupRect_.left() - 2, popupRect_.center().y()));
  popup->DestroyNow();
  manager.terminate();
  manager.waitForFinished();
}

}  // namespace

int main(int argc, char** argv) {
  // On Xvfb the tests paint on the X server, not on the offscreen platform.
  if (std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ui::GlobalManager::Startup(QUORVEL_SOURCE_DIR "/tests/ui/resources/", "themes/default", "lang/zh_CN");
  int rc = RUN_ALL_TESTS();
  ui::GlobalManager::Shutdown();
  return rc;
}
