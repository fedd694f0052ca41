#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <tuple>
#include <thread>

#include "FlakyProxy.h"
#include "SyncTestSupport.h"
#include "data/WebdavAccountInfo.h"
#include "support/WebdavServer.h"
#include "webdav/RemotePath.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSteps = 300;
constexpr int kOutsideKills = 4;
// Runs in a row that make no step: more means the helper goes round in circles. A count, not a time, so that a
// loaded machine only makes the test slower.
constexpr int kMaxRunsWithoutStep = 30;
constexpr char kDraining[] = "model helper draining\n";

using testsupport::WaitFor;

// The tree the server must hold: the device folder without its history, its account and the hidden
// files of saves in progress.
std::map<std::string, std::string> Comparable(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (auto& [path, content] : synctest::Tree(root)) {
    const std::string name = fs::path(path).filename().string();
    if (path == "config.json" || (name[0] == '.' && (name.find(".tmp-") != std::string::npos ||
                                                      name.find(".part") != std::string::npos)))
      continue;
    tree.emplace(path, content);
  }
  return tree;
}

// Random note operations on a device whose server fails a share of the requests; the process is
// killed between operations, between queueing an action and making its local change (more often for a
// rename, which is then given up), and at random moments of draining, and started again until it has drained;
// each drain begins with the comparison with the server that a start makes.
using Server = testsupport::WebdavServer::Kind;
class WebdavModelTest : public ::testing::TestWithParam<std::tuple<Server, uint32_t>> {};

TEST_P(WebdavModelTest, AfterDrainingTheServerHoldsTheDeviceTree) {
  const uint32_t seed = std::get<1>(GetParam());
  testsupport::WebdavServer server(std::get<0>(GetParam()));
  ASSERT_TRUE(server.start()) << server.error();
  FlakyProxy proxy(server.port(), 0.15, seed);
  ASSERT_TRUE(proxy.listening());

  testsupport::TempDir work;
  const std::string device = work.file("webdav#model"), store = work.file("store.leveldb");
  const std::string progress = work.file("progress");
  // One completions file per run: a run killed in the middle of a line leaves that line torn at the end of its own file.
  const auto completions = [&](int run) { return work.file("completions-" + std::to_string(run)); };
  const std::string online = work.file("online");
  fs::create_directories(device);
  ASSERT_TRUE(data::WriteWebdavAccount(
      device, data::WebdavAccountInfo(server.user(), device, proxy.url(), server.password())));

  testsupport::BackgroundProcess helper;
  const std::string output = work.file("helper.out");
  std::mt19937 random(seed);
  int runs = 0, outsideKills = 0, runsWithoutStep = 0;
  std::string lastProgress;
  for (;;) {
    ASSERT_LT(runsWithoutStep, kMaxRunsWithoutStep) << testsupport::ReadFile(output);
    const int drains = testsupport::CountInFile(output, kDraining);
    // The network is gone while the notes change, so that actions pile up in the queue behind what the last run
    // left; it is back for the comparison with the server and the drain.
    fs::remove(online);
    ASSERT_TRUE(proxy.setOffline(true));
    ASSERT_TRUE(helper.start({MODEL_HELPER, std::to_string(seed), std::to_string(kSteps), store, device, progress,
                              completions(runs), online},
                             {}, output))
        << helper.error();
    ++runs;
    const bool draining =
        WaitFor([&] { return testsupport::CountInFile(output, kDraining) >= drains + 1 || !helper.running(); },
                std::chrono::seconds(200));
    ASSERT_TRUE(proxy.setOffline(false));
    testsupport::WriteFile(online, "");
    if (outsideKills < kOutsideKills && draining) {
      // A random moment of the drain is the point of the kill.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 300)(random)));
      if (helper.running()) {
        helper.stop(std::chrono::milliseconds(0));
        ++outsideKills;
        continue;
      }
    }
    ASSERT_TRUE(WaitFor([&] { return !helper.running(); }, std::chrono::seconds(200)));
    const std::string reached = testsupport::ReadFile(progress);
    if (reached == std::to_string(kSteps)) break;  // ended by itself between steps otherwise
    runsWithoutStep = reached == lastProgress ? runsWithoutStep + 1 : 0;
    lastProgress = reached;
  }
  // Every step is made; a last run drains what is left and ends on its own.
  const testsupport::ProcessResult last = testsupport::RunProcess(
      {MODEL_HELPER, std::to_string(seed), std::to_string(kSteps), store, device, progress, completions(runs), online},
      work.path(),
      {}, std::chrono::seconds(200));
  ASSERT_EQ(last.exitStatus, 0) << last.output;
  std::printf("seed %u: %d runs, %zu connections, %zu failed\n", seed, runs, proxy.connections(), proxy.failures());
  EXPECT_GT(proxy.failures(), 0u);

  const auto complaints = [&] {
    std::string out;
    std::istringstream log(testsupport::ReadFile(work.file("helper.log")));
    for (std::string line; std::getline(log, line);)
      if (line.find("WARN") != std::string::npos || line.find("ERROR") != std::string::npos ||
          line.find("model step") != std::string::npos || line.find("resuming") != std::string::npos)
        out += line + "\n";
    return out;
  };
  EXPECT_EQ(synctest::Tree(server.root()), Comparable(device)) << complaints();

  // A completion that says success stands for a request the server received.
  const std::vector<std::string> requests = proxy.requests();
  const auto sent = [&](const std::string& method, const std::string& path) {
    const std::string line = method + " " + RemotePath::escape(RemotePath::normalize(path, RemotePath::Form::file));
    for (const std::string& request : requests)
      if (request.rfind(line + " ", 0) == 0 || request.rfind(line + "/ ", 0) == 0) return true;
    return false;
  };
  std::vector<std::string> lines;
  for (int run = 0; run <= runs; ++run) {
    const std::string text = testsupport::ReadFile(completions(run));
    // Only lines written whole count: the last may be cut off by the kill of its run.
    for (size_t begin = 0, end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
      lines.push_back(text.substr(begin, end - begin));
  }
  size_t successes = 0;
  for (const std::string& line : lines) {
    const nlohmann::json completion = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(completion.is_object()) << line;
    const nlohmann::json& payload = completion["payload"];
    if (payload["success"] != true) continue;
    ++successes;
    const std::string path = payload["relativePath"];
    if (completion["topic"] == service::WebdavTopics::kUploadComplete) {
      // Or the server held the text already (a copy this device sent whose reply was lost), read back to know it.
      EXPECT_TRUE(sent("PUT", path) || sent("GET", path)) << line;
    }
    if (completion["topic"] == service::WebdavTopics::kRenameComplete) {
      EXPECT_TRUE(sent("MOVE", path)) << line;
    }
  }
  EXPECT_GT(successes, 0u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, WebdavModelTest,
                         ::testing::Combine(::testing::Values(Server::lighttpd, Server::apache),
                                            ::testing::Values(11u, 2024u, 90210u, 31337u)),
                         [](const auto& info) {
                           return std::string(testsupport::WebdavServer::nameOf(std::get<0>(info.param))) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
