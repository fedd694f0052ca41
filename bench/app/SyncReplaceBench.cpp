// The UI thread's longest wait when the server's newer copy of an open note of 20,000 runs (about 950 KB) replaces
// it (the other machine only added a line: every run of the note is still there), against opening that note. The
// real program runs on an X server of its own (xvfb-run) with a WebDAV account on lighttpd, and gets real input
// (xdotool); the program's own 50 ms UI timer measures the waits (QUORVEL_UI_STALL_LIMIT_MS), and only those that
// begin within each step count.
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "e2e/ProgramDriver.h"
#include "e2e/WindowParts.h"
#include "support/BenchReport.h"
#include "support/TestSupport.h"
#include "support/WebdavServer.h"

namespace {

constexpr int kRuns = 5;
constexpr int kRunsOfText = 20000;
constexpr int kNoteRow = 1;  // the note's row in the account's tree, below the account's own
constexpr auto kLong = std::chrono::seconds(120);

// The note: a line per run, and a heading on top when `added` (the other machine's line).
std::string Note(bool added) {
  std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tf version=\"1\">\n";
  if (added) body += "<p heading=\"1\"><r>A line the other machine added</r></p>\n";
  for (int i = 0; i < kRunsOfText; ++i) body += "<p><r>Line " + std::to_string(i) + " of the long note, text</r></p>\n";
  return body + "</tf>\n";
}

// Milliseconds since midnight UTC, the clock of the log's lines.
int64_t MillisecondsOfDay() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % (24 * 3600 * 1000);
}

// The longest wait of the UI thread, in ms, in the program's output, among those that began in [from, to).
int64_t LongestWaitIn(const std::string& output, int64_t from, int64_t to) {
  const std::regex stall("(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d) WARN \\[[^\\]]*\\] UI thread stalled for (\\d+) ms");
  int64_t longest = 0;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), stall); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    const int64_t end = ((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) * 1000 + std::stoll(m[4]);
    const int64_t begin = end - std::stoll(m[5]);
    if (begin >= from && begin < to) longest = std::max(longest, end - begin);
  }
  return longest;
}

// The top lines of the note's text, where the added heading shows.
QRect TopOfText(const e2e::ProgramDriver& app) {
  const QRect text = app.Find("Quorvel/editor/text");
  return QRect(text.left(), text.top(), std::min(text.width(), 500), 60);
}

// Waits until the note's top lines differ from `before` and stay so while the program finishes its steps: the next
// step begins with the window at rest.
bool WaitForChange(const e2e::ProgramDriver& app, const QImage& before, const QRect& area) {
  const QImage shown = app.GrabUntil([&](const QImage& s) { return e2e::Difference(before, s, area) > 0.02; }, kLong);
  if (e2e::Difference(before, shown, area) <= 0.02) return false;
  // The rest of a long note is laid out in steps after its first lines show.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  return true;
}

struct Waits {
  double open = -1, replace = -1;
};

// One run: the account is added, the note opened once (downloaded), then closed and opened again (measured: the
// baseline), then the other machine's copy comes on a sync (measured: ours).
Waits Run() {
  Waits waits;
  testsupport::WebdavServer server(testsupport::WebdavServer::Kind::lighttpd);
  if (!server.start()) {
    std::fprintf(stderr, "bench_sync_replace: %s\n", server.error().c_str());
    return waits;
  }
  testsupport::WriteFile(server.root() + "/Long.jotlet", Note(false));
  testsupport::TempDir root;
  e2e::ProgramDriver app(root.path() + "/work");
  app.SetEnv("XDG_DATA_HOME", QString::fromStdString(root.path() + "/xdg"));
  app.SetEnv("QUORVEL_UI_STALL_LIMIT_MS", "1");
  app.Start();
  const QRect dialog = e2e::OpenAccountDialog(app);
  if (dialog.isEmpty()) return waits;
  e2e::FillAccount(app, dialog, QString::fromStdString(server.url() + "/"), QString::fromStdString(server.user()),
                   QString::fromStdString(server.password()));
  if (!testsupport::WaitFor([] { return !e2e::AccountDialogShown(); }, kLong)) return waits;
  if (e2e::Row(app, kNoteRow, kLong).isEmpty()) return waits;
  // Opened first, the note comes from the server.
  app.Click(e2e::RowMiddle(app, kNoteRow));
  const QRect top = TopOfText(app);
  if (!testsupport::WaitFor([&] { return e2e::Ink(app.Grab(), top) > 50; }, kLong)) return waits;
  std::this_thread::sleep_for(std::chrono::seconds(3));
  // Closed and opened again: the note opens from this computer's copy.
  const QImage first = app.Grab();
  app.Key("ctrl+w");
  if (!WaitForChange(app, first, top)) return waits;
  const QImage closed = app.Grab();
  const int64_t openFrom = MillisecondsOfDay();
  app.Click(e2e::RowMiddle(app, kNoteRow));
  if (!WaitForChange(app, closed, top)) return waits;
  const int64_t openTo = MillisecondsOfDay();
  // The other machine adds a line on top; a sync brings it over the open note.
  const QImage opened = app.Grab();
  testsupport::WriteFile(server.root() + "/Long.jotlet", Note(true));
  const int64_t replaceFrom = MillisecondsOfDay();
  app.Key("F5");
  if (!WaitForChange(app, opened, top)) return waits;
  const int64_t replaceTo = MillisecondsOfDay();
  if (!app.CloseAndWait(kLong) || app.ExitCode() != 0) return waits;
  const std::string output = app.Output();
  if (output.find("UI thread: longest wait") == std::string::npos) return waits;
  waits.open = double(LongestWaitIn(output, openFrom, openTo));
  waits.replace = double(LongestWaitIn(output, replaceFrom, replaceTo));
  return waits;
}

}  // namespace

int main(int argc, char** argv) {
  // On an X server of its own.
  if (!std::getenv("DISPLAY")) {
    ::execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", argv[0], static_cast<char*>(nullptr));
    std::perror("bench_sync_replace: xvfb-run");
    return 1;
  }
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  QGuiApplication application(argc, argv);
  // The best of each over the runs: both are measured in every run, so a change in the machine's load falls on both.
  double ours = 1e300, baseline = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    const Waits waits = Run();
    if (waits.open < 0 || waits.replace < 0) {
      std::fprintf(stderr, "bench_sync_replace: a run of the program failed\n");
      return 1;
    }
    ours = std::min(ours, waits.replace);
    baseline = std::min(baseline, waits.open);
  }
  return bench::Report("UI thread's longest wait, a download replacing an open note of 20,000 runs", ours,
                       std::max(baseline, 1.0), "ms", 1.5)
             ? 0
             : 1;
}
