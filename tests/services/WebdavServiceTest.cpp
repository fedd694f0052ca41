#include "services/WebdavService.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <filesystem>
#include <thread>

#include "FlakyProxy.h"
#include "StallServer.h"
#include "SyncTestSupport.h"
#include "common/ExitHooks.h"
#include "common/PathHelper.h"
#include "data/WebdavAccountInfo.h"
#include "storage/KVStorageEngine.h"
#include "storage/LevelDB.h"

namespace {

namespace fs = std::filesystem;
using synctest::ConflictPayload;
using synctest::Payload;
using synctest::Tree;
using testsupport::ReadFile;
using testsupport::WriteFile;

class WebdavServiceTest : public synctest::SyncTest {};

TEST_F(WebdavServiceTest, CompletionsArriveOnTheUiThreadInQueueingOrder) {
  const std::string device = MakeDeviceFolder("webdav#order");
  // The device as the actions leave it: the note already renamed.
  fs::create_directories(device + "/Folder");
  WriteFile(device + "/Folder/b.jotlet", "alpha");
  webdav->addUploadFile(device, "a.jotlet");
  webdav->createFolder(device, "Folder");
  webdav->renameRemoteFile(device, "a.jotlet", "Folder/b.jotlet");
  webdav->downloadFile(device, "Folder/b.jotlet", false);
  webdav->deleteRemoteFile(device, "never-there.jotlet");
  ASSERT_TRUE(Drain(4));

  nlohmann::json renamed = Payload("a.jotlet", true, 201);
  renamed["newRelativePath"] = "Folder/b.jotlet";
  const std::vector<std::pair<std::string, nlohmann::json>> expected = {
      {service::WebdavTopics::kUploadComplete, Payload("a.jotlet", true, 201)},
      {service::WebdavTopics::kRenameComplete, renamed},
      {service::WebdavTopics::kDownloadComplete, Payload("Folder/b.jotlet", true, 200)},
      {service::WebdavTopics::kDeleteComplete, Payload("never-there.jotlet", true, 404)},
  };
  ASSERT_EQ(recorder.messages.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recorder.messages[i].topic, expected[i].first);
    EXPECT_EQ(recorder.messages[i].payload, expected[i].second);
    EXPECT_TRUE(recorder.messages[i].onUiThread);
  }
  EXPECT_EQ(Tree(server.root()), (std::map<std::string, std::string>{{"Folder", "/"}, {"Folder/b.jotlet", "alpha"}}));
  EXPECT_EQ(ReadFile(device + "/Folder/b.jotlet"), "alpha");
  EXPECT_TRUE(Records().empty());
}

TEST_F(WebdavServiceTest, FailuresCompleteAsFailedAndTheWorkerGoesOn) {
  const std::string good = MakeDeviceFolder("webdav#good");
  const std::string wrongPassword = MakeDeviceFolder("webdav#wrong", "not-the-password");
  const std::string noAccount = PathHelper::getWriteRelative("devices/webdav#none");
  const std::string brokenAccount = PathHelper::getWriteRelative("devices/webdav#broken");
  fs::create_directories(noAccount);
  fs::create_directories(brokenAccount);
  WriteFile(brokenAccount + "/config.json", "{\"account\":1}");
  for (const std::string& device : {good, wrongPassword, noAccount, brokenAccount}) WriteFile(device + "/n.jotlet", "x");
  WriteFile(wrongPassword + "/n.jotlet", "y");

  constexpr char kNoAccount[] = "the account of the device cannot be read";
  struct Case {
    std::string device, path;
    bool success;
    long status;
    std::string reason;  // in words, where no status tells
  } cases[] = {
      {wrongPassword, "n.jotlet", false, 401, ""},
      {noAccount, "n.jotlet", false, 0, kNoAccount},
      {brokenAccount, "n.jotlet", false, 0, kNoAccount},
      {good, "missing-locally.jotlet", false, 0, ""},
      {good, "n.jotlet", true, 201, ""},
  };
  // Devices run side by side: each device's completions come in its own order.
  std::multiset<std::string> expected, received;
  for (const Case& c : cases) {
    webdav->addUploadFile(c.device, c.path);
    nlohmann::json payload = Payload(c.path, c.success, c.status);
    if (!c.reason.empty()) payload["reason"] = c.reason;
    expected.insert(payload.dump());
  }
  ASSERT_TRUE(Drain(std::size(cases)));
  ASSERT_EQ(recorder.messages.size(), std::size(cases));
  size_t missing = 0, sent = 0;
  for (size_t i = 0; i < recorder.messages.size(); ++i) {
    received.insert(recorder.messages[i].payload.dump());
    if (recorder.messages[i].payload == Payload("missing-locally.jotlet", false, 0)) missing = i;
    if (recorder.messages[i].payload == Payload("n.jotlet", true, 201)) sent = i;
  }
  EXPECT_EQ(received, expected);
  EXPECT_LT(missing, sent) << "one device's actions complete in queueing order";
  EXPECT_EQ(Tree(server.root()), (std::map<std::string, std::string>{{"n.jotlet", "x"}}));
  EXPECT_TRUE(Records().empty());

  // The refused upload is parked with its status; a corrected account sends it, and is used from the
  // next action on. The server holds the other device's n.jotlet by then, another text this device never saw: 412.
  std::vector<std::string> failed;
  store->lrange(service::WebdavService::kFailedList, 0, 9, failed);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(service::WebdavAction::FromRecord(failed[0])->status, 401);
  MakeDeviceFolder("webdav#wrong");
  WriteFile(wrongPassword + "/fixed.jotlet", "fixed");
  webdav->addUploadFile(wrongPassword, "fixed.jotlet");
  ASSERT_TRUE(Drain(std::size(cases) + 2));
  std::set<std::string> outcomes;
  for (size_t i = std::size(cases); i < recorder.messages.size(); ++i)
    outcomes.insert(recorder.messages[i].payload.dump());
  EXPECT_EQ(outcomes, (std::set<std::string>{ConflictPayload("n.jotlet").dump(),
                                             Payload("fixed.jotlet", true, 201).dump()}));
  EXPECT_EQ(store->llen(service::WebdavService::kFailedList), 0);
}

