// Notes travelling through a WebDAV account (Apache) between two machines, each a per-user folder of its own
// that adds the account in its dialog, with the real program and real input: a note made on A reaches B, B's edit
// reaches A, renames and deletes reach the server, the history keeps A's versions, and a folder made on A shows
// its note on B; an outage loses nothing, an empty placeholder of a listing is never sent over the server's copy,
// and a note whose newer copy stays away takes typing that wins once the copy comes; the band that says the server
// could not be reached goes once it answers again; a note open on one machine while the other edits it takes the
// other's text, or, with typing of its own not saved yet, keeps it and keeps the other's text as a note beside
// it; a refused password is told in the dialog and in the window, and the changes it held back are sent once the
// password is right again.
#include <gtest/gtest.h>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "e2e/WindowParts.h"
#include "e2e/ProgramDriver.h"
#include "support/TestSupport.h"
#include "support/WebdavServer.h"

namespace {

namespace fs = std::filesystem;
using e2e::Ink;
using e2e::ProgramDriver;
using testsupport::ReadFile;
using testsupport::WaitFor;
using testsupport::WebdavServer;
using testsupport::WriteFile;

using e2e::PickFromRowMenu;
using e2e::InText;
using e2e::RowMiddle;

constexpr QRgb kNoticeColour = 0xFFFEF7E0;
constexpr auto kLong = std::chrono::seconds(60);

// The name in the tree's row `r`.
QRect NameOf(const QRect& r) { return QRect(r.left() + 40, r.top() + 6, 150, r.height() - 12); }
// The name in a row of the tree, once the row shows (a listing from the server may take a while).
QRect RowText(const ProgramDriver& app, int row) { return NameOf(e2e::Row(app, row, kLong)); }

// The area the text is in, inside the note's margins.
QRect Editor(const ProgramDriver& app) { return app.Find("Quorvel/editor/text"); }
// A point of the row where the rename box shows.
QPoint InRenameBox(const ProgramDriver& app, int row, int x) {
  const QRect r = e2e::Row(app, row);
  return QPoint(r.left() + x, r.center().y());
}

// Where the notice band shows on top of the notes: under the toolbar's rule, right of the sidebar.
QRect NoticeBand(const ProgramDriver& app) {
  const QRect notes = app.Find("Quorvel/notes"), bar = app.Find("Quorvel/toolbar");
  const int left = notes.right() + 3;
  return QRect(left, bar.bottom() + 3, bar.right() - 7 - left, 30);
}

// Pixels of the notice band's colour: the band shows.
int NoticePixels(const ProgramDriver& app, const QImage& shot) {
  const QRect band = NoticeBand(app);
  int n = 0;
  for (int y = band.top(); y <= band.bottom(); ++y)
    for (int x = band.left(); x <= band.right(); x += 4) n += shot.pixel(x, y) == kNoticeColour ? 1 : 0;
  return n;
}

bool Contains(const std::string& file, const std::string& text) { return ReadFile(file).find(text) != std::string::npos; }

// One machine: a per-user folder of its own, and the program on it.
class Machine {
 public:
  explicit Machine(const std::string& work) : work_(work), data_(work + "/data") {}

  ProgramDriver& start() {
    app_ = std::make_unique<ProgramDriver>(work_);
    app_->SetEnv("XDG_DATA_HOME", QString::fromStdString(data_));
    app_->Start();
    return *app_;
  }
  void close() {
    ASSERT_TRUE(app_->CloseAndWait(kLong)) << app_->Output();
    EXPECT_EQ(app_->ExitCode(), 0) << app_->Output();
  }
  ProgramDriver& app() { return *app_; }

  // Opens the dialog that adds a WebDAV account (the switcher lists the local device, then the item).
  QRect openAccountDialog() {
    const QRect dialog = e2e::OpenAccountDialog(*app_);
    EXPECT_FALSE(dialog.isEmpty()) << "no account dialog\n" << app_->Output();
    return dialog;
  }
  // Adds the server's account through the dialog (opened when `dialog` is empty); the window switches to it.
  void addAccount(const WebdavServer& server, QRect dialog = {}) {
    if (dialog.isEmpty()) dialog = openAccountDialog();
    ASSERT_FALSE(dialog.isEmpty());
    e2e::FillAccount(*app_, dialog, QString::fromStdString(server.url() + "/"), QString::fromStdString(server.user()),
                     QString::fromStdString(server.password()));
    ASSERT_TRUE(WaitFor([&] { return !(device_ = DeviceFolder()).empty(); }, kLong)) << app_->Output();
    ASSERT_TRUE(WaitFor([] { return !e2e::AccountDialogShown(); }, kLong)) << "the dialog stayed open";
  }
  std::string note(const std::string& relative) const { return device_ + "/" + relative; }

 private:
  // The WebDAV device's folder; "" while there is none.
  std::string DeviceFolder() const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(data_ + "/quorvel-word/devices", error))
      if (entry.path().filename().string().rfind("webdav#", 0) == 0 && fs::exists(entry.path() / "config.json"))
        return entry.path().string();
    return {};
  }

  std::string work_, data_, device_;
  std::unique_ptr<ProgramDriver> app_;
};

// Waits until the tree shows a row at `row`, while the program makes progress (it lists, downloads, keeps copies).
void WaitForRow(const ProgramDriver& app, int row) {
  const QString key = QString("Quorvel/note_tree/row/%1").arg(row);
  const bool shown = app.WaitWhileLogging([&] {
    const QRect r = app.Reported(key);
    return !r.isEmpty() && Ink(app.Grab(), NameOf(r)) > 20;
  });
  ASSERT_TRUE(shown) << "the tree does not show row " << row << "\n" << app.Output();
}

// A new note in the device root through Ctrl+N, with `text` typed into it.
void NewNote(const ProgramDriver& app, const QString& text) {
  app.Click(RowMiddle(app, 0));
  app.Key("ctrl+n");
  app.GrabUntil([at = InText(app)](const QImage& s) { return s.pixel(at) == 0xFFFFFFFF; });
  app.Click(InText(app));
  app.Type(text);
}

// Opens the note of `row` and puts the caret at its end.
void OpenAtEnd(const ProgramDriver& app, int row) {
  app.Click(RowMiddle(app, row));
  app.GrabUntil([editor = Editor(app)](const QImage& s) { return Ink(s, editor) > 100; }, kLong);
  app.Click(InText(app));
  app.Key("ctrl+End");
}

// Waits until the open note takes typing: its copy is on this computer and no notice is up.
void WaitUntilEditable(const ProgramDriver& app, const std::string& local, const std::string& remote) {
  ASSERT_TRUE(app.WaitWhileLogging([&] { return ReadFile(local) == ReadFile(remote); })) << app.Output();
  ASSERT_TRUE(app.WaitWhileLogging([&] { return NoticePixels(app, app.Grab()) == 0; }))
      << "a notice is up\n" << app.Output();
}

// Renames the note of `row` to `name` through the tree's menu.
void RenameRow(const ProgramDriver& app, int row, const char* name) {
  PickFromRowMenu(app, row, "rename");
  const QPoint box = InRenameBox(app, row, 55);
  app.GrabUntil([&](const QImage& s) { return s.pixel(box) != 0xFFF3F4F6 && s.pixel(box) != 0xFF457B9D; });
  app.Type(name);
  app.Key("Return");
}

