// Saves a killed run left in no commit become versions when the device opens again, whichever step of a commit
// the kill cut short, each once; and a text kept as a version at once (before a Restore replaces it).
#include <gtest/gtest.h>

#include <filesystem>

#include "data/DataSourceDeviceLocal.h"
#include "data/DataTestUtil.h"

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

    device = std::make_unique<data::DataSourceDeviceLocal>(kDelay);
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
    device = std::make_unique<data::DataSourceDeviceLocal>(kDelay);
    EXPECT_EQ(Commits(root), after);
    EXPECT_EQ(Git(root, {"log", "--format=%H", "--", "a.jotlet"}).size(), 2 * 40 + 1u) << "a: \"one\", then \"two\"";
  }
}

// A text kept as a version is committed as it is, the file left alone; kept again, it makes no commit.
TEST(LeftoverCommit, ATextIsKeptAsAVersionOnce) {
  datatest::EnsureUiLoop();
  datatest::UserFolderScope scope;
  const std::string root = scope.localRoot();
  data::DataSourceDeviceLocal device(kDelay);
  WriteFile(root + "/n.jotlet", "on disk");
  EXPECT_TRUE(device.keepVersion("n.jotlet", "typed"));
  EXPECT_EQ(Commits(root), "1");
  EXPECT_EQ(Git(root, {"show", "HEAD:n.jotlet"}), "typed");
  EXPECT_EQ(ReadFile(root + "/n.jotlet"), "on disk");
  EXPECT_TRUE(device.keepVersion("./n.jotlet", "typed"));
  EXPECT_EQ(Commits(root), "1") << "the newest version holds it already";
  EXPECT_TRUE(device.keepVersion("n.jotlet", "typed again"));
  EXPECT_EQ(Commits(root), "2");
  EXPECT_FALSE(device.keepVersion("../outside.jotlet", "x"));
  EXPECT_FALSE(device.keepVersion("", "x"));
  EXPECT_EQ(Commits(root), "2");
}

}  // namespace