TEST_F(WebdavServiceTest, RefusedPathsNeverReachTheServer) {
  const std::string device = MakeDeviceFolder("webdav#guard");
  const std::string account = ReadFile(device + "/config.json");
  WriteFile(server.root() + "/kept.jotlet", "kept");
  WriteFile(server.root() + "/config.json", "{\"hostile\":true}");
  fs::create_directories(device + "/.git");
  WriteFile(device + "/.git/config", "[core]");
  const auto before = Tree(server.root());

  const std::string paths[] = {"../outside.jotlet", "a/../../outside.jotlet", ".git/config", "/etc/passwd", "", "."};
  for (const std::string& path : paths) {
    webdav->addUploadFile(device, path);
    webdav->downloadFile(device, path, true);
    webdav->deleteRemoteFile(device, path);
    webdav->renameRemoteFile(device, "kept.jotlet", path);
  }
  // The account file is never sent, nor replaced by the server's.
  webdav->addUploadFile(device, "config.json");
  webdav->downloadFile(device, "config.json", true);
  const size_t expected = std::size(paths) * 4 + 2;
  ASSERT_TRUE(Drain(expected));
  for (const synctest::Message& message : recorder.messages) {
    EXPECT_EQ(message.payload["success"], false) << message.payload;
    EXPECT_EQ(message.payload["status"], 0) << message.payload;
  }
  EXPECT_EQ(Tree(server.root()), before);
  EXPECT_EQ(ReadFile(device + "/config.json"), account);
  EXPECT_EQ(ReadFile(device + "/.git/config"), "[core]");
  EXPECT_FALSE(fs::exists(fs::path(device).parent_path() / "outside.jotlet"));
}

TEST_F(WebdavServiceTest, RenameIsOneMoveThatReplacesTheTarget) {
  const std::string device = MakeDeviceFolder("webdav#rename");
  WriteFile(server.root() + "/src.jotlet", "new");
  WriteFile(server.root() + "/dst.jotlet", "old");
  WriteFile(server.root() + "/keep.jotlet", "keep");
  fs::create_directories(server.root() + "/Before");
  WriteFile(server.root() + "/Before/x.jotlet", "x");

  webdav->renameRemoteFile(device, "src.jotlet", "dst.jotlet");
  // A missing source must not cost the target.
  webdav->renameRemoteFile(device, "absent.jotlet", "keep.jotlet");
  webdav->renameRemoteFile(device, "Before", "After");
  ASSERT_TRUE(Drain(3));
  EXPECT_EQ(recorder.messages[0].payload["success"], true);
  EXPECT_EQ(recorder.messages[1].payload["success"], false);
  EXPECT_EQ(recorder.messages[1].payload["status"], 404);
  EXPECT_EQ(recorder.messages[2].payload["success"], true);
  EXPECT_EQ(Tree(server.root()), (std::map<std::string, std::string>{{"After", "/"},
                                                                     {"After/x.jotlet", "x"},
                                                                     {"dst.jotlet", "new"},
                                                                     {"keep.jotlet", "keep"}}));
}

TEST_F(WebdavServiceTest, AnUploadFollowsItsFileThroughLaterRenames) {
  const std::string device = MakeDeviceFolder("webdav#follow");
  // The device renamed the note before the worker reached its upload; then removed another one.
  fs::create_directories(device + "/Renamed");
  WriteFile(device + "/Renamed/final.jotlet", "content");
  // Queued while no worker runs, so that the whole sequence is known when the first upload is made.
  webdav->StopWorker();
  webdav->createFolder(device, "Draft");
  webdav->addUploadFile(device, "Draft/first.jotlet");
  webdav->addUploadFile(device, "Draft/removed.jotlet");
  webdav->renameRemoteFile(device, "Draft/first.jotlet", "Draft/final.jotlet");
  webdav->renameRemoteFile(device, "Draft", "Renamed");
  webdav->deleteRemoteFile(device, "Renamed/removed.jotlet");
  StopService();
  StartService();
  ASSERT_TRUE(Drain(5));
  EXPECT_EQ(Tree(server.root()),
            (std::map<std::string, std::string>{{"Renamed", "/"}, {"Renamed/final.jotlet", "content"}}));
}

