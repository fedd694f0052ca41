// Painting a window of 1,000 labels through the toolkit against drawing the same rectangles and texts with
// QPainter into a QImage; repainting one invalidated control against repainting the whole window.
#include <QApplication>
#include <QPainter>
#include <string>

#include "support/BenchReport.h"
#include "ui/GlobalManager.h"
#include "ui/Label.h"
#include "ui/SkinBuilder.h"
#include "ui/Window.h"

namespace {

// 50 rows of 20 cells, each 50x16, come to 1000x800, exactly the window's size. The skin below
// uses the same widths and heights.
constexpr int kRows = 50, kColumns = 20, kCellW = 50, kCellH = 16;

// Each label's text is "cell N" with N = r * kColumns + c, the same text the QPainter baseline
// draws.
std::string SkinText() {
  std::string xml = "<Window size=\"1000,800\"><VBox>";
  for (int r = 0; r < kRows; ++r) {
    xml += "<HBox height=\"16\">";
    for (int c = 0; c < kColumns; ++c)
      xml += "<Label width=\"50\" text=\"cell " + std::to_string(r * kColumns + c) +
             "\" bkcolor=\"#FFF4F4F4\" normaltextcolor=\"#FF333333\"/>";
    xml += "</HBox>";
  }
  return xml + "</VBox></Window>";
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  setenv("QUORVEL_UI_SCALE", "100", 1);
  ui::GlobalManager::Startup("resources/", "themes/default", "lang/zh_CN");
  auto* window = new ui::Window;
  window->Create(nullptr, std::string("bench"), ui::kWindowStyleTopLevel, 0, {}, false, ui::UiRect(0, 0, 1000, 800));
  ui::SkinBuilder builder;
  window->AttachRoot(builder.BuildWindowFromText(SkinText(), window));
  // Arranging and painting once before timing keeps first-time costs out of the measurement.
  window->ArrangeNow();
  window->PaintInvalidated();
  const ui::UiRect whole = window->GetClientRect();
  bool ok = true;

  const int runs = 15;
  double ours = bench::BestSeconds(runs, [&] {
    // Invalidating the whole client area makes every run redraw all 1,000 labels.
    window->Invalidate(whole);
    window->PaintInvalidated();
  });
  QImage image(1000, 800, QImage::Format_ARGB32_Premultiplied);
  QFont font;
  font.setPixelSize(14);
  double baseline = bench::BestSeconds(runs, [&] {
    // Each run creates a fresh painter and fills the whole image white before drawing the cells.
    QPainter p(&image);
    p.fillRect(image.rect(), Qt::white);
    p.setFont(font);
    p.setPen(QColor(0x33, 0x33, 0x33));
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) {
        QRect cell(c * kCellW, r * kCellH, kCellW, kCellH);
        p.fillRect(cell, QColor(0xF4, 0xF4, 0xF4));
        p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QString("cell %1").arg(r * kColumns + c));
      }
  });
  ok &= bench::Report("ui paint 1000-control window vs QPainter", ours * 1e3, baseline * 1e3, "ms", 1.5);

  // The point (505,405) lies in column 10 (505 / 50) and row 25 (405 / 16), which is the label
  // "cell 510".
  ui::Control* one = window->FindControl(ui::UiPoint{505, 405});
  // Four times as many runs are used here, since one label repaints in much less time.
  double single = bench::BestSeconds(runs * 4, [&] {
    one->Invalidate();
    window->PaintInvalidated();
  });
  // The single-label repaint is compared against the whole-window time measured above, with a 0.1
  // ratio limit.
  ok &= bench::Report("ui repaint one invalidated control vs whole window", single * 1e3, ours * 1e3, "ms", 0.1);

  window->DestroyNow();
  ui::GlobalManager::Shutdown();
  return ok ? 0 : 1;
}
