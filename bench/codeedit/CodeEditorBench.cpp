// Loading a 1 MB C++ file and painting its first screen, and paging through all of it: the code editor
// against Scintilla's own Qt widget (a separate program, since both define the component's platform layer).
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <cstdio>

#include "EditorSetup.h"
#include "FixedHost.h"
#include "support/BenchReport.h"
#include "codeedit/CodeEditor.h"
#include "gfx/Canvas.h"

namespace {

using Host = benchsetup::FixedHost<benchsetup::kWidth, benchsetup::kHeight>;

struct Editor {
  Host host;
  gui::CodeEditor editor{&host, nullptr, 0};
  QImage image{benchsetup::kWidth, benchsetup::kHeight, QImage::Format_ARGB32_Premultiplied};

  Editor() {
    benchsetup::Configure([this](unsigned m, uintptr_t w, intptr_t l) { return editor.SendMessage(m, w, l); });
  }
  void Paint() {
    gfx::Canvas canvas(&image);
    editor.Paint(&canvas, QRectF(0, 0, benchsetup::kWidth, benchsetup::kHeight));
  }
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const std::string document = benchsetup::LoadDocument();
  const double load = bench::BestSeconds(15, [&] {
    Editor e;
    e.editor.SendMessage(SCI_SETTEXT, 0, reinterpret_cast<intptr_t>(document.c_str()));
    e.Paint();
  });
  Editor e;
  e.editor.SendMessage(SCI_SETTEXT, 0, reinterpret_cast<intptr_t>(document.c_str()));
  e.Paint();
  const double paging = bench::BestSeconds(3, [&] {
    const auto lines = e.editor.SendMessage(SCI_GETLINECOUNT);
    const auto page = e.editor.SendMessage(SCI_LINESONSCREEN);
    for (intptr_t top = 0; top < lines; top += page) {
      e.editor.SendMessage(SCI_SETFIRSTVISIBLELINE, uintptr_t(top));
      e.Paint();
    }
    e.editor.SendMessage(SCI_SETFIRSTVISIBLELINE, 0);
  });

  QProcess baseline;
  baseline.start(QCoreApplication::applicationDirPath() + "/codeedit_baseline_widget", {});
  if (!baseline.waitForFinished(600000) || baseline.exitCode() != 0) {
    std::fprintf(stderr, "baseline widget failed: %s\n", baseline.readAllStandardError().constData());
    return 1;
  }
  double baseLoad = 0, basePaging = 0;
  if (std::sscanf(baseline.readAllStandardOutput().constData(), "%lf %lf", &baseLoad, &basePaging) != 2) return 1;

  bool ok = bench::Report("codeedit_load_1mb_first_screen", load * 1000, baseLoad * 1000, "ms", 1.2);
  ok = bench::Report("codeedit_page_through_1mb", paging * 1000, basePaging * 1000, "ms", 1.2) && ok;
  return ok ? 0 : 1;
}
