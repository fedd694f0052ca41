// The UI thread's longest wait while a person opens notes that are no notes (hostile XML, no XML, a line too long
// to lay out) and a folder of 10,000 notes, against the same clicks on small plain notes and a folder of 10; and
// while the History of a note of 2,000 versions opens, against the History of a note of one. The
// program's own 50 ms UI timer measures the waits (QUORVEL_UI_STALL_LIMIT_MS); only waits that begin once the
// first note is open count (start-up has its own benchmark). The real program runs on an X server of its own
// (xvfb-run) and gets real input (xdotool), as in the end-to-end tests.
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "e2e/ProgramDriver.h"
#include "e2e/WindowParts.h"
#include "support/BenchReport.h"
#include "support/TestSupport.h"
#include "version/GitClient.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 3;
// Rows once the device is listed: the folder, then the notes by name.
constexpr int kFolderRow = 1, kFirstNoteRow = 2, kNoteRows = 4;

// The device: a folder of `folderNotes` notes and four notes, the last three bad ones when `bad`.
void WriteDevice(const std::string& device, bool bad, int folderNotes) {
  for (int i = 0; i < folderNotes; ++i)
    testsupport::WriteFile(device + "/Many/Note " + std::to_string(i) + ".jotlet", e2e::NoteFile("n"));
  testsupport::WriteFile(device + "/A good.jotlet", e2e::NoteFile("a good note"));
  const std::string hostile =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE tf [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>\n<tf version=\"1\"><p><r>&d;</r></p>" +
      e2e::Repeat("<table><row><cell>", 20000) + e2e::Repeat("</cell></row></table>", 20000) + "</tf>\n";
  testsupport::WriteFile(device + "/B hostile.jotlet", bad ? hostile : e2e::NoteFile("the second note"));
  testsupport::WriteFile(device + "/C not XML.jotlet",
                         bad ? "just some words, <not> a note & no XML\n" : e2e::NoteFile("the third note"));
  testsupport::WriteFile(device + "/D too large.jotlet",
                         e2e::NoteFile(bad ? std::string(1u << 20, 'x') : std::string("the last")));
}

// The device's first note ("A good") committed in `versions` versions, each a batch of its own.
void WriteHistory(const std::string& device, int versions) {
  version::GitClient client(device);
  for (int i = 0; i < versions; ++i) {
    testsupport::WriteFile(device + "/A good.jotlet", e2e::NoteFile("version " + std::to_string(i)));
    client.CommitPaths({"A good.jotlet"});
  }
}

// Milliseconds since midnight UTC, the clock of the log's lines.
int64_t MillisecondsOfDay() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % (24 * 3600 * 1000);
}

// Clicks the tree's row and waits until `area` of the window changes.
void ClickAndWait(const e2e::ProgramDriver& app, int row, const QRect& area) {
  const QImage before = app.Grab();
  app.Click(e2e::RowMiddle(app, row));
  app.GrabUntil([&](const QImage& s) { return e2e::Difference(before, s, area) > 0.002; },
                std::chrono::seconds(60));
}

// The longest wait of the UI thread, in ms, in the program's output, among those that began at `from` or later.
int64_t LongestWaitIn(const std::string& output, int64_t from) {
  const std::regex stall("(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d) WARN \\[[^\\]]*\\] UI thread stalled for (\\d+) ms");
  int64_t longest = 0;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), stall); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    const int64_t end = ((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) * 1000 + std::stoll(m[4]);
    const int64_t wait = std::stoll(m[5]);
    if (end - wait >= from) longest = std::max(longest, wait);
  }
  return longest;
}