// An upload sends the file's bytes and records them by their hash. Stored records hold such hashes, so the values
// stay as they are.
TEST_F(WebdavServiceTest, AnUploadSendsTheFileAndRecordsItsHash) {
  const std::string device = MakeDeviceFolder("webdav#hash");
  std::string binary;
  for (int i = 0; i < 10 * 1024 + 5; ++i) binary += static_cast<char>((i * 7 + 3) % 256);
  const struct {
    std::string name, text, hash;
  } cases[] = {
      {"empty.jotlet", "", "cbf29ce484222325:0"},
      {"short.jotlet", "abc", "ce81dc4aceef04e9:3"},
      {"word.jotlet", "8 bytes!", "bade2e5b853438b5:8"},
      {"odd.jotlet", "thirteen byte", "f648f2ea096f3278:13"},
      {"binary.jotlet", binary, "be6f8f59933a5a18:10245"},
  };
  std::map<std::string, std::string> expected;
  for (const auto& c : cases) {
    WriteFile(device + "/" + c.name, c.text);
    webdav->addUploadFile(device, c.name);
    expected[c.name] = c.text;
  }
  ASSERT_TRUE(Drain(std::size(cases)));
  EXPECT_EQ(Tree(server.root()), expected);
  for (const auto& c : cases) {
    const std::string record =
        store->get(service::WebdavService::kEtagPrefix + PathHelper::concatPath(device, c.name));
    const nlohmann::json json = nlohmann::json::parse(record, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(json.is_object()) << c.name << ": " << record;
    EXPECT_EQ(json.value("hash", std::string()), c.hash) << c.name;
  }
}

// A device renames a note whose upload is next: the rename is queued, the file moved, and only then is the
// rename settled. The upload waits for it and sends the file from where it went.
TEST_F(WebdavServiceTest, AnUploadWaitsForARenameOfItsFileBeingMade) {
  using Remote = service::IWebdavService::Remote;
  const std::string device = MakeDeviceFolder("webdav#moving");
  WriteFile(device + "/a.jotlet", "a");
  const uint64_t upload = webdav->prepareAction(Remote::upload, device, "a.jotlet");
  const uint64_t rename = webdav->prepareAction(Remote::rename, device, "a.jotlet", "b.jotlet");
  fs::rename(device + "/a.jotlet", device + "/b.jotlet");
  webdav->settleAction(upload, true);
  // The pause is the point: longer than an upload looks for a missing file before it gives up.
  datatest::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(recorder.messages.empty()) << recorder.messages[0].payload;
  webdav->settleAction(rename, true);
  ASSERT_TRUE(Drain(2));
  nlohmann::json renamed = Payload("a.jotlet", true, 201);
  renamed["newRelativePath"] = "b.jotlet";
  EXPECT_EQ(recorder.messages[0].payload, Payload("a.jotlet", true, 201));
  EXPECT_EQ(recorder.messages[1].topic, service::WebdavTopics::kRenameComplete);
  EXPECT_EQ(recorder.messages[1].payload, renamed);
  EXPECT_EQ(Tree(server.root()), (std::map<std::string, std::string>{{"b.jotlet", "a"}}));
  EXPECT_TRUE(Records().empty());
}

TEST_F(WebdavServiceTest, RecordsStayUntilTheirActionIsFinishedAndResumeAfterARestart) {
  const std::string device = MakeDeviceFolder("webdav#resume");
  WriteFile(device + "/b.jotlet", "a");  // saved as a.jotlet, then renamed
  webdav->StopWorker();
  webdav->addUploadFile(device, "a.jotlet");
  webdav->downloadFile(device, "b.jotlet", true);
  webdav->renameRemoteFile(device, "a.jotlet", "b.jotlet");
  const std::string root = nlohmann::json(device).dump();
  EXPECT_EQ(Records(),
            (std::vector<std::string>{
                R"({"actionType":1,"deviceRoot":)" + root + R"(,"newRelativePath":"","notify":false,"relativePath":"a.jotlet"})",
                R"({"actionType":4,"deviceRoot":)" + root + R"(,"newRelativePath":"","notify":true,"relativePath":"b.jotlet"})",
                R"({"actionType":3,"deviceRoot":)" + root +
                    R"(,"newRelativePath":"b.jotlet","notify":false,"relativePath":"a.jotlet"})",
            }));
  store->lpush(service::WebdavService::kActionList, "not a record");
  for (int i = 0; i < 20; ++i) {
    const std::string name = std::string("n").append(std::to_string(i)).append(".jotlet");
    WriteFile(device + "/" + name, std::to_string(i));
    webdav->addUploadFile(device, name);
  }
  const std::vector<std::string> queued = Records();
  ASSERT_EQ(queued.size(), 24u);

  // A new run performs what the first one left, oldest first, and removes each record once done, oldest
  // first: when a completion other than an upload's arrives, the records left are those of the actions after
  // it (a finished upload's record may wait to leave with later ones, until the device is idle).
  StopService();
  StartService();
  std::vector<std::vector<std::string>> recordsAtCompletion;
  recorder.messages.clear();
  ASSERT_TRUE(datatest::PumpUntil(
      [&] {
        if (recordsAtCompletion.size() < recorder.messages.size()) recordsAtCompletion.push_back(Records());
        return webdav->pendingActions() == 0 && recorder.messages.size() == 23;
      },
      std::chrono::seconds(60)));
  EXPECT_EQ(recorder.messages[0].payload, Payload("a.jotlet", true, 201));
  // A download left by the earlier run is not made over a path that later actions change.
  EXPECT_EQ(recorder.messages[1].payload, Payload("b.jotlet", false, 0));
  EXPECT_EQ(recorder.messages[2].topic, service::WebdavTopics::kRenameComplete);
  for (size_t i = 0; i < recordsAtCompletion.size(); ++i) {
    const std::vector<std::string>& left = recordsAtCompletion[i];
    const size_t finished = queued.size() - left.size();
    if (recorder.messages[i].topic != service::WebdavTopics::kUploadComplete) {
      EXPECT_GT(finished, i) << i;
    }
    EXPECT_TRUE(std::equal(left.begin(), left.end(), queued.begin() + static_cast<std::ptrdiff_t>(finished))) << i;
  }
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(ReadFile(server.root() + "/b.jotlet"), "a");
  EXPECT_EQ(ReadFile(server.root() + "/n19.jotlet"), "19");
}

TEST_F(WebdavServiceTest, TheOrderlyExitAbortsATransferAndKeepsItsRecord) {
  // A server that takes connections and never answers.
  StallServer silent(StallServer::Mode::silent);
  const std::string device = MakeDeviceFolder("webdav#silent", {}, silent.url());
  WriteFile(device + "/n.jotlet", "n");
  webdav->addUploadFile(device, "n.jotlet");
  // The upload is under way once its request has reached the server.
  ASSERT_TRUE(testsupport::WaitFor([&] { return silent.requests() > 0; }, std::chrono::seconds(20)));

  const auto stopping = std::chrono::steady_clock::now();
  RunOrderlyExitHooks();
  // Without the abort the transfer would hang on until the client's 60 s low-speed limit.
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(20));
  EXPECT_EQ(webdav->pendingActions(), 1u);
  EXPECT_EQ(Records().size(), 1u);
  // Actions queued after the stop are kept for the next run.
  webdav->addUploadFile(device, "n.jotlet");
  EXPECT_EQ(Records().size(), 2u);
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(WebdavServiceTest, AFailureThatRepeatsIsParkedReportedAndHoldsLaterActionsOnItsPath) {
  FlakyProxy proxy(server.port(), 0.0, 1);
  ASSERT_TRUE(proxy.listening());
  proxy.failRequests("broken", 500);
  const std::string device = MakeDeviceFolder("webdav#park", {}, proxy.url());
  WriteFile(device + "/fixed.jotlet", "renamed");
  WriteFile(device + "/good.jotlet", "good");
  webdav->addUploadFile(device, "broken.jotlet");
  webdav->renameRemoteFile(device, "broken.jotlet", "fixed.jotlet");
  webdav->addUploadFile(device, "fixed.jotlet");
  webdav->addUploadFile(device, "good.jotlet");
  ASSERT_TRUE(Drain(4));

  // Those parked with it carry its status: the answer that holds them.
  nlohmann::json renamed = Payload("broken.jotlet", false, 500);
  renamed["newRelativePath"] = "fixed.jotlet";
  const std::vector<nlohmann::json> expected = {Payload("broken.jotlet", false, 500), renamed,
                                                Payload("fixed.jotlet", false, 500), Payload("good.jotlet", true, 201)};
  ASSERT_EQ(recorder.messages.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(recorder.messages[i].payload, expected[i]) << i;
  EXPECT_EQ(Tree(server.root()), (std::map<std::string, std::string>{{"good.jotlet", "good"}}));
  EXPECT_TRUE(Records().empty());
  // The parked actions are kept, oldest first.
  std::vector<std::string> failed;
  store->lrange(service::WebdavService::kFailedList, 0, 9, failed);
  ASSERT_EQ(failed.size(), 3u);
  EXPECT_EQ(service::WebdavAction::FromRecord(failed[0])->relativePath, "broken.jotlet");
  EXPECT_EQ(service::WebdavAction::FromRecord(failed[1])->actionType, service::WebdavAction::kRename);
  EXPECT_EQ(service::WebdavAction::FromRecord(failed[2])->relativePath, "fixed.jotlet");
}

TEST_F(WebdavServiceTest, ATransferFailureThatIsNotBeingOfflineIsParkedToo) {
  // TLS spoken to a plain HTTP server: an answer that can never be read.
  const std::string device = MakeDeviceFolder("webdav#tls", {}, "https://127.0.0.1:" + std::to_string(server.port()));
  WriteFile(device + "/n.jotlet", "n");
  webdav->addUploadFile(device, "n.jotlet");
  ASSERT_TRUE(Drain(1));
  // No status came: the completion and the parked record say why in words.
  nlohmann::json payload = recorder.messages[0].payload;
  ASSERT_TRUE(payload["reason"].is_string());
  EXPECT_NE(payload["reason"], "");
  payload.erase("reason");
  EXPECT_EQ(payload, Payload("n.jotlet", false, 0));
  EXPECT_EQ(store->llen(service::WebdavService::kFailedList), 1);
  std::vector<std::string> failed;
  store->lrange(service::WebdavService::kFailedList, 0, 0, failed);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(service::WebdavAction::FromRecord(failed[0])->reason, recorder.messages[0].payload["reason"]);
  EXPECT_TRUE(Records().empty());
}

TEST_F(WebdavServiceTest, FinalFailuresAreParkedWithTheirStatusAndTriedAgainAtStart) {
  FlakyProxy proxy(server.port(), 0.0, 1);
  ASSERT_TRUE(proxy.listening());
  const std::string device = MakeDeviceFolder("webdav#final", {}, proxy.url());
  struct Case {
    const char* name;
    int status;
  } cases[] = {{"denied", 403}, {"moved", 301}, {"bad", 400}, {"large", 413}};
  for (const Case& c : cases) {
    proxy.failRequests(c.name, c.status);
    WriteFile(device + "/" + c.name + ".jotlet", c.name);
    webdav->addUploadFile(device, std::string(c.name) + ".jotlet");
  }
  ASSERT_TRUE(Drain(std::size(cases)));
  std::vector<std::string> failed;
  store->lrange(service::WebdavService::kFailedList, 0, 9, failed);
  ASSERT_EQ(failed.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(recorder.messages[i].payload, Payload(std::string(cases[i].name) + ".jotlet", false, cases[i].status));
    EXPECT_EQ(service::WebdavAction::FromRecord(failed[i])->status, cases[i].status);
  }
  EXPECT_TRUE(Records().empty());

  // The next start tries them again.
  proxy.clearFailures();
  StopService();
  recorder.messages.clear();
  StartService();
  ASSERT_TRUE(Drain(std::size(cases)));
  for (const synctest::Message& message : recorder.messages) EXPECT_EQ(message.payload["success"], true);
  EXPECT_EQ(store->llen(service::WebdavService::kFailedList), 0);
  EXPECT_EQ(Tree(server.root()).size(), std::size(cases));
}

TEST_F(WebdavServiceTest, AnAbortAfterTheStatusLineKeepsTheActionQueued) {
  FlakyProxy proxy(server.port(), 0.0, 1);
  ASSERT_TRUE(proxy.listening());
  proxy.breakRequests("n.jotlet", FlakyProxy::Break::drip);
  const std::string device = MakeDeviceFolder("webdav#abort", {}, proxy.url());
  WriteFile(device + "/n.jotlet", "n");
  webdav->addUploadFile(device, "n.jotlet");
  ASSERT_TRUE(datatest::PumpUntil([&] { return proxy.brokenReplies() > 0; }, std::chrono::seconds(20)));
  RunOrderlyExitHooks();
  EXPECT_EQ(webdav->pendingActions(), 1u);
  EXPECT_EQ(Records().size(), 1u);
  EXPECT_EQ(store->llen(service::WebdavService::kFailedList), 0);
  EXPECT_TRUE(recorder.messages.empty());
}

// Carried out again after a kill, a finished upload would send its older text over the newer one a later
// download of its path brings: its record has left before the download starts. Finished uploads alone
// may keep theirs a while.
TEST_F(WebdavServiceTest, FinishedRecordsLeaveBeforeADownloadStarts) {
  FlakyProxy proxy(server.port(), 0.0, 1);
  ASSERT_TRUE(proxy.listening());
  proxy.breakRequests("GET ", FlakyProxy::Break::drip);
  const std::string device = MakeDeviceFolder("webdav#download", {}, proxy.url());
  for (const char* name : {"a.jotlet", "b.jotlet"}) WriteFile(device + "/" + name, name);
  webdav->addUploadFile(device, "a.jotlet");
  webdav->addUploadFile(device, "b.jotlet");
  webdav->downloadFile(device, "a.jotlet", false);
  ASSERT_TRUE(datatest::PumpUntil([&] { return proxy.brokenReplies() > 0; }, std::chrono::seconds(20)));
  const std::vector<std::string> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(service::WebdavAction::FromRecord(records[0])->actionType, service::WebdavAction::kDownload);
  RunOrderlyExitHooks();
}

// A server that takes the request and never completes its reply is no network outage: each try ends within
// its time (here 2 s, plus what the bytes take at 4 KB/s), the action is parked after its tries, and the
// device goes on with its next action. services_webdav_budget_test runs the same with the service's own limits.
class BrokenReplies : public WebdavServiceTest, public ::testing::WithParamInterface<FlakyProxy::Break> {};

TEST_P(BrokenReplies, AreParkedWithinTheRetryBudget) {
  StopService();
  StartService([](service::WebdavService::Settings& settings) {
    settings.maxAttempts = 3;
    settings.limits.tryTime = std::chrono::seconds(2);
    settings.limits.minAverageBytes = 4096;
  });
  FlakyProxy proxy(server.port(), 0.0, 1);
  ASSERT_TRUE(proxy.listening());
  proxy.breakRequests("broken.jotlet", GetParam());
  const std::string device = MakeDeviceFolder("webdav#broken", {}, proxy.url());
  WriteFile(device + "/broken.jotlet", "b");
  WriteFile(device + "/next.jotlet", "n");
  webdav->addUploadFile(device, "broken.jotlet");
  webdav->addUploadFile(device, "next.jotlet");
  ASSERT_TRUE(Drain(2));
  EXPECT_EQ(recorder.messages[0].payload["relativePath"], "broken.jotlet");
  EXPECT_EQ(recorder.messages[0].payload["success"], false);
  EXPECT_EQ(recorder.messages[1].payload, Payload("next.jotlet", true, 201));
  EXPECT_EQ(store->llen(service::WebdavService::kFailedList), 1);
  EXPECT_EQ(proxy.brokenReplies(), 3u);
  EXPECT_EQ(Tree(server.root()), (std::map<std::string, std::string>{{"next.jotlet", "n"}}));
}

INSTANTIATE_TEST_SUITE_P(Servers, BrokenReplies,
                         ::testing::Values(FlakyProxy::Break::drip, FlakyProxy::Break::truncate,
                                           FlakyProxy::Break::reset, FlakyProxy::Break::stall),
                         [](const auto& info) { return FlakyProxy::nameOf(info.param); });

// What a device does: the action is queued before its local change and held until it is settled; one left
// unsettled by an ended run is carried out or dropped by what the device folder shows.
TEST_F(WebdavServiceTest, ActionsQueuedBeforeTheirLocalChange) {
  using Remote = service::IWebdavService::Remote;
  const std::string device = MakeDeviceFolder("webdav#prepared");
  const uint64_t held = webdav->prepareAction(Remote::upload, device, "held.jotlet");
  const std::vector<std::string> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(service::WebdavAction::FromRecord(records[0])->ready);
  WriteFile(device + "/held.jotlet", "held");
  webdav->settleAction(held, true);
  const uint64_t dropped = webdav->prepareAction(Remote::upload, device, "dropped.jotlet");
  webdav->settleAction(dropped, false);
  ASSERT_TRUE(Drain(1));
  EXPECT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].payload, Payload("held.jotlet", true, 201));
  EXPECT_TRUE(Records().empty());

  // A run ends between queueing and settling: the records stay, not ready.
  WriteFile(server.root() + "/gone.jotlet", "gone");
  WriteFile(server.root() + "/kept.jotlet", "kept");
  WriteFile(device + "/kept.jotlet", "kept");
  webdav->StopWorker();
  webdav->prepareAction(Remote::upload, device, "made.jotlet");
  WriteFile(device + "/made.jotlet", "made");
  webdav->prepareAction(Remote::remove, device, "gone.jotlet");  // removed locally before the end
  webdav->prepareAction(Remote::rename, device, "kept.jotlet", "renamed.jotlet");  // never renamed
  webdav->prepareAction(Remote::createFolder, device, "Never");  // never made
  fs::create_directories(server.root() + "/Folder");
  fs::create_directories(device + "/Folder");
  webdav->prepareAction(Remote::rename, device, "Folder", "Moved");  // never renamed
  // Later actions on the same paths (a save, or the start-up comparison) say nothing of those changes.
  webdav->addUploadFile(device, "kept.jotlet");
  webdav->addUploadFile(device, "Folder/n.jotlet");
  webdav->addUploadFile(device, "Never/n.jotlet");
  StopService();
  recorder.messages.clear();
  StartService();
  ASSERT_TRUE(datatest::PumpUntil([&] { return webdav->pendingActions() == 0; }, std::chrono::seconds(30)));
  EXPECT_EQ(Tree(server.root()), (std::map<std::string, std::string>{{"Folder", "/"},
                                                                     {"held.jotlet", "held"},
                                                                     {"kept.jotlet", "kept"},
                                                                     {"made.jotlet", "made"}}));
  EXPECT_TRUE(Records().empty());
}

