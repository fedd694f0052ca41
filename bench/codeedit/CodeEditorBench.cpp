// Loading a 1 MB C++ file and painting its first screen, and paging through all of it: the code editor
// against Scintilla's own Qt widget (a separate program, since both define the component's platform layer).
// The two are timed in turns, round by round, and each side's median is compared: a change in the machine's
// load falls on both alike and a few disturbed rounds do not move the result.
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "BaselineProcess.h"
#include "EditorSetup.h"
#include "FixedHost.h"
#include "support/BenchReport.h"
#include "codeedit/CodeEditor.h"
#include "gfx/Canvas.h"

namespace {

constexpr int kLoadRounds = 41;
constexpr int kPageRounds = 7;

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
  benchsetup::BaselineProcess baseline;
  if (!baseline.Start("codeedit_baseline_widget")) {
    std::fprintf(stderr, "baseline widget did not start\n");
    return 1;
  }
  Editor paged;
  paged.editor.SendMessage(SCI_SETTEXT, 0, reinterpret_cast<intptr_t>(document.c_str()));
  paged.Paint();
  const auto load = [&] {
    return bench::Seconds([&] {
      Editor e;
      e.editor.SendMessage(SCI_SETTEXT, 0, reinterpret_cast<intptr_t>(document.c_str()));
      e.Paint();
    });
  };
  const auto page = [&] {
    return bench::Seconds([&] {
      benchsetup::PageThrough(
          [&](unsigned m, uintptr_t w, intptr_t l) { return paged.editor.SendMessage(m, w, l); },
          [&] { paged.Paint(); });
    });
  };
  const auto baseLoad = [&] { return baseline.Run("load"); };
  const auto basePage = [&] { return baseline.Run("page"); };
  load(), baseLoad();  // warm up both
  const auto [loadSeconds, baseLoadSeconds] = bench::MedianInTurns(kLoadRounds, load, baseLoad);
  const auto [pageSeconds, basePageSeconds] = bench::MedianInTurns(kPageRounds, page, basePage);
  if (!baseline.Finish()) return 1;

  bool ok = bench::Report("codeedit_load_1mb_first_screen", loadSeconds * 1000, baseLoadSeconds * 1000, "ms", 1.2);
  ok = bench::Report("codeedit_page_through_1mb", pageSeconds * 1000, basePageSeconds * 1000, "ms", 1.2) && ok;
  return ok ? 0 : 1;
}