// The longest wait of the UI thread, in ms, from the click that opens the History of a note of `versions` versions
// until its versions are listed; -1 when the run failed.
double HistoryWait(int versions) {
  testsupport::TempDir root;
  const std::string data = root.path() + "/xdg", device = data + "/quorvel-word/devices/local";
  WriteDevice(device, false, 0);
  WriteHistory(device, versions);
  e2e::ProgramDriver app(root.path() + "/work");
  app.SetEnv("XDG_DATA_HOME", QString::fromStdString(data));
  app.SetEnv("QUORVEL_UI_STALL_LIMIT_MS", "1");
  app.Start();
  app.Find("Quorvel/note_tree/row/1");
  const int64_t measuredFrom = MillisecondsOfDay();
  e2e::PickFromRowMenu(app, 1, "history");
  const QRect window = app.OtherWindow("History");
  if (window.isEmpty()) return -1;
  const QRect first = app.Find("History/version_1", window);
  if (first.isEmpty()) return -1;
  app.Key("Escape");
  if (!app.CloseAndWait(std::chrono::seconds(120)) || app.ExitCode() != 0) return -1;
  return double(LongestWaitIn(app.Output(), measuredFrom));
}

// The longest wait of the UI thread, in ms, that began after the first note was open; -1 when the run failed.
double LongestWait(bool bad, int folderNotes) {
  testsupport::TempDir root;
  const std::string data = root.path() + "/xdg";
  WriteDevice(data + "/quorvel-word/devices/local", bad, folderNotes);
  e2e::ProgramDriver app(root.path() + "/work");
  app.SetEnv("XDG_DATA_HOME", QString::fromStdString(data));
  app.SetEnv("QUORVEL_UI_STALL_LIMIT_MS", "1");
  app.Start();
  const QRect tree = app.Find("Quorvel/note_tree");
  // The first note opens: its editor shows.
  app.Click(e2e::RowMiddle(app, kFirstNoteRow));
  const QRect editor = app.Find("Quorvel/editor", std::chrono::seconds(60));
  if (editor.isEmpty()) return -1;
  const int64_t measuredFrom = MillisecondsOfDay();
  for (int row = kFirstNoteRow + 1; row < kFirstNoteRow + kNoteRows; ++row) ClickAndWait(app, row, editor);
  ClickAndWait(app, kFolderRow, tree);  // opens the folder
  ClickAndWait(app, kFolderRow, tree);  // and closes it
  if (!app.CloseAndWait(std::chrono::seconds(120)) || app.ExitCode() != 0) return -1;
  const std::string output = app.Output();
  if (output.find("UI thread: longest wait") == std::string::npos) return -1;
  return double(LongestWaitIn(output, measuredFrom));
}

}  // namespace

// `bench_ui_wait history` runs the History comparison alone.
int main(int argc, char** argv) {
  const bool historyOnly = argc > 1 && std::string(argv[1]) == "history";
  // On an X server of its own.
  if (!std::getenv("DISPLAY")) {
    ::execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", argv[0], historyOnly ? "history" : nullptr,
             static_cast<char*>(nullptr));
    std::perror("bench_ui_wait: xvfb-run");
    return 1;
  }
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  QGuiApplication app(argc, argv);
  // The best of each, taken in turns so that a change in the machine's load falls on both alike.
  double ours = 1e300, baseline = 1e300;
  for (int i = 0; i < (historyOnly ? 0 : kRuns); ++i) {
    const double bad = LongestWait(true, 10000);
    const double plain = LongestWait(false, 10);
    if (bad < 0 || plain < 0) {
      std::fprintf(stderr, "bench_ui_wait: a run of the program failed\n");
      return 1;
    }
    ours = std::min(ours, bad);
    baseline = std::min(baseline, plain);
  }
  // A baseline of no wait at all counts as one timer period's precision.
  baseline = std::max(baseline, 1.0);
  double history = 1e300, historyBaseline = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    const double many = HistoryWait(2000);
    const double one = HistoryWait(1);
    if (many < 0 || one < 0) {
      std::fprintf(stderr, "bench_ui_wait: a History run of the program failed\n");
      return 1;
    }
    history = std::min(history, many);
    historyBaseline = std::min(historyBaseline, one);
  }
  const bool notes = historyOnly || bench::Report("UI thread's longest wait, bad notes and a folder of 10,000", ours,
                                                 baseline, "ms", 4);
  const bool versions = bench::Report("UI thread's longest wait, History of a note of 2,000 versions", history,
                                      std::max(historyBaseline, 1.0), "ms", 4);
  return notes && versions ? 0 : 1;
}
