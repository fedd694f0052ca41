// Conditional uploads against canned replies: what the queue does with a 412, with a weak ETag right after a
// write, with a server that ignores If-Match, with one that gives no ETag or ETags that are no entity-tag, with
// one that keeps the file of its If-Match probe, with a copy of its own whose reply was never recorded, and with a
// new copy that got the tag of the one it replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "SyncTestSupport.h"
#include "webdav/CannedServer.h"

namespace {

using Reply = CannedServer::Reply;
using synctest::ConflictPayload;
using synctest::Payload;
using testsupport::WriteFile;

constexpr char kProbe[] = "/.quorvel-if-match-probe";

Reply With(int status, std::vector<std::pair<std::string, std::string>> headers = {}, std::string body = {}) {
  return Reply{status, std::move(body), std::move(headers), CannedServer::Stall::none, 0, 1};
}

// A Depth 0 answer about /n.jotlet; `etag` "" leaves getetag out. The length is the one of the device's first
// text ("mine").
Reply Look(const std::string& etag, const std::string& modified = "Sun, 13 Dec 2026 10:00:00 GMT",
           const std::string& size = "4") {
  return With(207, {},
              "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/n.jotlet</D:href><D:propstat><D:prop>"
              "<D:resourcetype/>" +
                  (etag.empty() ? std::string() : "<D:getetag>" + etag + "</D:getetag>") +
                  "<D:getlastmodified>" + modified + "</D:getlastmodified><D:getcontentlength>" + size +
                  "</D:getcontentlength></D:prop></D:propstat></D:response></D:multistatus>");
}

// A Depth 0 answer about `path` with `etag` and a length.
Reply LookAt(const std::string& path, const std::string& etag, const std::string& size) {
  return With(207, {},
              "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" + path +
                  "</D:href><D:propstat><D:prop><D:resourcetype/><D:getetag>" + etag +
                  "</D:getetag><D:getlastmodified>Sun, 13 Dec 2026 10:00:00 GMT</D:getlastmodified>"
                  "<D:getcontentlength>" + size + "</D:getcontentlength></D:prop></D:propstat></D:response>"
                  "</D:multistatus>");
}

class WebdavConditionalTest : public synctest::SyncTest {
 protected:
  // A device `name` on `server`; `honours` says how the server answers the probe of If-Match.
  std::string Device(CannedServer& server, const std::string& name, bool honours) {
    server.on("PUT", kProbe, With(honours ? 412 : 201));
    server.on("PROPFIND", kProbe, With(207, {}, "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" +
                                                    std::string(kProbe) +
                                                    "</D:href></D:response></D:multistatus>"));
    server.on("DELETE", kProbe, With(204));
    const std::string device = MakeDeviceFolder(name, {}, server.url());
    WriteFile(device + "/n.jotlet", "mine");
    return device;
  }
  std::string Device(bool honours) { return Device(canned, "webdav#canned", honours); }
  // The PUTs of the note, with their conditions.
  static std::vector<std::string> NotePuts(const CannedServer& server) {
    std::vector<std::string> puts;
    for (const std::string& line : server.conditions())
      if (line.starts_with("PUT /n.jotlet")) puts.push_back(line);
    return puts;
  }
  std::vector<std::string> NotePuts() { return NotePuts(canned); }
  std::vector<std::string> Conflicted(const std::string& device) { return webdav->conflictedNotes(device); }

