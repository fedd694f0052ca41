// The history window on the real program with real input: after an edit of the welcome note in a second run,
// its menu opens the history, which lists both versions; the older one shows read-only (typing into it changes nothing) and
// Restore makes it the newest version, in the file, in the device's history and in the open note. A damaged
// repository holds nothing up: the history says why it has no versions, notes are saved, the program ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <regex>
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
  // Committed as the device opened, beside the window.
  std::vector<std::string> versions;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        versions = Versions(device);
        return versions.size() == 2;
      },
      std::chrono::seconds(60)))
      << app.Output();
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
  const QImage opened = shot;  // the first row shown: the note with its newest line

  // The oldest version, restored.
  const QRect preview(shown.left() + 10, shown.top() + 10, shown.width() - 20, 200);
  const QPoint oldest = window.topLeft() + row(2).center();
  ProgramDriver::ClickOnScreen(oldest.x(), oldest.y());
  QImage oldestShown;
  testsupport::WaitFor(
      [&] {
        oldestShown = ProgramDriver::GrabScreen(window);
        return e2e::Difference(oldestShown, opened, preview) > 0.002;
      },
      std::chrono::seconds(20));
  e2e::ClickIn(window, restore.center());
  ASSERT_TRUE(testsupport::WaitFor([&] { return testsupport::ReadFile(welcome) == first; }, std::chrono::seconds(30)))
      << app.Output();

  // The window follows at once: its first row is the note now, the restored text, shown and chosen; below it the
  // text Restore kept as the newest version, then the two before.
  const auto rowMark = [&](const QImage& image, int i) {
    const QRect r = firstRow.translated(0, i * firstRow.height());
    return image.pixel(r.right() - 10, r.top() + 6);
  };
  QImage after;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        after = ProgramDriver::GrabScreen(window);
        return Ink(after, row(3)) > 20;
      },
      std::chrono::seconds(20)))
      << "the version Restore kept is not listed\n" << app.Output();
  ProgramDriver::Keep(after, "history-after-restore");
  EXPECT_EQ(Ink(after, row(4)), 0) << "more rows than the note now and its three versions";
  EXPECT_EQ(rowMark(after, 0), 0xFFE8F0FEu) << "the note as it is now is not chosen";
  EXPECT_LT(e2e::Difference(after, oldestShown, preview), 0.001) << "the first row does not show the restored text";
  EXPECT_EQ(after.pixel(restore.topLeft() + QPoint(10, 7)), 0xFFC6DAFCu) << "Restore is offered for the note itself";
  const QPoint kept = window.topLeft() + row(1).center();
  ProgramDriver::ClickOnScreen(kept.x(), kept.y());
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        after = ProgramDriver::GrabScreen(window);
        return e2e::Difference(after, opened, preview) < 0.001;
      },
      std::chrono::seconds(20)))
      << "the second row is not the text Restore kept";
  EXPECT_EQ(rowMark(after, 1), 0xFFE8F0FEu) << "the kept version is not chosen";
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