// A folder of the test's own for its machines.
std::string Work() {
  return fs::current_path().string() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

struct Server {
  WebdavServer dav{WebdavServer::Kind::apache};
  Server() {
    if (!dav.start()) ADD_FAILURE() << dav.error();
  }
  std::string file(const std::string& relative) const { return dav.root() + "/" + relative; }
};

TEST(Sync, ANoteTravelsBetweenTwoMachines) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  Server server;
  const std::string work = Work();
  Machine a(work + "/A"), b(work + "/B");
  const std::string note = "Untitled.jotlet", renamed = "Renamed.jotlet";

  // A: the account is added, a note made and typed; it reaches the server.
  {
    ProgramDriver& app = a.start();
    a.addAccount(server.dav);
    NewNote(app, "Hello from A");
    ASSERT_TRUE(WaitFor([&] { return Contains(server.file(note), "Hello from A"); }, kLong)) << app.Output();
    a.close();
  }
  const std::string fromA = ReadFile(a.note(note));

  // B: the account is added, its notes listed and synced; the note opens with A's text (downloaded first).
  {
    ProgramDriver& app = b.start();
    b.addAccount(server.dav);
    app.Click(app.Find("Quorvel/tool_sync").center());
    WaitForRow(app, 1);
    ProgramDriver::Keep(app.Grab(), "sync-b-listed");
    app.Click(RowMiddle(app, 1));
    ASSERT_TRUE(WaitFor([&] { return ReadFile(b.note(note)) == fromA; }, kLong)) << app.Output();
    const QImage shot = app.GrabUntil([editor = Editor(app)](const QImage& s) { return Ink(s, editor) > 100; });
    ProgramDriver::Keep(shot, "sync-b-opened");
    EXPECT_GT(Ink(shot, Editor(app)), 100) << "the downloaded note is not shown";
    // B's edit reaches the server.
    app.Click(InText(app));
    app.Key("ctrl+End");
    app.Type(" and B");
    ASSERT_TRUE(WaitFor([&] { return Contains(server.file(note), "and B"); }, kLong)) << app.Output();
    b.close();
  }
  EXPECT_EQ(ReadFile(server.file(note)), ReadFile(b.note(note)));

  // A: sync and open: B's edit is there. Then a rename and a delete reach the server.
  {
    ProgramDriver& app = a.start();
    app.Key("F5");
    WaitForRow(app, 1);
    app.Click(RowMiddle(app, 1));
    ASSERT_TRUE(WaitFor([&] { return Contains(a.note(note), "and B"); }, kLong)) << app.Output();
    EXPECT_EQ(ReadFile(a.note(note)), ReadFile(server.file(note)));

    RenameRow(app, 1, "Renamed");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(server.file(renamed)) && !fs::exists(server.file(note)); }, kLong))
        << app.Output();
    EXPECT_EQ(ReadFile(server.file(renamed)), ReadFile(a.note(renamed)));

    NewNote(app, "Short lived");
    ASSERT_TRUE(WaitFor([&] { return Contains(server.file(note), "Short lived"); }, kLong)) << app.Output();
    WaitForRow(app, 2);
    PickFromRowMenu(app, 2, "delete");  // confirmed
    const QRect question = e2e::ConfirmQuestion(app);
    app.GrabUntil([&](const QImage& s) { return Ink(s, question) > 50; });
    e2e::Confirm(app);
    ASSERT_TRUE(WaitFor([&] { return !fs::exists(server.file(note)); }, kLong)) << app.Output();
    EXPECT_FALSE(fs::exists(a.note(note)));

    // A first edit, then a restart and a second one.
    OpenAtEnd(app, 1);
    app.Type(" first edit");
    ASSERT_TRUE(WaitFor([&] { return Contains(a.note(renamed), "first edit"); }, kLong));
    a.close();
  }
  const std::string first = ReadFile(a.note(renamed));
  {
    ProgramDriver& app = a.start();
    OpenAtEnd(app, 1);
    app.Type(" second edit");
    ASSERT_TRUE(WaitFor([&] { return Contains(a.note(renamed), "second edit"); }, kLong));
    a.close();
  }

  // The history lists both versions; the first one is restored, and the server gets it.
  ProgramDriver& app = a.start();
  app.Click(RowMiddle(app, 1));
  app.GrabUntil([editor = Editor(app)](const QImage& s) { return Ink(s, editor) > 100; }, kLong);
  PickFromRowMenu(app, 1, "history");
  const QRect window = app.OtherWindow("History");
  ASSERT_FALSE(window.isEmpty()) << "no history window\n" << app.Output();
  // The text of the second version's row in the list.
  const QRect olderRow = app.Find("History/version_2", window).adjusted(8, 8, -21, -8);
  QImage shot;
  ASSERT_TRUE(WaitFor(
      [&] {
        shot = ProgramDriver::GrabScreen(window);
        return Ink(shot, olderRow) > 20;
      },
      kLong))
      << "the two versions are not listed";
  ProgramDriver::Keep(shot, "sync-history");
  e2e::ClickIn(window, olderRow.center());
  // Restore is enabled once the version shows.
  const QImage before = ProgramDriver::GrabScreen(window);
  const QRect shown = app.Find("History/preview", window);
  const QRect preview(shown.left() + 10, shown.top() + 10, shown.width() - 30, 200);
  WaitFor([&] { return e2e::Difference(ProgramDriver::GrabScreen(window), before, preview) > 0.002; },
          std::chrono::seconds(10));
  e2e::ClickIn(window, app.Find("History/restore", window).center());
  ASSERT_TRUE(WaitFor([&] { return ReadFile(a.note(renamed)) == first; }, kLong)) << app.Output();
  ASSERT_TRUE(WaitFor([&] { return ReadFile(server.file(renamed)) == first; }, kLong)) << app.Output();
  a.close();
  EXPECT_EQ(ReadFile(a.note(renamed)), first);

  // A folder with a note in it, made on A, shows on B once B opens the folder; the note opens with A's text.
  const std::string inFolder = "Travel/Untitled.jotlet";
  {
    ProgramDriver& app = a.start();
    PickFromRowMenu(app, 0, "new_folder");  // named at once
    const QPoint box = InRenameBox(app, 1, 46);
    app.GrabUntil([&](const QImage& s) { return s.pixel(box) != 0xFFF3F4F6; });
    app.Click(InRenameBox(app, 1, 100));  // the keys go to the box from the first one on
    app.Key("ctrl+a");
    app.Type("Travel");
    app.Key("Return");
    ASSERT_TRUE(WaitFor([&] { return fs::is_directory(server.file("Travel")); }, kLong)) << app.Output();
    WaitForRow(app, 2);
    PickFromRowMenu(app, 1, "new_note");  // in it
    ASSERT_TRUE(WaitFor([&] { return fs::exists(a.note(inFolder)); }, kLong)) << app.Output();
    app.GrabUntil([at = InText(app)](const QImage& s) { return s.pixel(at) == 0xFFFFFFFF; });
    app.Click(InText(app));
    app.Type("In a folder");
    ASSERT_TRUE(WaitFor([&] { return Contains(server.file(inFolder), "In a folder"); }, kLong)) << app.Output();
    a.close();
  }
  {
    ProgramDriver& app = b.start();
    ASSERT_TRUE(WaitFor([&] { return fs::is_directory(b.note("Travel")); }, kLong)) << app.Output();
    WaitForRow(app, 3);  // Travel, Renamed, Untitled
    const QImage closed = app.Grab();
    app.Click(RowMiddle(app, 1));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(b.note(inFolder)); }, kLong)) << app.Output();
    const QRect second = RowText(app, 2);
    const QImage opened =
        app.GrabUntil([&](const QImage& s) { return e2e::Difference(s, closed, second) > 0.02; });
    ProgramDriver::Keep(opened, "sync-b-folder");
    ASSERT_GT(e2e::Difference(opened, closed, second), 0.02) << "the folder's note is not shown";
    app.Click(RowMiddle(app, 2));
    ASSERT_TRUE(WaitFor([&] { return ReadFile(b.note(inFolder)) == ReadFile(a.note(inFolder)); }, kLong))
        << app.Output();
    b.close();
  }
}