  CannedServer canned;
};

TEST_F(WebdavConditionalTest, A412IsNotParkedAndLeavesBothTextsToTheCaller) {
  const std::string device = Device(true);
  canned.onceFirst("PUT", "/n.jotlet", With(201, {{"ETag", "\"mine-1\""}}));
  canned.on("PUT", "/n.jotlet", With(412));
  canned.on("PROPFIND", "/n.jotlet", Look("\"theirs\""));
  webdav->addUploadFile(device, "n.jotlet");
  ASSERT_TRUE(Drain(1));
  EXPECT_EQ(recorder.messages[0].payload, Payload("n.jotlet", true, 201));
  EXPECT_EQ(webdav->remoteState(device, "n.jotlet"), "same");

  WriteFile(device + "/n.jotlet", "mine, later");
  webdav->addUploadFile(device, "n.jotlet");
  ASSERT_TRUE(Drain(2));
  EXPECT_EQ(recorder.messages[1].payload, ConflictPayload("n.jotlet"));
  EXPECT_EQ(NotePuts(), (std::vector<std::string>{"PUT /n.jotlet If-None-Match: *", "PUT /n.jotlet If-Match: \"mine-1\""}));
  EXPECT_EQ(store->llen(service::WebdavService::kFailedList), 0) << "a 412 is not parked";
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(Conflicted(device), std::vector<std::string>{"n.jotlet"});
  // The next upload is not held back by it; a download of the server's copy settles the conflict.
  canned.on("GET", "/n.jotlet", With(200, {{"ETag", "\"theirs\""}}, "theirs"));
  webdav->downloadFile(device, "n.jotlet", true);
  ASSERT_TRUE(Drain(3));
  EXPECT_EQ(recorder.messages[2].payload, Payload("n.jotlet", true, 200));
  EXPECT_TRUE(Conflicted(device).empty());
  EXPECT_EQ(webdav->remoteState(device, "n.jotlet"), "same");
}

// An upload the server took (its reply names no copy, so the copy is looked at a moment later) whose note another
// device moved away before that look: it was sent, nothing is refused or parked, and a restart sends nothing again.
TEST_F(WebdavConditionalTest, AnUploadWhoseNoteWentBeforeTheLookWasSent) {
  const std::string device = Device(true);
  canned.on("PUT", "/n.jotlet", With(204));
  canned.on("GET", "/n.jotlet", With(404));
  canned.on("PROPFIND", "/n.jotlet", With(404));
  webdav->addUploadFile(device, "n.jotlet");
  ASSERT_TRUE(Drain(1));
  EXPECT_EQ(recorder.messages[0].payload, Payload("n.jotlet", true, 204));
  EXPECT_EQ(store->llen(service::WebdavService::kFailedList), 0);
  StopService();
  StartService();
  ASSERT_TRUE(webdav->waitUntilIdle(std::chrono::seconds(10)));
  EXPECT_EQ(NotePuts(), std::vector<std::string>{"PUT /n.jotlet If-None-Match: *"});
}

TEST_F(WebdavConditionalTest, AWeakEtagRightAfterAWriteMakesNoConflict) {
  const std::string device = Device(true);
  canned.onceFirst("PUT", "/n.jotlet", With(201, {{"ETag", "W/\"w1\""}}));
  // Apache: the copy just written has a weak ETag, and If-Match with its own value fails for a moment.
  canned.onceFirst("PUT", "/n.jotlet", With(412));
  canned.on("PUT", "/n.jotlet", With(204, {{"ETag", "\"w2\""}}));
  canned.on("PROPFIND", "/n.jotlet", Look("W/\"w1\""));
  webdav->addUploadFile(device, "n.jotlet");
  WriteFile(device + "/n.jotlet", "mine, later");
  webdav->addUploadFile(device, "n.jotlet");
  ASSERT_TRUE(Drain(2));
  EXPECT_EQ(recorder.messages[1].payload, Payload("n.jotlet", true, 204));
  EXPECT_EQ(NotePuts(), (std::vector<std::string>{"PUT /n.jotlet If-None-Match: *", "PUT /n.jotlet If-Match: \"w1\"",
                                                  "PUT /n.jotlet If-Match: \"w1\""}));
  EXPECT_TRUE(Conflicted(device).empty());
}

// A server that ignores If-Match, or gives no ETag: the server's copy is looked at just before each upload.
TEST_F(WebdavConditionalTest, WithoutHonouredConditionsALookComesFirst) {
  struct Case {
    const char* what;
    bool honours;
    Reply afterFirst;  // the look once the first upload is done
    Reply beforeSecond;  // the look before the second upload
    long status;         // of the second upload
  } cases[] = {
      {"ignores If-Match, copy unchanged", false, Look("\"e1\""), Look("\"e1\""), 204},
      {"ignores If-Match, another copy", false, Look("\"e1\""), Look("\"e2\""), 412},
      {"no ETag, copy unchanged", true, Look(""), Look(""), 204},
      {"no ETag, another time", true, Look(""), Look("", "Sun, 13 Dec 2026 10:00:05 GMT"), 412},
      {"no ETag, another length", true, Look(""), Look("", "Sun, 13 Dec 2026 10:00:00 GMT", "7"), 412},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CannedServer server;
    const std::string device = Device(server, "webdav#case" + std::to_string(index++), c.honours);
    // The first upload: nothing on the server yet (looked at first where the server ignores If-Match).
    if (!c.honours) server.onceFirst("PROPFIND", "/n.jotlet", With(404));
    server.onceFirst("PUT", "/n.jotlet", With(201));
    server.onceFirst("PROPFIND", "/n.jotlet", c.afterFirst);
    // A server that checks If-Match apart from its write (its replies name no copy): the copy is read (a look and a
    // GET) a moment after the upload.
    if (c.honours) server.onceFirst("PROPFIND", "/n.jotlet", c.afterFirst);
    server.onceFirst("GET", "/n.jotlet", With(200, {}, "mine"));
    server.on("GET", "/n.jotlet", With(200, {}, "mine, later"));
    server.on("PUT", "/n.jotlet", With(204));
    server.onceFirst("PROPFIND", "/n.jotlet", c.beforeSecond);
    // Looked at before a lock is asked for, and again under it (the canned server grants none).
    server.onceFirst("PROPFIND", "/n.jotlet", c.beforeSecond);
    // The copy the second upload leaves, looked at after it.
    server.on("PROPFIND", "/n.jotlet", Look("\"e9\"", "Sun, 13 Dec 2026 10:00:09 GMT", "11"));
    recorder.messages.clear();
    webdav->addUploadFile(device, "n.jotlet");
    ASSERT_TRUE(Drain(1));
    EXPECT_EQ(recorder.messages[0].payload, Payload("n.jotlet", true, 201));
    WriteFile(device + "/n.jotlet", "mine, later");
    webdav->addUploadFile(device, "n.jotlet");
    ASSERT_TRUE(Drain(2));
    EXPECT_EQ(recorder.messages[1].payload["status"], c.status);
    EXPECT_EQ(NotePuts(server).size(), c.status == 412 ? 1u : 2u) << "no PUT over another copy";
    const std::vector<std::string> requests = server.requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), std::string("PUT ") + kProbe), 1)
        << "the server is asked once";
    EXPECT_EQ(std::count(requests.begin(), requests.end(), std::string("DELETE ") + kProbe), c.honours ? 0 : 1)
        << "the probe leaves no file behind";
  }
}