// A rename recorded but never made; in the next run, with the server out of reach, the note goes elsewhere
// before the worker comes to that record: it is dropped all the same, by what the device showed at the start.
TEST_F(WebdavServiceTest, ARecordLeftNotReadyIsSettledByTheFolderAtTheStart) {
  using Remote = service::IWebdavService::Remote;
  FlakyProxy proxy(server.port(), 0.0, 1);
  ASSERT_TRUE(proxy.listening());
  const std::string device = MakeDeviceFolder("webdav#never", {}, proxy.url());
  WriteFile(server.root() + "/a.jotlet", "a");
  WriteFile(device + "/a.jotlet", "a");
  WriteFile(device + "/x.jotlet", "x");
  webdav->StopWorker();
  webdav->addUploadFile(device, "x.jotlet");  // waits for the network in front of the rename
  webdav->prepareAction(Remote::rename, device, "a.jotlet", "b.jotlet");  // the run ends before the rename
  StopService();
  ASSERT_TRUE(proxy.setOffline(true));
  StartService();
  const uint64_t ticket = webdav->prepareAction(Remote::rename, device, "a.jotlet", "c.jotlet");
  fs::rename(device + "/a.jotlet", device + "/c.jotlet");
  webdav->settleAction(ticket, true);
  webdav->addUploadFile(device, "c.jotlet");
  ASSERT_TRUE(proxy.setOffline(false));
  ASSERT_TRUE(datatest::PumpUntil([&] { return webdav->pendingActions() == 0; }, std::chrono::seconds(60)));
  EXPECT_EQ(Tree(server.root()), (std::map<std::string, std::string>{{"c.jotlet", "a"}, {"x.jotlet", "x"}}));
  EXPECT_TRUE(Records().empty());
}