// The width of what the status at the right of the toolbar shows.
int StatusWidth(const ProgramDriver& app, const QImage& shot) {
  const QRect bar = app.Find("Quorvel/toolbar");
  const QRect status(bar.left() + bar.width() - 400, bar.top() + 8, 390, 24);
  int left = -1, right = -1;
  for (int x = status.left(); x <= status.right(); ++x) {
    if (Ink(shot, QRect(x, status.top(), 1, status.height())) == 0) continue;
    if (left < 0) left = x;
    right = x;
  }
  return left < 0 ? 0 : right - left + 1;
}

// The status width once it stayed the same for a second.
int SettledStatusWidth(const ProgramDriver& app) {
  int width = -1;
  auto since = std::chrono::steady_clock::now();
  WaitFor([&] {
    const int now = StatusWidth(app, app.Grab());
    if (now != width) {
      width = now;
      since = std::chrono::steady_clock::now();
    }
    return width > 0 && std::chrono::steady_clock::now() - since > std::chrono::seconds(1);
  }, kLong);
  return width;
}

TEST(Sync, AnOutageLosesNothing) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  Server server;
  const std::string work = Work();
  Machine a(work + "/A"), b(work + "/B");
  const std::string note = "Untitled.jotlet";
  {
    ProgramDriver& app = a.start();
    a.addAccount(server.dav);
    NewNote(app, "Before the outage");
    ASSERT_TRUE(WaitFor([&] { return Contains(server.file(note), "Before the outage"); }, kLong)) << app.Output();
    // The server stops: a sync finds it gone and the band says so. What is typed meanwhile goes out once the server
    // is back, and the band goes with it.
    server.dav.stop();
    app.Key("F5");
    QImage shot = app.GrabUntil([&](const QImage& s) { return NoticePixels(app, s) > 50; }, kLong);
    ProgramDriver::Keep(shot, "sync-outage-told");
    ASSERT_GT(NoticePixels(app, shot), 50) << "the failed sync is not told\n" << app.Output();
    app.Type(" offline");
    ASSERT_TRUE(WaitFor([&] { return Contains(a.note(note), "offline"); }, kLong));
    ASSERT_TRUE(server.dav.restart()) << server.dav.error();
    ASSERT_TRUE(WaitFor([&] { return Contains(server.file(note), "offline"); }, kLong)) << app.Output();
    shot = app.GrabUntil([&](const QImage& s) { return NoticePixels(app, s) == 0; }, kLong);
    ProgramDriver::Keep(shot, "sync-outage-over");
    EXPECT_EQ(NoticePixels(app, shot), 0) << "the band stayed up after the change went out\n" << app.Output();
    // The server stops while A writes; A is closed while it is away.
    server.dav.stop();
    app.Type(" while the server is away");
    ASSERT_TRUE(WaitFor([&] { return Contains(a.note(note), "while the server is away"); }, kLong));
    app.Key("ctrl+End");
    app.Type(" and more");
    ASSERT_TRUE(WaitFor([&] { return Contains(a.note(note), "and more"); }, kLong));
    a.close();
  }
  EXPECT_EQ(ReadFile(server.file(note)).find("away"), std::string::npos);
  ASSERT_TRUE(server.dav.restart()) << server.dav.error();
  {
    a.start();
    ASSERT_TRUE(WaitFor([&] { return ReadFile(server.file(note)) == ReadFile(a.note(note)); }, kLong))
        << a.app().Output();
    a.close();
  }
  const std::string fromA = ReadFile(a.note(note));
  EXPECT_NE(fromA.find("and more"), std::string::npos);
  EXPECT_EQ(ReadFile(server.file(note)), fromA);

  // B lists the note (an empty placeholder), then loses the server and opens it: the note takes no input
  // while its copy is away, and nothing empty is sent over the server's copy.
  {
    ProgramDriver& app = b.start();
    b.addAccount(server.dav);
    // The account's tree replaces the local device's once its listing is in: wait for the listed note itself.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(b.note(note)); }, kLong)) << app.Output();
    WaitForRow(app, 1);
    EXPECT_EQ(ReadFile(b.note(note)), "") << "a listing brings no content";
    server.dav.stop();
    app.Click(RowMiddle(app, 1));
    const QImage shot = app.GrabUntil([&](const QImage& s) { return NoticePixels(app, s) > 50; });
    ProgramDriver::Keep(shot, "sync-placeholder-waiting");
    EXPECT_GT(NoticePixels(app, shot), 50) << "no word that the note is on its way";
    app.Click(InText(app));
    app.Type("typed into the placeholder");
    app.Key("ctrl+s");
    app.Key("ctrl+w");
    b.close();
  }
  EXPECT_EQ(ReadFile(b.note(note)), "");
  ASSERT_TRUE(server.dav.restart()) << server.dav.error();
  {
    ProgramDriver& app = b.start();
    WaitForRow(app, 1);
    app.Click(RowMiddle(app, 1));
    ASSERT_TRUE(WaitFor([&] { return ReadFile(b.note(note)) == fromA; }, kLong)) << app.Output();
    b.close();
  }
  EXPECT_EQ(ReadFile(server.file(note)), fromA) << "the placeholder was sent over the server's copy";

  // A writes again; B lists it, loses the server and opens its older copy: after a moment the note takes typing,
  // and what B types wins over A's copy once that arrives.
  {
    ProgramDriver& app = a.start();
    OpenAtEnd(app, 1);
    // The server's copy is the one the last run sent, and may be newer than this computer's: it comes first.
    ASSERT_NO_FATAL_FAILURE(WaitUntilEditable(app, a.note(note), server.file(note)));
    app.Click(InText(app));
    app.Key("ctrl+End");
    app.Type(" A again");
    ASSERT_TRUE(WaitFor([&] { return Contains(server.file(note), "A again"); }, kLong)) << app.Output();
    a.close();
  }
  {
    ProgramDriver& app = b.start();
    WaitForRow(app, 1);
    app.GrabUntil([&](const QImage& s) { return NoticePixels(app, s) == 0; });  // the listing is in
    const int inStep = SettledStatusWidth(app);
    server.dav.stop();
    app.Click(RowMiddle(app, 1));
    const QImage waiting = app.GrabUntil([&](const QImage& s) { return NoticePixels(app, s) > 50; });
    // The download is tried again for about half a minute before it is given up: give a loaded machine time.
    const QImage editable = app.GrabUntil(
        [&](const QImage& s) { return e2e::Difference(s, waiting, NoticeBand(app)) > 0.01; }, 3 * kLong);
    ProgramDriver::Keep(editable, "sync-copy-away");
    ASSERT_GT(e2e::Difference(editable, waiting, NoticeBand(app)), 0.01)
        << "the note never took typing\n" << app.Output();
    EXPECT_NE(StatusWidth(app, editable), inStep) << "the status says in step while the server's copy is away";
    app.Click(InText(app));
    app.Key("ctrl+End");
    app.Type(" B while away");
    ASSERT_TRUE(WaitFor([&] { return Contains(b.note(note), "B while away"); }, kLong)) << app.Output();
    ASSERT_TRUE(server.dav.restart()) << server.dav.error();
    ASSERT_TRUE(WaitFor([&] { return Contains(server.file(note), "B while away"); }, kLong)) << app.Output();
    ASSERT_TRUE(WaitFor([&] { return ReadFile(server.file(note)) == ReadFile(b.note(note)); }, kLong));
    b.close();
  }
  EXPECT_TRUE(Contains(b.note(note), "B while away"));
  EXPECT_EQ(ReadFile(server.file(note)), ReadFile(b.note(note)));
}

