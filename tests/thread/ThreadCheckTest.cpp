// The UI-thread assertion: silent on the main thread, fatal on any other (debug and test builds).
#include <gtest/gtest.h>

#include <thread>

#include "thread/ThreadCheck.h"

namespace {

TEST(ThreadCheckDeathTest, UiOnlyCallOffTheMainThreadIsFatal) {
  EXPECT_TRUE(thread::IsMainThread());
  QUORVEL_ASSERT_UI_THREAD();
  bool workerIsMain = true;
  std::thread([&] { workerIsMain = thread::IsMainThread(); }).join();
  EXPECT_FALSE(workerIsMain);
#ifdef NDEBUG
  GTEST_SKIP() << "optimised builds check nothing";
#endif
  EXPECT_DEATH(std::thread([] { QUORVEL_ASSERT_UI_THREAD(); }).join(), "called off the UI thread");
}

}  // namespace
