// A note's History is read a page at a time beside the UI thread: however long the history and however busy git
// is, the window's function gets every version as it is read, and a read it no longer wants ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/DataSourceDeviceLocal.h"
#include "data/DataTestUtil.h"
#include "thread/NoteThread.h"
#include "version/GitWorker.h"

namespace {

using testsupport::WriteFile;

// What one call of the window's function got.
struct Page {
  size_t versions;
  std::vector<int64_t> times;
  std::string newest, problem, current;
  bool complete, waiting;
};

// Holds the repository's git worker with a step of `time`, longer than any caller waits for one.
void HoldGit(const std::string& root, std::chrono::milliseconds time) {
  const auto worker = version::GitWorker::ForRepository(root);
  auto began = std::make_shared<std::atomic<bool>>(false);
  while (!*began)
    worker->Run<bool>(
        "holding",
        [began, time] {
          *began = true;
          std::this_thread::sleep_for(time);
          return true;
        },
        std::chrono::milliseconds(100));
}

// 20,000 versions, read while git is held busy as the read begins: the function first hears why it waits, then
// gets every version, newest first, in pages; the first page with versions holds the newest version's text and
// the note's text now. A read whose function answers false gets no page after that one.
TEST(HistoryReader, ALongHistoryComesInPagesWhileGitIsBusy) {
  datatest::EnsureUiLoop();
  datatest::UserFolderScope scope;
  const std::string root = scope.localRoot();
  constexpr int kVersions = 20000;
  std::filesystem::create_directories(root);
  ASSERT_TRUE(testsupport::WriteGitHistory(root, "n.jotlet", kVersions,
                                           [](int i) { return "version " + std::to_string(i); }));
  thread::NoteMainLoop::CreateThreads();
  auto device = std::make_unique<data::DataSourceDeviceLocal>(std::chrono::seconds(300));
  ASSERT_TRUE(datatest::PumpUntil([&] { return device->leftoversCommitted(); }, std::chrono::seconds(120)));
  WriteFile(root + "/n.jotlet", "saved since");

  const auto read = [&](std::vector<Page>* pages, bool wantMore) {
    device->readGitHistory("n.jotlet", [pages, wantMore](data::GitHistory& history) {
      Page page{history.logs.size(), {}, history.newest, history.problem, history.current, history.complete,
                history.waiting};
      for (const auto& log : history.logs) page.times.push_back(log->time64);
      pages->push_back(std::move(page));
      return wantMore;
    });
  };
  HoldGit(root, std::chrono::seconds(3));
  std::vector<Page> pages, dropped;
  read(&pages, true);
  ASSERT_TRUE(datatest::PumpUntil([&] { return !pages.empty() && pages.back().complete; }, std::chrono::minutes(3)))
      << scope.log();

  ASSERT_TRUE(pages.front().waiting) << "git was held, yet the first page came at once";
  EXPECT_EQ(pages.front().problem.rfind("busy: git has been holding", 0), 0u) << pages.front().problem;
  std::vector<int64_t> times;
  int withVersions = 0;
  for (const Page& page : pages) {
    if (page.waiting) {
      EXPECT_EQ(page.versions, 0u);
      continue;
    }
    EXPECT_EQ(page.problem, "");
    if (page.versions > 0 && ++withVersions == 1) {
      EXPECT_EQ(page.newest, "version " + std::to_string(kVersions - 1));
      EXPECT_EQ(page.current, "saved since");
    } else {
      EXPECT_EQ(page.newest, "");
      EXPECT_EQ(page.current, "");
    }
    times.insert(times.end(), page.times.begin(), page.times.end());
  }
  EXPECT_GT(withVersions, 1) << "read in one go";
  ASSERT_EQ(times.size(), size_t(kVersions));
  for (size_t i = 0; i < times.size(); ++i)
    ASSERT_EQ(times[i], 1577836800 + kVersions - 1 - int64_t(i)) << "a version lost, repeated or out of order";

  // A read that wants no more after its first page: a full read started after that page ends with no page of it
  // in between (its next page would have been asked for before the full read began).
  read(&dropped, false);
  ASSERT_TRUE(datatest::PumpUntil([&] { return !dropped.empty(); }, std::chrono::minutes(1)));
  pages.clear();
  read(&pages, true);
  ASSERT_TRUE(datatest::PumpUntil([&] { return !pages.empty() && pages.back().complete; }, std::chrono::minutes(3)));
  EXPECT_EQ(dropped.size(), 1u);
  thread::NoteMainLoop::StopThreads();
}

}  // namespace