// The files of the folder `folder` whose names start with `prefix`.
std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path().filename().string());
  std::sort(found.begin(), found.end());
  return found;
}

// Whether a copy kept beside the note ("Untitled (…") in `folder` holds `words`.
bool KeptInACopy(const std::string& folder, const std::string& words) {
  for (const std::string& file : FilesStartingWith(folder, "Untitled ("))
    if (Contains(folder + "/" + file, words)) return true;
  return false;
}

TEST(Sync, AnOpenNoteNeverGoesOverTheOtherMachinesText) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  Server server;
  const std::string work = Work();
  Machine a(work + "/A"), b(work + "/B");
  const std::string note = "Untitled.jotlet", copyPrefix = "Untitled (from the server, ";

  // A writes a note and keeps it open; B then edits it.
  ProgramDriver& appA = a.start();
  a.addAccount(server.dav);
  NewNote(appA, "Written on A");
  ASSERT_TRUE(WaitFor([&] { return Contains(server.file(note), "Written on A"); }, kLong)) << appA.Output();
  const QImage unchanged = appA.Grab();
  {
    ProgramDriver& app = b.start();
    b.addAccount(server.dav);
    WaitForRow(app, 1);
    OpenAtEnd(app, 1);
    ASSERT_NO_FATAL_FAILURE(WaitUntilEditable(app, b.note(note), server.file(note)));
    app.Key("ctrl+End");
    app.Type(" and a long line written on B");
    ASSERT_TRUE(WaitFor([&] { return Contains(server.file(note), "written on B"); }, kLong)) << app.Output();
    b.close();
  }

  // F5 on A: the open tab, unchanged since, shows B's text.
  appA.Click(InText(appA));
  appA.Key("F5");
  ASSERT_NO_FATAL_FAILURE(WaitUntilEditable(appA, a.note(note), server.file(note)));
  const QRect editorA = Editor(appA);
  QImage shot = appA.GrabUntil([&](const QImage& s) { return e2e::Difference(s, unchanged, editorA) > 0.002; }, kLong);
  ProgramDriver::Keep(shot, "sync-open-note-follows");
  EXPECT_GT(e2e::Difference(shot, unchanged, editorA), 0.002) << "the tab does not show B's text";
  const QRect header(NoticeBand(appA).topLeft(), QSize(300, 30));
  EXPECT_LT(e2e::Difference(shot, unchanged, header), 0.01) << "the tab's header changed";
  EXPECT_EQ(NoticePixels(appA, shot), 0);
  EXPECT_TRUE(FilesStartingWith(a.note("."), copyPrefix).empty()) << "a copy of a note without changes";

  // B edits again; A types without a pause for a save and presses F5: A's text stays in A's note, and B's is kept
  // beside it, on both machines.
  {
    ProgramDriver& app = b.start();
    WaitForRow(app, 1);
    OpenAtEnd(app, 1);
    ASSERT_NO_FATAL_FAILURE(WaitUntilEditable(app, b.note(note), server.file(note)));
    app.Key("ctrl+End");
    app.Type(" and B again");
    ASSERT_TRUE(WaitFor([&] { return Contains(server.file(note), "B again"); }, kLong)) << app.Output();
    b.close();
  }
  // Server times have whole seconds: A's next upload must fall in a later second than B's saved copy, or B could
  // not tell that the server's copy is newer than its own.
  const auto bSaved = fs::last_write_time(b.note(note));
  ASSERT_TRUE(WaitFor([&] {
    return std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now()) >
           std::chrono::floor<std::chrono::seconds>(bSaved);
  }, kLong));
  appA.Click(InText(appA));
  appA.Key("ctrl+End");
  appA.Type(" typed on A");
  appA.Key("F5");
  shot = appA.GrabUntil([&](const QImage& s) { return NoticePixels(appA, s) > 50; }, kLong);
  ProgramDriver::Keep(shot, "sync-server-copy-kept");
  EXPECT_GT(NoticePixels(appA, shot), 50) << "the band does not tell of the kept copy\n" << appA.Output();
  ASSERT_TRUE(WaitFor([&] { return FilesStartingWith(server.dav.root(), copyPrefix).size() == 1; }, kLong))
      << appA.Output();
  const std::string copy = FilesStartingWith(server.dav.root(), copyPrefix)[0];
  ASSERT_TRUE(WaitFor([&] { return Contains(server.file(copy), "B again"); }, kLong)) << appA.Output();
  ASSERT_TRUE(WaitFor([&] { return Contains(server.file(note), "typed on A"); }, kLong)) << appA.Output();
  EXPECT_FALSE(Contains(server.file(note), "B again")) << "A's note took B's text in";
  EXPECT_FALSE(Contains(server.file(copy), "typed on A"));
  EXPECT_EQ(ReadFile(a.note(copy)), ReadFile(server.file(copy)));
  EXPECT_TRUE(Contains(a.note(note), "typed on A"));
  WaitForRow(appA, 2);
  a.close();

  // B's next sync brings both: its note with A's text and the kept copy with its own.
  ProgramDriver& appB = b.start();
  WaitForRow(appB, 2);
  appB.Click(RowMiddle(appB, 1));
  ASSERT_TRUE(WaitFor([&] { return Contains(b.note(note), "typed on A"); }, kLong)) << appB.Output();
  appB.Click(RowMiddle(appB, 2));
  ASSERT_TRUE(WaitFor([&] { return Contains(b.note(copy), "B again"); }, kLong)) << appB.Output();
  ProgramDriver::Keep(appB.GrabUntil([editor = Editor(appB)](const QImage& s) { return Ink(s, editor) > 100; }), "sync-both-texts-on-b");
  EXPECT_EQ(FilesStartingWith(b.note("."), copyPrefix), std::vector<std::string>{copy});
  b.close();
}

