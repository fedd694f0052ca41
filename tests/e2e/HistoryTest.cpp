// The history window on the real program with real input: after an edit of the welcome note in a second run,
// its menu opens the history, which lists both versions; the older one shows read-only (typing into it changes nothing) and
// Restore makes it the newest version, in the file, in the device's history and in the open note. A damaged
// repository holds nothing up: the history says why it has no versions, notes are saved, the program ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "e2e/ProgramDriver.h"
#include "e2e/WindowParts.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using e2e::Ink;
using e2e::ProgramDriver;

// The welcome note's row in the tree.
constexpr int kWelcomeRow = 1;

std::string Device() { return testsupport::UserFolder() + "/devices/local"; }
std::string Welcome() { return Device() + "/Welcome.jotlet"; }

std::vector<std::string> Versions(const std::string& device = Device()) {
  const std::string out =
      testsupport::RunProcess({"git", "-C", device, "log", "--format=%H", "--", "Welcome.jotlet"}, device).output;
  std::vector<std::string> ids;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) ids.push_back(line);
  return ids;
}

std::string At(const std::string& id, const std::string& device = Device()) {
  return testsupport::RunProcess({"git", "-C", device, "show", id + ":Welcome.jotlet"}, device).output;
}

// Opens the note in the tree's row `row` and types `text` at its end.
void TypeAtEnd(const ProgramDriver& app, int row, const QString& text) {
  app.Click(e2e::RowMiddle(app, row));
  const QRect editor = app.Find("Quorvel/editor");
  app.GrabUntil([&](const QImage& s) { return Ink(s, editor) > 500; });
  app.Click(e2e::InText(app));
  app.Key("ctrl+End");
  app.Type(text);
}

// Opens the history window of the note in the tree's row `row` through the row's menu; its area of the screen.
QRect OpenHistory(ProgramDriver& app, int row) {
  app.Click(e2e::RowMiddle(app, row));
  e2e::PickFromRowMenu(app, row, "history");
  const QRect window = app.OtherWindow("History");
  if (window.isEmpty()) ProgramDriver::Keep(ProgramDriver::GrabScreen(QRect(0, 0, 1280, 1024)), "no-history-window");
  return window;
}

TEST(History, ListShowAndRestoreAVersion) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  const std::string work = fs::current_path().string() + "/program";
  // Versions are committed in batches, at the latest when the program ends: a first run makes the welcome
  // note, a second one edits it.
  {
    ProgramDriver app(work);
    app.Start();
    ASSERT_TRUE(testsupport::WaitFor([] { return fs::exists(Welcome()); }, std::chrono::seconds(30)));
    ASSERT_TRUE(app.CloseAndWait(std::chrono::seconds(60))) << app.Output();
  }
  ASSERT_EQ(Versions().size(), 1u);
  const std::string first = testsupport::ReadFile(Welcome());
  {
    ProgramDriver app(work);
    app.Start();
    TypeAtEnd(app, kWelcomeRow, " Extra words");
    ASSERT_TRUE(testsupport::WaitFor(
        [] { return testsupport::ReadFile(Welcome()).find("Extra words") != std::string::npos; },
        std::chrono::seconds(30)));
    ASSERT_TRUE(app.CloseAndWait(std::chrono::seconds(60))) << app.Output();
  }
  const size_t versions = Versions().size();
  ASSERT_EQ(versions, 2u);

  ProgramDriver app(work);
  app.Start();
  // The note's menu (rename, delete, history) opens the history window.
  const QRect window = OpenHistory(app, kWelcomeRow);
  ASSERT_FALSE(window.isEmpty()) << "no history window\n" << app.Output();

  // The window's parts: the versions listed in rows on the left (the first one's place, one row per version
  // below it), the version shown on the right, Restore at the bottom right.
  const QRect firstRow = app.Find("History/version_1", window), shown = app.Find("History/preview", window);
  const QRect restore = app.Find("History/restore", window), title = app.Find("History/title", window);
  const auto rowRect = [&](size_t i) { return firstRow.translated(0, int(i) * firstRow.height()); };
  const auto row = [&](size_t i) { return rowRect(i).adjusted(8, 8, -21, -8); };
  QImage shot = ProgramDriver::GrabScreen(window);
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        shot = ProgramDriver::GrabScreen(window);
        return Ink(shot, row(versions - 1)) > 20;
      },
      std::chrono::seconds(20)))
      << "the versions are not listed";
  EXPECT_EQ(Ink(shot, row(versions)), 0) << "more rows than versions";
  const QRect preview(shown.left() + 10, shown.top() + 10, shown.width() - 20, 200);
  EXPECT_GT(Ink(shot, preview), 100) << "the newest version is not shown";
  ProgramDriver::Keep(shot, "history-window");
  // The regions of the window: the title band with its title, the newest version marked as chosen, Restore not
  // offered for it.
  const auto rowMark = [&](size_t i) { return shot.pixel(rowRect(i).right() - 10, rowRect(i).top() + 6); };
  const QPoint restoreFill = restore.topLeft() + QPoint(10, 7);
  EXPECT_EQ(shot.pixel(title.right() - 24, title.center().y()), 0xFFF8F9FAu) << "title band";
  EXPECT_GT(Ink(shot, QRect(title.left(), title.top() + 12, 300, 22)), 50) << "no title";
  EXPECT_EQ(rowMark(0), 0xFFE8F0FEu) << "the newest version is not marked as chosen";
  EXPECT_EQ(shot.pixel(restoreFill), 0xFFC6DAFCu) << "Restore is offered for the newest version";

  // The oldest version, read-only.
  const QImage newest = shot;
  const QPoint oldest = window.topLeft() + row(versions - 1).center();
  ProgramDriver::ClickOnScreen(oldest.x(), oldest.y());
  testsupport::WaitFor(
      [&] {
        shot = ProgramDriver::GrabScreen(window);
        return e2e::Difference(shot, newest, preview) > 0.002;
      },
      std::chrono::seconds(20));
  EXPECT_GT(e2e::Difference(shot, newest, preview), 0.002) << "choosing a version did not show it";
  EXPECT_EQ(rowMark(versions - 1), 0xFFE8F0FEu) << "the chosen version is not marked";
  EXPECT_EQ(rowMark(0), 0xFFFFFFFFu) << "the newest version is still marked";
  EXPECT_EQ(shot.pixel(restoreFill), 0xFF1A73E8u) << "Restore is not offered for an older version";
  const QPoint inPreview = window.topLeft() + preview.center();
  ProgramDriver::ClickOnScreen(inPreview.x(), inPreview.y());
  app.Type("zzz");
  const QImage oldShown = ProgramDriver::GrabScreen(window);
  EXPECT_LT(e2e::Difference(oldShown, shot, preview), 0.001) << "the shown version took input";

  // Restore: one more version, holding the oldest text; the open note follows and does not save over it.
  e2e::ClickIn(window, restore.center());
  ASSERT_TRUE(testsupport::WaitFor([&] { return testsupport::ReadFile(Welcome()) == first; }, std::chrono::seconds(30)))
      << app.Output();
  ASSERT_TRUE(app.CloseAndWait(std::chrono::seconds(60))) << app.Output();
  EXPECT_EQ(app.ExitCode(), 0) << app.Output();
  EXPECT_EQ(testsupport::ReadFile(Welcome()), first) << "the open note saved its old text over the restored one";
  ASSERT_EQ(Versions().size(), versions + 1);
  EXPECT_EQ(At(Versions().front()), first);
}

