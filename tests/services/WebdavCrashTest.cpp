#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "CrashScenario.h"
#include "FlakyProxy.h"
#include "SyncTestSupport.h"
#include "data/WebdavAccountInfo.h"
#include "services/WebdavService.h"
#include "storage/RedisDB.h"
#include "support/WebdavServer.h"

namespace {

namespace fs = std::filesystem;

constexpr char kRunning[] = "sync helper running\n";

constexpr int kKills = 20;

// How many runs of the helper have taken up the queue so far.
int Runs(const std::string& output) { return testsupport::CountInFile(output, kRunning); }

using testsupport::WaitFor;

// The entries in which two trees differ, one a line: "path: got <content>, wanted <content>", each followed
// by the lines of `log` that name it.
std::string Difference(const std::map<std::string, std::string>& got, const std::map<std::string, std::string>& wanted,
                       const std::string& log) {
  std::string out;
  std::map<std::string, std::pair<const std::string*, const std::string*>> both;
  for (const auto& [path, content] : got) both[path].first = &content;
  for (const auto& [path, content] : wanted) both[path].second = &content;
  for (const auto& [path, pair] : both) {
    if (pair.first && pair.second && *pair.first == *pair.second) continue;
    out += path + ": got " + (pair.first ? "\"" + *pair.first + "\"" : "nothing") + ", wanted " +
           (pair.second ? "\"" + *pair.second + "\"" : "nothing") + "\n";
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
      if (line.find(path) != std::string::npos) out += "  " + line + "\n";
  }
  return out;
}

// 1,000 queued actions against a server behind a proxy that fails a fifth of the requests; the
// process running the queue is killed at random moments and started again each time.
TEST(WebdavCrashTest, KilledRunsLeaveTheServerInTheIntendedStateAndTheQueueEmpty) {
  testsupport::WebdavServer server;
  ASSERT_TRUE(server.start()) << server.error();
  const uint32_t seed = std::random_device()();
  SCOPED_TRACE(std::string("seed ").append(std::to_string(seed)));
  FlakyProxy proxy(server.port(), 0.2, seed);
  ASSERT_TRUE(proxy.listening());

  testsupport::TempDir work;
  const std::string device = work.file("device"), store = work.file("store.leveldb"), marker = work.file("queued");
  crashscenario::SeedServer(server.root());
  fs::create_directories(device + "/over");  // the folder of the notes taken below
  ASSERT_TRUE(data::WriteWebdavAccount(
      device, data::WebdavAccountInfo(server.user(), device, server.url(), server.password())));
  {
    // The device took the server's copies of the notes it replaces, so that its uploads go over those copies.
    RedisDB records(store);
    service::WebdavService::Settings settings;
    settings.store = &records;
    service::WebdavService webdav(nullptr, nullptr, settings);
    for (const std::string& note : crashscenario::ReplacedNotes()) webdav.downloadFile(device, note, false);
    ASSERT_TRUE(webdav.waitUntilIdle(std::chrono::seconds(120)));
  }
  crashscenario::SeedDevice(device);
  ASSERT_TRUE(data::WriteWebdavAccount(
      device, data::WebdavAccountInfo(server.user(), device, proxy.url(), server.password())));

  testsupport::BackgroundProcess helper;
  const std::string output = work.file("helper.out");
  const auto start = [&] {
    ASSERT_TRUE(helper.start({SYNC_HELPER, store, device, marker}, {}, output)) << helper.error();
  };
  start();
  // Kills come once every action is queued; queueing itself is not what is tested here.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(marker) || !helper.running(); }, std::chrono::seconds(120)));
  ASSERT_TRUE(fs::exists(marker)) << testsupport::ReadFile(output);

  // Each kill comes a random moment after the run has taken up the queue.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pause(0, 150);
  int killed = 0;
  for (int run = 1; run <= kKills && helper.running(); ++run) {
    ASSERT_TRUE(WaitFor([&] { return Runs(output) >= run || !helper.running(); }, std::chrono::seconds(120)));
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));  // the kill's random moment
    if (!helper.running()) break;
    helper.stop(std::chrono::milliseconds(0));
    ++killed;
    start();
  }
  ASSERT_TRUE(WaitFor([&] { return !helper.running(); }, std::chrono::seconds(240))) << testsupport::ReadFile(output);
  std::printf("%d kills; %zu connections, %zu of them failed\n", killed, proxy.connections(), proxy.failures());
  EXPECT_GE(killed, kKills / 2) << "the queue drained before most kills";

  const std::map<std::string, std::string> tree = synctest::Tree(server.root());
  EXPECT_EQ(tree, crashscenario::FinalServerTree())
      << Difference(tree, crashscenario::FinalServerTree(), testsupport::ReadFile(work.file("helper.log")));
  EXPECT_GT(proxy.failures(), 0u);
  RedisDB records(store);
  EXPECT_EQ(records.llen(service::WebdavService::kActionList), 0);
}

}  // namespace