// The run ends between a PUT's reply and its record: at the next start the server answers 412 with the text this
// device sent, which is taken as its own copy: no conflict, no copy kept, and what was typed since goes over it.
TEST_F(WebdavConditionalTest, AKillBetweenAPutsReplyAndItsRecordKeepsNoCopy) {
  const std::string sent = "mine, sent";
  struct Case {
    const char* what;
    std::string typedSince;  // "" when nothing was typed after the kill
  } cases[] = {{"unchanged since", ""}, {"typed since", "mine, sent and more"}};
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<bool> kill{false};
    StopService();
    StartService([&](service::WebdavService::Settings& settings) {
      settings.faultAfterPutReply = [&] { return kill.exchange(false); };
    });
    CannedServer server;
    const std::string device = Device(server, "webdav#kill" + std::to_string(index++), true);
    server.onceFirst("PUT", "/n.jotlet", With(201, {{"ETag", "\"e1\""}}));
    server.onceFirst("PUT", "/n.jotlet", With(204, {{"ETag", "\"e2\""}}));
    recorder.messages.clear();
    webdav->addUploadFile(device, "n.jotlet");
    ASSERT_TRUE(Drain(1));
    WriteFile(device + "/n.jotlet", sent);
    kill = true;
    webdav->addUploadFile(device, "n.jotlet");
    ASSERT_TRUE(datatest::PumpUntil([&] { return NotePuts(server).size() == 2 && !kill; }));
    StopService();
    // The server holds the text sent; the record still names the copy before it.
    server.on("PUT", "/n.jotlet", With(412));
    server.on("PROPFIND", "/n.jotlet", Look("\"e2\"", "Sun, 13 Dec 2026 10:00:01 GMT", std::to_string(sent.size())));
    server.on("GET", "/n.jotlet", With(200, {{"ETag", "\"e2\""}}, sent));
    if (!c.typedSince.empty()) {
      WriteFile(device + "/n.jotlet", c.typedSince);
      server.onceFirst("PUT", "/n.jotlet", With(412));
      server.onceFirst("PUT", "/n.jotlet", With(204, {{"ETag", "\"e3\""}}));
    }
    recorder.messages.clear();
    StartService();  // takes up the upload left queued
    ASSERT_TRUE(Drain(1));
    EXPECT_EQ(recorder.messages[0].payload["success"], true);
    EXPECT_TRUE(Conflicted(device).empty());
    EXPECT_EQ(webdav->remoteState(device, "n.jotlet"), "same");
    std::vector<std::string> puts = {"PUT /n.jotlet If-None-Match: *", "PUT /n.jotlet If-Match: \"e1\"",
                                     "PUT /n.jotlet If-Match: \"e1\""};
    if (!c.typedSince.empty()) puts.push_back("PUT /n.jotlet If-Match: \"e2\"");
    EXPECT_EQ(NotePuts(server), puts);
  }
}

