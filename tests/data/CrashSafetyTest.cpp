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

TEST(CrashSafety, KilledSaveLeavesOldOrNewContent) {
  datatest::UserFolderScope scope;
  const std::string root = scope.localRoot();
  std::filesystem::create_directories(root);
  std::string oldContent, newContent;
  for (int i = 0; i < 20000; ++i) oldContent += "old line " + std::to_string(i) + "\n";
  for (int i = 0; i < 7000; ++i) newContent += "NEW " + std::to_string(i) + "\r\n";
  const std::string oldFile = scope.outside() + "/old";
  const std::string newFile = scope.outside() + "/new";
  testsupport::WriteFile(oldFile, oldContent);
  testsupport::WriteFile(newFile, newContent);
  testsupport::WriteFile(root + "/note.jotlet", oldContent);

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pauseMicros(0, 15000);
  SCOPED_TRACE("seed " + std::to_string(seed));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  int sawOld = 0, sawNew = 0;
  for (int kill = 0; kill < 200; ++kill) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "only " << kill << " kills in time";
    const pid_t pid = StartSaver({DATA_SAVE_HELPER, "loop", "note.jotlet", oldFile, newFile});
    ASSERT_GT(pid, 0) << "the saving helper did not start";
    ::usleep(static_cast<useconds_t>(pauseMicros(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "helper ended by itself, status " << status;
    const std::string content = testsupport::ReadFile(root + "/note.jotlet");
    if (content == oldContent) ++sawOld;
    else if (content == newContent) ++sawNew;
    else FAIL() << "after kill " << kill << " the note holds " << content.size() << " bytes of neither content";
  }
  std::printf("kills leaving the old content: %d, the new content: %d\n", sawOld, sawNew);
  // Temporaries cut off by a kill are hidden, so they never show up as notes.
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "note.jotlet" || name[0] == '.') << "visible leftover " << name;
  }
}

}  // namespace
