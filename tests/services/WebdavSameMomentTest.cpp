// Two devices save one note in the same moment: the proxy in front of the server holds both uploads and lets them
// go together. On each server, where it grants a write lock and where it grants none (the proxy answers LOCK with
// 405), the upload that lands second meets the first as a conflict: the server holds one text, the other device
// keeps its own and marks the conflict, so the caller keeps both.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>

#include "FlakyProxy.h"
#include "SyncTestSupport.h"
#include "data/WebdavAccountInfo.h"
#include "webdav/WebdavClient.h"

namespace {

using Kind = testsupport::WebdavServer::Kind;
using testsupport::ReadFile;
using testsupport::WriteFile;

class WebdavSameMomentTest : public synctest::SyncTest, public ::testing::WithParamInterface<std::tuple<Kind, bool>> {
 protected:
  void SetUp() override {
    server.setKind(std::get<0>(GetParam()));
    synctest::SyncTest::SetUp();
  }
  void TearDown() override {
    if (other) other->StopWorker();
    synctest::SyncTest::TearDown();
  }

  std::unique_ptr<RedisDB> otherStore;
  std::unique_ptr<service::WebdavService> other;
};

TEST_P(WebdavSameMomentTest, BothTextsAreKept) {
  const bool locks = std::get<1>(GetParam());
  if (!locks && std::get<0>(GetParam()) == Kind::apache)
    GTEST_SKIP() << "known fault: Apache checks If-Match apart from its write, and without a lock both looks after "
                    "the uploads can come before the later write lands (one text replaced unseen)";
  FlakyProxy proxy(server.port(), 0.0, 7);
  ASSERT_TRUE(proxy.listening());
  if (!locks) proxy.failRequests("LOCK /", 405);
  // A is the fixture's service; B has a store and a service of its own.
  const std::string a = MakeDeviceFolder("webdav#a", {}, proxy.url());
  const std::string b = MakeDeviceFolder("webdav#b", {}, proxy.url());
  otherStore = std::make_unique<RedisDB>(storeDir.file("other.leveldb"));
  service::WebdavService::Settings settings;
  settings.store = otherStore.get();
  settings.firstRetryDelay = std::chrono::milliseconds(10);
  settings.maxRetryDelay = std::chrono::milliseconds(100);
  other = std::make_unique<service::WebdavService>(nullptr, nullptr, settings);
  const auto idle = [&](service::WebdavService& service) { return service.pendingActions() == 0; };
  // Requests of `method` on the note the proxy has forwarded (or answered itself).
  const auto sent = [&](const char* method, const std::string& note) {
    const std::vector<std::string> lines = proxy.requests();
    return std::count(lines.begin(), lines.end(), std::string(method) + " /" + note + " HTTP/1.1");
  };
  const auto locksAsked = [&](const std::string& note) { return sent("LOCK", note); };
  // B has sent a note before, as A has: each knows whether the server's upload replies name the copy.
  WriteFile(b + "/b.jotlet", "B's own note");
  other->addUploadFile(b, "b.jotlet");
  ASSERT_TRUE(other->waitUntilIdle(std::chrono::seconds(60)));
  constexpr int kRounds = 2;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string note = "n" + std::to_string(round) + ".jotlet";
    // Both devices hold the same copy of the note.
    WriteFile(a + "/" + note, "the note as both had it");
    webdav->addUploadFile(a, note);
    ASSERT_TRUE(datatest::PumpUntil([&] { return idle(*webdav); }, std::chrono::seconds(60)));
    other->downloadFile(b, note, false);
    ASSERT_TRUE(other->waitUntilIdle(std::chrono::seconds(60)));
    ASSERT_EQ(ReadFile(b + "/" + note), "the note as both had it");

    const std::string textA = "A's text " + std::to_string(round);
    const std::string textB = "B's longer text " + std::to_string(round);
    const std::string put = "PUT /" + note, look = "PROPFIND /" + note;
    proxy.holdRequests(put);
    WriteFile(a + "/" + note, textA);
    WriteFile(b + "/" + note, textB);
    webdav->addUploadFile(a, note);
    other->addUploadFile(b, note);
    if (locks) {
      // One upload waits at the proxy while the other device meets its lock (423) and asks again. lighttpd, which
      // checks If-Match and writes in one step, is sent no lock: both wait there.
      ASSERT_TRUE(datatest::PumpUntil(
          [&] { return proxy.heldRequests() == 2 || (proxy.heldRequests() == 1 && locksAsked(note) >= 3); },
          std::chrono::seconds(60)));
      if (std::get<0>(GetParam()) != Kind::lighttpd) {
        EXPECT_EQ(proxy.heldRequests(), 1u) << "the second upload waits for the first one's lock";
      }
    } else {
      // Both uploads land before either device looks again: the looks after them wait until both have.
      ASSERT_TRUE(datatest::PumpUntil([&] { return proxy.heldRequests() == 2; }, std::chrono::seconds(60)));
      const auto putsBefore = sent("PUT", note);
      proxy.holdRequests(look);
      proxy.releaseRequests(put);
      ASSERT_TRUE(datatest::PumpUntil([&] { return sent("PUT", note) == putsBefore + 2; }, std::chrono::seconds(60)));
      ASSERT_TRUE(datatest::PumpUntil(
          [&] { return proxy.heldRequests() + idle(*webdav) + idle(*other) >= 2; }, std::chrono::seconds(60)));
    }
    proxy.releaseRequests();
    ASSERT_TRUE(datatest::PumpUntil([&] { return idle(*webdav) && idle(*other); }, std::chrono::seconds(60)));

    const auto conflicted = [&](service::WebdavService& service, const std::string& device) {
      const std::vector<std::string> notes = service.conflictedNotes(device);
      return std::find(notes.begin(), notes.end(), note) != notes.end();
    };
    const bool conflictA = conflicted(*webdav, a), conflictB = conflicted(*other, b);
    EXPECT_NE(conflictA, conflictB) << "one upload meets the other";
    EXPECT_EQ(ReadFile(a + "/" + note), textA);
    EXPECT_EQ(ReadFile(b + "/" + note), textB);
    EXPECT_EQ(ReadFile(server.root() + "/" + note), conflictA ? textB : textA) << "the server holds the other text";
  }
}

