// The UI thread's longest wait while a person opens notes that are no notes (hostile XML, no XML, a line too long
// to lay out) and a folder of 10,000 notes, against the same clicks on small plain notes and a folder of 10; and
// while the History of a note of 2,000 versions opens, against the History of a note of one; and while a note
// whose text no commit holds yet is renamed with git busy committing large notes a killed run left, against the
// same rename with git idle. The
// program's own 50 ms UI timer measures the waits (QUORVEL_UI_STALL_LIMIT_MS); only waits that begin once the
// first note is open count (start-up has its own benchmark). The real program runs on an X server of its own
// (xvfb-run) and gets real input (xdotool), as in the end-to-end tests.
#include <fcntl.h>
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
// The rename's waits are a few milliseconds either way: more runs, so that the machine's load evens out.
constexpr int kRenameRuns = 5;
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

// Milliseconds since midnight of the last log line in `output` that holds `text`; -1 when none does.
int64_t LastLineWith(const std::string& output, const std::string& text) {
  const size_t at = output.rfind(text);
  if (at == std::string::npos) return -1;
  const size_t line = output.rfind('\n', at);
  const std::string head = output.substr(line == std::string::npos ? 0 : line + 1, 12);
  std::smatch m;
  if (!std::regex_match(head, m, std::regex("(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d)"))) return -1;
  return ((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) * 1000 + std::stoll(m[4]);
}

// The longest wait of the UI thread, in ms, from opening the menu of the note "A good" until it is renamed; the
// note is a save a killed run left in no commit, as is every note of the device. With `busy`, the folder "Big"
// holds notes of 32 MB each that the start-up's commit is busy with meanwhile; else notes of a few bytes. -1 when
// the run failed, or git was done before the rename.
double RenameWait(bool busy) {
  testsupport::TempDir root;
  const std::string data = root.path() + "/xdg", device = data + "/quorvel-word/devices/local";
  WriteDevice(device, false, 0);
  // Text that does not compress away: git reads, hashes and compresses all of it.
  std::string big;
  if (busy) {
    big.resize(size_t(32) << 20);
    uint64_t state = 88172645463325252ull;
    for (char& c : big) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      c = "0123456789abcdef"[state & 15];
    }
  }
  for (int i = 0; i < 8; ++i) {
    if (busy) big[0] = static_cast<char>('a' + i);
    testsupport::WriteFile(device + "/Big/big " + std::to_string(i) + ".jotlet", busy ? big : "small");
  }
  // Written out before the program starts: the disk is busy with git's writes only.
  if (const int fd = ::open(device.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
  e2e::ProgramDriver app(root.path() + "/work");
  app.SetEnv("XDG_DATA_HOME", QString::fromStdString(data));
  app.SetEnv("QUORVEL_UI_STALL_LIMIT_MS", "1");
  app.Start();
  // Rows: the folder "Big", then the notes by name.
  const QRect row = e2e::Row(app, kFirstNoteRow);
  if (row.isEmpty()) return -1;
  const int64_t measuredFrom = MillisecondsOfDay();
  e2e::PickFromRowMenu(app, kFirstNoteRow, "rename");
  const QPoint box(row.left() + 55, row.center().y());
  app.GrabUntil([&](const QImage& s) { return s.pixel(box) != 0xFFF3F4F6 && s.pixel(box) != 0xFF457B9D; });
  app.Type("Renamed");
  const int64_t renamedAt = MillisecondsOfDay();
  app.Key("Return");
  const bool renamed =
      testsupport::WaitFor([&] { return fs::exists(device + "/Renamed.jotlet"); }, std::chrono::seconds(60));
  const bool closed = app.CloseAndWait(std::chrono::seconds(120)) && app.ExitCode() == 0;
  const std::string output = app.Output();
  if (!renamed || !closed) {
    std::fprintf(stderr, "bench_ui_wait: %s\n%s\n", renamed ? "the program did not end well" : "the note was not renamed",
                 output.c_str());
    return -1;
  }
  const int64_t committed = LastLineWith(output, "notes saved but not committed before the last run ended");
  if (busy && committed >= 0 && committed < renamedAt) {
    std::fprintf(stderr, "bench_ui_wait: git was done before the rename; nothing was measured\n");
    return -1;
  }
  return double(LongestWaitIn(output, measuredFrom));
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

// `bench_ui_wait history` runs the History comparison alone, `bench_ui_wait rename` the rename's.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const bool historyOnly = only == "history", renameOnly = only == "rename";
  // On an X server of its own.
  if (!std::getenv("DISPLAY")) {
    ::execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", argv[0], only.empty() ? nullptr : argv[1],
             static_cast<char*>(nullptr));
    std::perror("bench_ui_wait: xvfb-run");
    return 1;
  }
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  QGuiApplication app(argc, argv);
  // The best of each, taken in turns so that a change in the machine's load falls on both alike.
  double ours = 1e300, baseline = 1e300;
  for (int i = 0; i < (historyOnly || renameOnly ? 0 : kRuns); ++i) {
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
  for (int i = 0; i < (renameOnly ? 0 : kRuns); ++i) {
    const double many = HistoryWait(2000);
    const double one = HistoryWait(1);
    if (many < 0 || one < 0) {
      std::fprintf(stderr, "bench_ui_wait: a History run of the program failed\n");
      return 1;
    }
    history = std::min(history, many);
    historyBaseline = std::min(historyBaseline, one);
  }
  double rename = 1e300, renameBaseline = 1e300;
  for (int i = 0; i < (historyOnly ? 0 : kRenameRuns); ++i) {
    const double held = RenameWait(true);
    const double idle = RenameWait(false);
    if (held < 0 || idle < 0) {
      std::fprintf(stderr, "bench_ui_wait: a rename run of the program failed\n");
      return 1;
    }
    rename = std::min(rename, held);
    renameBaseline = std::min(renameBaseline, idle);
  }
  const bool notes = historyOnly || renameOnly ||
                     bench::Report("UI thread's longest wait, bad notes and a folder of 10,000", ours, baseline, "ms", 4);
  const bool versions = renameOnly || bench::Report("UI thread's longest wait, History of a note of 2,000 versions",
                                                    history, std::max(historyBaseline, 1.0), "ms", 4);
  const bool renamed = historyOnly || bench::Report("UI thread's longest wait, a rename while git is busy", rename,
                                                    std::max(renameBaseline, 1.0), "ms", 4);
  return notes && versions && renamed ? 0 : 1;
}
