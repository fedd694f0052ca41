// Saves a killed run left in no commit become versions when the device opens again, whichever step of a commit
// the kill cut short, each once; and a text kept as a version at once (before a Restore replaces it).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "common/FileUtil.h"
#include "data/DataSourceDeviceLocal.h"
#include "common/ExitHooks.h"
#include "data/DataTestUtil.h"
#include "data/PendingVersions.h"
#include "data/LeftoverCommit.h"
#include "version/GitWorker.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr std::chrono::milliseconds kDelay{200};

// git as the program commits, for the steps a kill cut short.
std::string Git(const std::string& root, std::vector<std::string> args) {
  args.insert(args.begin(), {"-c", "user.name=jotlet", "-c", "user.email=jotlet@localhost"});
  return datatest::Git(root, args);
}

std::string Commits(const std::string& root) { return Git(root, {"rev-list", "--count", "HEAD"}); }

// Opens the device and waits until what the last run left uncommitted is committed (beside the window).
std::unique_ptr<data::DataSourceDeviceLocal> Open() {
  auto device = std::make_unique<data::DataSourceDeviceLocal>(kDelay);
  EXPECT_TRUE(datatest::PumpUntil([&] { return device->leftoversCommitted(); }, std::chrono::seconds(120)));
  return device;
}

// A kill at each step of a commit leaves the repository in one of these states. The note "a" was committed as
// "one" before; since then "a" was saved as "two" and "b" and a quick note made, and neither committed.
enum class Cut { beforeStaging, staged, stagingLocked, commitWrittenHeadNot, committed };