// A new copy whose ETag is the one of the copy it replaced (a tag made of the time in seconds and the length, two
// texts of one length within a second) is sent again after a pause, so that the next copy has a tag of its own; a
// text sent again unchanged is not, and a server whose tag never changes gets one more try.
TEST_F(WebdavConditionalTest, ANewCopyWithTheTagOfTheOneItReplacedIsSentAgain) {
  struct Case {
    const char* what;
    std::string second;  // the text of the second upload
    std::vector<std::string> tags;  // the ETags of the replies after the first
    size_t puts;
  } cases[] = {
      {"another text of one length", "same", {"\"t1\"", "\"t2\""}, 3},
      {"the same text again", "mine", {"\"t1\""}, 2},
      {"a tag that never changes", "same", {"\"t1\"", "\"t1\""}, 3},
  };
  StopService();
  StartService([](service::WebdavService::Settings& settings) {
    settings.ambiguousTagPause = std::chrono::milliseconds(10);
  });
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CannedServer server;
    const std::string device = Device(server, "webdav#tag" + std::to_string(index++), true);
    server.onceFirst("PUT", "/n.jotlet", With(201, {{"ETag", "\"t1\""}}));
    for (const std::string& tag : c.tags) server.onceFirst("PUT", "/n.jotlet", With(204, {{"ETag", tag}}));
    recorder.messages.clear();
    webdav->addUploadFile(device, "n.jotlet");
    ASSERT_TRUE(Drain(1));
    WriteFile(device + "/n.jotlet", c.second);
    webdav->addUploadFile(device, "n.jotlet");
    ASSERT_TRUE(Drain(2));
    EXPECT_EQ(recorder.messages[1].payload["success"], true);
    const std::vector<std::string> puts = NotePuts(server);
    ASSERT_EQ(puts.size(), c.puts);
    for (size_t i = 1; i < puts.size(); ++i) EXPECT_EQ(puts[i], "PUT /n.jotlet If-Match: \"t1\"");
  }
}

// A copy held for the caller: the download writes it into a file of its own, never the note's, and the note goes on
// coming from the copy before until takeServerCopy, so this device's text is not sent over a server copy nobody kept.
TEST_F(WebdavConditionalTest, AHeldCopyBecomesTheBaseOnlyOnceTaken) {
  const std::string device = Device(true);
  canned.onceFirst("PUT", "/n.jotlet", With(201, {{"ETag", "\"mine-1\""}}));
  webdav->addUploadFile(device, "n.jotlet");
  ASSERT_TRUE(Drain(1));
  const std::string mine = testsupport::ReadFile(device + "/n.jotlet");
  canned.on("PROPFIND", "/n.jotlet", Look("\"theirs\"", "Sun, 13 Dec 2026 10:05:00 GMT", "6"));
  canned.on("GET", "/n.jotlet", With(200, {{"ETag", "\"theirs\""}}, "theirs"));
  webdav->holdServerCopy(device, "n.jotlet");
  EXPECT_EQ(webdav->heldCopyText(device, "n.jotlet"), "") << "nothing downloaded yet";
  webdav->downloadFile(device, "n.jotlet", true);
  ASSERT_TRUE(Drain(2));
  EXPECT_EQ(testsupport::ReadFile(device + "/n.jotlet"), mine) << "the note's file keeps this device's text";
  EXPECT_EQ(webdav->heldCopyText(device, "n.jotlet"), "theirs");
  EXPECT_EQ(Conflicted(device), std::vector<std::string>{"n.jotlet"}) << "held until kept";
  // The copy's own time names the note that keeps it.
  EXPECT_EQ(webdav->queryRemoteModifyTime(device, "n.jotlet"), 1797156300u);

  // Not kept: this device's text goes back and is sent on the copy before, which the server refuses.
  WriteFile(device + "/n.jotlet", "mine, later");
  canned.onceFirst("PUT", "/n.jotlet", With(412));
  webdav->addUploadFile(device, "n.jotlet");
  ASSERT_TRUE(Drain(3));
  EXPECT_EQ(recorder.messages[2].payload, ConflictPayload("n.jotlet"));
  // Kept: the copy is the base now, and the next upload goes over it.
  EXPECT_TRUE(webdav->takeServerCopy(device, "n.jotlet"));
  EXPECT_TRUE(Conflicted(device).empty());
  EXPECT_EQ(webdav->heldCopyText(device, "n.jotlet"), "");
  EXPECT_TRUE(std::filesystem::is_empty(device + "/" + service::WebdavService::kHeldCopyFolder)) << "the copy's file went";
  canned.on("PUT", "/n.jotlet", With(204, {{"ETag", "\"mine-2\""}}));
  webdav->addUploadFile(device, "n.jotlet");
  ASSERT_TRUE(Drain(4));
  EXPECT_EQ(recorder.messages[3].payload, Payload("n.jotlet", true, 204));
  EXPECT_EQ(NotePuts(), (std::vector<std::string>{"PUT /n.jotlet If-None-Match: *", "PUT /n.jotlet If-Match: \"mine-1\"",
                                                  "PUT /n.jotlet If-Match: \"theirs\""}));
  // A hold whose download never came ends without moving the base.
  webdav->holdServerCopy(device, "n.jotlet");
  EXPECT_FALSE(webdav->takeServerCopy(device, "n.jotlet"));
  EXPECT_TRUE(Conflicted(device).empty());
}

