// Bad input through the window: notes that are no notes (not XML, hostile XML, too large, no text), a folder of 10,000
// notes, a read-only note and a read-only folder. Each is opened (and the writable-looking ones edited) with real
// input; the window keeps answering throughout (the program's 50 ms UI timer never waits 500 ms) and the user sees
// a notice for what went wrong, while the files stay as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <vector>

#include "e2e/ProgramDriver.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using e2e::Ink;
using e2e::ProgramDriver;

// The shipped skin at 100 %: tree rows of 30 px from y 77 (row 0 is the device), the editor's text area, and a
// point of the notice band above the notes.
constexpr int kRowTop = 77, kRowHeight = 30;
const QRect kEditor(289, 92, 780, 600);
const QRect kNoticeArea(270, 41, 820, 80);
constexpr QRgb kNoticeColour = 0xFFFEF7E0, kEditorNoticeColour = 0xFFFFF4CE;
constexpr int kStallLimitMs = 500;

// Milliseconds since midnight UTC, the clock of the log's lines.
int64_t MillisecondsOfDay() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % (24 * 3600 * 1000);
}

int RowY(int row) { return kRowTop + row * kRowHeight + kRowHeight / 2; }
std::string Device() { return testsupport::UserFolder() + "/devices/local"; }

std::string Note(const std::string& text) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tf version=\"1\">\n<p><r>" + text + "</r></p>\n</tf>\n";
}