TEST(Sync, ARefusedPasswordIsToldAndItsChangesWait) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  Server server;
  const std::string password = server.dav.password();
  Machine a(Work() + "/A");
  const std::string note = "Untitled.jotlet";

  // Adding the account with a wrong password: the dialog says the server refused it; with the right one it is
  // added. A note is made and sent.
  {
    ProgramDriver& app = a.start();
    const QRect dialog = a.openAccountDialog();
    ASSERT_FALSE(dialog.isEmpty());
    e2e::FillAccount(app, dialog, QString::fromStdString(server.dav.url() + "/"),
                     QString::fromStdString(server.dav.user()), "not-the-password");
    const QRect message = app.Find("Account/message", dialog);
    QImage form;
    ASSERT_TRUE(WaitFor(
        [&] {
          form = ProgramDriver::GrabScreen(dialog);
          return e2e::Colourful(form, message) > 200;
        },
        kLong))
        << "the refusal is not shown\n" << app.Output();
    ProgramDriver::Keep(form, "sync-account-refused");
    a.addAccount(server.dav, dialog);
    NewNote(app, "Sent at once");
    ASSERT_TRUE(WaitFor([&] { return Contains(server.file(note), "Sent at once"); }, kLong)) << app.Output();
    EXPECT_EQ(NoticePixels(app, app.GrabUntil([&](const QImage& s) { return NoticePixels(app, s) == 0; })), 0)
        << "a notice while all is well";

    // The server's password changes while A writes: the window tells that the server refused the change, which
    // stays on this computer.
    ASSERT_TRUE(server.dav.setPassword("changed-on-the-server"));
    app.Type(" then held back");
    const QImage shot = app.GrabUntil([&](const QImage& s) { return NoticePixels(app, s) > 50; }, kLong);
    ProgramDriver::Keep(shot, "sync-refused-change");
    EXPECT_GT(NoticePixels(app, shot), 50) << "the refused change is not shown\n" << app.Output();
    EXPECT_TRUE(Contains(a.note(note), "then held back"));
    EXPECT_FALSE(Contains(server.file(note), "then held back"));
    a.close();
  }

  // A restart while the server still refuses: the listing's refusal is told.
  {
    ProgramDriver& app = a.start();
    WaitForRow(app, 1);
    const QImage shot = app.GrabUntil([&](const QImage& s) { return NoticePixels(app, s) > 50; }, kLong);
    ProgramDriver::Keep(shot, "sync-listing-refused");
    EXPECT_GT(NoticePixels(app, shot), 50) << "the refused listing is not shown\n" << app.Output();
    a.close();
  }
  EXPECT_FALSE(Contains(server.file(note), "then held back"));

  // The password is right again on the server; after a restart the change is sent.
  ASSERT_TRUE(server.dav.setPassword(password));
  a.start();
  ASSERT_TRUE(WaitFor([&] { return ReadFile(server.file(note)) == ReadFile(a.note(note)); }, kLong))
      << a.app().Output();
  EXPECT_TRUE(Contains(server.file(note), "then held back"));
  a.close();
}

// Whether `words` are in the note or a kept copy of it ("Untitled…") on the server and on both machines.
bool KeptEverywhere(const Server& server, const Machine& a, const Machine& b, const std::string& words) {
  for (const std::string& folder : {server.dav.root(), a.note("."), b.note(".")}) {
    bool found = false;
    for (const std::string& file : FilesStartingWith(folder, "Untitled"))
      found = found || Contains(folder + "/" + file, words);
    if (!found) return false;
  }
  return true;
}

// Two machines with the same note open, in step with the server: A made it, B opened it.
void OpenOnBoth(const Server& server, Machine& a, Machine& b, const std::string& note) {
  ProgramDriver& appA = a.start();
  a.addAccount(server.dav);
  NewNote(appA, "Shared start");
  ASSERT_TRUE(appA.WaitWhileLogging([&] { return Contains(server.file(note), "Shared start"); })) << appA.Output();
  ProgramDriver& appB = b.start();
  b.addAccount(server.dav);
  WaitForRow(appB, 1);
  OpenAtEnd(appB, 1);
  ASSERT_NO_FATAL_FAILURE(WaitUntilEditable(appB, b.note(note), server.file(note)));
}

// A and B with the same note open, in step with one Apache server.
class SyncOnOneNote : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
    ASSERT_NO_FATAL_FAILURE(OpenOnBoth(server, a, b, note));
  }

  Server server;
  Machine a{Work() + "/A"}, b{Work() + "/B"};
  const std::string note = "Untitled.jotlet";
};

// A machine takes the other's copies: a sync, then each note of the tree opened so that its text comes.
void TakeEverything(Machine& machine, int notes) {
  ProgramDriver& app = machine.app();
  app.Raise();
  app.Click(InText(app));
  app.Key("F5");
  // The listing shows the rows that fit; those below come with the wheel.
  WaitForRow(app, std::min(notes, 10));
  for (int row = 1; row <= notes; ++row) {
    ASSERT_TRUE(e2e::ScrollTreeToRow(app, row)) << "row " << row << " of " << notes << " never shows\n" << app.Output();
    app.Click(RowMiddle(app, row));
  }
}

// Types at the end of the open note of a machine's window, which is raised first: the windows lie over each other.
void TypeAtTheEnd(ProgramDriver& app, const char* words) {
  app.Raise();
  app.Click(InText(app));
  app.Key("ctrl+End");
  app.Type(words);
}

// After a sync on A, both texts are in the note or a kept copy on the server and both machines, and the machines
// show the server's note.
void ExpectBothKept(const Server& server, Machine& a, Machine& b, const std::string& note, const char* wordsA,
                    const char* wordsB, ProgramDriver& appB) {
  TakeEverything(a, 2);
  ASSERT_TRUE(ProgramDriver::WaitWhileLogging({&a.app(), &appB}, [&] {
    return KeptEverywhere(server, a, b, wordsA) && KeptEverywhere(server, a, b, wordsB);
  })) << a.app().Output() << appB.Output();
  EXPECT_EQ(ReadFile(a.note(note)), ReadFile(server.file(note)));
  EXPECT_EQ(ReadFile(b.note(note)), ReadFile(server.file(note)));
}

// B saves a stale tab (A's newer text is on the server) with Ctrl+S: B's text stays the note and A's is kept
// beside it, on the server and, after a sync, on A; the band on B says so.
TEST_F(SyncOnOneNote, AStaleTabSavedWithCtrlSKeepsBothTexts) {
  ProgramDriver &appA = a.app(), &appB = b.app();
  TypeAtTheEnd(appA, " words of A");
  appA.Key("ctrl+s");
  ASSERT_TRUE(appA.WaitWhileLogging([&] { return Contains(server.file(note), "words of A"); })) << appA.Output();

  TypeAtTheEnd(appB, " words of B");
  appB.Key("ctrl+s");
  QImage shot;
  EXPECT_TRUE(appB.WaitWhileLogging([&] { return NoticePixels(appB, shot = appB.Grab()) > 50; }))
      << "the band does not tell of the kept copy\n" << appB.Output();
  ProgramDriver::Keep(shot, "sync-stale-tab-kept");
  ASSERT_TRUE(appB.WaitWhileLogging([&] { return Contains(server.file(note), "words of B"); })) << appB.Output();

  ExpectBothKept(server, a, b, note, "words of A", "words of B", appB);
  a.close();
  b.close();
}