// A damaged repository holds nothing up, whether the damage is there at the start or comes while the program
// runs: what libgit2 would wait on for ever or read whole (a FIFO, a device, a file of 400 MB, sparse here) where
// the configuration points it or where it reads refs, and a commit cut short on disk. The window shows, History
// says why it has no versions, the note is saved, SIGTERM ends the program in order within 10 s, and nothing on
// disk changes but the saved note.
TEST(History, ADamagedRepositoryHoldsNothingUp) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  const std::string work = fs::current_path().string() + "/damaged";
  fs::remove_all(work);  // a run before this one left its repository
  const std::string sound = work + "/sound";
  // A device whose welcome note is committed once, copied for each case.
  {
    ProgramDriver app(sound);
    app.SetEnv("XDG_DATA_HOME", QString::fromStdString(sound + "/data"));
    app.Start();
    const std::string welcome = sound + "/data/quorvel-word/devices/local/Welcome.jotlet";
    ASSERT_TRUE(testsupport::WaitFor([&] { return fs::exists(welcome); }, std::chrono::seconds(30)));
    ASSERT_TRUE(app.CloseAndWait(std::chrono::seconds(60))) << app.Output();
  }
  ASSERT_EQ(Versions(sound + "/data/quorvel-word/devices/local").size(), 1u);

  using Make = std::function<void(const std::string& device, const std::string& elsewhere)>;
  const auto fifo = [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); };
  const auto sparse = [](const std::string& path) {
    if (!fs::exists(path)) testsupport::WriteFile(path, "# made large\n");
    ASSERT_EQ(::truncate(path.c_str(), off_t(400) << 20), 0);
  };
  const auto configure = [](const std::string& text) -> Make {
    return [=](const std::string& device, const std::string& elsewhere) {
      std::string bytes = text;
      for (size_t at; (at = bytes.find("<elsewhere>")) != std::string::npos;) bytes.replace(at, 11, elsewhere);
      testsupport::WriteFile(device + "/.git/config", testsupport::ReadFile(device + "/.git/config") + bytes);
    };
  };
  const auto also = [](const Make& first, const Make& then) -> Make {
    return [=](const std::string& device, const std::string& elsewhere) {
      first(device, elsewhere);
      then(device, elsewhere);
    };
  };
  const struct Damage {
    std::string name;
    Make make;
    std::string reason;      // in History's notice (the log shows it) or, for a commit, in the log
    bool atStart, whileRunning;
    bool historyStops = true;  // false: History lists the versions; the exit's commit is given up
    bool stagesFirst = false;  // the exit's commit stores the saved text as an object before it fails
  } damages[] = {
      {"include.path a FIFO",
       also([=](auto&, auto& e) { fifo(e + "/fifo"); }, configure("[include]\n\tpath = <elsewhere>/fifo\n")),
       "(include.path), which is a FIFO", true, true},
      {"includeIf path a FIFO", also([=](auto&, auto& e) { fifo(e + "/fifo"); },
                                     configure("[includeIf \"gitdir:/\"]\n\tpath = <elsewhere>/fifo\n")),
       "(includeif.path), which is a FIFO", true, true},
      {"include.path a file of 400 MB",
       also([=](auto&, auto& e) { sparse(e + "/huge"); }, configure("[include]\n\tpath = <elsewhere>/huge\n")),
       "huge is a file of 419430400 bytes, more than git reads there", true, true},
      {"include.path /dev/zero", configure("[include]\n\tpath = /dev/zero\n"), "(include.path), which is a device",
       true, true},
      {"core.attributesFile a FIFO", also([=](auto&, auto& e) { fifo(e + "/fifo"); },
                                          configure("[core]\n\tattributesFile = <elsewhere>/fifo\n")),
       "(core.attributesfile), which is a FIFO", true, true},
      // Another working folder would have libgit2 commit its files in place of the device's notes.
      {"core.worktree a folder with the same note and a FIFO .gitattributes",
       also([=](auto& d, auto& e) {
              fs::copy_file(d + "/Welcome.jotlet", e + "/Welcome.jotlet");
              fifo(e + "/.gitattributes");
            },
            configure("[core]\n\tworktree = <elsewhere>\n")),
       "(core.worktree), not the device folder", true, true},
      {"HEAD of 400 MB", [=](auto& d, auto&) { sparse(d + "/.git/HEAD"); }, ".git/HEAD is a file of 419430400 bytes",
       true, true},
      {"packed-refs of 400 MB", [=](auto& d, auto&) { sparse(d + "/.git/packed-refs"); },
       ".git/packed-refs is a file of 419430400 bytes", true, true},
      {"the branch of 400 MB", [=](auto& d, auto&) { sparse(d + "/.git/refs/heads/master"); },
       ".git/refs/heads/master is a file of 419430400 bytes", true, true},
      {"config of 400 MB", [=](auto& d, auto&) { sparse(d + "/.git/config"); },
       ".git/config is a file of 419430400 bytes", true, true},
      // The commit HEAD names, cut short: libgit2 would read it for ever.
      {"HEAD's commit cut short",
       [](const std::string& device, const std::string&) {
         const std::string id = Versions(device).front();
         const std::string object = device + "/.git/objects/" + id.substr(0, 2) + "/" + id.substr(2);
         ::chmod(object.c_str(), 0644);
         testsupport::WriteFile(object, testsupport::ReadFile(object).substr(0, 20));
       },
       "is damaged: its compressed data ends early", true, false, true, true},
  };

  // The kind and size of everything in the device and the outside folder but the note that is saved.
  // Loose objects are left out when `objects` is false.
  const auto listing = [](const std::string& device, const std::string& elsewhere, bool objects) {
    std::string lines;
    for (const std::string& folder : {device, elsewhere})
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string name = entry.path().string();
      if (name == device + "/Welcome.jotlet") continue;
      const std::string loose = device + "/.git/objects/";
      if (!objects && name.rfind(loose, 0) == 0 && name.size() >= loose.size() + 2 &&
          std::isxdigit(static_cast<unsigned char>(name[loose.size()])) &&
          std::isxdigit(static_cast<unsigned char>(name[loose.size() + 1])))
        continue;
      const fs::file_status status = entry.symlink_status();
      lines += name + " " + std::to_string(int(status.type())) + " " +
               (status.type() == fs::file_type::regular ? std::to_string(entry.file_size()) : "") + "\n";
    }
    return lines;
  };

  int number = 0;
  for (const Damage& damage : damages) {
    for (const bool whileRunning : {false, true}) {
      if (!(whileRunning ? damage.whileRunning : damage.atStart)) continue;
      SCOPED_TRACE(damage.name + (whileRunning ? ", made while the program runs" : ", there at the start"));
      const std::string root = work + "/case" + std::to_string(++number);
      fs::copy(sound, root, fs::copy_options::recursive);
      const std::string device = root + "/data/quorvel-word/devices/local", elsewhere = root + "/elsewhere";
      fs::create_directories(elsewhere);
      std::string before;
      const auto damageIt = [&] {
        damage.make(device, elsewhere);
        before = listing(device, elsewhere, !damage.stagesFirst);
      };
      if (!whileRunning) {
        ASSERT_NO_FATAL_FAILURE(damageIt());
      }
      ProgramDriver app(root);
      app.SetEnv("XDG_DATA_HOME", QString::fromStdString(root + "/data"));
      app.Start();
      if (whileRunning) {
        ASSERT_NO_FATAL_FAILURE(damageIt());
      }
      const QRect window = OpenHistory(app, kWelcomeRow);
      ASSERT_FALSE(window.isEmpty()) << "no history window (the program hangs in the repository?)\n" << app.Output();
      // No version is listed; the status line under them says why (once the read has come: it says that it reads
      // before).
      const QRect status = app.Find("History/status", window), list = app.Find("History/versions", window);
      QImage shot;
      const bool shown = testsupport::WaitFor(
          [&] {
            shot = ProgramDriver::GrabScreen(window);
            if (damage.historyStops)
              return app.Output().find("[history] Welcome.jotlet: ") != std::string::npos && Ink(shot, status) > 50;
            return Ink(shot, QRect(list.left() + 8, list.top() + 8, 200, 20)) > 20;
          },
          std::chrono::seconds(20));
      EXPECT_TRUE(shown) << (damage.historyStops ? "no notice\n" : "no version listed\n") << app.Output();
      if (damage.historyStops) {
        ProgramDriver::Keep(shot, "history-damaged");
        EXPECT_EQ(Ink(shot, QRect(list.left() + 8, list.top() + 8, 200, 20)), 0) << "a version is listed";
        // The status shows "Reading…" first: the read's answer may come later on a busy machine.
        EXPECT_TRUE(testsupport::WaitFor(
            [&] { return app.Output().find("[history] Welcome.jotlet: ") != std::string::npos; },
            std::chrono::seconds(30)))
            << app.Output();
      }
      // Escape closes the history window; pressed again when a busy machine let it go by.
      const QRect whole(QPoint(0, 0), window.size());
      for (int tries = 0; tries < 3; ++tries) {
        app.Key("Escape");
        if (testsupport::WaitFor(
                [&] { return e2e::Difference(ProgramDriver::GrabScreen(window), shot, whole) > 0.05; },
                std::chrono::seconds(5)))
          break;
      }

      // The note is saved all the same, and the program ends in order.
      TypeAtEnd(app, kWelcomeRow, " Saved anyway");
      EXPECT_TRUE(testsupport::WaitFor(
          [&] { return testsupport::ReadFile(device + "/Welcome.jotlet").find("Saved anyway") != std::string::npos; },
          std::chrono::seconds(30)))
          << app.Output();
      app.Signal(SIGTERM);
      ASSERT_TRUE(app.WaitForExit(std::chrono::seconds(10))) << "no exit within 10 s of SIGTERM\n" << app.Output();
      EXPECT_EQ(app.ExitCode(), 0) << app.Output();
      EXPECT_NE(app.Output().find(damage.reason), std::string::npos) << app.Output();
      EXPECT_EQ(listing(device, elsewhere, !damage.stagesFirst), before) << "the repository changed";
      EXPECT_NE(testsupport::ReadFile(device + "/Welcome.jotlet").find("Saved anyway"), std::string::npos);
    }
  }
}