std::string Repeat(const std::string& part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// The window's notice band, or the band the editor shows above a note it shows read-only.
bool NoticeShown(const QImage& shot) {
  int band = 0;
  for (int y = kNoticeArea.top(); y <= kNoticeArea.bottom(); ++y)
    for (int x = kNoticeArea.left(); x <= kNoticeArea.right(); x += 4)
      band += shot.pixel(x, y) == kNoticeColour || shot.pixel(x, y) == kEditorNoticeColour;
  return band > 1000;
}

// Clicks a row of the tree and waits until the tree shows the click (a new selection, or a folder's rows).
void ClickRow(const ProgramDriver& app, int row) {
  const QRect tree(0, kRowTop, 250, 600);
  const QImage before = app.Grab();
  app.Click(120, RowY(row));
  const QImage after = app.GrabUntil([&](const QImage& s) { return e2e::Difference(before, s, tree) > 0.002; });
  ASSERT_GT(e2e::Difference(before, after, tree), 0.002) << "the tree did not follow a click on row " << row;
}

// Types into the open note and saves at once.
void TypeAndSave(const ProgramDriver& app, const QString& text) {
  app.Click(kEditor.left() + 300, kEditor.top() + 200);
  app.Key("ctrl+End");
  app.Type(text);
  app.Key("ctrl+s");
}

// Opens the rows of the table (and with `badNotes` the notes that are no notes and the folder of 10,000) with
// real input, and checks what the user sees, what stays on disk and how long the UI thread ever waited.
void OpenBadInput(bool badNotes) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const std::string device = Device();
  // Rows once the device is listed: folders first, then notes, by name: 1 Locked, 2 Many, 3 Good, 4 Hostile,
  // 5 Not XML, 6 Read-only, 7 Too large, 8 Zero byte.
  fs::create_directories(device + "/Locked");
  testsupport::WriteFile(device + "/Locked/Inside.jotlet", Note("inside a read-only folder"));
  for (int i = 0; i < 10000; ++i) testsupport::WriteFile(device + "/Many/Note " + std::to_string(i) + ".jotlet", Note("n"));
  const std::string hostile =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE tf [<!ENTITY secret SYSTEM \"file:///etc/passwd\">"
      "<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>\n"
      "<tf version=\"1\"><p><r>&e;&secret;</r></p>" + Repeat("<table><row><cell>", 20000) +
      Repeat("</cell></row></table>", 20000) + "</tf>\n";
  testsupport::WriteFile(device + "/Good.jotlet", Note("a good note"));
  testsupport::WriteFile(device + "/Hostile.jotlet", hostile);
  testsupport::WriteFile(device + "/Not XML.jotlet", "just some words, <not> a note & no XML\n");
  testsupport::WriteFile(device + "/Read-only.jotlet", Note("read only"));
  // Too large for the editor to lay out: a line of a million characters (a long note of lines that fit opens as
  // a document).
  const std::string large = Note(std::string(1u << 20, 'x'));
  testsupport::WriteFile(device + "/Too large.jotlet", large);
  // A NUL byte after the head of a note, and lines after it: no text the editor can hold as it is.
  const std::string zero = Note("before the NUL") + std::string(1, '\0') + Repeat("after the NUL\n", 5000);
  testsupport::WriteFile(device + "/Zero byte.jotlet", zero);
  ASSERT_EQ(::chmod((device + "/Read-only.jotlet").c_str(), 0444), 0);
  ASSERT_EQ(::chmod((device + "/Locked").c_str(), 0555), 0);
  struct Row {
    const char* what;
    int row;
    bool edit;  // typed into: the save must fail and say so
  };
  std::vector<Row> rows = {{"read-only note", 6, true}};
  if (badNotes)
    rows.insert(rows.end(),
                {{"hostile XML", 4, false}, {"not XML", 5, false}, {"too large", 7, false}, {"no text", 8, true}});
  const std::map<std::string, std::string> untouched = {{"/Zero byte.jotlet", zero},
      {"/Hostile.jotlet", hostile}, {"/Not XML.jotlet", testsupport::ReadFile(device + "/Not XML.jotlet")},
      {"/Read-only.jotlet", Note("read only")}, {"/Locked/Inside.jotlet", Note("inside a read-only folder")}};

  ::setenv("QUORVEL_UI_STALL_LIMIT_MS", std::to_string(kStallLimitMs).c_str(), 1);
  ProgramDriver app(fs::current_path().string() + "/program");
  app.Start();
  // The first note opened and painted: from here on the UI thread is measured (start-up has its benchmark).
  ClickRow(app, 3);
  app.GrabUntil([](const QImage& s) { return Ink(s, kEditor) > 20; });
  const int64_t measuredFrom = MillisecondsOfDay();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The good note first (it is open before the first row): its tab shows no notice, so the one that follows
    // belongs to the row.
    if (&r != &rows.front()) ClickRow(app, 3);
    ASSERT_FALSE(NoticeShown(app.GrabUntil([](const QImage& s) { return !NoticeShown(s); })));
    ClickRow(app, r.row);
    if (r.edit) TypeAndSave(app, "x");
    const QImage shot = app.GrabUntil(NoticeShown);
    ProgramDriver::Keep(shot, r.what);
    EXPECT_TRUE(NoticeShown(shot)) << "no notice for " << r.what;
  }
  if (badNotes) {
    // The folder of 10,000 notes opens (its notes show below it, in place of the rows that followed it) and
    // closes.
    const QRect rowBelow(0, RowY(3) - kRowHeight / 2, 250, kRowHeight);
    const QImage closed = app.Grab();
    ClickRow(app, 2);
    const QImage open = app.GrabUntil([&](const QImage& s) { return e2e::Difference(closed, s, rowBelow) > 0.02; });
    ProgramDriver::Keep(open, "many notes");
    ASSERT_GT(e2e::Difference(closed, open, rowBelow), 0.02) << "the notes of the folder did not show";
    ClickRow(app, 2);
  }
  // The note in the read-only folder: opened, edited, the save refused and told.
  ClickRow(app, 3);
  ASSERT_FALSE(NoticeShown(app.GrabUntil([](const QImage& s) { return !NoticeShown(s); })));
  ClickRow(app, 1);
  ClickRow(app, 2);
  TypeAndSave(app, "y");
  QImage shot = app.GrabUntil(NoticeShown);
  ProgramDriver::Keep(shot, "read-only folder");
  EXPECT_TRUE(NoticeShown(shot)) << "no notice for the read-only folder";

  ASSERT_TRUE(app.CloseAndWait(std::chrono::seconds(120)));
  EXPECT_EQ(app.ExitCode(), 0) << app.Output();
  ::chmod((device + "/Locked").c_str(), 0755);
  for (const auto& [path, content] : untouched) EXPECT_EQ(testsupport::ReadFile(device + path), content) << path;
  EXPECT_EQ(testsupport::ReadFile(device + "/Too large.jotlet"), large);
  // The external entity was never read: nothing of the file it names reached the program (its name may, in the
  // head of the refused note that the log quotes).
  const std::string secret = testsupport::ReadFile("/etc/passwd");
  const std::string secretLine = secret.substr(0, secret.find('\n'));
  if (!secretLine.empty()) {
    EXPECT_EQ(app.Output().find(secretLine), std::string::npos);
  }
  // The UI thread's own measure: no stall that began once the first note was open.
  const std::string output = app.Output();
  ASSERT_NE(output.find("UI thread: longest wait"), std::string::npos) << output;
  const std::regex stall("(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d) WARN \\[[^\\]]*\\] UI thread stalled for (\\d+) ms");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), stall); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    const int64_t end = ((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) * 1000 + std::stoll(m[4]);
    EXPECT_LT(end - std::stoll(m[5]), measuredFrom) << "the window did not answer: " << m[0];
  }
}

TEST(BadInput, ReadOnlyNoteAndFolderAreToldAndKeptWhileTheWindowAnswers) { OpenBadInput(false); }

TEST(BadInput, BadNotesAndAFolderOf10000KeepTheWindowAnswering) { OpenBadInput(true); }

}  // namespace