// HTTP lets an ETag hold any byte from 0x80 on; the store keeps it byte for byte, across a restart, so the next
// upload names that very copy and goes through at once (no 412, look and download each time).
TEST_F(WebdavConditionalTest, AnEtagWithBytesFrom0x80IsKeptByteForByte) {
  const std::string tags[] = {"\"caf\xE9\"", "\"\x80\xFF\xFE\"", "W/\"w\xC3\"", "\"caf\xC3\xA9\""};
  int index = 0;
  for (const std::string& tag : tags) {
    SCOPED_TRACE(index);
    CannedServer server;
    const std::string device = Device(server, "webdav#bytes" + std::to_string(index++), true);
    server.onceFirst("PUT", "/n.jotlet", With(201, {{"ETag", tag}}));
    server.on("PUT", "/n.jotlet", With(204, {{"ETag", "\"next\""}}));
    recorder.messages.clear();
    webdav->addUploadFile(device, "n.jotlet");
    ASSERT_TRUE(Drain(1));
    EXPECT_EQ(webdav->remoteState(device, "n.jotlet"), "same");
    StopService();
    StartService();
    recorder.messages.clear();
    WriteFile(device + "/n.jotlet", "mine, later");
    webdav->addUploadFile(device, "n.jotlet");
    ASSERT_TRUE(Drain(1));
    EXPECT_EQ(recorder.messages[0].payload, Payload("n.jotlet", true, 204));
    const std::string strong = tag.starts_with("W/") ? tag.substr(2) : tag;
    EXPECT_EQ(NotePuts(server), (std::vector<std::string>{"PUT /n.jotlet If-None-Match: *", "PUT /n.jotlet If-Match: " + strong}));
    for (const std::string& request : server.requests())
      EXPECT_FALSE(request == "PROPFIND /n.jotlet" || request == "GET /n.jotlet") << "no look, no download";
  }
}

// On a server that ignores If-Match, an upload of a note the server holds takes a write lock first. Another device's
// lock (423) is waited for, never taken as a conflict; a lock that outlasts the wait leaves the upload to be tried
// again like any failure that may pass; a granted lock's token goes in the PUT's If header and is released after
// it; a token that cannot be sent back counts as no lock, and the copy is looked at again after the upload.
TEST_F(WebdavConditionalTest, AnotherDevicesLockIsWaitedForAndNeverTakenAsAConflict) {
  struct Case {
    const char* what;
    std::vector<Reply> locks;  // the answers to the LOCKs of the second upload, the last one standing
    bool sent;                 // the second text reaches the server
    const char* ifHeader;      // the PUT's If line; "" for none
    bool unlocked;
  } cases[] = {
      {"released after a moment", {With(423), With(423), With(200, {{"Lock-Token", "<urn:uuid:l1>"}})}, true,
       "If: (<urn:uuid:l1>)", true},
      {"held past every wait", {With(423)}, false, "", false},
      {"a token that cannot be sent back", {With(200, {{"Lock-Token", "<urn:uuid:a b>"}})}, true, "", false},
  };
  StopService();
  StartService([](service::WebdavService::Settings& settings) {
    settings.lockTiming.wait = std::chrono::milliseconds(200);
    settings.lockTiming.retryPause = std::chrono::milliseconds(20);
  });
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CannedServer server;
    const std::string device = Device(server, "webdav#lock" + std::to_string(index++), false);
    server.onceFirst("PROPFIND", "/n.jotlet", With(404));
    server.onceFirst("PUT", "/n.jotlet", With(201, {{"ETag", "\"e1\""}}));
    server.on("PROPFIND", "/n.jotlet", Look("\"e1\""));
    recorder.messages.clear();
    webdav->addUploadFile(device, "n.jotlet");
    ASSERT_TRUE(Drain(1));
    ASSERT_EQ(recorder.messages[0].payload, Payload("n.jotlet", true, 201));

    for (size_t i = 0; i + 1 < c.locks.size(); ++i) server.onceFirst("LOCK", "/n.jotlet", c.locks[i]);
    server.on("LOCK", "/n.jotlet", c.locks.back());
    server.on("UNLOCK", "/n.jotlet", With(204));
    server.on("PUT", "/n.jotlet", With(204, {{"ETag", "\"e2\""}}));
    // The look before the lock, and the one under it (or before an upload made without a lock), find the copy before;
    // the look after an upload made without a lock finds the copy it made.
    server.onceFirst("PROPFIND", "/n.jotlet", Look("\"e1\""));
    server.onceFirst("PROPFIND", "/n.jotlet", Look("\"e1\""));
    server.on("PROPFIND", "/n.jotlet", Look("\"e2\""));
    WriteFile(device + "/n.jotlet", "mine, later");
    webdav->addUploadFile(device, "n.jotlet");
    ASSERT_TRUE(Drain(2));
    const nlohmann::json& done = recorder.messages[1].payload;
    EXPECT_FALSE(done.contains("conflict")) << done;
    EXPECT_EQ(done["success"], c.sent) << done;
    if (!c.sent) {
      EXPECT_EQ(done["status"], 423) << "parked once every try met the lock";
    }
    EXPECT_EQ(NotePuts(server).size(), c.sent ? 2u : 1u);
    const std::vector<std::string> lines = server.headerLines();
    const bool withIf = std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("If:"); });
    EXPECT_EQ(withIf, *c.ifHeader != 0);
    if (*c.ifHeader) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.ifHeader), lines.end());
    }
    const std::vector<std::string> requests = server.requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "UNLOCK /n.jotlet"), c.unlocked ? 1 : 0);
    EXPECT_TRUE(Conflicted(device).empty());
  }
}