// The same through an everyday close: B types into its stale tab and closes the window with its close button.
// The exit save meets A's copy on the server: both texts are kept, by the closing window or by the next start.
TEST_F(SyncOnOneNote, AStaleTabClosedWithTheWindowsCloseButtonKeepsBothTexts) {
  ProgramDriver &appA = a.app(), &appB = b.app();
  TypeAtTheEnd(appA, " words of A");
  appA.Key("ctrl+s");
  ASSERT_TRUE(appA.WaitWhileLogging([&] { return Contains(server.file(note), "words of A"); })) << appA.Output();

  TypeAtTheEnd(appB, " words of B");
  b.close();
  EXPECT_TRUE(Contains(b.note(note), "words of B")) << "the exit did not save";
  // A's text is on the server: in the note, or in the copy the closing window kept before sending its own.
  bool aOnServer = false;
  for (const std::string& file : FilesStartingWith(server.dav.root(), "Untitled"))
    aOnServer = aOnServer || Contains(server.file(file), "words of A");
  EXPECT_TRUE(aOnServer) << "the exit save went over A's text";

  // The exit save met A's copy before the window was gone (both texts were kept then, and go out now) or after
  // (the start keeps both and the band says so).
  // Waited for by what B saves: the kept copy with A's words, written before the window showed or after.
  ProgramDriver& again = b.start();
  ASSERT_TRUE(again.WaitWhileLogging([&] { return KeptInACopy(b.note("."), "words of A"); }))
      << "B did not keep A's text\n" << again.Output();
  // The copy is a note of the device now: the tree shows it without a sync asked for.
  WaitForRow(again, 2);
  ProgramDriver::Keep(again.Grab(), "sync-exit-save-kept");
  ASSERT_TRUE(again.WaitWhileLogging([&] { return Contains(server.file(note), "words of B"); })) << again.Output();
  ExpectBothKept(server, a, b, note, "words of A", "words of B", again);
  a.close();
  b.close();
}

// A and B type into the same note within two seconds of each other: whichever upload comes second keeps both.
TEST_F(SyncOnOneNote, TwoEditsWithinTwoSecondsKeepBothTexts) {
  ProgramDriver &appA = a.app(), &appB = b.app();
  TypeAtTheEnd(appA, " quick A");
  appA.Key("ctrl+s");
  TypeAtTheEnd(appB, " quick B");
  appB.Key("ctrl+s");
  // The server settles: one text in the note, the other in the kept copy.
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> copies = FilesStartingWith(server.dav.root(), "Untitled (");
    if (copies.size() != 1) return false;
    const std::string kept = ReadFile(server.file(copies[0]));
    return (Contains(server.file(note), "quick A") && kept.find("quick B") != std::string::npos) ||
           (Contains(server.file(note), "quick B") && kept.find("quick A") != std::string::npos);
  }, kLong)) << appA.Output() << appB.Output();
  TakeEverything(a, 2);
  TakeEverything(b, 2);
  ASSERT_TRUE(WaitFor([&] {
    return KeptEverywhere(server, a, b, "quick A") && KeptEverywhere(server, a, b, "quick B") &&
           ReadFile(a.note(note)) == ReadFile(server.file(note)) && ReadFile(b.note(note)) == ReadFile(server.file(note));
  }, kLong)) << appA.Output() << appB.Output();
  a.close();
  b.close();
}

// The PUTs of Apache's access log that sent a note shorter than `least` bytes (one without text) over a copy of
// at least that many: "<path>: <before> -> <after> bytes" each.
std::vector<std::string> EmptiedByPut(const std::string& accessLog, size_t least) {
  std::vector<std::string> emptied;
  std::map<std::string, size_t> sizes;
  std::istringstream lines(accessLog);
  for (std::string line; std::getline(lines, line);) {
    // "<method> <path> <status> <length>"; the path may hold spaces.
    const size_t first = line.find(' '), last = line.rfind(' ');
    const size_t middle = last == std::string::npos ? std::string::npos : line.rfind(' ', last - 1);
    if (first == std::string::npos || middle == std::string::npos || middle <= first) continue;
    const std::string method = line.substr(0, first), path = line.substr(first + 1, middle - first - 1);
    const std::string status = line.substr(middle + 1, last - middle - 1), length = line.substr(last + 1);
    // A note moved or deleted away is a new note where it was.
    if ((method == "MOVE" || method == "DELETE") && status.starts_with("2")) sizes.erase(path);
    if (method != "PUT" || !status.starts_with("2") || length.empty() || length == "-") continue;
    const size_t after = std::stoul(length);
    const auto before = sizes.find(path);
    if (before != sizes.end() && before->second >= least && after < least)
      emptied.push_back(path + ": " + std::to_string(before->second) + " -> " + length + " bytes");
    sizes[path] = after;
  }
  return emptied;
}

// A and B type about thirty words each into one note at the same time (the keyboard goes from one window to the
// other a word at a time), wait, then press F5 on both: both texts are in the note or a kept copy on the server
// and both machines, and no PUT in the server's log sent an empty note over one that held text.
TEST_F(SyncOnOneNote, TwoMachinesTypingIntoOneNoteAtOnceKeepBothTexts) {
  ProgramDriver &appA = a.app(), &appB = b.app();
  // Every note sent from now on holds at least the start's text.
  const size_t least = ReadFile(server.file(note)).size();
  std::vector<std::string> words;
  for (int i = 0; i < 30; ++i) {
    const std::string byA = "alpha" + std::to_string(i), byB = "bravo" + std::to_string(i);
    TypeAtTheEnd(appA, (" " + byA).c_str());
    TypeAtTheEnd(appB, (" " + byB).c_str());
    words.insert(words.end(), {byA, byB});
  }
  // The last words of both are saved and on the server, in the note or a kept copy.
  for (const char* last : {"alpha29", "bravo29"}) {
    ASSERT_TRUE(WaitFor([&] {
      for (const std::string& file : FilesStartingWith(server.dav.root(), "Untitled"))
        if (Contains(server.file(file), last)) return true;
      return false;
    }, kLong)) << last << " never reached the server\n" << appA.Output() << appB.Output();
  }
  // An F5 can list the server while the other machine still settles its last clash (the upload of its copy
  // lands just after the listing): as a user would, F5 is pressed again until both machines hold everything.
  const auto everywhere = [&] {
    for (const std::string& word : words)
      if (!KeptEverywhere(server, a, b, word)) return false;
    return true;
  };
  bool kept = false;
  for (int round = 0; round < 3 && !kept; ++round) {
    const int notes = static_cast<int>(FilesStartingWith(server.dav.root(), "Untitled").size());
    TakeEverything(a, notes);
    TakeEverything(b, notes);
    kept = ProgramDriver::WaitWhileLogging({&appA, &appB}, everywhere);
  }
  for (const std::string& word : words) EXPECT_TRUE(KeptEverywhere(server, a, b, word)) << word << " was lost";
  if (!kept) {
    for (const std::string& folder : {server.dav.root(), a.note("."), b.note(".")})
      for (const std::string& file : FilesStartingWith(folder, "Untitled"))
        ADD_FAILURE() << folder << "/" << file << ":\n" << ReadFile(folder + "/" + file);
    ADD_FAILURE() << appA.Output() << appB.Output();
  }
  for (auto [app, name] : {std::pair{&appA, "sync-typing-at-once-a"}, std::pair{&appB, "sync-typing-at-once-b"}}) {
    app->Raise();
    ProgramDriver::Keep(app->Grab(), name);
  }
  const std::vector<std::string> emptied = EmptiedByPut(server.dav.accessLog(), least);
  EXPECT_TRUE(emptied.empty()) << "PUTs that emptied a note: " << emptied.front() << "\n" << server.dav.accessLog();
  a.close();
  b.close();
}

