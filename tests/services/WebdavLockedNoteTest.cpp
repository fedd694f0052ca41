// A note that another client holds locked takes no upload until the lock goes; the notes queued after it do not
// wait for it. The lock is taken by a plain LOCK request of libcurl, as any other WebDAV client would take it.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "SyncTestSupport.h"

namespace {

using Kind = testsupport::WebdavServer::Kind;
using synctest::Payload;
using testsupport::ReadFile;
using testsupport::WriteFile;

// A LOCK (or, with `token`, an UNLOCK) of `url` by libcurl alone; the status, and the Lock-Token a LOCK got.
long Raw(const std::string& method, const std::string& url, const std::string& user, const std::string& password,
         std::string& token) {
  CURL* handle = curl_easy_init();
  if (!handle) return 0;
  static const char kBody[] =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/>"
      "</D:lockscope><D:locktype><D:write/></D:locktype><D:owner>another client</D:owner></D:lockinfo>";
  curl_slist* headers = nullptr;
  if (method == "LOCK") {
    headers = curl_slist_append(headers, "Timeout: Second-600");
    headers = curl_slist_append(headers, "Depth: 0");
    headers = curl_slist_append(headers, "Content-Type: application/xml");
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, kBody);
  } else {
    headers = curl_slist_append(headers, ("Lock-Token: " + token).c_str());
  }
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_USERNAME, user.c_str());
  curl_easy_setopt(handle, CURLOPT_PASSWORD, password.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 30L);
  long status = 0;
  if (curl_easy_perform(handle) == CURLE_OK) {
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_header* found = nullptr;
    if (method == "LOCK" && curl_easy_header(handle, "Lock-Token", 0, CURLH_HEADER, -1, &found) == CURLHE_OK)
      token = found->value;
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(handle);
  return status;
}

class WebdavLockedNoteTest : public synctest::SyncTest, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    server.setKind(GetParam());
    synctest::SyncTest::SetUp();
  }
};

TEST_P(WebdavLockedNoteTest, HoldsUpNoOtherNote) {
  const std::string device = MakeDeviceFolder("webdav#locked");
  // The device sent the note before, so its upload names the copy the server holds.
  WriteFile(device + "/locked.jotlet", "first");
  webdav->addUploadFile(device, "locked.jotlet");
  ASSERT_TRUE(Drain(1));
  ASSERT_EQ(recorder.messages[0].payload, Payload("locked.jotlet", true, 201));

  std::string url = server.url();
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += "/locked.jotlet";
  std::string token;
  ASSERT_EQ(Raw("LOCK", url, server.user(), server.password(), token), 200) << server.log();
  ASSERT_FALSE(token.empty());

  WriteFile(device + "/locked.jotlet", "second, once the lock goes");
  WriteFile(device + "/free.jotlet", "queued after the locked note");
  webdav->addUploadFile(device, "locked.jotlet");
  webdav->addUploadFile(device, "free.jotlet");
  // The free note lands while the locked one still waits for the lock (which the test holds until then).
  ASSERT_TRUE(datatest::PumpUntil([&] { return recorder.messages.size() >= 2; }, std::chrono::seconds(120)));
  EXPECT_EQ(recorder.messages[1].payload, Payload("free.jotlet", true, 201));
  EXPECT_EQ(webdav->pendingActions(), 1u);
  EXPECT_EQ(ReadFile(server.root() + "/free.jotlet"), "queued after the locked note");
  EXPECT_EQ(ReadFile(server.root() + "/locked.jotlet"), "first");

  ASSERT_EQ(Raw("UNLOCK", url, server.user(), server.password(), token) / 100, 2);
  ASSERT_TRUE(Drain(3));
  EXPECT_EQ(recorder.messages[2].payload["relativePath"], "locked.jotlet");
  EXPECT_EQ(recorder.messages[2].payload["success"], true) << recorder.messages[2].payload;
  EXPECT_FALSE(recorder.messages[2].payload.contains("conflict"));
  EXPECT_EQ(ReadFile(server.root() + "/locked.jotlet"), "second, once the lock goes");
}

INSTANTIATE_TEST_SUITE_P(Servers, WebdavLockedNoteTest,
                         ::testing::Values(Kind::lighttpd, Kind::apache, Kind::nginx, Kind::rclone),
                         [](const auto& info) { return std::string(testsupport::WebdavServer::nameOf(info.param)); });

}  // namespace
