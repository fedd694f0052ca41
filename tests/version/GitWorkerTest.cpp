#include "version/GitWorker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

TEST(GitWorker, RunsEachStepOnItsThreadAndAnswersItsResult) {
  version::GitWorker worker;
  const auto caller = std::this_thread::get_id();
  EXPECT_EQ(worker.Run<bool>([caller] { return std::this_thread::get_id() != caller; }, 10s), std::optional(true));
  EXPECT_EQ(worker.Run<std::string>([] { return std::string("answer"); }, 10s), std::optional<std::string>("answer"));
  EXPECT_FALSE(worker.GaveUp());
}

// A step stuck in an open of a FIFO is given up at its bound; the next step runs at once on a fresh thread, and
// the stuck one ends by itself once the FIFO opens.
TEST(GitWorker, AStuckStepIsGivenUpAndTheNextRunsOnAFreshThread) {
  testsupport::TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  auto stuckOn = std::make_shared<std::thread::id>();
  version::GitWorker worker;
  const auto start = std::chrono::steady_clock::now();
  const std::optional<int> stuck = worker.Run<int>(
      [fifo, stuckOn] {
        *stuckOn = std::this_thread::get_id();
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        if (fd >= 0) ::close(fd);
        return 1;
      },
      200ms);
  EXPECT_FALSE(stuck);
  EXPECT_TRUE(worker.GaveUp());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  const std::optional<std::thread::id> next =
      worker.Run<std::thread::id>([] { return std::this_thread::get_id(); }, 10s);
  ASSERT_TRUE(next);
  EXPECT_NE(*next, *stuckOn);
  // The stuck open returns once a writer comes; the thread it ran on then ends.
  int writer = -1;
  ASSERT_TRUE(testsupport::WaitFor([&] { return (writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; },
                                   std::chrono::seconds(10)));
  ::close(writer);
}

}  // namespace