TEST_F(WebdavConditionalTest, AnUploadThatWillBeTriedAgainIsToldAtOnce) {
  recorder.RegisterRouter(service::WebdavTopics::kUploadRetry);
  const std::string device = Device(true);
  canned.onceFirst("PUT", "/n.jotlet", With(503));
  canned.on("PUT", "/n.jotlet", With(201, {{"ETag", "\"e\""}}));
  webdav->addUploadFile(device, "n.jotlet");
  ASSERT_TRUE(Drain(2));
  ASSERT_EQ(recorder.messages.size(), 2u);
  EXPECT_EQ(recorder.messages[0].topic, service::WebdavTopics::kUploadRetry);
  EXPECT_EQ(recorder.messages[0].payload, (nlohmann::json{{"relativePath", "n.jotlet"}, {"status", 503}}));
  EXPECT_EQ(recorder.messages[1].payload, Payload("n.jotlet", true, 201));
}

// What a server sends reaches no request header unchecked; a probe file the server keeps is named in the log.
// Over two uploads, a restart and a third, nothing is lost and the requests stay few.
TEST_F(WebdavConditionalTest, ServerValuesReachNoHeaderUnchecked) {
  const std::string huge = "\"" + std::string(1 << 20, 'e') + "\"";
  // Each upload makes a copy of its own on the server: "~" in a tag stands for the upload's number, and a look
  // gives the copy's time and length.
  struct Case {
    const char* what;
    bool honours;         // the probe meets 412
    Reply deleteProbe;    // the answer to the DELETE of the probe, where the server wrote it
    std::string putTag;   // the ETag header of a PUT's reply; none when empty
    std::string lookTag;  // the getetag of a Depth 0 look at the note
    const char* logged;   // in the log
  } cases[] = {
      {"CR LF in getetag", true, With(204), "", "\"v~\"&#13;&#10;X-Injected: yes", "no entity-tag"},
      {"NUL in getetag", true, With(204), "", "\"v&#0;~\"", "no entity-tag"},
      {"1 MB getetag", true, With(204), "", huge, "no entity-tag"},
      {"an ETag header that is no entity-tag", true, With(204), "v~ X-Injected", "", "no entity-tag"},
      {"a probe the server does not let us delete", false, With(403), "\"e~\"", "\"e~\"",
       "did not let the file .quorvel-if-match-probe be deleted"},
  };
  const auto numbered = [](std::string tag, int n) {
    for (size_t at = tag.find('~'); at != std::string::npos; at = tag.find('~', at)) tag.replace(at, 1, std::to_string(n));
    return tag;
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CannedServer server;
    const size_t logged = scope.log().size();
    const std::string device = Device(server, "webdav#etag" + std::to_string(index++), c.honours);
    server.on("DELETE", kProbe, c.deleteProbe);
    const auto look = [&](int n, const std::string& text) {
      return Look(numbered(c.lookTag, n), "Sun, 13 Dec 2026 10:0" + std::to_string(n) + ":00 GMT",
                  std::to_string(text.size()));
    };
    const std::string texts[] = {"mine", "mine, later", "mine, at last"};
    const auto upload = [&](int n) {
      const std::string& text = texts[n - 1];
      WriteFile(device + "/n.jotlet", text);
      server.on("PUT", "/n.jotlet", c.putTag.empty() ? With(201) : With(201, {{"ETag", numbered(c.putTag, n)}}));
      server.on("PROPFIND", "/n.jotlet", look(n, text));
      // Read by the look a moment after an upload whose copy has no usable ETag.
      server.on("GET", "/n.jotlet", With(200, {}, text));
      // An upload that cannot name its copy by an ETag looks at the server's first: it holds the copy before.
      if (!c.honours || n > 1) server.onceFirst("PROPFIND", "/n.jotlet", n == 1 ? With(404) : look(n - 1, texts[n - 2]));
      // A note the server holds is looked at before a lock is asked for: it holds the copy before.
      if (n > 1) server.onceFirst("PROPFIND", "/n.jotlet", look(n - 1, texts[n - 2]));
      webdav->addUploadFile(device, "n.jotlet");
    };
    recorder.messages.clear();
    upload(1);
    ASSERT_TRUE(Drain(1));
    upload(2);
    ASSERT_TRUE(Drain(2));
    StopService();
    StartService();
    upload(3);
    ASSERT_TRUE(Drain(3));
    for (const synctest::Message& message : recorder.messages) EXPECT_EQ(message.payload["success"], true);
    EXPECT_EQ(NotePuts(server).size(), 3u) << "each text is sent once";
    EXPECT_TRUE(Conflicted(device).empty());
    EXPECT_EQ(store->llen(service::WebdavService::kFailedList), 0);
    const std::vector<std::string> requests = server.requests();
    EXPECT_LE(requests.size(), 4u + 3u * 7u)
        << "the probe (its PUT, looks and DELETE), and per upload a look before the lock, a lock asked for, a look "
           "under it, the PUT, a look after and, where the copy has no usable ETag, a read (a look and a GET) a moment "
           "later";
    EXPECT_EQ(std::count(requests.begin(), requests.end(), std::string("PUT ") + kProbe), 1)
        << "the probe is made once, also across the restart";
    for (const std::string& line : server.headerLines()) {
      EXPECT_FALSE(line.starts_with("X-Injected")) << line;
      EXPECT_LE(line.size(), 300u) << line.substr(0, 60);
    }
    EXPECT_NE(scope.log().find(c.logged, logged), std::string::npos);
  }
}

}  // namespace

