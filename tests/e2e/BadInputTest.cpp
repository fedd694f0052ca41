// Bad input through the window: notes that are no notes (not XML, hostile XML, too large, no text), a folder of 10,000
// notes, a read-only note and a read-only folder. Each is opened (and the writable-looking ones edited) with real
// input; the window answers each click and the user sees a notice for what went wrong (read whole in a narrow
// window), while the files stay as they were. How long the UI thread waits meanwhile is a benchmark's figure (bench_ui_wait).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <vector>

#include "e2e/ProgramDriver.h"
#include "e2e/WindowParts.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using e2e::Ink;
using e2e::NoteFile;
using e2e::Repeat;
using e2e::ProgramDriver;

constexpr QRgb kNoticeColour = 0xFFFEF7E0, kEditorNoticeColour = 0xFFFFF4CE;

std::string Device() { return testsupport::UserFolder() + "/devices/local"; }

// The window's notice band, or the band the editor shows above a note it shows read-only: under the toolbar's
// rule, right of the sidebar.
bool NoticeShown(const ProgramDriver& app, const QImage& shot) {
  const QRect notes = app.Find("Quorvel/notes"), bar = app.Find("Quorvel/toolbar");
  const QRect area(notes.right() + 11, bar.bottom() + 2, bar.right() - 9 - (notes.right() + 11), 80);
  int band = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); x += 4)
      band += shot.pixel(x, y) == kNoticeColour || shot.pixel(x, y) == kEditorNoticeColour;
  return band > 1000;
}

// The band's message is read whole: it wraps onto lines of its own, each with text on it, and the note starts
// below the band.
void ExpectMessageWhole(const ProgramDriver& app, const QImage& shot) {
  const QRect band = app.Find("Quorvel/notice");
  const QRect text = band.adjusted(16, 8, -16, -8);
  int lines = 0;
  bool inLine = false;
  for (int y = text.top(); y <= text.bottom(); ++y) {
    const bool ink = Ink(shot, QRect(text.left(), y, text.width(), 1)) > 0;
    lines += ink && !inLine ? 1 : 0;
    inLine = ink;
  }
  EXPECT_GE(lines, 2) << "the message is on one line, cut at the band's end";
  EXPECT_LE(lines, 4);
  EXPECT_GE(app.Find("Quorvel/editor").top(), band.bottom()) << "the note is under the band";
}

// Clicks a row of the tree and waits until the tree shows the click (a new selection, or a folder's rows).
void ClickRow(const ProgramDriver& app, int row) {
  const QRect tree = app.Find("Quorvel/note_tree");
  const QImage before = app.Grab();
  app.Click(e2e::RowMiddle(app, row));
  const QImage after = app.GrabUntil([&](const QImage& s) { return e2e::Difference(before, s, tree) > 0.002; });
  ASSERT_GT(e2e::Difference(before, after, tree), 0.002) << "the tree did not follow a click on row " << row;
}

// Types into the open note and saves at once.
void TypeAndSave(const ProgramDriver& app, const QString& text) {
  const QRect editor = app.Find("Quorvel/editor");
  app.Click(editor.left() + 300, editor.top() + 200);
  app.Key("ctrl+End");
  app.Type(text);
  app.Key("ctrl+s");
}

