/*
 * Feeds WebDAV::parseMultistatus two kinds of input: captured directory listings, and hand-built
 * replies made with Response() and Multistatus(). ExpectEntries() then compares each returned
 * entry field by field. The tests cover how hrefs become decoded paths, which entries are dropped,
 * how sizes, dates, display names and ETags are read, and that malformed bodies yield no result at
 * all.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "webdav/Multistatus.h"

namespace {

constexpr int64_t kJan15 = 1705314030;  // Mon, 15 Jan 2024 10:20:30 GMT
// Passed as the origin. A full-URL href is kept only when its scheme, host and port match this
// origin.
constexpr char kOrigin[] = "http://127.0.0.1:8080";  // the server the replies come from

struct Expected {
  std::string href;
  bool isDir;
  uint64_t size;
  int64_t modified;
  std::string displayName;
};

// Sizes are compared with ASSERT first, so indexing both vectors afterwards stays in range. No
// reply here carries a creation date, so created must be 0 for every entry.
void ExpectEntries(const std::vector<WebdavEntry>& entries, const std::vector<Expected>& expected,
                   const std::string& what) {
  ASSERT_EQ(entries.size(), expected.size()) << what;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entries[i].href, expected[i].href) << what;
    EXPECT_EQ(entries[i].isDir, expected[i].isDir) << what << " " << expected[i].href;
    EXPECT_EQ(entries[i].size, expected[i].size) << what << " " << expected[i].href;
    EXPECT_EQ(entries[i].modified, expected[i].modified) << what << " " << expected[i].href;
    EXPECT_EQ(entries[i].displayName, expected[i].displayName) << what << " " << expected[i].href;
    EXPECT_EQ(entries[i].created, 0) << what;
  }
}

// Replies captured from the servers the tests run, and one in Apache's style ("lp1:" live properties).
TEST(Multistatus, CapturedReplies) {
  struct Case {
    const char* file;
    const char* folder;
    std::vector<Expected> entries;
  };
  // Each listing's own folder response is absent from the expected entries, whether the folder is
  // given with a trailing slash or without one. Hrefs come back percent-decoded, such as "Trip
  // plan.jotlet". A folder's size is kept as reported, 4096 in the first case and 0 in the others.
  const Case cases[] = {
      {"lighttpd-listing.xml",
       "/Notes/",
       {{"/Notes/Trip plan.jotlet", false, 4, kJan15, ""},
        {"/Notes/a+b&c", false, 4, kJan15, ""},
        {"/Notes/Übersicht/", true, 4096, kJan15, ""}}},
      {"rclone-listing.xml",
       "/Notes",
       {{"/Notes/Trip plan.jotlet", false, 4, kJan15, "Trip plan.jotlet"},
        {"/Notes/a+b&c", false, 4, kJan15, "a+b&c"},
        {"/Notes/Übersicht/", true, 0, kJan15, "Übersicht"}}},
      {"apache-listing.xml",
       "/dav/Notes/",
       {{"/dav/Notes/Trip plan.jotlet", false, 4, kJan15, ""},
        {"/dav/Notes/a+b&c", false, 4, kJan15, ""},
        {"/dav/Notes/Übersicht/", true, 0, kJan15, ""}}},
  };
  for (const Case& c : cases) {
    // A missing data file reads as empty, which the next assertion catches before parsing.
    const std::string body = testsupport::ReadFile(testsupport::SourceDir() + "/tests/webdav/data/" + c.file);
    ASSERT_FALSE(body.empty()) << c.file;
    const auto entries = WebDAV::parseMultistatus(body, c.folder, kOrigin);
    ASSERT_TRUE(entries.has_value()) << c.file;
    ExpectEntries(*entries, c.entries, c.file);
  }
}

// Wraps the given properties in a single propstat whose status is 200.
std::string Response(const std::string& href, const std::string& props) {
  return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + props +
         "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

// Prepends the folder's own "/dav/" response to every body, so each case also checks that this
// response is left out.
std::string Multistatus(const std::string& responses) {
  return "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">" + Response("/dav/", "") + responses +
         "</D:multistatus>";
}

TEST(Multistatus, HostileAndOddReplies) {
  struct Case {
    const char* what;
    std::string body;
    std::vector<Expected> entries;
  };
  // An empty resourcetype marks a plain file rather than a collection.
  const std::string file = "<D:resourcetype/>";
  const Case cases[] = {
      {"full-URL hrefs on the replying server are reduced to their path, the folder's own among them; "
       "those naming another scheme, host or port are dropped",
       "<D:multistatus xmlns:D=\"DAV:\">" + Response("http://127.0.0.1:8080/dav/", "") +
           Response("HTTP://127.0.0.1:8080/dav/a%20b", file) + Response("https://127.0.0.1:8080/dav/tls", file) +
           Response("http://127.0.0.1:8081/dav/port", file) + Response("http://elsewhere.example:8080/dav/host", file) +
           Response("http://127.0.0.1/dav/default-port", file) + Response("http://127.0.0.1:8080", file) +
           "</D:multistatus>",
       {{"/dav/a b", false, 0, 0, ""}, {"/", false, 0, 0, ""}}},
      {"a default namespace",
       "<multistatus xmlns=\"DAV:\"><response><href>/dav/x/</href><propstat><prop><resourcetype><collection/>"
       "</resourcetype><getcontentlength>7</getcontentlength></prop></propstat></response></multistatus>",
       {{"/dav/x/", true, 7, 0, ""}}},
      {"a collection in another namespace, not the first child",
       Multistatus(Response("/dav/c/", "<D:resourcetype><D:other/><x:collection xmlns:x=\"urn:x\"/></D:resourcetype>")),
       {{"/dav/c/", true, 0, 0, ""}}},
      {"dot segments, plain or encoded, and an encoded NUL are dropped",
       Multistatus(Response("/dav/../../etc/passwd", file) + Response("/dav/%2e%2e/secret", file) +
                   Response("/dav/./x", file) + Response("/dav/a%00b", file) + Response("/dav/a%2e%2eb", file)),
       {{"/dav/a..b", false, 0, 0, ""}}},
      {"a missing or empty href is dropped",
       Multistatus("<D:response><D:propstat><D:prop/></D:propstat></D:response>" + Response("", file) +
                   Response("/dav/kept", file)),
       {{"/dav/kept", false, 0, 0, ""}}},
      {"content lengths are decimal",
       Multistatus(Response("/dav/1", "<D:getcontentlength> 010 </D:getcontentlength>") +
                   Response("/dav/2", "<D:getcontentlength>0x10</D:getcontentlength>") +
                   Response("/dav/3", "<D:getcontentlength>-5</D:getcontentlength>") +
                   Response("/dav/4", "<D:getcontentlength>99999999999999999999</D:getcontentlength>") +
                   Response("/dav/5", "<D:getcontentlength>18446744073709551615</D:getcontentlength>")),
       {{"/dav/1", false, 10, 0, ""},
        {"/dav/2", false, 0, 0, ""},
        {"/dav/3", false, 0, 0, ""},
        {"/dav/4", false, 0, 0, ""},
        {"/dav/5", false, 18446744073709551615u, 0, ""}}},
      {"properties of a failed propstat are not values",
       Multistatus("<D:response><D:href>/dav/p</D:href><D:propstat><D:prop><D:getcontentlength/><D:displayname/>"
                   "</D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat><D:propstat><D:prop>"
                   "<D:getcontentlength>3</D:getcontentlength><D:displayname>p</D:displayname></D:prop>"
                   "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"),
       {{"/dav/p", false, 3, 0, "p"}}},
      {"a CDATA href and an unparsable date",
       Multistatus("<D:response><D:href><![CDATA[/dav/c&d]]></D:href><D:propstat><D:prop><D:getlastmodified>"
                   "soon</D:getlastmodified></D:prop></D:propstat></D:response>"),
       {{"/dav/c&d", false, 0, 0, ""}}},
  };
  for (const Case& c : cases) {
    // The folder is passed without a trailing slash, yet the "/dav/" self entry must still be
    // excluded.
    const auto entries = WebDAV::parseMultistatus(c.body, "/dav", kOrigin);
    ASSERT_TRUE(entries.has_value()) << c.what;
    ExpectEntries(*entries, c.entries, c.what);
  }
}

// Only an entity-tag is kept: the ETag goes back to the server in a header.
TEST(Multistatus, AnEtagThatIsNoEntityTagCountsAsNone) {
  // Surrounding spaces are trimmed, and a weak "W/" prefix is kept but a lowercase "w/" is not. An
  // empty quoted tag is allowed, and so are bytes above 0x7F. 256 characters including the quotes
  // is kept, while 257 is rejected. Character references that decode to CR, LF, tab or DEL are
  // rejected, as are a space, an inner quote, or a missing quote.
  const struct {
    std::string getetag;
    std::string etag;
  } cases[] = {
      {"\"v1\"", "\"v1\""},
      {" W/\"v-1:2\" ", "W/\"v-1:2\""},
      {"\"\"", "\"\""},
      {"\"caf\xC3\xA9\"", "\"caf\xC3\xA9\""},
      {"\"" + std::string(254, 'e') + "\"", "\"" + std::string(254, 'e') + "\""},
      {"\"" + std::string(255, 'e') + "\"", ""},
      {"\"" + std::string(1 << 20, 'e') + "\"", ""},
      {"\"v1\"&#13;&#10;X-Injected: yes", ""},
      {"\"v&#10;1\"", ""},
      {"\"v&#9;1\"", ""},
      {"\"v&#127;1\"", ""},
      {"\"v 1\"", ""},
      {"\"v\"1\"", ""},
      {"v1", ""},
      {"\"v1", ""},
      {"w/\"v1\"", ""},
  };
  for (const auto& c : cases) {
    // The trace is cut to 40 characters, so the megabyte-long case does not flood the output.
    SCOPED_TRACE(c.getetag.substr(0, 40));
    const auto entries = WebDAV::parseMultistatus(
        Multistatus(Response("/dav/n", "<D:resourcetype/><D:getetag>" + c.getetag + "</D:getetag>")), "/dav", kOrigin);
    // Asserting a single entry first keeps the index 0 below valid.
    ASSERT_TRUE(entries && entries->size() == 1u);
    EXPECT_EQ((*entries)[0].etag, c.etag);
  }
}

TEST(Multistatus, MalformedRepliesGiveNothing) {
  const std::string whole = Multistatus(Response("/dav/a", "<D:resourcetype/>"));
  // The bodies cover: empty, cut in half, the closing tag cut short, well-formed HTML that is no
  // multistatus, and plain text. Each must yield no value rather than a partial list.
  const std::string malformed[] = {
      "",
      whole.substr(0, whole.size() / 2),
      whole.substr(0, whole.size() - 3),
      "<html><body>Service unavailable</body></html>",
      "not xml at all",
  };
  for (const std::string& body : malformed) EXPECT_FALSE(WebDAV::parseMultistatus(body, "/dav", kOrigin).has_value()) << body;
}

}  // namespace