// Counts the writes that reach the disk before they return.
class CountingEngine : public storage::KVStorageEngine {
 public:
  using storage::KVStorageEngine::KVStorageEngine;
  int SyncPut(std::string_view key, std::string_view value) override {
    ++syncPuts;
    return KVStorageEngine::SyncPut(key, value);
  }
  std::atomic<int> syncPuts{0};
};

TEST_F(WebdavServiceTest, RecordsAreWrittenToDisk) {
  storage::LevelDB database(storeDir.file("counted.leveldb"));
  CountingEngine engine(&database);
  RedisDB counted(&engine);
  service::WebdavService::Settings settings;
  settings.store = &counted;
  service::WebdavService queue(nullptr, nullptr, settings);
  const std::string device = MakeDeviceFolder("webdav#durable");
  // Queued before its local change: on disk when the call returns.
  const uint64_t ticket = queue.prepareAction(service::IWebdavService::Remote::createFolder, device, "F");
  EXPECT_EQ(engine.syncPuts, 1);
  queue.settleAction(ticket, false);
  EXPECT_TRUE(queue.waitUntilIdle(std::chrono::seconds(30)));
  queue.StopWorker();
}

// Writes that reach the database until the process is killed: after `left` writes, none does.
class KilledEngine : public storage::KVStorageEngine {
 public:
  KilledEngine(storage::LevelDB* db, int left) : KVStorageEngine(db), left_(left) {}
  int Put(std::string_view key, std::string_view value) override {
    return Alive() ? KVStorageEngine::Put(key, value) : storage::kFailed;
  }
  int SyncPut(std::string_view key, std::string_view value) override {
    return Alive() ? KVStorageEngine::SyncPut(key, value) : storage::kFailed;
  }
  int Delete(std::string_view key) override { return Alive() ? KVStorageEngine::Delete(key) : storage::kFailed; }
  int DeleteAll(const std::vector<std::string>& keys) override {
    return Alive() ? KVStorageEngine::DeleteAll(keys) : storage::kFailed;
  }
  int WriteAll(const std::vector<std::pair<std::string, std::string>>& values, const std::vector<std::string>& removed,
               bool sync) override {
    return Alive() ? KVStorageEngine::WriteAll(values, removed, sync) : storage::kFailed;
  }