namespace {

// A rename the server made whose reply was lost (or whose run ended before it was recorded): sent again, the MOVE
// meets no source. Where the target holds the note, the move was made and the note's record follows it, so the next
// save goes over that copy; where the target holds another copy, nothing was moved: the note goes up as new under
// the target's name, meets that copy and keeps both texts (a conflict), and the old name keeps no record.
TEST_F(WebdavConditionalTest, AResumedRenameWhoseTargetHoldsTheNoteMovesItsRecord) {
  struct Case {
    const char* name;
    const char* targetEtag;
    bool moved;
  };
  for (const Case& c : {Case{"the target holds the note", "\"mine-1\"", true},
                        Case{"the target holds another copy", "\"other\"", false}}) {
    SCOPED_TRACE(c.name);
    CannedServer server;
    const std::string device = Device(server, std::string("webdav#") + (c.moved ? "moved" : "other"), true);
    server.on("PUT", "/n.jotlet", With(201, {{"ETag", "\"mine-1\""}}));
    size_t told = recorder.messages.size();
    webdav->addUploadFile(device, "n.jotlet");
    ASSERT_TRUE(Drain(++told));
    std::filesystem::rename(device + "/n.jotlet", device + "/m.jotlet");
    server.on("MOVE", "/n.jotlet", With(404));
    server.on("PROPFIND", "/n.jotlet", With(404));
    server.on("PROPFIND", "/m.jotlet", LookAt("/m.jotlet", c.targetEtag, c.moved ? "4" : "9"));
    if (!c.moved) server.on("PUT", "/m.jotlet", With(412));
    webdav->renameRemoteFile(device, "n.jotlet", "m.jotlet");
    told += c.moved ? 1 : 2;
    ASSERT_TRUE(Drain(told));
    const nlohmann::json& renamed = recorder.messages[told - (c.moved ? 1 : 2)].payload;
    EXPECT_EQ(renamed["success"], c.moved) << renamed;
    EXPECT_EQ(renamed.value("sentAsNew", false), !c.moved) << renamed;
    EXPECT_EQ(store->llen(service::WebdavService::kFailedList), 0);
    EXPECT_EQ(webdav->remoteState(device, "n.jotlet"), "unknown");
    if (!c.moved) {
      EXPECT_EQ(recorder.messages.back().payload, ConflictPayload("m.jotlet"));
      EXPECT_EQ(Conflicted(device), std::vector<std::string>{"m.jotlet"});
      continue;
    }
    EXPECT_EQ(webdav->remoteState(device, "m.jotlet"), "same");
    WriteFile(device + "/m.jotlet", "mine, renamed");
    server.on("PUT", "/m.jotlet", With(204, {{"ETag", "\"mine-2\""}}));
    webdav->addUploadFile(device, "m.jotlet");
    ASSERT_TRUE(Drain(++told));
    EXPECT_EQ(recorder.messages.back().payload, Payload("m.jotlet", true, 204));
    std::vector<std::string> puts;
    for (const std::string& line : server.conditions())
      if (line.starts_with("PUT /m.jotlet")) puts.push_back(line);
    EXPECT_EQ(puts, std::vector<std::string>{"PUT /m.jotlet If-Match: \"mine-1\""}) << "no copy of its own text";
    EXPECT_TRUE(Conflicted(device).empty());
  }
}

}  // namespace

