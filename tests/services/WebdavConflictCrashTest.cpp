// The road that keeps both texts of a note whose upload met another machine's copy, killed at each of its steps
// (the copy downloaded; the copy kept as a note; the note's base moved to the copy): at the next start no text is
// lost and nothing is kept twice. The service runs in a process of its own, killed with SIGKILL.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>

#include "SyncTestSupport.h"
#include "data/WebdavAccountInfo.h"
#include "services/WebdavService.h"
#include "storage/RedisDB.h"
#include "support/WebdavServer.h"
#include "webdav/WebdavClient.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WaitFor;
using testsupport::WriteFile;

constexpr char kBase[] = "<p>the text both machines had</p>";
constexpr char kMine[] = "<p>the text both machines had, and this computer's words</p>";
constexpr char kTheirs[] = "<p>the text both machines had, and the other machine's words</p>";

// How many files of `tree` hold `text`.
long Holding(const std::map<std::string, std::string>& tree, const std::string& text) {
  return std::count_if(tree.begin(), tree.end(), [&](const auto& file) { return file.second == text; });
}

class WebdavConflictCrashTest : public ::testing::TestWithParam<int> {};

TEST_P(WebdavConflictCrashTest, AKillAtTheStepLosesNoTextAndKeepsNothingTwice) {
  testsupport::WebdavServer server;
  ASSERT_TRUE(server.start()) << server.error();
  testsupport::TempDir work;
  const std::string device = work.file("device"), store = work.file("store.leveldb");
  fs::create_directories(device);
  ASSERT_TRUE(data::WriteWebdavAccount(
      device, data::WebdavAccountInfo(server.user(), device, server.url(), server.password())));
  WriteFile(server.root() + "/n.jotlet", kBase);
  {
    // This computer took the note, the other machine changed it, and this computer's upload met that copy.
    RedisDB records(store);
    service::WebdavService::Settings settings;
    settings.store = &records;
    service::WebdavService webdav(nullptr, nullptr, settings);
    webdav.downloadFile(device, "n.jotlet", false);
    ASSERT_TRUE(webdav.waitUntilIdle(std::chrono::seconds(60)));
    // The other machine's upload.
    const data::WebdavAccountInfo account(server.user(), device, server.url(), server.password());
    const WebDAV::Client other(account.clientOptions());
    ASSERT_TRUE(other.uploadBytes("n.jotlet", kTheirs, {}));
    WriteFile(device + "/n.jotlet", kMine);
    webdav.addUploadFile(device, "n.jotlet");
    ASSERT_TRUE(webdav.waitUntilIdle(std::chrono::seconds(60)));
    ASSERT_EQ(webdav.conflictedNotes(device), std::vector<std::string>{"n.jotlet"});
  }

  // The start that keeps both texts is killed at the step.
  const std::string output = work.file("helper.out");
  {
    testsupport::BackgroundProcess helper;
    ASSERT_TRUE(helper.start({CONFLICT_HELPER, store, device, std::to_string(GetParam())}, {}, output))
        << helper.error();
    const std::string stopped = "stopped at " + std::to_string(GetParam());
    ASSERT_TRUE(WaitFor([&] { return ReadFile(output).find(stopped) != std::string::npos || !helper.running(); },
                        std::chrono::seconds(120)));
    ASSERT_NE(ReadFile(output).find(stopped), std::string::npos) << ReadFile(output);
    helper.stop(std::chrono::milliseconds(0));
  }
  EXPECT_EQ(ReadFile(device + "/n.jotlet"), kMine) << "this computer's text left the note";

  // The next start ends the road.
  {
    testsupport::BackgroundProcess helper;
    ASSERT_TRUE(helper.start({CONFLICT_HELPER, store, device, "0"}, {}, output)) << helper.error();
    ASSERT_TRUE(WaitFor([&] { return !helper.running(); }, std::chrono::seconds(180))) << ReadFile(output);
  }
  const std::map<std::string, std::string> here = synctest::Tree(device), there = synctest::Tree(server.root());
  const std::string log = ReadFile(work.file("helper.log"));
  EXPECT_EQ(here.at("n.jotlet"), kMine) << log;
  EXPECT_EQ(there.at("n.jotlet"), kMine) << log;
  EXPECT_EQ(Holding(here, kTheirs), 1) << "the other machine's text is kept once here\n" << log;
  EXPECT_EQ(Holding(there, kTheirs), 1) << "the other machine's text is kept once on the server\n" << log;
  RedisDB records(store);
  service::WebdavService::Settings settings;
  settings.store = &records;
  service::WebdavService webdav(nullptr, nullptr, settings);
  EXPECT_TRUE(webdav.conflictedNotes(device).empty());
  EXPECT_EQ(webdav.remoteState(device, "n.jotlet"), "same");
  EXPECT_EQ(webdav.pendingActions(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Steps, WebdavConflictCrashTest, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 1   ? "CopyDownloaded"
                                              : info.param == 2 ? "CopyKept"
                                                                : "BaseMoved");
                         });

}  // namespace