 private:
  bool Alive() { return left_.fetch_sub(1) > 0; }
  std::atomic<int> left_;
};

// At start the list of parked actions loses its finished markers. A kill at any write of that leaves every parked
// rename, delete and upload in the list (a deleted note would come back, a rename be made twice).
TEST_F(WebdavServiceTest, AKillWhileTheParkedListIsRewrittenLosesNoParkedAction) {
  testsupport::HeldPort offline;
  const std::string device = MakeDeviceFolder("webdav#parked", {}, "http://127.0.0.1:" + std::to_string(offline.port()));
  WriteFile(device + "/b.jotlet", "renamed");
  WriteFile(device + "/d.jotlet", "sent");
  const auto action = [&](int type, const char* path, const char* target = "") {
    service::WebdavAction a;
    a.actionType = type;
    a.deviceRoot = device;
    a.relativePath = path;
    a.newRelativePath = target;
    a.status = 403;
    return a;
  };
  std::vector<std::string> parked;
  for (const service::WebdavAction& a : {action(service::WebdavAction::kRename, "a.jotlet", "b.jotlet"),
                                         action(service::WebdavAction::kDelete, "c.jotlet"),
                                         action(service::WebdavAction::kUpload, "d.jotlet")})
    parked.push_back(*a.ToRecord());
  const std::string finished = *action(service::WebdavAction::kUpload, "e.jotlet").ToFinishedMarker();
  StopService();
  for (int writes = 0; writes < 4; ++writes) {
    SCOPED_TRACE("killed after " + std::to_string(writes) + " writes");
    testsupport::TempDir folder;
    storage::LevelDB database(folder.file("store.leveldb"));
    {
      storage::KVStorageEngine plain(&database);
      RedisDB seeded(&plain);
      for (const std::string& record : {parked[0], finished, parked[1], parked[2]})
        ASSERT_EQ(seeded.lpush(service::WebdavService::kFailedList, record), storage::kOk);
    }
    {
      KilledEngine engine(&database, writes);
      RedisDB killed(&engine);
      service::WebdavService::Settings settings;
      settings.store = &killed;
      service::WebdavService queue(nullptr, nullptr, settings);
      queue.StopWorker();
    }
    storage::KVStorageEngine plain(&database);
    RedisDB reopened(&plain);
    std::vector<std::string> records, live;
    reopened.lrange(service::WebdavService::kFailedList, 0, 99, records);
    for (const std::string& record : records)
      if (!service::WebdavAction::IsFinishedMarker(record)) live.push_back(record);
    EXPECT_EQ(live, parked);
  }
}