// Neither machine sent a copy over the note or a kept copy: no copy of this note's name on the server or either
// machine, and no PUT in the server's log emptied a note of at least `least` bytes.
void ExpectNoCopyAndNothingEmptied(const Server& server, const Machine& c, const Machine& d, size_t least) {
  for (const std::string& folder : {server.dav.root(), c.note("."), d.note(".")})
    EXPECT_TRUE(FilesStartingWith(folder, "Untitled (from the server, ").empty()) << folder;
  const std::vector<std::string> emptied = EmptiedByPut(server.dav.accessLog(), least);
  EXPECT_TRUE(emptied.empty()) << "PUTs that emptied a note: " << emptied.front() << "\n" << server.dav.accessLog();
}

// C deletes a note that D has open; D types and saves: D's text makes the note again on the server and D's status
// says it is in step; C's sync then shows D's text, and no machine sends an empty note over it.
TEST_F(SyncOnOneNote, ANoteDeletedOnOneMachineAndEditedOnTheOtherKeepsTheEdit) {
  Machine &c = a, &d = b;
  ProgramDriver &appC = c.app(), &appD = d.app();
  const size_t least = ReadFile(server.file(note)).size();
  appD.Raise();
  const int inStep = SettledStatusWidth(appD);
  ASSERT_GT(inStep, 0);

  appC.Raise();
  PickFromRowMenu(appC, 1, "delete");
  const QRect question = e2e::ConfirmQuestion(appC);
  appC.GrabUntil([&](const QImage& s) { return Ink(s, question) > 50; });
  e2e::Confirm(appC);
  ASSERT_TRUE(WaitFor([&] { return !fs::exists(server.file(note)); }, kLong)) << appC.Output();

  TypeAtTheEnd(appD, " typed on D");
  appD.Key("ctrl+s");
  ASSERT_TRUE(WaitFor([&] { return Contains(server.file(note), "typed on D"); }, kLong)) << appD.Output();
  ASSERT_TRUE(WaitFor([&] { return std::abs(StatusWidth(appD, appD.Grab()) - inStep) <= 2; }, kLong))
      << "D's status does not say the note is in step\n" << appD.Output();
  ProgramDriver::Keep(appD.Grab(), "sync-deleted-note-edited");

  // C shows no note since its delete: the sync is pressed on its tree.
  appC.Raise();
  appC.Click(RowMiddle(appC, 0));
  appC.Key("F5");
  WaitForRow(appC, 1);
  appC.Click(RowMiddle(appC, 1));
  ASSERT_TRUE(WaitFor([&] { return Contains(c.note(note), "typed on D"); }, kLong)) << appC.Output();
  ProgramDriver::Keep(appC.GrabUntil([editor = Editor(appC)](const QImage& s) { return Ink(s, editor) > 100; }),
                      "sync-deleted-note-back");
  EXPECT_TRUE(Contains(server.file(note), "typed on D"));
  ExpectNoCopyAndNothingEmptied(server, c, d, least);
  c.close();
  d.close();
}

// D has a note open that C renames; D renames it too, then C makes a new note, which takes the freed name, and
// writes: D's rename is a note of its own on the server with no refusal told, and D's sync shows C's new text under
// the old name, which the server keeps.
TEST_F(SyncOnOneNote, ANameFreedByRenamesOnBothMachinesKeepsTheNewNotesText) {
  Machine &c = a, &d = b;
  ProgramDriver &appC = c.app(), &appD = d.app();
  const size_t least = ReadFile(server.file(note)).size();

  appC.Raise();
  RenameRow(appC, 1, "RenC");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(server.file("RenC.jotlet")) && !fs::exists(server.file(note)); },
                      kLong)) << appC.Output();
  appD.Raise();
  RenameRow(appD, 1, "RenD");
  ASSERT_TRUE(WaitFor([&] { return Contains(server.file("RenD.jotlet"), "Shared start"); }, kLong)) << appD.Output();
  const QImage renamed = appD.GrabUntil([&](const QImage& s) { return NoticePixels(appD, s) == 0; }, kLong);
  EXPECT_EQ(NoticePixels(appD, renamed), 0) << "a band on D after its rename\n" << appD.Output();

  appC.Raise();
  NewNote(appC, "New words on C");
  ASSERT_TRUE(WaitFor([&] { return Contains(server.file(note), "New words on C"); }, kLong)) << appC.Output();

  // D's tree: RenC, RenD, Untitled; the last one opened shows C's new note.
  TakeEverything(d, 3);
  ASSERT_TRUE(WaitFor([&] { return Contains(d.note(note), "New words on C"); }, kLong)) << appD.Output();
  ProgramDriver::Keep(appD.GrabUntil([editor = Editor(appD)](const QImage& s) { return Ink(s, editor) > 100; }),
                      "sync-freed-name-on-d");
  // Once D's status settles, the server still holds C's text under the name.
  appD.Raise();
  SettledStatusWidth(appD);
  EXPECT_TRUE(Contains(server.file(note), "New words on C"));
  EXPECT_EQ(ReadFile(c.note(note)), ReadFile(server.file(note)));
  ExpectNoCopyAndNothingEmptied(server, c, d, least);
  c.close();
  d.close();
}

// With the server stopped, the status says at once that a saved change has not reached the server; once the server
// is back and the change went out, it says the note is in step again.
TEST(Sync, TheStatusTellsOfAnUploadThatWaitsForTheServer) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  Server server;
  Machine a(Work() + "/A");
  const std::string note = "Untitled.jotlet";
  ProgramDriver& app = a.start();
  a.addAccount(server.dav);
  NewNote(app, "Before the stop");
  ASSERT_TRUE(WaitFor([&] { return Contains(server.file(note), "Before the stop"); }, kLong)) << app.Output();
  // "In step with the server", once the status stays the same for a second.
  const int inStepWidth = SettledStatusWidth(app);
  ASSERT_GT(inStepWidth, 0);

  server.dav.stop();
  const size_t before = app.Output().size();
  app.Type(" while stopped");
  // Told within the program's first two pauses before a try again (1 s, then 2 s): the tries it had logged ("trying
  // again in") when the status first showed.
  const auto tries = [&] {
    const std::string out = app.Output();
    int n = 0;
    for (size_t at = out.find("trying again in", before); at != std::string::npos;
         at = out.find("trying again in", at + 1))
      ++n;
    return n;
  };
  int triesWhenTold = -1;
  QImage shot;
  ASSERT_TRUE(app.WaitWhileLogging([&] {
    shot = app.Grab();
    if (StatusWidth(app, shot) > inStepWidth + 60) triesWhenTold = tries();
    return triesWhenTold >= 0;
  })) << app.Output();
  ProgramDriver::Keep(shot, "sync-status-not-on-server");
  EXPECT_LE(triesWhenTold, 2) << "the status took until a third try to tell";
  EXPECT_TRUE(Contains(a.note(note), "while stopped"));

  ASSERT_TRUE(server.dav.restart()) << server.dav.error();
  ASSERT_TRUE(WaitFor([&] { return Contains(server.file(note), "while stopped"); }, kLong)) << app.Output();
  ASSERT_TRUE(WaitFor([&] { return std::abs(StatusWidth(app, app.Grab()) - inStepWidth) <= 2; }, kLong))
      << "the status does not say the change went out\n" << app.Output();
  ProgramDriver::Keep(app.Grab(), "sync-status-sent");
  a.close();
}

// Gives `file` the modification time `time`.
bool SetTime(const std::string& file, time_t time) {
  const struct timespec times[2] = {{time, 0}, {time, 0}};
  return ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
}

// `time` as kept copies' names show it: local time to the minute.
std::string LocalMinute(time_t time) {
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", std::localtime(&time));
  return date;
}