TEST(LeftoverCommit, EachStepAKillCanCutShortEndsInOneCommitOfEverySave) {
  datatest::EnsureUiLoop();
  const struct {
    const char* name;
    Cut cut;
    bool commitAtOpen;
  } cases[] = {
      {"killed before the commit began", Cut::beforeStaging, true},
      {"killed once the index was written", Cut::staged, true},
      {"killed while the index was being written", Cut::stagingLocked, true},
      {"killed after the commit was written, before HEAD moved", Cut::commitWrittenHeadNot, true},
      {"killed after the commit", Cut::committed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    datatest::UserFolderScope scope;
    const std::string root = scope.localRoot();
    auto device = std::make_unique<data::DataSourceDeviceLocal>(kDelay);
    ASSERT_TRUE(device->saveJotlet("a.jotlet", "one").saved());
    ASSERT_TRUE(datatest::PumpUntil([&] { return !device->commitBatch().scheduled(); }));
    device.reset();
    ASSERT_EQ(Commits(root), "1");

    // The saves after it (the same length as before, in the same second: only the bytes tell).
    fs::create_directories(root + "/.quicknote");
    fs::create_directories(root + "/.image");
    WriteFile(root + "/a.jotlet", "two");
    WriteFile(root + "/folder/b.jotlet", "bee");
    WriteFile(root + "/.quicknote/q.jotlet", "quick");
    WriteFile(root + "/empty.jotlet", "");            // made, never written: no version
    WriteFile(root + "/.image/x.jotlet", "hidden");   // not a note
    WriteFile(root + "/notes.txt", "not a note");
    const std::vector<std::string> saved = {"a.jotlet", "folder/b.jotlet", ".quicknote/q.jotlet"};
    std::vector<std::string> add = {"add", "--"};
    add.insert(add.end(), saved.begin(), saved.end());
    const std::string branch = Git(root, {"symbolic-ref", "HEAD"});
    switch (c.cut) {
      case Cut::beforeStaging:
        break;
      case Cut::staged:
        Git(root, add);
        break;
      case Cut::stagingLocked:
        WriteFile(root + "/.git/index.lock", "cut short");
        break;
      case Cut::commitWrittenHeadNot: {
        Git(root, add);
        const std::string tree = Git(root, {"write-tree"});
        const std::string commit = Git(root, {"commit-tree", tree, "-p", "HEAD", "-m", "auto commit"});
        WriteFile(root + "/.git/" + branch + ".lock", commit + "\n");
        break;
      }
      case Cut::committed:
        Git(root, add);
        Git(root, {"commit", "-q", "-m", "auto commit"});
        break;
    }
    const std::string before = Commits(root);

    device = Open();
    EXPECT_EQ(std::stoi(Commits(root)), std::stoi(before) + (c.commitAtOpen ? 1 : 0));
    for (const std::string& path : saved) EXPECT_EQ(Git(root, {"show", "HEAD:" + path}), ReadFile(root + "/" + path));
    std::vector<std::string> status = {"status", "--porcelain", "--"};
    status.insert(status.end(), saved.begin(), saved.end());
    EXPECT_EQ(Git(root, status), "") << "every save is in HEAD";
    EXPECT_EQ(Git(root, {"ls-tree", "-r", "--name-only", "HEAD"}), ".quicknote/q.jotlet\na.jotlet\nfolder/b.jotlet");
    EXPECT_EQ(Git(root, {"log", "-1", "--format=%s %cn"}), "auto commit jotlet");
    EXPECT_FALSE(device->commitBatch().scheduled()) << "nothing left for a batch";

    // Opened again (a kill after the commit of the start): nothing is committed twice.
    device.reset();
    const std::string after = Commits(root);
    device = Open();
    EXPECT_EQ(Commits(root), after);
    EXPECT_EQ(Git(root, {"log", "--format=%H", "--", "a.jotlet"}).size(), 2 * 40 + 1u) << "a: \"one\", then \"two\"";
  }
}

// A text kept as a version is committed as it is, the file left alone; kept again, it makes no commit.
TEST(LeftoverCommit, ATextIsKeptAsAVersionOnce) {
  datatest::EnsureUiLoop();
  datatest::UserFolderScope scope;
  const std::string root = scope.localRoot();
  const auto opened = Open();
  data::DataSourceDeviceLocal& device = *opened;
  WriteFile(root + "/n.jotlet", "on disk");
  EXPECT_TRUE(device.keepVersion("n.jotlet", "typed").value);
  EXPECT_EQ(Commits(root), "1");
  EXPECT_EQ(Git(root, {"show", "HEAD:n.jotlet"}), "typed");
  EXPECT_EQ(ReadFile(root + "/n.jotlet"), "on disk");
  EXPECT_TRUE(device.keepVersion("./n.jotlet", "typed").value);
  EXPECT_EQ(Commits(root), "1") << "the newest version holds it already";
  EXPECT_TRUE(device.keepVersion("n.jotlet", "typed again").value);
  EXPECT_EQ(Commits(root), "2");
  EXPECT_FALSE(device.keepVersion("../outside.jotlet", "x").value);
  EXPECT_FALSE(device.keepVersion("", "x").value);
  EXPECT_EQ(Commits(root), "2");
  // An index over what git reads (sparse here) is made again from HEAD, not read: the version is kept all the same.
  ASSERT_EQ(::truncate((root + "/.git/index").c_str(), off_t(400) << 20), 0);
  const version::GitResult<bool> kept = device.keepVersion("n.jotlet", "after a huge index");
  EXPECT_TRUE(kept.value) << kept.problem;
  EXPECT_EQ(Git(root, {"show", "HEAD:n.jotlet"}), "after a huge index");
}

// Only a note gets versions, and each call answers with its own reason: a refusal, the repository's damage, or
// none, whatever the calls before it met.
TEST(LeftoverCommit, AVersionIsKeptOnlyOfANoteAndEachCallTellsItsOwnProblem) {
  datatest::EnsureUiLoop();
  datatest::UserFolderScope scope;
  const std::string root = scope.localRoot();
  auto device = Open();
  WriteFile(root + "/n.jotlet", "a note");
  fs::create_directories(root + "/folder");
  const struct {
    const char* path;
    bool kept;
    const char* problem;
  } cases[] = {
      {"missing.jotlet", false, "no note is there"},
      {"folder", false, "no note is there"},
      {"../outside.jotlet", false, "the path is outside the device or not allowed"},
      {"n.jotlet", true, ""},
      {"folder/missing.jotlet", false, "no note is there"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const version::GitResult<bool> kept = device->keepVersion(c.path, "kept text");
    EXPECT_EQ(kept.value, c.kept);
    EXPECT_EQ(kept.problem, c.problem);
  }
  EXPECT_EQ(Git(root, {"ls-tree", "-r", "--name-only", "HEAD"}), "n.jotlet");

  // A repository that cannot commit (its index lock is a folder): the commit says so; a refused path has its own
  // reason, and a history read that works none.
  fs::create_directories(root + "/.git/index.lock");
  const version::GitResult<bool> damaged = device->keepVersion("n.jotlet", "another text");
  EXPECT_FALSE(damaged.value);
  EXPECT_NE(damaged.problem.find("index.lock is in the way"), std::string::npos) << damaged.problem;
  EXPECT_EQ(device->keepVersion("missing.jotlet", "x").problem, "no note is there");
  fs::remove_all(root + "/.git/index.lock");
  data::GitHistory history;
  int reads = 0;
  const auto read = [&](const std::string& path) {
    const int before = reads;
    device->readGitHistory(path, [&](data::GitHistory& got) {
      history = std::move(got);
      ++reads;
      return false;
    });
    return datatest::PumpUntil([&] { return reads > before; }, std::chrono::seconds(60));
  };
  ASSERT_TRUE(read("n.jotlet"));
  EXPECT_EQ(history.logs.size(), 1u);
  EXPECT_EQ(history.problem, "");
  EXPECT_EQ(history.newest, "kept text");
  ASSERT_TRUE(read("../outside.jotlet"));
  EXPECT_TRUE(history.logs.empty());
  EXPECT_EQ(history.problem, "the path is outside the device or not allowed");
}

// Holds the repository's git worker with a step that runs `time`, longer than any caller waits for a step, as a
// slow machine's batch does: meanwhile every call on the repository gets no answer in time.
void HoldGit(const std::string& root, std::chrono::milliseconds time) {
  const auto worker = version::GitWorker::ForRepository(root);
  auto began = std::make_shared<std::atomic<bool>>(false);
  while (!*began)  // a step that waited its whole bound behind another was not run: asked again
    worker->Run<bool>(
        "holding", [began, time] {
          *began = true;
          std::this_thread::sleep_for(time);
          return true;
        },
        std::chrono::milliseconds(100));
}

// Holds the repository's git worker with a step that runs until released (or a minute has passed), as a slow
// machine's batch does: meanwhile every call on the repository gets no answer in time. `holding()` tells whether
// that step still runs: a call that returned while it did has not waited for git.
class GitHold {
 public:
  explicit GitHold(const std::string& root) {
    const auto worker = version::GitWorker::ForRepository(root);
    while (!state_->began)
      worker->Run<bool>(
          "holding", [state = state_] {
            state->began = true;
            for (int i = 0; i < 6000 && !state->release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            state->ended = true;
            return true;
          },
          std::chrono::milliseconds(100));
  }
  ~GitHold() { Release(); }
  GitHold(const GitHold&) = delete;
  GitHold& operator=(const GitHold&) = delete;

  void Release() { state_->release = true; }
  bool holding() const { return !state_->ended; }

 private:
  struct State {
    std::atomic<bool> began{false}, release{false}, ended{false};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The notes of a killed run are committed beside the window, in batches; a save, a rename or a removal of one
// of them before its batch first keeps its text beside the repository, also while git gives no answer in time,
// and that text is committed once git answers. Every note is then a version.
TEST(LeftoverCommit, ManyLeftoversAreCommittedInBatchesAndAChangeKeepsItsOwnFirst) {
  datatest::EnsureUiLoop();
  datatest::UserFolderScope scope;
  const std::string root = scope.localRoot();
  Open().reset();
  const size_t kNotes = 4 * data::LeftoverCommit::kFirstBatch + 500;
  for (size_t i = 0; i < kNotes; ++i)
    WriteFile(root + "/f" + std::to_string(i % 50) + "/n" + std::to_string(i) + ".jotlet", "left " + std::to_string(i));
  // Late in the order of the paths: in the last batch, unless a change comes first.
  WriteFile(root + "/zz/saved.jotlet", "left saved");
  WriteFile(root + "/zz/renamed.jotlet", "left renamed");
  WriteFile(root + "/zz/removed/gone.jotlet", "left removed");

  auto device = std::make_unique<data::DataSourceDeviceLocal>(kDelay);
  // Once the first batch is done, the notes were found: the changes meet notes the work has not looked at yet.
  ASSERT_TRUE(datatest::PumpUntil([&] { return scope.log().find(" notes looked at") != std::string::npos; },
                                  std::chrono::seconds(120)));
  GitHold hold(root);
  ASSERT_TRUE(device->saveJotlet("zz/saved.jotlet", "saved now").saved());
  ASSERT_TRUE(device->renameJotlet("zz/renamed.jotlet", "after"));
  ASSERT_TRUE(device->removeJotlet("zz/removed"));
  EXPECT_TRUE(hold.holding()) << "the changes went ahead without waiting for git";
  hold.Release();
  ASSERT_TRUE(datatest::PumpUntil([&] { return device->leftoversCommitted() && device->pendingVersions().empty(); },
                                  std::chrono::seconds(120)));
  const std::string log = scope.log();
  EXPECT_NE(log.find(" of " + std::to_string(kNotes + 3) + " notes looked at"), std::string::npos) << log;

  const std::string files = Git(root, {"ls-tree", "-r", "--name-only", "HEAD"});
  EXPECT_EQ(std::count(files.begin(), files.end(), '\n') + 1, static_cast<long>(kNotes + 3)) << "every note once";
  for (size_t i = 0; i < kNotes; i += 97) {
    const std::string path = "f" + std::to_string(i % 50) + "/n" + std::to_string(i) + ".jotlet";
    EXPECT_EQ(Git(root, {"show", "HEAD:" + path}), "left " + std::to_string(i)) << path;
  }
  EXPECT_EQ(Git(root, {"show", "HEAD:zz/renamed.jotlet"}), "left renamed");
  EXPECT_EQ(Git(root, {"show", "HEAD:zz/removed/gone.jotlet"}), "left removed");
  // The text the save replaced is its first version; the save's own goes with its batch.
  const std::string first = Git(root, {"log", "--reverse", "--format=%H", "--", "zz/saved.jotlet"}).substr(0, 40);
  EXPECT_EQ(Git(root, {"show", first + ":zz/saved.jotlet"}), "left saved");
  EXPECT_EQ(Git(root, {"status", "--porcelain", "--", "f0", "f49"}), "");
  EXPECT_GE(std::stoi(Commits(root)), 3) << "in batches";
}

// A change of a note first keeps its text beside the repository, then changes the note. Whichever step a kill
// cut short, the next start makes the text a version, once, and leaves nothing behind.
TEST(LeftoverCommit, ATextKeptBeforeAChangeBecomesAVersionWhereverAKillCutItShort) {
  datatest::EnsureUiLoop();
  const struct {
    const char* name;
    bool nameWritten;  // the file naming the note was written
    bool changed;      // the note was removed after it
  } cases[] = {
      {"killed before the kept text was named", false, false},
      {"killed before the change", true, false},
      {"killed after the change", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    datatest::UserFolderScope scope;
    const std::string root = scope.localRoot();
    auto device = Open();
    ASSERT_TRUE(device->saveJotlet("a.jotlet", "one").saved());
    ASSERT_TRUE(datatest::PumpUntil([&] { return !device->commitBatch().scheduled(); }));
    device.reset();

    WriteFile(root + "/a.jotlet", "two");  // a save of the killed run, in no commit
    ASSERT_TRUE(data::PendingVersions::KeepBeforeReplacing(root, "a.jotlet"));
    const std::string pending = data::PendingVersions::FolderOf(root);
    if (!c.nameWritten)
      for (const auto& entry : fs::directory_iterator(pending))
        if (entry.path().extension() == ".path") fs::remove(entry.path());
    if (c.changed) fs::remove(root + "/a.jotlet");

    device = Open();
    ASSERT_TRUE(datatest::PumpUntil([&] { return device->pendingVersions().empty(); }, std::chrono::seconds(60)));
    const std::string versions = Git(root, {"log", "--format=%H", "--", "a.jotlet"});
    ASSERT_EQ(versions.size(), 2 * 40 + 1u) << "\"one\", then \"two\"";
    EXPECT_EQ(Git(root, {"show", versions.substr(0, 40) + ":a.jotlet"}), "two");
    EXPECT_TRUE(fs::is_empty(pending)) << "nothing is left behind";
  }
}

// A save waits for its batch commit; a rename or a removal before it keeps the saved text first, which becomes a
// version of the note under the name it had, without the change waiting for git.
TEST(LeftoverCommit, ASaveWaitingForItsBatchIsAVersionOnceRenamedOrRemoved) {
  datatest::EnsureUiLoop();
  const struct {
    const char* name;
    std::function<bool(data::DataSourceDeviceLocal&)> change;
  } cases[] = {
      {"rename", [](auto& device) { return device.renameJotlet("folder/n.jotlet", "renamed"); }},
      {"removal", [](auto& device) { return device.removeJotlet("folder/n.jotlet"); }},
      {"removal of its folder", [](auto& device) { return device.removeJotlet("folder"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    datatest::UserFolderScope scope;
    const std::string root = scope.localRoot();
    Open().reset();
    auto device = std::make_unique<data::DataSourceDeviceLocal>(std::chrono::hours(1));
    ASSERT_TRUE(datatest::PumpUntil([&] { return device->leftoversCommitted(); }));
    fs::create_directories(root + "/folder");
    ASSERT_TRUE(device->saveJotlet("folder/n.jotlet", "saved words").saved());
    {
      GitHold hold(root);
      ASSERT_TRUE(c.change(*device));
      EXPECT_TRUE(hold.holding()) << "the change did not wait for git";
    }
    ASSERT_TRUE(datatest::PumpUntil([&] { return device->pendingVersions().empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(Git(root, {"show", "HEAD:folder/n.jotlet"}), "saved words");
  }
}

// A kept text git refuses (a damaged repository) is named in the log and stays kept, without being asked again and
// again; the next start commits it once the damage is gone.
TEST(LeftoverCommit, AKeptTextGitRefusesWaitsForTheNextStart) {
  datatest::EnsureUiLoop();
  datatest::UserFolderScope scope;
  const std::string root = scope.localRoot();
  auto device = std::make_unique<data::DataSourceDeviceLocal>(std::chrono::hours(1));
  ASSERT_TRUE(datatest::PumpUntil([&] { return device->leftoversCommitted(); }));
  ASSERT_TRUE(device->saveJotlet("n.jotlet", "saved words").saved());
  fs::create_directories(root + "/.git/index.lock");
  ASSERT_TRUE(device->removeJotlet("n.jotlet"));
  ASSERT_TRUE(datatest::PumpUntil(
      [&] { return scope.log().find("the text n.jotlet had before it changed is not a version yet") != std::string::npos; }))
      << scope.log();
  EXPECT_EQ(device->pendingVersions(), std::set<std::string>{"n.jotlet"});
  device.reset();
  fs::remove_all(root + "/.git/index.lock");
  device = Open();
  ASSERT_TRUE(datatest::PumpUntil([&] { return device->pendingVersions().empty(); }, std::chrono::seconds(60)));
  EXPECT_EQ(Git(root, {"show", "HEAD:n.jotlet"}), "saved words");
}

// Restore keeps the note's text as a version off the UI thread; while git gives no answer, the text waits beside
// the repository and the Restore goes on, and it is a version once git answers.
TEST(LeftoverCommit, ATextKeptWhileGitIsBusyIsAVersionOnceGitAnswers) {
  datatest::EnsureUiLoop();
  datatest::UserFolderScope scope;
  const std::string root = scope.localRoot();
  auto device = Open();
  WriteFile(root + "/n.jotlet", "on disk");
  std::optional<std::pair<bool, std::string>> answer;
  {
    GitHold hold(root);
    device->keepVersionThen("n.jotlet", "typed", [&](version::GitResult<bool>& kept) {
      answer.emplace(kept.value, kept.problem);
    });
    ASSERT_TRUE(datatest::PumpUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(hold.holding());
    EXPECT_EQ(*answer, std::make_pair(true, std::string()));
    EXPECT_EQ(device->pendingVersions(), std::set<std::string>{"n.jotlet"});
  }
  ASSERT_TRUE(datatest::PumpUntil([&] { return device->pendingVersions().empty(); }, std::chrono::seconds(60)));
  EXPECT_EQ(Git(root, {"show", "HEAD:n.jotlet"}), "typed");

  // Refused paths are told, and nothing is kept for them.
  answer.reset();
  device->keepVersionThen("../outside.jotlet", "x", [&](version::GitResult<bool>& kept) {
    answer.emplace(kept.value, kept.problem);
  });
  ASSERT_TRUE(datatest::PumpUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, std::make_pair(false, std::string("the path is outside the device or not allowed")));
  EXPECT_TRUE(device->pendingVersions().empty());

  // Without a text (a note that is not open), the note's file is read beside the UI thread and kept.
  answer.reset();
  device->keepVersionThen("n.jotlet", std::nullopt, [&](version::GitResult<bool>& kept) {
    answer.emplace(kept.value, kept.problem);
  });
  ASSERT_TRUE(datatest::PumpUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, std::make_pair(true, std::string()));
  EXPECT_EQ(Git(root, {"show", "HEAD:n.jotlet"}), "on disk");
}

// A note git cannot take (over the read limit) costs only itself: it is named in the log, and the batches after
// it go on, so a killed run's save later in the order of the paths is a version at that start.
TEST(LeftoverCommit, ANoteGitCannotTakeCostsOnlyItself) {
  datatest::EnsureUiLoop();
  datatest::UserFolderScope scope;
  const std::string root = scope.localRoot();
  Open().reset();
  // Enough notes that the save is in a later batch than the note git cannot take.
  for (size_t i = 0; i < data::LeftoverCommit::kFirstBatch + 100; ++i)
    WriteFile(root + "/b/n" + std::to_string(i) + ".jotlet", "note " + std::to_string(i));
  WriteFile(root + "/z.jotlet", "before");
  Open().reset();
  ASSERT_EQ(Git(root, {"show", "HEAD:z.jotlet"}), "before");

  // The killed run saved z and left a note over the limit (sparse: nothing of it is read).
  WriteFile(root + "/a/huge.jotlet", "huge");
  ASSERT_EQ(::truncate((root + "/a/huge.jotlet").c_str(), static_cast<off_t>(kMaxFileRead) + 1), 0);
  WriteFile(root + "/z.jotlet", "saved, then killed");
  auto device = Open();
  EXPECT_EQ(Git(root, {"show", "HEAD:z.jotlet"}), "saved, then killed") << scope.log();
  EXPECT_NE(scope.log().find("git skips a/huge.jotlet: it is a file of "), std::string::npos) << scope.log();
  EXPECT_EQ(scope.log().find("wait for the next start"), std::string::npos) << scope.log();
}

// A repository whose open git does not answer in time (another step holds it): the leftovers are committed
// that session all the same, once git answers.
TEST(LeftoverCommit, ALateOpenStillCommitsTheLeftovers) {
  datatest::EnsureUiLoop();
  datatest::UserFolderScope scope;
  const std::string root = scope.localRoot();
  Open().reset();
  WriteFile(root + "/left.jotlet", "left by a killed run");
  const auto worker = version::GitWorker::ForRepository(root);  // the device's, held before it opens
  HoldGit(root, std::chrono::seconds(5));
  auto device = Open();
  EXPECT_NE(scope.log().find("opening the repository is not done until that ends"), std::string::npos) << scope.log();
  EXPECT_EQ(Git(root, {"show", "HEAD:left.jotlet"}), "left by a killed run") << scope.log();
}

// The exit gives git one deadline for everything: while git does not answer, it ends without waiting it out, and
// what it could not commit (a save waiting for its batch, a text kept before a removal) is committed at the next
// start.
TEST(LeftoverCommit, TheExitLeavesWhatGitDidNotTakeForTheNextStart) {
  datatest::EnsureUiLoop();
  datatest::UserFolderScope scope;
  const std::string root = scope.localRoot();
  auto device = std::make_unique<data::DataSourceDeviceLocal>(std::chrono::hours(1));
  ASSERT_TRUE(datatest::PumpUntil([&] { return device->leftoversCommitted(); }));
  ASSERT_TRUE(device->saveJotlet("saved.jotlet", "saved words").saved());
  ASSERT_TRUE(device->saveJotlet("removed.jotlet", "removed words").saved());
  ASSERT_TRUE(device->removeJotlet("removed.jotlet"));
  {
    GitHold hold(root);
    RunOrderlyExitHooks();
    EXPECT_TRUE(hold.holding()) << "the exit waited for git past its deadline";
  }
  device.reset();
  EXPECT_EQ(Git(root, {"rev-list", "--all", "--count"}), "0") << "git took nothing while held";

  device = Open();
  ASSERT_TRUE(datatest::PumpUntil([&] { return device->pendingVersions().empty(); }, std::chrono::seconds(60)));
  EXPECT_EQ(Git(root, {"show", "HEAD:saved.jotlet"}), "saved words");
  EXPECT_EQ(Git(root, {"show", "HEAD:removed.jotlet"}), "removed words");
}

// Answers no look at more than four notes in time, as git busy with large notes would.
class GitSlowForMany : public version::IGitClient {
 public:
  using Paths = std::set<std::string>;
  version::GitResult<bool> InitRepo() override { return {true, "", false}; }
  version::GitResult<Paths> ChangedFiles(const Paths& paths) override {
    version::GitResult<Paths> result;
    if (paths.size() > 4) {
      result.missed = true;
      result.problem = "git did not answer within 3 s";
    } else {
      result.value = paths;
    }
    return result;
  }
  version::GitResult<version::Committed> CommitPaths(Paths paths) override {
    std::lock_guard<std::mutex> lock(mutex);
    committed.insert(paths.begin(), paths.end());
    version::GitResult<version::Committed> result;
    result.value.paths = std::move(paths);
    return result;
  }
  version::GitResult<bool> CommitText(const std::string&, const std::string&) override { return {}; }
  version::GitResult<version::GitLogList> GetFileLogs(std::string) override { return {}; }
  version::GitResult<std::string> GetRevisionContent(const std::string&, const std::string&) override { return {}; }

  std::mutex mutex;
  Paths committed;
};

// A batch git cannot finish in time is split until git can, down to a single note: every note is committed.
TEST(LeftoverCommit, ABatchGitCannotFinishInTimeIsSplitDownToOneNote) {
  testsupport::TempDir dir;
  std::set<std::string> notes;
  for (int i = 0; i < 10; ++i) {
    notes.insert("n" + std::to_string(i) + ".jotlet");
    WriteFile(dir.path() + "/n" + std::to_string(i) + ".jotlet", "left");
  }
  auto git = std::make_shared<GitSlowForMany>();
  auto work = data::LeftoverCommit::Start(dir.path(), git, {}, {});
  for (int i = 0; i < 600 && !work->done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(work->done());
  std::lock_guard<std::mutex> lock(git->mutex);
  EXPECT_EQ(git->committed, notes);
}

}  // namespace