namespace {

// A server that refuses every upload of a note this device sent before: the upload is parked, and a restart takes it
// up on the copy the note came from, never as a note the server has not seen.
TEST_F(WebdavConditionalTest, ARestartKeepsTheBaseOfAParkedNote) {
  const std::string device = Device(true);
  canned.onceFirst("PUT", "/n.jotlet", With(201, {{"ETag", "\"mine-1\""}}));
  canned.on("PUT", "/n.jotlet", With(412));
  canned.on("PROPFIND", "/n.jotlet", Look("\"mine-1\""));
  webdav->addUploadFile(device, "n.jotlet");
  ASSERT_TRUE(Drain(1));
  WriteFile(device + "/n.jotlet", "mine, later");
  webdav->addUploadFile(device, "n.jotlet");
  ASSERT_TRUE(Drain(2));
  EXPECT_FALSE(recorder.messages[1].payload["success"].get<bool>());
  EXPECT_EQ(recorder.messages[1].payload.value("refusal", ""), "every");
  EXPECT_EQ(store->llen(service::WebdavService::kFailedList), 1);
  const size_t before = NotePuts().size();

  StopService();
  StartService();
  ASSERT_TRUE(Drain(3));
  EXPECT_FALSE(recorder.messages[2].payload["success"].get<bool>());
  const std::vector<std::string> puts = NotePuts();
  ASSERT_GT(puts.size(), before);
  for (size_t i = before; i < puts.size(); ++i)
    EXPECT_EQ(puts[i].find("If-None-Match"), std::string::npos) << puts[i];
  EXPECT_TRUE(Conflicted(device).empty()) << "no copy of the text the note came from";
  EXPECT_EQ(webdav->remoteState(device, "n.jotlet"), "local");
}

}  // namespace

namespace {

// Uploads that meet the server's copy while the note never took it (its copy could not be kept) are conflicts each
// time, not a server that keeps refusing the copy it gave last: the count in a row starts again after a download
// that was not taken.
TEST_F(WebdavConditionalTest, ConflictsOverACopyNeverTakenAreNotParked) {
  const std::string device = Device(true);
  canned.onceFirst("PUT", "/n.jotlet", With(201, {{"ETag", "\"mine-1\""}}));
  canned.on("PUT", "/n.jotlet", With(412));
  canned.on("PROPFIND", "/n.jotlet", Look("\"theirs\"", "Sun, 13 Dec 2026 10:05:00 GMT", "6"));
  canned.on("GET", "/n.jotlet", With(200, {{"ETag", "\"theirs\""}}, "theirs"));
  size_t told = 0;
  webdav->addUploadFile(device, "n.jotlet");
  ASSERT_TRUE(Drain(++told));
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    WriteFile(device + "/n.jotlet", "mine " + std::to_string(round));
    webdav->addUploadFile(device, "n.jotlet");
    ASSERT_TRUE(Drain(++told));
    EXPECT_EQ(recorder.messages.back().payload, ConflictPayload("n.jotlet"));
    webdav->holdServerCopy(device, "n.jotlet");
    webdav->downloadFile(device, "n.jotlet", true);
    ASSERT_TRUE(Drain(++told));
  }
  EXPECT_EQ(store->llen(service::WebdavService::kFailedList), 0);
}

}  // namespace