// The longest wait of the UI thread, in ms, in the program's output, among those that began in [from, to) (ms since
// midnight UTC, the log's clock). A wait that a click begins starts at the stall timer's last tick before it: up
// to one period (50 ms) before the click.
int64_t LongestWait(const std::string& output, int64_t from, int64_t to) {
  const std::regex stall("(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d) WARN \\[[^\\]]*\\] UI thread stalled for (\\d+) ms");
  int64_t longest = 0;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), stall); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    const int64_t end = ((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) * 1000 + std::stoll(m[4]);
    const int64_t began = end - std::stoll(m[5]);
    if (began >= from - 60 && began < to) longest = std::max(longest, end - began);
  }
  return longest;
}

// The time of the first line of the program's output that holds `text`, in ms since midnight UTC (the log's
// clock); -1 when there is none.
int64_t LoggedAt(const std::string& output, const std::string& text) {
  const size_t at = output.find(text);
  if (at == std::string::npos) return -1;
  const size_t line = output.rfind('\n', at) + 1;  // npos + 1 is 0
  std::smatch time;
  const std::string head = output.substr(line, 12);
  if (!std::regex_match(head, time, std::regex("(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d)"))) return -1;
  return ((std::stoll(time[1]) * 60 + std::stoll(time[2])) * 60 + std::stoll(time[3])) * 1000 + std::stoll(time[4]);
}

