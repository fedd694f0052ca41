// A note being saved when the process is killed holds its old or its new content, never a mix or nothing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "common/FileUtil.h"
#include "data/DataTestUtil.h"

extern char** environ;

namespace {

// Starts the saving helper and waits until its first save is done. Returns its pid, or -1.
pid_t StartSaver(const std::vector<std::string>& args) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return -1;
  }
  pollfd ready{out[0], POLLIN, 0};
  char byte = 0;
  const bool started = ::poll(&ready, 1, 20000) == 1 && ::read(out[0], &byte, 1) == 1;
  ::close(out[0]);
  if (!started) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

// Starts the helper in `mode` again and again and kills it at a random moment; every note then holds
// the old or the new content, never a mix.
void KillRepeatedly(const std::string& mode, int kills, const std::string& root, const std::string& oldFile,
                    const std::string& newFile, const std::string& oldContent, const std::string& newContent) {
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pauseMicros(0, 15000);
  SCOPED_TRACE("seed " + std::to_string(seed));
  int sawOld = 0, sawNew = 0;
  for (int kill = 0; kill < kills; ++kill) {
    const pid_t pid = StartSaver({DATA_SAVE_HELPER, mode, "note.jotlet", oldFile, newFile});
    ASSERT_GT(pid, 0) << "the saving helper did not start";
    ::usleep(static_cast<useconds_t>(pauseMicros(random)));  // the kill's random moment is the point
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "helper ended by itself, status " << status;
    const std::string content = testsupport::ReadFile(root + "/note.jotlet");
    if (content == oldContent) ++sawOld;
    else if (content == newContent) ++sawNew;
    else FAIL() << "after kill " << kill << " the note holds " << content.size() << " bytes of neither content";
  }
  std::printf("%s: kills leaving the old content: %d, the new content: %d\n", mode.c_str(), sawOld, sawNew);
}

class CrashSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root);
    for (int i = 0; i < 20000; ++i) oldContent += "old line " + std::to_string(i) + "\n";
    for (int i = 0; i < 7000; ++i) newContent += "NEW " + std::to_string(i) + "\r\n";
    testsupport::WriteFile(oldFile, oldContent);
    testsupport::WriteFile(newFile, newContent);
    testsupport::WriteFile(root + "/note.jotlet", oldContent);
  }

  datatest::UserFolderScope scope;
  const std::string root = scope.localRoot();
  const std::string oldFile = scope.outside() + "/old";
  const std::string newFile = scope.outside() + "/new";
  std::string oldContent, newContent;
};

// The kills of a save run in two halves, side by side under CTest.
class KilledSave : public CrashSafety, public testing::WithParamInterface<int> {};

TEST_P(KilledSave, LeavesOldOrNewContent) {
  KillRepeatedly("loop", 100, root, oldFile, newFile, oldContent, newContent);
  // Temporaries cut off by a kill are hidden, so they never show up as notes.
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "note.jotlet" || name[0] == '.') << "visible leftover " << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Halves, KilledSave, testing::Range(0, 2));

TEST_F(CrashSafety, HistoryGoesOnAfterKillsDuringCommits) {
  KillRepeatedly("commit-loop", 100, root, oldFile, newFile, oldContent, newContent);
  const int commitsBefore = std::stoi(datatest::Git(root, {"rev-list", "--count", "HEAD"}));
  // A restart saves and commits through the application's own exit.
  const auto result = testsupport::RunProcess({DATA_SAVE_HELPER, "exit", "note.jotlet", "after the kills\n"},
                                              scope.outside(), {"XDG_DATA_HOME=" + scope.xdg()},
                                              std::chrono::seconds(60));
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_GT(std::stoi(datatest::Git(root, {"rev-list", "--count", "HEAD"})), commitsBefore) << scope.log();
  EXPECT_TRUE(datatest::Git(root, {"show", "HEAD:note.jotlet"}) == "after the kills")
      << "the restart's save is not committed";
  const auto fsck = testsupport::RunProcess({"git", "-C", root, "fsck", "--full", "--no-dangling"}, root);
  EXPECT_EQ(fsck.exitStatus, 0) << fsck.output;
  EXPECT_EQ(fsck.output.find("error"), std::string::npos) << fsck.output;
  // What the kills left behind went when the device opened again.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(IsAtomicTemporaryName(name)) << entry.path();
    EXPECT_FALSE(name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0) << entry.path();
  }
}

}  // namespace