// Opens the rows of the table (and with `badNotes` the notes that are no notes and the folder of 10,000) with
// real input, and checks what the user sees and what stays on disk.
void OpenBadInput(bool badNotes) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  const std::string device = Device();
  // Rows once the device is listed: folders first, then notes, by name: 1 Locked, 2 Many, 3 Good, 4 Hostile,
  // 5 Not XML, 6 Read-only, 7 Too large, 8 Zero byte.
  fs::create_directories(device + "/Locked");
  testsupport::WriteFile(device + "/Locked/Inside.jotlet", NoteFile("inside a read-only folder"));
  for (int i = 0; i < 10000; ++i) testsupport::WriteFile(device + "/Many/Note " + std::to_string(i) + ".jotlet", NoteFile("n"));
  const std::string hostile =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE tf [<!ENTITY secret SYSTEM \"file:///etc/passwd\">"
      "<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>\n"
      "<tf version=\"1\"><p><r>&e;&secret;</r></p>" + Repeat("<table><row><cell>", 20000) +
      Repeat("</cell></row></table>", 20000) + "</tf>\n";
  testsupport::WriteFile(device + "/Good.jotlet", NoteFile("a good note"));
  testsupport::WriteFile(device + "/Hostile.jotlet", hostile);
  testsupport::WriteFile(device + "/Not XML.jotlet", "just some words, <not> a note & no XML\n");
  testsupport::WriteFile(device + "/Read-only.jotlet", NoteFile("read only"));
  // Too large for the editor to lay out: a line of a million characters (a long note of lines that fit opens as
  // a document).
  const std::string large = NoteFile(std::string(1u << 20, 'x'));
  testsupport::WriteFile(device + "/Too large.jotlet", large);
  // A NUL byte after the head of a note, and lines after it: no text the editor can hold as it is.
  const std::string zero = NoteFile("before the NUL") + std::string(1, '\0') + Repeat("after the NUL\n", 5000);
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
      {"/Read-only.jotlet", NoteFile("read only")}, {"/Locked/Inside.jotlet", NoteFile("inside a read-only folder")}};

  ProgramDriver app(fs::current_path().string() + "/program");
  app.Start();
  // A narrow window, where a message is longer than the band is wide.
  if (!badNotes) app.Resize(700, 600);
  ClickRow(app, 3);
  app.GrabUntil([editor = app.Find("Quorvel/editor")](const QImage& s) { return Ink(s, editor) > 20; });
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The good note first (it is open before the first row): its tab shows no notice, so the one that follows
    // belongs to the row.
    if (&r != &rows.front()) ClickRow(app, 3);
    ASSERT_FALSE(NoticeShown(app, app.GrabUntil([&](const QImage& s) { return !NoticeShown(app, s); })));
    ClickRow(app, r.row);
    if (r.edit) TypeAndSave(app, "x");
    const QImage shot = app.GrabUntil([&](const QImage& s) { return NoticeShown(app, s); });
    ProgramDriver::Keep(shot, r.what);
    EXPECT_TRUE(NoticeShown(app, shot)) << "no notice for " << r.what;
    if (!badNotes) ExpectMessageWhole(app, shot);
  }
  if (badNotes) {
    // The folder of 10,000 notes opens (its notes show below it, in place of the rows that followed it) and
    // closes.
    const QRect rowBelow = e2e::Row(app, 3);
    const QImage closed = app.Grab();
    ClickRow(app, 2);
    const QImage open = app.GrabUntil([&](const QImage& s) { return e2e::Difference(closed, s, rowBelow) > 0.02; });
    ProgramDriver::Keep(open, "many notes");
    ASSERT_GT(e2e::Difference(closed, open, rowBelow), 0.02) << "the notes of the folder did not show";
    ClickRow(app, 2);
  }
  // The note in the read-only folder: opened, edited, the save refused and told.
  ClickRow(app, 3);
  ASSERT_FALSE(NoticeShown(app, app.GrabUntil([&](const QImage& s) { return !NoticeShown(app, s); })));
  ClickRow(app, 1);
  ClickRow(app, 2);
  TypeAndSave(app, "y");
  QImage shot = app.GrabUntil([&](const QImage& s) { return NoticeShown(app, s); });
  ProgramDriver::Keep(shot, "read-only folder");
  EXPECT_TRUE(NoticeShown(app, shot)) << "no notice for the read-only folder";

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
}

TEST(BadInput, ReadOnlyNoteAndFolderAreToldAndKeptWhileTheWindowAnswers) { OpenBadInput(false); }

TEST(BadInput, BadNotesAndAFolderOf10000KeepTheWindowAnswering) { OpenBadInput(true); }

}  // namespace