// A save that a kill left in no commit is a version once the program starts again. History lists it, and its first
// row shows the note as it is now; a Restore of an older version keeps the text it replaces as a version too.
TEST(History, ASaveAKillLeftIsAVersionAtTheNextStart) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  const std::string work = fs::current_path().string() + "/killed";
  fs::remove_all(work);  // a run before this one left its repository
  const std::string data = work + "/data", device = data + "/quorvel-word/devices/local";
  const std::string welcome = device + "/Welcome.jotlet";
  const auto holds = [&](const char* words) {
    return testsupport::WaitFor([&] { return testsupport::ReadFile(welcome).find(words) != std::string::npos; },
                                std::chrono::seconds(30));
  };
  {
    ProgramDriver app(work);
    app.SetEnv("XDG_DATA_HOME", QString::fromStdString(data));
    app.Start();
    ASSERT_TRUE(testsupport::WaitFor([&] { return fs::exists(welcome); }, std::chrono::seconds(30)));
    ASSERT_TRUE(app.CloseAndWait(std::chrono::seconds(60))) << app.Output();
  }
  ASSERT_EQ(Versions(device).size(), 1u);
  const std::string first = testsupport::ReadFile(welcome);
  {
    ProgramDriver app(work);
    app.SetEnv("XDG_DATA_HOME", QString::fromStdString(data));
    app.Start();
    TypeAtEnd(app, kWelcomeRow, " Killed line");
    app.Key("ctrl+s");
    ASSERT_TRUE(holds("Killed line")) << app.Output();
    app.Signal(SIGKILL);
    ASSERT_TRUE(app.WaitForExit(std::chrono::seconds(30)));
  }
  ASSERT_EQ(Versions(device).size(), 1u) << "the kill took the batch with it";
  const std::string killed = testsupport::ReadFile(welcome);

  ProgramDriver app(work);
  app.SetEnv("XDG_DATA_HOME", QString::fromStdString(data));
  app.Start();
  // Committed as the device opened, before the window showed.
  std::vector<std::string> versions = Versions(device);
  ASSERT_EQ(versions.size(), 2u) << app.Output();
  EXPECT_EQ(At(versions[0], device), killed);
  EXPECT_EQ(testsupport::RunProcess({"git", "-C", device, "status", "--porcelain"}, device).output, "");

  // A newer line, saved but in no version yet: the first row shows it, above the two versions.
  TypeAtEnd(app, kWelcomeRow, " Newest line");
  app.Key("ctrl+s");
  ASSERT_TRUE(holds("Newest line")) << app.Output();
  const std::string newest = testsupport::ReadFile(welcome);
  const QRect window = OpenHistory(app, kWelcomeRow);
  ASSERT_FALSE(window.isEmpty()) << "no history window\n" << app.Output();
  const QRect firstRow = app.Find("History/version_1", window), shown = app.Find("History/preview", window);
  const QRect restore = app.Find("History/restore", window);
  const auto row = [&](int i) { return firstRow.translated(0, i * firstRow.height()).adjusted(8, 8, -21, -8); };
  QImage shot;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        shot = ProgramDriver::GrabScreen(window);
        return Ink(shot, row(2)) > 20;
      },
      std::chrono::seconds(20)))
      << "the versions are not listed";
  EXPECT_EQ(Ink(shot, row(3)), 0) << "more rows than the note now and its two versions";
  ProgramDriver::Keep(shot, "history-current-row");

  // The oldest version, restored.
  const QRect preview(shown.left() + 10, shown.top() + 10, shown.width() - 20, 200);
  const QPoint oldest = window.topLeft() + row(2).center();
  ProgramDriver::ClickOnScreen(oldest.x(), oldest.y());
  testsupport::WaitFor(
      [&] { return e2e::Difference(ProgramDriver::GrabScreen(window), shot, preview) > 0.002; },
      std::chrono::seconds(20));
  e2e::ClickIn(window, restore.center());
  ASSERT_TRUE(testsupport::WaitFor([&] { return testsupport::ReadFile(welcome) == first; }, std::chrono::seconds(30)))
      << app.Output();
  ASSERT_TRUE(app.CloseAndWait(std::chrono::seconds(60))) << app.Output();
  EXPECT_EQ(app.ExitCode(), 0) << app.Output();

  // Every text the note held is a version: the first, the killed save, the newest line, and the restored first.
  versions = Versions(device);
  ASSERT_EQ(versions.size(), 4u) << app.Output();
  EXPECT_EQ(At(versions[0], device), first);
  EXPECT_EQ(At(versions[1], device), newest);
  EXPECT_EQ(At(versions[2], device), killed);
  EXPECT_EQ(testsupport::ReadFile(welcome), first);
}

