#include "data/CommitBatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "common/ExitHooks.h"
#include "data/DataTestUtil.h"

namespace {

using Paths = std::set<std::string>;
constexpr auto kDelay = std::chrono::milliseconds(30);

// Records every batch; commits all paths except those listed in `refuse`, or none while `problem` is set.
class FakeGitClient : public version::IGitClient {
 public:
  version::GitResult<bool> InitRepo() override { return {true, "", false}; }
  version::GitResult<version::Committed> CommitPaths(Paths paths) override {
    if (during) during();
    std::lock_guard<std::mutex> lock(mutex);
    commits.push_back(paths);
    for (const std::string& path : refuse) paths.erase(path);
    version::GitResult<version::Committed> result;
    if (problem.empty()) result.value.paths = std::move(paths);
    result.problem = problem;
    return result;
  }
  version::GitResult<Paths> ChangedFiles(const Paths&) override { return {}; }
  version::GitResult<bool> CommitText(const std::string&, const std::string&) override { return {}; }
  version::GitResult<version::GitLogList> GetFileLogs(std::string) override { return {}; }
  version::GitResult<std::string> GetRevisionContent(const std::string&, const std::string&) override { return {}; }
  void SetLateCommitHandler(LateCommitHandler handler) override { late = std::move(handler); }

  std::vector<Paths> Commits() {
    std::lock_guard<std::mutex> lock(mutex);
    return commits;
  }

  std::mutex mutex;
  std::vector<Paths> commits;
  Paths refuse;
  std::string problem;
  std::function<void()> during;  // runs inside CommitPaths, like a save on the IO thread would
  LateCommitHandler late;        // what the batch is told of a commit that landed after it was given up on
};

class CommitBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    datatest::EnsureUiLoop();
    batch = data::CommitBatch::Create(kDelay);
    batch->SetRepository(dir.path(), git);
  }

  bool Idle() { return !batch->scheduled() && batch->pending().empty(); }

  testsupport::TempDir dir;
  std::shared_ptr<FakeGitClient> git = std::make_shared<FakeGitClient>();
  std::shared_ptr<data::CommitBatch> batch;
};

TEST_F(CommitBatchTest, SavesWithinTheWindowMakeOneCommit) {
  for (int i = 0; i < 10; ++i) batch->Add(i % 2 ? "a.jotlet" : "dir/b.jotlet");
  EXPECT_TRUE(batch->scheduled());
  EXPECT_TRUE(git->Commits().empty());  // nothing before the delay

  ASSERT_TRUE(datatest::PumpUntil([&] { return Idle(); }));
  ASSERT_EQ(git->Commits().size(), 1u);
  EXPECT_EQ(git->Commits()[0], (Paths{"a.jotlet", "dir/b.jotlet"}));

  // The next save opens a new batch.
  batch->Add("a.jotlet");
  EXPECT_TRUE(batch->scheduled());
  ASSERT_TRUE(datatest::PumpUntil([&] { return Idle(); }));
  ASSERT_EQ(git->Commits().size(), 2u);
  EXPECT_EQ(git->Commits()[1], (Paths{"a.jotlet"}));
}

TEST_F(CommitBatchTest, PathSavedDuringACommitGoesIntoTheNextBatch) {
  // A new path, and a path of the running batch saved again with newer content.
  for (const char* late : {"late.jotlet", "a.jotlet"}) {
    SCOPED_TRACE(late);
    git->commits.clear();
    bool once = true;
    git->during = [&] {
      if (std::exchange(once, false)) batch->Add(late);
    };
    batch->Add("a.jotlet");
    ASSERT_TRUE(datatest::PumpUntil([&] { return git->Commits().size() == 1; }));
    EXPECT_EQ(batch->pending(), Paths{late});
    EXPECT_TRUE(batch->scheduled());  // scheduled again without a further save
    ASSERT_TRUE(datatest::PumpUntil([&] { return Idle(); }));
    ASSERT_EQ(git->Commits().size(), 2u);
    EXPECT_EQ(git->Commits()[1], Paths{late});
  }
}

TEST_F(CommitBatchTest, PathNotCommittedWaitsWhileItsFileExists) {
  testsupport::WriteFile(dir.file("kept.jotlet"), "x");
  git->refuse = {"kept.jotlet", "gone.jotlet"};
  batch->Add("kept.jotlet");
  batch->Add("gone.jotlet");
  batch->Add("ok.jotlet");
  ASSERT_TRUE(datatest::PumpUntil([&] { return !batch->scheduled(); }));
  EXPECT_EQ(batch->pending(), Paths{"kept.jotlet"});

  git->refuse.clear();
  batch->Add("next.jotlet");
  ASSERT_TRUE(datatest::PumpUntil([&] { return Idle(); }));
  ASSERT_EQ(git->Commits().size(), 2u);
  EXPECT_EQ(git->Commits()[1], (Paths{"kept.jotlet", "next.jotlet"}));
}

TEST_F(CommitBatchTest, OrderlyExitCommitsPendingPaths) {
  auto waiting = data::CommitBatch::Create(std::chrono::hours(1));
  auto other = std::make_shared<FakeGitClient>();
  waiting->SetRepository(dir.path(), other);
  waiting->Add("a.jotlet");
  auto released = data::CommitBatch::Create(std::chrono::hours(1));
  released->Add("lost.jotlet");
  released.reset();  // a device that is gone has nothing to commit

  RunOrderlyExitHooks();
  ASSERT_EQ(other->Commits().size(), 1u);
  EXPECT_EQ(other->Commits()[0], Paths{"a.jotlet"});
  EXPECT_TRUE(waiting->pending().empty());

  // The exit step is registered again for batches made afterwards.
  auto later = data::CommitBatch::Create(std::chrono::hours(1));
  later->SetRepository(dir.path(), other);
  later->Add("b.jotlet");
  RunOrderlyExitHooks();
  ASSERT_EQ(other->Commits().size(), 2u);
}

