// Scintilla's own Qt widget doing the same work as the code editor benchmark, one run per request: each line
// "load" or "page" on standard input is answered with a line holding the seconds that run took (-1 for a
// request it does not know). It ends at the end of its input.
#include <QApplication>
#include <QImage>
#include <cstdio>
#include <cstring>
#include <string>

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
  Widget paged;
  paged.widget.send(SCI_SETTEXT, 0, reinterpret_cast<intptr_t>(document.c_str()));
  paged.Paint();
  const auto load = [&] {
    Widget w;
    w.widget.send(SCI_SETTEXT, 0, reinterpret_cast<intptr_t>(document.c_str()));
    w.Paint();
  };
  const auto page = [&] {
    benchsetup::PageThrough([&](unsigned m, uintptr_t w, intptr_t l) { return paged.widget.send(m, w, l); },
                            [&] { paged.Paint(); });
  };
  char line[64];
  while (std::fgets(line, sizeof line, stdin)) {
    line[std::strcspn(line, "\r\n")] = '\0';
    double seconds = -1;
    if (std::strcmp(line, "load") == 0) seconds = bench::Seconds(load);
    else if (std::strcmp(line, "page") == 0) seconds = bench::Seconds(page);
    std::printf("%.9f\n", seconds);
    std::fflush(stdout);
  }
  return 0;
}