TEST_F(WebdavServiceTest, FolderRemovesQueuedOfflineWaitForTheNetworkAndAreNeverParked) {
  FlakyProxy proxy(server.port(), 0.0, 1);
  ASSERT_TRUE(proxy.listening());
  ASSERT_TRUE(proxy.setOffline(true));
  const std::string device = MakeDeviceFolder("webdav#offline", {}, proxy.url());
  fs::create_directories(server.root() + "/G/G/F");
  // Removed G/G, then G; made G again with F in it: all while the network was gone.
  fs::create_directories(device + "/G/F");
  webdav->deleteRemoteFile(device, "G/G");
  webdav->deleteRemoteFile(device, "G");
  webdav->createFolder(device, "G");
  webdav->createFolder(device, "G/F");
  // Well past the tries a repeating failure gets before it is parked.
  const auto retries = [&] {
    size_t count = 0;
    for (size_t at = 0; (at = scope.log().find("trying again", at)) != std::string::npos; ++at) ++count;
    return count;
  };
  ASSERT_TRUE(datatest::PumpUntil([&] { return retries() >= 10 || !recorder.messages.empty(); },
                                  std::chrono::seconds(30)));
  ASSERT_TRUE(recorder.messages.empty()) << recorder.messages[0].payload;
  ASSERT_TRUE(proxy.setOffline(false));
  ASSERT_TRUE(Drain(2));
  EXPECT_EQ(recorder.messages[0].payload, Payload("G/G", true, 204));
  EXPECT_EQ(recorder.messages[1].payload, Payload("G", true, 204));
  EXPECT_EQ(Tree(server.root()), (std::map<std::string, std::string>{{"G", "/"}, {"G/F", "/"}}));
  EXPECT_EQ(store->llen(service::WebdavService::kFailedList), 0);
  EXPECT_TRUE(Records().empty());
}

