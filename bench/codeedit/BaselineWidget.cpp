// Scintilla's own Qt widget doing the same work as the code editor benchmark; prints its timings.
#include <QApplication>
#include <QImage>
#include <cstdio>

#include <ScintillaEditBase.h>

#include "EditorSetup.h"
#include "support/BenchReport.h"

namespace {

struct Widget {
  ScintillaEditBase widget;
  QImage image{benchsetup::kWidth, benchsetup::kHeight, QImage::Format_ARGB32_Premultiplied};

  Widget() {
    widget.setFrameStyle(QFrame::NoFrame);
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.resize(benchsetup::kWidth, benchsetup::kHeight);
    widget.show();
    benchsetup::Configure([this](unsigned m, uintptr_t w, intptr_t l) { return widget.send(m, w, l); });
  }
  void Paint() { widget.render(&image); }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::string document = benchsetup::LoadDocument();
  const double load = bench::BestSeconds(15, [&] {
    Widget w;
    w.widget.send(SCI_SETTEXT, 0, reinterpret_cast<intptr_t>(document.c_str()));
    w.Paint();
  });
  Widget w;
  w.widget.send(SCI_SETTEXT, 0, reinterpret_cast<intptr_t>(document.c_str()));
  w.Paint();
  const double paging = bench::BestSeconds(3, [&] {
    const auto lines = w.widget.send(SCI_GETLINECOUNT);
    const auto page = w.widget.send(SCI_LINESONSCREEN);
    for (intptr_t top = 0; top < lines; top += page) {
      w.widget.send(SCI_SETFIRSTVISIBLELINE, uintptr_t(top));
      w.Paint();
    }
    w.widget.send(SCI_SETFIRSTVISIBLELINE, 0);
  });
  std::printf("%.6f %.6f\n", load, paging);
  return 0;
}
