// Bad input through the window: notes that are no notes (not XML, hostile XML, too large), a folder of 10,000
// notes, a read-only note and a read-only folder. Each is opened (and the writable-looking ones edited) with real
// input; the window keeps answering throughout (the program's 50 ms UI timer never waits 500 ms) and the user sees
// a notice for what went wrong, while the files stay as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>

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
const QPoint kNoticePoint(1000, 52);
constexpr QRgb kNoticeColour = 0xFFFEF7E0;
constexpr int kStallLimitMs = 500;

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

bool NoticeShown(const QImage& shot) { return shot.pixel(kNoticePoint) == kNoticeColour; }

TEST(BadInput, TheWindowKeepsAnsweringAndSaysWhatWentWrong) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const std::string device = Device();
  // Rows once the device is listed: folders first, then notes, by name: 1 Locked, 2 Many, 3 Good, 4 Hostile,
  // 5 Not XML, 6 Read-only, 7 Too large.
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
  std::string large = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tf version=\"1\">\n";
  while (large.size() < (10u << 20)) large += "<p><r>" + std::string(1000, 'x') + "</r></p>\n";
  large += "</tf>\n";
  testsupport::WriteFile(device + "/Too large.jotlet", large);
  ASSERT_EQ(::chmod((device + "/Read-only.jotlet").c_str(), 0444), 0);
  ASSERT_EQ(::chmod((device + "/Locked").c_str(), 0555), 0);
  struct Row {
    const char* what;
    int row;
    bool edit;  // typed into: the save must fail and say so
  };
  const Row rows[] = {
      {"hostile XML", 4, false}, {"not XML", 5, false}, {"read-only note", 6, true}, {"too large", 7, false},
  };
  const std::map<std::string, std::string> untouched = {
      {"/Hostile.jotlet", hostile}, {"/Not XML.jotlet", testsupport::ReadFile(device + "/Not XML.jotlet")},
      {"/Read-only.jotlet", Note("read only")}, {"/Locked/Inside.jotlet", Note("inside a read-only folder")}};

  ::setenv("QUORVEL_UI_STALL_LIMIT_MS", std::to_string(kStallLimitMs).c_str(), 1);
  ProgramDriver app(fs::current_path().string() + "/program");
  app.Start();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The good note first: its tab shows no notice, so the one that follows belongs to the row.
    app.Click(120, RowY(3));
    ASSERT_FALSE(NoticeShown(app.GrabUntil([](const QImage& s) { return !NoticeShown(s); })));
    app.Click(120, RowY(r.row));
    if (r.edit) {
      app.Click(kEditor.left() + 300, kEditor.top() + 200);
      app.Key("ctrl+End");
      app.Type("x");
      app.Key("ctrl+s");
    }
    const QImage shot = app.GrabUntil(NoticeShown);
    ProgramDriver::Keep(shot, r.what);
    EXPECT_TRUE(NoticeShown(shot)) << "no notice for " << r.what;
  }
  // The folder of 10,000 notes opens and closes.
  app.Click(120, RowY(2));
  QImage shot = app.GrabUntil([](const QImage& s) { return Ink(s, QRect(30, RowY(3) - 8, 190, 16)) > 20; });
  ProgramDriver::Keep(shot, "many notes");
  app.Click(120, RowY(2));
  // The note in the read-only folder: opened, edited, the save refused and told.
  app.Click(120, RowY(3));
  ASSERT_FALSE(NoticeShown(app.GrabUntil([](const QImage& s) { return !NoticeShown(s); })));
  app.Click(120, RowY(1));
  app.Click(120, RowY(2));
  shot = app.GrabUntil([](const QImage& s) { return Ink(s, kEditor) > 20; });
  app.Click(kEditor.left() + 300, kEditor.top() + 200);
  app.Key("ctrl+End");
  app.Type("y");
  app.Key("ctrl+s");
  shot = app.GrabUntil(NoticeShown);
  ProgramDriver::Keep(shot, "read-only folder");
  EXPECT_TRUE(NoticeShown(shot)) << "no notice for the read-only folder";

  ASSERT_TRUE(app.CloseAndWait(std::chrono::seconds(120)));
  EXPECT_EQ(app.ExitCode(), 0) << app.Output();
  ::chmod((device + "/Locked").c_str(), 0755);
  for (const auto& [path, content] : untouched) EXPECT_EQ(testsupport::ReadFile(device + path), content) << path;
  EXPECT_EQ(testsupport::ReadFile(device + "/Too large.jotlet"), large);
  EXPECT_EQ(app.Output().find("/etc/passwd"), std::string::npos);
  // The UI thread's own measure.
  const std::string output = app.Output();
  EXPECT_EQ(output.find("UI thread stalled"), std::string::npos) << output;
  std::smatch longest;
  ASSERT_TRUE(std::regex_search(output, longest, std::regex("UI thread: longest wait (\\d+) ms"))) << output;
  EXPECT_LE(std::stoi(longest[1]), kStallLimitMs);
}

}  // namespace