// After a listing, a save with Ctrl+S: once the server holds it, the status says "In step with the server" without
// a sync.
TEST(Sync, ASaveWithCtrlSIsInStepWithoutASync) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  Server server;
  Machine a(Work() + "/A");
  const std::string note = "Untitled.jotlet";
  ProgramDriver& app = a.start();
  a.addAccount(server.dav);
  NewNote(app, "First words");
  ASSERT_TRUE(WaitFor([&] { return Contains(server.file(note), "First words"); }, kLong)) << app.Output();
  app.Key("F5");
  const int inStep = SettledStatusWidth(app);
  ASSERT_GT(inStep, 0);
  const QImage before = app.Grab();

  for (const char* words : {" saved once", " saved twice"}) {
    app.Key("ctrl+End");
    app.Type(words);
    app.Key("ctrl+s");
    // Another status shows first: the typing is not saved or not on the server yet.
    app.GrabUntil([&](const QImage& s) { return std::abs(StatusWidth(app, s) - inStep) > 2; });
    ASSERT_TRUE(WaitFor([&] { return Contains(server.file(note), words); }, kLong)) << app.Output();
    // Without a sync nothing else would change the status: it says in step once the upload's reply is in (within
    // two seconds here; much later on a machine under heavy load, so the time is printed, not held to).
    const auto sent = std::chrono::steady_clock::now();
    const QImage shot = app.GrabUntil([&](const QImage& s) { return std::abs(StatusWidth(app, s) - inStep) <= 2; },
                                      std::chrono::seconds(30));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    ASSERT_LE(std::abs(StatusWidth(app, shot) - inStep), 2)
        << "the status did not say in step after \"" << words << "\"\n" << app.Output();
    std::printf("in step %lld ms after the server held \"%s\"\n", static_cast<long long>(took.count()), words);
    ProgramDriver::Keep(shot, "sync-status-in-step-after-save");
    const QRect status(app.Find("Quorvel/toolbar").right() - 400, app.Find("Quorvel/toolbar").top(), 400, 40);
    EXPECT_LT(e2e::Difference(shot, before, status), 0.002) << "the status is not the one in step";
  }
  a.close();
}

// No copy of the server's newer text can be made: every name it could take is held by a folder ("<name> (from the
// server, <time>)", then " 2" to " 100"). The band says so, and the server's text is not replaced: it is on the
// server still (or here), while the note keeps this machine's typing.
TEST(Sync, NoFreeNameForACopyKeepsTheServersText) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  Server server;
  Machine b(Work() + "/B");
  const std::string note = "Plan.jotlet";
  WriteFile(server.file(note), e2e::NoteFile("first plan"));
  ASSERT_TRUE(SetTime(server.file(note), 1797000000));
  const time_t written = 1797003720;
  const std::string base = "Plan (from the server, " + LocalMinute(written) + ")";

  ProgramDriver& app = b.start();
  b.addAccount(server.dav);
  WaitForRow(app, 1);
  OpenAtEnd(app, 1);
  ASSERT_NO_FATAL_FAILURE(WaitUntilEditable(app, b.note(note), server.file(note)));
  for (int i = 1; i <= 100; ++i)
    fs::create_directory(b.note(base + (i == 1 ? std::string() : " " + std::to_string(i)) + ".jotlet"));
  WriteFile(server.file(note), e2e::NoteFile("the server's plan"));
  ASSERT_TRUE(SetTime(server.file(note), written));
  app.Click(InText(app));
  app.Key("ctrl+End");
  app.Type(" typed here");
  app.Key("ctrl+s");
  const QImage shot = app.GrabUntil([&](const QImage& s) { return NoticePixels(app, s) > 50; }, kLong);
  ProgramDriver::Keep(shot, "sync-no-copy-possible");
  EXPECT_GT(NoticePixels(app, shot), 50) << "the band does not tell why nothing was sent\n" << app.Output();
  // Another save: it is written here, and its upload is turned away too (a look first, on servers without If-Match).
  const size_t mark = app.Output().size();
  app.Type(" and more");
  app.Key("ctrl+s");
  ASSERT_TRUE(WaitFor([&] { return Contains(b.note(note), "and more"); }, kLong)) << app.Output();
  ASSERT_TRUE(WaitFor([&] {
    const std::string out = app.Output();
    return out.find("keeping both", mark) != std::string::npos || out.find("parked", mark) != std::string::npos;
  }, kLong)) << app.Output();
  EXPECT_TRUE(Contains(server.file(note), "the server's plan")) << "the server's text was replaced\n" << app.Output();
  b.close();
  EXPECT_TRUE(Contains(b.note(note), "and more")) << "this machine's typing was not saved";
  EXPECT_TRUE(Contains(server.file(note), "the server's plan")) << "the exit save replaced the server's text";
}

// The kept copy of a note whose name leaves no room for "(from the server, <time>)" (75 Chinese characters, 225
// bytes), where a folder of this machine already holds the cut name: the copy gets the cut name numbered, and the
// note's own text goes up only once it exists.
TEST(Sync, ACopyWhoseNameDoesNotFitIsKeptUnderOneThatDoes) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  Server server;
  Machine b(Work() + "/B");
  std::string name;
  for (int i = 0; i < 75; ++i) name += "记";
  const std::string note = name + ".jotlet";
  WriteFile(server.file(note), e2e::NoteFile("first text"));
  // The copy is named after the time of the server's copy it holds (local time), not of the one listed before.
  ASSERT_TRUE(SetTime(server.file(note), 1797000000));
  const time_t written = 1797003720;
  const std::string suffix = " (from the server, " + LocalMinute(written) + ")";
  // What fits: 255 bytes less the suffix, ".jotlet" and room for a number, cut at a character.
  const size_t budget = 255 - 7 - suffix.size() - 6;
  const std::string cut = name.substr(0, budget - budget % 3) + suffix;

  ProgramDriver& app = b.start();
  b.addAccount(server.dav);
  WaitForRow(app, 1);
  OpenAtEnd(app, 1);
  ASSERT_NO_FATAL_FAILURE(WaitUntilEditable(app, b.note(note), server.file(note)));
  fs::create_directory(b.note(cut + ".jotlet"));
  // Another machine writes the note meanwhile; this tab is stale.
  WriteFile(server.file(note), e2e::NoteFile("written elsewhere"));
  ASSERT_TRUE(SetTime(server.file(note), written));
  app.Click(InText(app));
  app.Key("ctrl+End");
  app.Type(" typed here");
  app.Key("ctrl+s");
  const QImage shot = app.GrabUntil([&](const QImage& s) { return NoticePixels(app, s) > 50; }, kLong);
  ProgramDriver::Keep(shot, "sync-copy-name-cut");
  EXPECT_GT(NoticePixels(app, shot), 50) << "the band does not tell of the kept copy\n" << app.Output();
  const std::string copy = cut + " 2.jotlet";
  ASSERT_TRUE(WaitFor([&] { return Contains(server.file(copy), "written elsewhere"); }, kLong)) << app.Output();
  ASSERT_TRUE(WaitFor([&] { return Contains(server.file(note), "typed here"); }, kLong)) << app.Output();
  EXPECT_TRUE(Contains(b.note(copy), "written elsewhere"));
  EXPECT_TRUE(fs::is_directory(b.note(cut + ".jotlet"))) << "the folder was touched";
  b.close();
}

}  // namespace
