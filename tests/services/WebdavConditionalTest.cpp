// Conditional uploads against canned replies: what the queue does with a 412, with a weak ETag right after a
// write, with a server that ignores If-Match, with one that gives no ETag or ETags that are no entity-tag, and
// with one that keeps the file of its If-Match probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SyncTestSupport.h"
#include "webdav/CannedServer.h"

namespace {

using Reply = CannedServer::Reply;
using synctest::Payload;
using testsupport::WriteFile;

constexpr char kProbe[] = "/.quorvel-if-match-probe";

Reply With(int status, std::vector<std::pair<std::string, std::string>> headers = {}, std::string body = {}) {
  return Reply{status, std::move(body), std::move(headers), CannedServer::Stall::none, 0, 1};
}

// A Depth 0 answer about /n.jotlet; `etag` "" leaves getetag out.
Reply Look(const std::string& etag, const std::string& modified = "Sun, 13 Dec 2026 10:00:00 GMT",
           const std::string& size = "1") {
  return With(207, {},
              "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/n.jotlet</D:href><D:propstat><D:prop>"
              "<D:resourcetype/>" +
                  (etag.empty() ? std::string() : "<D:getetag>" + etag + "</D:getetag>") +
                  "<D:getlastmodified>" + modified + "</D:getlastmodified><D:getcontentlength>" + size +
                  "</D:getcontentlength></D:prop></D:propstat></D:response></D:multistatus>");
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
  EXPECT_EQ(recorder.messages[1].payload, Payload("n.jotlet", false, 412));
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
    server.on("PUT", "/n.jotlet", With(204));
    server.on("PROPFIND", "/n.jotlet", c.beforeSecond);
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
  struct Case {
    const char* what;
    bool honours;         // the probe meets 412
    Reply deleteProbe;    // the answer to the DELETE of the probe, where the server wrote it
    Reply put;            // every PUT of the note
    Reply look;           // every Depth 0 look at the note
    const char* logged;   // in the log
  } cases[] = {
      {"CR LF in getetag", true, With(204), With(201), Look("\"v1\"&#13;&#10;X-Injected: yes"), "no entity-tag"},
      {"NUL in getetag", true, With(204), With(201), Look("\"v&#0;1\""), "no entity-tag"},
      {"1 MB getetag", true, With(204), With(201), Look(huge), "no entity-tag"},
      {"an ETag header that is no entity-tag", true, With(204), With(201, {{"ETag", "v1 X-Injected"}}), Look(""),
       "no entity-tag"},
      {"a probe the server does not let us delete", false, With(403), With(201, {{"ETag", "\"e1\""}}),
       Look("\"e1\""), "did not let the file .quorvel-if-match-probe be deleted"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CannedServer server;
    const size_t logged = scope.log().size();
    const std::string device = Device(server, "webdav#etag" + std::to_string(index++), c.honours);
    server.on("DELETE", kProbe, c.deleteProbe);
    if (!c.honours) server.onceFirst("PROPFIND", "/n.jotlet", With(404));  // looked at before the first upload
    server.on("PUT", "/n.jotlet", c.put);
    server.on("PROPFIND", "/n.jotlet", c.look);
    recorder.messages.clear();
    webdav->addUploadFile(device, "n.jotlet");
    ASSERT_TRUE(Drain(1));
    WriteFile(device + "/n.jotlet", "mine, later");
    webdav->addUploadFile(device, "n.jotlet");
    ASSERT_TRUE(Drain(2));
    StopService();
    StartService();
    WriteFile(device + "/n.jotlet", "mine, at last");
    webdav->addUploadFile(device, "n.jotlet");
    ASSERT_TRUE(Drain(3));
    for (const synctest::Message& message : recorder.messages) EXPECT_EQ(message.payload["success"], true);
    EXPECT_EQ(NotePuts(server).size(), 3u) << "each text is sent once";
    EXPECT_TRUE(Conflicted(device).empty());
    EXPECT_EQ(store->llen(service::WebdavService::kFailedList), 0);
    const std::vector<std::string> requests = server.requests();
    EXPECT_LE(requests.size(), 3u + 3u * 3u) << "the probe, and per upload a look before, the PUT and a look after";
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
