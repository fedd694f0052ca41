// The font preview in a window: its sizes, its three sections and the line-metrics log of the second one.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <string>

#include "common/Log.h"
#include "gui/FontOutlineView.h"
#include "support/TestSupport.h"
#include "ui/DpiManager.h"
#include "ui/UiTestSupport.h"

namespace {

// This scans row y over columns x0 to x1 for any pixel within 60 of the colour in each channel.
// The tolerance lets antialiased guide lines still match.
bool RowHas(const QImage& image, int y, QRgb color, int x0 = 200, int x1 = 380) {
  for (int x = x0; x < x1; ++x) {
    const QRgb p = image.pixel(x, y);
    if (std::abs(qRed(p) - qRed(color)) < 60 && std::abs(qGreen(p) - qGreen(color)) < 60 &&
        std::abs(qBlue(p) - qBlue(color)) < 60)
      return true;
  }
  return false;
}

// QRect's right and bottom edges are inclusive, so a 150-wide region covers columns 0..149. A
// pixel counts when its grey level is below 80.
int DarkPixels(const QImage& image, const QRect& region) {
  int n = 0;
  for (int y = region.top(); y <= region.bottom(); ++y)
    for (int x = region.left(); x <= region.right(); ++x)
      if (qGray(image.pixel(x, y)) < 80) ++n;
  return n;
}

// The view is put into a 400x400 window. Paint invalidates the view first, so every call really
// repaints it.
struct Shown {
  gui::FontOutlineView* view;
  ui::Window* window;
  explicit Shown(gui::FontOutlineView* v) : view(v) {
    auto* root = new ui::VBox;
    root->Add(view);
    window = uitest::MakeWindow(root, 400, 400);
  }
  ~Shown() { window->DestroyNow(); }
  const QImage& Paint() {
    view->Invalidate();
    window->PaintInvalidated();
    return window->GetBackBuffer();
  }
};

TEST(FontOutlineView, TheConstructorScalesTheSizeAndSetFontSizeDoesNot) {
  struct Case {
    int scale, given, constructed;
  } cases[] = {{100, 20, 20}, {150, 20, 30}, {125, 13, 16}, {200, 7, 14}};
  for (const Case& c : cases) {
    ui::DpiManager::GetInstance()->SetScale(c.scale);
    gui::FontOutlineView view("Ag", c.given, "DejaVu Sans");
    EXPECT_EQ(view.GetFontSize(), c.constructed) << c.scale;
    view.SetFontSize(c.given);
    EXPECT_EQ(view.GetFontSize(), c.given) << c.scale;
  }
  // The DPI manager is one shared instance, so the scale goes back to 100 for later tests.
  ui::DpiManager::GetInstance()->SetScale(100);
}

TEST(FontOutlineView, PaintsThreeSectionsAndLogsTheParagraphLines) {
  ui::DpiManager::GetInstance()->SetScale(100);
  auto* view = new gui::FontOutlineView("Quorvel Ag", 24, "DejaVu Sans");
  view->SetBackground(0xFFEEEEEE);
  Shown shown(view);
  testsupport::TempDir dir;
  qlog::Init(dir.file("test.log"));
  const QImage image = shown.Paint();
  if (const char* out = std::getenv("QUORVEL_SCREENSHOT_DIR")) image.save(QString("%1/font_outline.png").arg(out));
  qlog::Flush();
  const std::string log = testsupport::ReadFile(dir.file("test.log"));
  qlog::Shutdown();

  EXPECT_EQ(image.pixel(390, 10), 0xFFFFFFFFu);   // the band behind the metrics
  EXPECT_EQ(image.pixel(390, 120), 0xFFEEEEEEu);  // the background below it
  EXPECT_GT(DarkPixels(image, QRect(0, 45, 150, 25)), 30);  // the text above the baseline at 70
  EXPECT_TRUE(RowHas(image, 150, 0xFF0000FF));               // the paragraph's top line
  EXPECT_TRUE(RowHas(image, 280, 0xFF0000FF));
  // Line height 1.15 x 24 = 27.6: one line in the second section, two in the third.
  EXPECT_GT(DarkPixels(image, QRect(0, 152, 150, 25)), 30);
  EXPECT_TRUE(RowHas(image, 150 + 27, 0xFFFF0000) || RowHas(image, 150 + 28, 0xFFFF0000));
  EXPECT_TRUE(RowHas(image, 280 + 55, 0xFFFF0000) || RowHas(image, 280 + 56, 0xFFFF0000));
  EXPECT_GT(DarkPixels(image, QRect(0, 310, 150, 24)), 30);  // second line of the two-line paragraph
  EXPECT_EQ(testsupport::CountInFile(dir.file("test.log"), "line metrics: ascent "), 1) << log;
  EXPECT_NE(log.find("line metrics: ascent 22.01 descent 5.59 baseline 22.01"), std::string::npos) << log;
}

TEST(FontOutlineView, EmptyAndSupplementaryTextsPaintGuidesOnly) {
  ui::DpiManager::GetInstance()->SetScale(100);
  // The three texts are empty, one holding a four-byte UTF-8 character, and one with an embedded
  // NUL, built with an explicit length of 3. Guides must appear for each of them.
  for (const std::string& text : {std::string(), std::string("a\xF0\x9F\x98\x80z"), std::string("a\0b", 3)}) {
    auto* view = new gui::FontOutlineView(text, 20, "Microsoft Yahei");
    Shown shown(view);
    const QImage& image = shown.Paint();
    EXPECT_TRUE(RowHas(image, 150, 0xFF0000FF)) << text;
    EXPECT_TRUE(RowHas(image, 280, 0xFF0000FF)) << text;
    if (text.empty()) {
      // Only the empty text must leave the text band free of dark pixels.
      EXPECT_EQ(DarkPixels(image, QRect(0, 45, 400, 25)), 0);
    }
  }
}

}  // namespace
