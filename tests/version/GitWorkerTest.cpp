#include "version/GitWorker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using version::GitWorker;

// A step that waits in an open of the FIFO until a writer comes, as libgit2 would; then answers `answer`.
std::function<int()> OpenFifo(const std::string& fifo, int answer) {
  return [fifo, answer] {
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    if (fd >= 0) ::close(fd);
    return answer;
  };
}

// Opens the FIFO for writing once its reader waits: the stuck open returns.
void Release(const std::string& fifo) {
  int writer = -1;
  ASSERT_TRUE(testsupport::WaitFor([&] { return (writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; },
                                   std::chrono::seconds(20)));
  ::close(writer);
}

TEST(GitWorker, RunsEveryStepOnItsOneThread) {
  GitWorker worker;
  const auto caller = std::this_thread::get_id();
  std::set<std::thread::id> threads;
  for (int i = 0; i < 20; ++i) {
    const auto ran = worker.Run<std::thread::id>("reading", [] { return std::this_thread::get_id(); }, 10s);
    ASSERT_TRUE(ran);
    threads.insert(*ran);
  }
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_FALSE(threads.count(caller));
  EXPECT_EQ(worker.Run<std::string>("reading", [] { return std::string("answer"); }, 10s),
            std::optional<std::string>("answer"));
  EXPECT_EQ(worker.ThreadsMade(), 1);
}

// A step stuck past its bound keeps the worker: the caller stops waiting, later callers are told "busy" at once
// (their steps never run beside it), and when it ends its result goes to its late handler, on the same thread
// that then runs the next steps.
TEST(GitWorker, AStepPastItsBoundKeepsTheWorkerAndItsResultComesLate) {
  testsupport::TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  GitWorker worker;
  std::promise<int> late;
  GitWorker::Missed missed;
  const std::optional<int> stuck =
      worker.Run<int>("committing", OpenFifo(fifo, 7), 200ms, [&](int& value) { late.set_value(value); }, &missed);
  EXPECT_FALSE(stuck);
  EXPECT_EQ(missed.kind, GitWorker::Missed::kTimedOut);

  std::atomic<int> ranBeside{0};
  for (int i = 0; i < 20; ++i) {
    GitWorker::Missed busy;
    const auto next = worker.Run<int>("reading the history", [&] { return ++ranBeside; }, 10s, {}, &busy);
    EXPECT_FALSE(next);
    EXPECT_EQ(busy.kind, GitWorker::Missed::kBusy);
    EXPECT_EQ(busy.holder, "committing");
  }
  EXPECT_EQ(worker.ThreadsMade(), 1);

  ASSERT_NO_FATAL_FAILURE(Release(fifo));
  auto result = late.get_future();
  ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(result.get(), 7);
  // The worker is free again; what was refused never ran.
  EXPECT_TRUE(testsupport::WaitFor([&] { return worker.Run<int>("reading", [] { return 1; }, 10s).has_value(); },
                                   std::chrono::seconds(20)));
  EXPECT_EQ(ranBeside.load(), 0);
  EXPECT_EQ(worker.ThreadsMade(), 1);
}

// A step that waited its whole bound behind another caller's step is not run at all.
TEST(GitWorker, AStepThatWaitedItsBoundInTheQueueIsNotRun) {
  testsupport::TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  GitWorker worker;
  std::optional<int> first;
  std::atomic<bool> began{false};
  std::thread other([&] {
    first = worker.Run<int>("committing", [&, open = OpenFifo(fifo, 1)] {
      began = true;
      return open();
    }, 60s);
  });
  ASSERT_TRUE(testsupport::WaitFor([&] { return began.load(); }, std::chrono::seconds(20)));
  std::atomic<bool> ran{false};
  GitWorker::Missed missed;
  EXPECT_FALSE(worker.Run<int>("reading", [&] { ran = true; return 2; }, 100ms, {}, &missed));
  EXPECT_EQ(missed.kind, GitWorker::Missed::kWaited);
  Release(fifo);
  other.join();
  EXPECT_EQ(first, std::optional(1));
  EXPECT_EQ(worker.Run<int>("reading", [] { return 3; }, 10s), std::optional(3));
  EXPECT_FALSE(ran);
}

TEST(GitWorker, OneWorkerForEachRepositoryFolder) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir.file("a"));
  std::filesystem::create_directories(dir.file("b"));
  std::filesystem::create_directory_symlink(dir.file("a"), dir.file("link"));
  const auto a = GitWorker::ForRepository(dir.file("a"));
  EXPECT_EQ(GitWorker::ForRepository(dir.file("a")), a);
  EXPECT_EQ(GitWorker::ForRepository(dir.file("link")), a);
  EXPECT_EQ(GitWorker::ForRepository(dir.file("b/../a")), a);
  EXPECT_NE(GitWorker::ForRepository(dir.file("b")), a);
}

}  // namespace