// The exit commits in chunks while its time lasts; what is left is no longer pending (the notes hold it and the
// next start commits it), so the exit ends in time however much was saved.
TEST_F(CommitBatchTest, TheExitsCommitStopsWhenItsTimeIsUp) {
  for (int i = 0; i < 1000; ++i) batch->Add("n" + std::to_string(1000 + i) + ".jotlet");
  int chunks = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  git->during = [&] {
    // The third commit lasts past the exit's time.
    if (++chunks == 3) std::this_thread::sleep_until(deadline + std::chrono::milliseconds(100));
  };
  batch->CommitAtExit(deadline, 100);
  const std::vector<Paths> commits = git->Commits();
  ASSERT_EQ(commits.size(), 3u);
  for (const Paths& commit : commits) EXPECT_EQ(commit.size(), 100u);
  EXPECT_EQ(*commits[0].begin(), "n1000.jotlet");
  EXPECT_EQ(*commits[2].rbegin(), "n1299.jotlet");
  EXPECT_TRUE(batch->pending().empty());
}

TEST_F(CommitBatchTest, FailedCommitsAreToldUntilOneWorksAgain) {
  std::vector<std::string> told;
  batch->SetProblemHandler([&](const std::string& problem) { told.push_back(problem); });
  const auto commit = [&](const char* path) {
    batch->Add(path);
    ASSERT_TRUE(datatest::PumpUntil([&] { return !batch->scheduled(); }));
  };
  commit("a.jotlet");  // works: nothing to tell
  git->problem = "its index cannot be read";
  commit("b.jotlet");
  commit("c.jotlet");
  git->problem.clear();
  git->refuse = {"d.jotlet"};
  commit("d.jotlet");  // nothing committed, nothing failed: still not kept
  git->refuse.clear();
  commit("e.jotlet");
  commit("f.jotlet");
  EXPECT_EQ(told, (std::vector<std::string>{"its index cannot be read", "its index cannot be read", ""}));
}

// A commit its client gave up on that lands later is a commit: its paths leave the pending ones, unless saved
// again since the batch that gave up began, and the problem is told gone.
TEST_F(CommitBatchTest, ACommitThatLandsLateIsACommit) {
  std::vector<std::string> told;
  batch->SetProblemHandler([&](const std::string& problem) { told.push_back(problem); });
  for (const char* name : {"a.jotlet", "b.jotlet", "c.jotlet"}) testsupport::WriteFile(dir.file(name), "x");
  ASSERT_TRUE(git->late);
  git->problem = "git did not answer within 3 s while committing";
  batch->Add("a.jotlet");
  batch->Add("b.jotlet");
  ASSERT_TRUE(datatest::PumpUntil([&] { return !batch->scheduled(); }));
  EXPECT_EQ(batch->pending(), (Paths{"a.jotlet", "b.jotlet"}));
  // Saved again while that commit still runs: the next batch is refused as well.
  git->problem = "busy: git has been committing for 5 s";
  batch->Add("b.jotlet");
  batch->Add("c.jotlet");
  ASSERT_TRUE(datatest::PumpUntil([&] { return !batch->scheduled(); }));
  EXPECT_EQ(batch->pending(), (Paths{"a.jotlet", "b.jotlet", "c.jotlet"}));

  git->problem.clear();
  git->late({"a.jotlet", "b.jotlet"});
  EXPECT_EQ(batch->pending(), (Paths{"b.jotlet", "c.jotlet"}));
  EXPECT_EQ(told, (std::vector<std::string>{"git did not answer within 3 s while committing",
                                            "busy: git has been committing for 5 s", ""}));
  batch->Add("d.jotlet");
  ASSERT_TRUE(datatest::PumpUntil([&] { return Idle(); }));
  EXPECT_EQ(git->Commits().back(), (Paths{"b.jotlet", "c.jotlet", "d.jotlet"}));
}

TEST_F(CommitBatchTest, ScheduledCommitOfAReleasedBatchDoesNothing) {
  batch->Add("a.jotlet");
  batch.reset();
  datatest::PumpUntil([] { return false; }, kDelay * 4);
  EXPECT_TRUE(git->Commits().empty());
}

TEST_F(CommitBatchTest, ConcurrentSavesAreAllCommitted) {
  // A commit that takes a while is the point: saves arrive while it runs.
  git->during = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
  constexpr int kThreads = 4;
  constexpr int kPerThread = 300;
  std::atomic<int> running{kThreads};
  std::vector<std::thread> savers;
  for (int t = 0; t < kThreads; ++t) {
    savers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // The second half races with the commits that the first half started.
        if (i == kPerThread / 2) {
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (git->Commits().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        batch->Add("t" + std::to_string(t) + "/" + std::to_string(i));
      }
      --running;
    });
  }
  const bool done = datatest::PumpUntil([&] { return running == 0 && Idle(); }, std::chrono::seconds(30));
  for (auto& saver : savers) saver.join();
  ASSERT_TRUE(done);
  Paths all;
  for (const Paths& commit : git->Commits()) all.insert(commit.begin(), commit.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
  EXPECT_GT(git->Commits().size(), 1u);
}

}  // namespace