TEST_F(WebdavServiceTest, AStalledDeviceNeverHoldsBackAnotherAndItsRecordWaitsInPlace) {
  StallServer silent(StallServer::Mode::silent);
  const std::string stuck = MakeDeviceFolder("webdav#stuck", {}, silent.url());
  const std::string fine = MakeDeviceFolder("webdav#fine");
  WriteFile(stuck + "/s.jotlet", "s");
  WriteFile(fine + "/f.jotlet", "f");
  webdav->addUploadFile(stuck, "s.jotlet");
  webdav->addUploadFile(fine, "f.jotlet");
  ASSERT_TRUE(datatest::PumpUntil([&] { return !recorder.messages.empty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(recorder.messages[0].payload, Payload("f.jotlet", true, 201));
  EXPECT_EQ(webdav->pendingActions(), 1u);
  // The finished record is marked in its place; the older one waits before it.
  const std::vector<std::string> records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(service::WebdavAction::FromRecord(records[0])->relativePath, "s.jotlet");
  EXPECT_TRUE(service::WebdavAction::IsFinishedMarker(records[1]));

  // The next run skips the marker without a word and carries out the other action.
  StopService();
  MakeDeviceFolder("webdav#stuck");
  recorder.messages.clear();
  StartService();
  ASSERT_TRUE(Drain(1));
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].payload, Payload("s.jotlet", true, 201));
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(scope.log().find("unreadable"), std::string::npos);
  EXPECT_EQ(Tree(server.root()), (std::map<std::string, std::string>{{"f.jotlet", "f"}, {"s.jotlet", "s"}}));
}

// The CA file an account names is read as every file named from outside is: a FIFO there holds no worker
// (nor, through it, the exit).
TEST_F(WebdavServiceTest, AFifoNamedAsTheCaFileHoldsNothingUp) {
  const std::string device = PathHelper::getWriteRelative("devices/webdav#fifo");
  fs::create_directories(device);
  const std::string fifo = storeDir.file("ca.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // TLS spoken to the plain server: the CA file is wanted before the handshake, which then fails.
  const data::WebdavAccountInfo account(server.user(), device, "https://127.0.0.1:" + std::to_string(server.port()),
                                        server.password(), fifo);
  ASSERT_TRUE(data::WriteWebdavAccount(device, account));
  WriteFile(device + "/n.jotlet", "n");
  webdav->addUploadFile(device, "n.jotlet");
  const bool done = Drain(1);
  // A worker stuck on the FIFO is let go (its other end opened, again and again), so that the test ends.
  std::atomic<bool> released{false};
  std::thread release([&] {
    while (!done && !released) {
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  EXPECT_TRUE(done) << "a worker waits on the FIFO";
  StopService();
  released = true;
  release.join();
  ASSERT_FALSE(recorder.messages.empty());
  nlohmann::json payload = recorder.messages[0].payload;
  EXPECT_TRUE(payload["reason"].is_string()) << "the handshake's failure in words";
  payload.erase("reason");
  EXPECT_EQ(payload, Payload("n.jotlet", false, 0));
}

// Saved "a", renamed it to "b", made a new "a": all while the server was out of reach.
class RenameThenReuse : public WebdavServiceTest {
 protected:
  void QueueOffline() {
    device = MakeDeviceFolder("webdav#reuse");
    WriteFile(device + "/b.jotlet", "first");
    WriteFile(device + "/a.jotlet", "second");
    webdav->StopWorker();
    webdav->addUploadFile(device, "a.jotlet");
    webdav->renameRemoteFile(device, "a.jotlet", "b.jotlet");
    webdav->addUploadFile(device, "a.jotlet");
    StopService();
    StartService();
  }
  std::string device;
};

TEST_F(RenameThenReuse, EachNoteEndsUnderItsOwnName) {
  QueueOffline();
  ASSERT_TRUE(Drain(3));
  for (const synctest::Message& message : recorder.messages) EXPECT_EQ(message.payload["success"], true);
  EXPECT_EQ(Tree(server.root()),
            (std::map<std::string, std::string>{{"a.jotlet", "second"}, {"b.jotlet", "first"}}));
}

TEST_F(RenameThenReuse, RecordsBroughtBackByARepairChangeNothing) {
  QueueOffline();
  ASSERT_TRUE(Drain(3));
  fs::create_directories(server.root() + "/Gone");
  WriteFile(device + "/c.jotlet", "kept");
  WriteFile(server.root() + "/c.jotlet", "kept");
  const auto before = Tree(server.root());
  // A repaired database brings back records of actions that ran long ago.
  StopService();
  for (const service::WebdavAction& action : std::vector<service::WebdavAction>{
           {service::WebdavAction::kUpload, device, "a.jotlet", "", false},
           {service::WebdavAction::kRename, device, "a.jotlet", "b.jotlet", false},
           {service::WebdavAction::kDelete, device, "c.jotlet", "", false},
           {service::WebdavAction::kCreateFolder, device, "Removed", "", false},
       })
    store->lpush(service::WebdavService::kActionList, *action.ToRecord());
  recorder.messages.clear();
  StartService();
  ASSERT_TRUE(Drain(3));
  EXPECT_EQ(Tree(server.root()), before);
  EXPECT_TRUE(Records().empty());
}

TEST_F(WebdavServiceTest, RequestsAndLogLinesUseTheUrlAsSent) {
  FlakyProxy proxy(server.port(), 0.0, 1);
  ASSERT_TRUE(proxy.listening());
  // Credentials in the URL and a trailing "/": the stored URL stays as given.
  const std::string url = "http://" + server.user() + ":" + server.password() + "@" + proxy.url().substr(7) + "/";
  const std::string device = MakeDeviceFolder("webdav#urls", {}, url);
  WriteFile(server.root() + "/Trip plan.jotlet", "x");
  webdav->deleteRemoteFile(device, "Trip plan.jotlet");
  ASSERT_TRUE(Drain(1));
  EXPECT_EQ(recorder.messages[0].payload["success"], true);
  for (const std::string& request : proxy.requests()) EXPECT_EQ(request.find("//"), std::string::npos) << request;
  const std::string log = scope.log();
  EXPECT_NE(log.find("webdav service delete " + proxy.url() + "/Trip%20plan.jotlet"), std::string::npos) << log;
  EXPECT_EQ(log.find("(unreadable URL)"), std::string::npos);
  EXPECT_EQ(log.find(server.password()), std::string::npos);
  EXPECT_NE(ReadFile(device + "/config.json").find(nlohmann::json(url).dump()), std::string::npos);
}

TEST_F(WebdavServiceTest, RemoteModifyTimes) {
  struct Case {
    std::string stored;  // "" when nothing is stored
    uint64_t read;
  } cases[] = {
      {"", 0},
      {"1700000000", 1700000000},
      {"-1", UINT64_MAX},
      {"0x10", 16},
      {"abc", 0},
      {"99999999999999999999999", UINT64_MAX},
  };
  const std::string root = storeDir.path() + "/device";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const std::string path = "notes/" + c.stored + ".jotlet";
    if (!c.stored.empty()) store->set("modify_time_" + root + "/" + path, c.stored);
    EXPECT_EQ(webdav->queryRemoteModifyTime(root, path), c.read);
  }
  webdav->updateRemoteModifyTime(root + "/", "a.jotlet", -5);
  EXPECT_EQ(store->get("modify_time_" + root + "/a.jotlet"), "-5");
  EXPECT_EQ(webdav->queryRemoteModifyTime(root, "a.jotlet"), static_cast<uint64_t>(-5));
}

}  // namespace