// The commit HEAD names, cut short on disk: libgit2 would read it for ever.
TEST(History, ADamagedRepositoryHoldsNothingUp) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  const std::string work = fs::current_path().string() + "/damaged";
  fs::remove_all(work);  // a run before this one left its repository
  const std::string data = work + "/data", device = data + "/quorvel-word/devices/local";
  const std::string welcome = device + "/Welcome.jotlet";
  {
    ProgramDriver app(work);
    app.SetEnv("XDG_DATA_HOME", QString::fromStdString(data));
    app.Start();
    ASSERT_TRUE(testsupport::WaitFor([&] { return fs::exists(welcome); }, std::chrono::seconds(30)));
    ASSERT_TRUE(app.CloseAndWait(std::chrono::seconds(60))) << app.Output();
  }
  const std::vector<std::string> versions = Versions(device);
  ASSERT_EQ(versions.size(), 1u);
  const std::string object = device + "/.git/objects/" + versions[0].substr(0, 2) + "/" + versions[0].substr(2);
  ::chmod(object.c_str(), 0644);
  testsupport::WriteFile(object, testsupport::ReadFile(object).substr(0, 20));

  ProgramDriver app(work);
  app.SetEnv("XDG_DATA_HOME", QString::fromStdString(data));
  app.Start();
  const QRect window = OpenHistory(app, kWelcomeRow);
  ASSERT_FALSE(window.isEmpty()) << "no history window (the program hangs in the repository?)\n" << app.Output();
  // No version is listed; the status line under them says why.
  const QRect status = app.Find("History/status", window);
  QImage shot;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        shot = ProgramDriver::GrabScreen(window);
        return Ink(shot, status) > 50;
      },
      std::chrono::seconds(20)))
      << "no notice\n" << app.Output();
  ProgramDriver::Keep(shot, "history-damaged");
  const QRect list = app.Find("History/versions", window);
  EXPECT_EQ(Ink(shot, QRect(list.left() + 8, list.top() + 8, 200, 20)), 0) << "a version is listed";
  EXPECT_NE(app.Output().find("is damaged: its compressed data ends early"), std::string::npos) << app.Output();
  app.Key("Escape");

  // The note is saved all the same, and the program ends in order.
  TypeAtEnd(app, kWelcomeRow, " Saved anyway");
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return testsupport::ReadFile(welcome).find("Saved anyway") != std::string::npos; },
      std::chrono::seconds(30)))
      << app.Output();
  ASSERT_TRUE(app.CloseAndWait(std::chrono::seconds(10)))
      << "the close not acted on within 10 s, or no progress of the exit for 10 s\n" << app.Output();
  EXPECT_EQ(app.ExitCode(), 0) << app.Output();
  EXPECT_NE(app.Output().find("git commit failed"), std::string::npos) << app.Output();
}

}  // namespace
