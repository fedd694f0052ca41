// Loading a 1 MB C++ file and painting its first screen, and paging through all of it: the code editor
// against Scintilla's own Qt widget (a separate program, since both define the component's platform layer).
// The two are timed in turns, round by round, and each side's median is compared: a change in the machine's
// load falls on both alike and a few disturbed rounds do not move the result.
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <cstdio>
#include <cstdlib>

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

// The baseline widget's program, asked for one timed run at a time.
class Baseline {
 public:
  bool Start() {
    process_.start(QCoreApplication::applicationDirPath() + "/codeedit_baseline_widget", {});
    return process_.waitForStarted();
  }
  // The seconds of one run of `request` ("load" or "page"); a negative number when the program failed.
  double Run(const char* request) {
    process_.write(request);
    process_.write("\n");
    while (!process_.canReadLine()) {
      if (!process_.waitForReadyRead(600000)) {
        std::fprintf(stderr, "baseline widget failed: %s\n", process_.readAllStandardError().constData());
        failed_ = true;
        return -1;
      }
    }
    const double seconds = std::atof(process_.readLine().constData());
    if (seconds < 0) failed_ = true;
    return seconds;
  }
  // Ends the program; false when it or one of its runs failed.
  bool Finish() {
    process_.closeWriteChannel();
    return process_.waitForFinished(60000) && process_.exitCode() == 0 && !failed_;
  }

 private:
  QProcess process_;
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const std::string document = benchsetup::LoadDocument();
  Baseline baseline;
  if (!baseline.Start()) {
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