// A device killed while it held the note's lock leaves it on the server until its timeout: the next upload of the
// note, from this device after its restart or from another, waits for it to end and then goes through. lighttpd
// keeps its locks for good, and no upload takes one there.
TEST_P(WebdavSameMomentTest, ALockLeftByAKilledDeviceEnds) {
  if (!std::get<1>(GetParam()) || std::get<0>(GetParam()) == Kind::lighttpd) GTEST_SKIP() << "expiring locks only";
  const std::string device = MakeDeviceFolder("webdav#killed");
  WriteFile(device + "/n.jotlet", "first");
  webdav->addUploadFile(device, "n.jotlet");
  ASSERT_TRUE(Drain(1));
  // Then a lock that nobody releases, as a killed device leaves it.
  const WebDAV::Client client(data::WebdavAccountInfo(server.user(), device, server.url(), server.password()).clientOptions());
  std::string token;
  ASSERT_TRUE(client.lock("n.jotlet", std::chrono::seconds(2), token)) << server.log();
  StopService();
  StartService([](service::WebdavService::Settings& settings) { settings.lockTiming.wait = std::chrono::seconds(25); });
  recorder.messages.clear();
  WriteFile(device + "/n.jotlet", "second, after the restart");
  webdav->addUploadFile(device, "n.jotlet");
  ASSERT_TRUE(Drain(1));
  EXPECT_EQ(recorder.messages[0].payload["success"], true) << recorder.messages[0].payload;
  EXPECT_FALSE(recorder.messages[0].payload.contains("conflict"));
  EXPECT_EQ(ReadFile(server.root() + "/n.jotlet"), "second, after the restart");
}

INSTANTIATE_TEST_SUITE_P(Servers, WebdavSameMomentTest,
                         ::testing::Combine(::testing::Values(Kind::lighttpd, Kind::apache, Kind::nginx, Kind::rclone),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(testsupport::WebdavServer::nameOf(std::get<0>(info.param))) +
                                  (std::get<1>(info.param) ? "_lock" : "_noLock");
                         });

}  // namespace