int64_t MillisecondsOfDay() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % (24 * 3600 * 1000);
}

// A note of 200 MB (2,000,000 paragraphs) and a note of 20,000 versions. The huge note is no version yet, so the
// start commits it beside the window and keeps git busy meanwhile. Opened, the huge note shows read-only within
// 2 s of the open's start (the program's log says when; four times that in the sanitised build), and the window
// answers (its stall watch never sees it hang); the History of the long note lists its rows as they come, all 20,000 in the end, though git is busy
// when it opens; and the History of the huge note shows it read-only without holding the window either.
TEST(History, AHugeNoteAndALongHistoryOpenWithoutHoldingTheWindow) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  const std::string work = fs::current_path().string() + "/huge";
  fs::remove_all(work);  // a run before this one left its repository
  const std::string data = work + "/data", device = data + "/quorvel-word/devices/local";
  constexpr int kVersions = 20000;
#if defined(__SANITIZE_ADDRESS__)
  // The sanitised build checks every byte that the note's copies on their way to the editor touch (some 200 MB
  // each): the same work takes several times as long there.
  constexpr int64_t kSlower = 4;
#else
  constexpr int64_t kSlower = 1;
#endif
  // Read-only within 2 s of the open's start. The window answers: the UI thread's longest wait stays far below the
  // minutes it once took, also on a loaded machine, where each copy of the note's 200 MB takes its time (the
  // UI-wait benchmarks hold the speed targets).
  constexpr int64_t kReadOnly = 2000 * kSlower, kAnswers = 20000;
  fs::create_directories(device);
  ASSERT_TRUE(testsupport::WriteGitHistory(device, "B long.jotlet", kVersions,
                                           [](int i) { return e2e::NoteFile("version " + std::to_string(i)); }));
  {
    std::string huge = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tf version=\"1\">\n";
    const std::string line = "<p><r>" + std::string(86, 'w') + "</r></p>\n";
    huge.reserve(line.size() * 2'000'000 + 64);
    for (int i = 0; i < 2'000'000; ++i) huge += line;
    huge += "</tf>\n";
    ASSERT_GE(huge.size(), size_t(200'000'000));
    testsupport::WriteFile(device + "/A huge.jotlet", huge);
  }
  ProgramDriver app(work);
  app.SetEnv("XDG_DATA_HOME", QString::fromStdString(data));
  app.SetEnv("QUORVEL_UI_STALL_LIMIT_MS", "100");
  app.Start();
  const auto logged = [&](const std::string& line, int times = 1) {
    return testsupport::WaitFor(
        [&] {
          const std::string output = app.Output();
          int found = 0;
          for (size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + 1)) ++found;
          return found >= times;
        },
        std::chrono::seconds(180));
  };

  // The huge note, opened from the tree. Each wait is told once the window answers the next click.
  app.Find("Quorvel/note_tree/row/2");
  const int64_t opened = MillisecondsOfDay();
  app.Click(e2e::RowMiddle(app, 1));
  ASSERT_TRUE(logged("shown read-only as plain text")) << app.Output();
  EXPECT_NE(app.Output().find("told before it is parsed"), std::string::npos);
  const int64_t opening = LoggedAt(app.Output(), "[notes] opening A huge.jotlet");
  ASSERT_GE(opening, 0) << app.Output();
  EXPECT_LT(LoggedAt(app.Output(), "shown read-only as plain text") - opening, kReadOnly) << app.Output();
  app.Key("ctrl+w");

  // The long history, while git commits the huge note.
  const int64_t listed = MillisecondsOfDay();
  e2e::PickFromRowMenu(app, 2, "history");
  QRect window = app.OtherWindow("History");
  ASSERT_FALSE(window.isEmpty()) << "no history window\n" << app.Output();
  EXPECT_LT(LongestWait(app.Output(), opened, listed), kAnswers) << "opening the huge note\n" << app.Output();
  EXPECT_FALSE(app.Find("History/version_1", window).isEmpty()) << app.Output();
  // Every version (and the commit of the huge note, which holds the long one too).
  ASSERT_TRUE(logged(" versions read")) << app.Output();
  std::smatch read;
  std::string output = app.Output();
  ASSERT_TRUE(std::regex_search(output, read, std::regex("\\[history\\] B long\\.jotlet: (\\d+) versions read")));
  EXPECT_GE(std::stoi(read[1]), kVersions);
  EXPECT_FALSE(std::regex_search(output, std::regex("WARN \\[log_warn@\\d+\\] \\[history\\] B long")))
      << "a problem was shown";
  ProgramDriver::Keep(ProgramDriver::GrabScreen(window), "history-long");
  app.Key("Escape");

  // The huge note's History: the note as it is now (or its version), shown read-only.
  const int64_t huge = MillisecondsOfDay();
  e2e::PickFromRowMenu(app, 1, "history");
  window = app.OtherWindow("History");
  ASSERT_FALSE(window.isEmpty()) << "no history window\n" << app.Output();
  EXPECT_LT(LongestWait(app.Output(), listed, huge), kAnswers) << "listing the long history\n" << app.Output();
  ASSERT_TRUE(logged("[history] A huge.jotlet: ")) << app.Output();
  ASSERT_TRUE(logged("shown read-only as plain text", 2)) << app.Output();
  ProgramDriver::Keep(ProgramDriver::GrabScreen(window), "history-huge");
  app.Key("Escape");
  const int64_t closed = MillisecondsOfDay();
  app.Click(e2e::RowMiddle(app, 2));
  EXPECT_FALSE(app.Find("Quorvel/editor").isEmpty());
  ASSERT_TRUE(app.CloseAndWait(std::chrono::seconds(120))) << app.Output();
  EXPECT_EQ(app.ExitCode(), 0) << app.Output();
  EXPECT_LT(LongestWait(app.Output(), huge, closed), kAnswers) << "the huge note's History\n" << app.Output();
}

}  // namespace
