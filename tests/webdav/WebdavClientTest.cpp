/*
 * Exercises WebDAV::Client against real servers started by WebdavServer and against CannedServer,
 * which gives scripted replies per method and path and records what it received. It is also run
 * against bare sockets and against ports where nothing listens. The real-server tests check round
 * trips and paths on disk through each server's root folder. The canned tests pin exact request
 * sequences, status rules, stalls, size caps, aborts, conditional headers and path escaping. Every
 * failure case checks ok, the status and the Result flags (unreachable, interrupted, aborted,
 * local), and most also compare Snapshot of the local folder before and after.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>

#include "CannedServer.h"
#include "support/TestSupport.h"
#include "support/WebdavServer.h"
#include "webdav/WebdavClient.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WebdavServer;
using testsupport::WriteFile;
using Clock = std::chrono::steady_clock;

// These are the three options every client here needs; callers add webdav_root or ca_path where a
// case needs them.
WebDAV::Options OptionsFor(const std::string& hostname, const std::string& user, const std::string& password) {
  return {{"webdav_hostname", hostname}, {"webdav_username", user}, {"webdav_password", password}};
}

// The names of a folder's entries with their content, to show that nothing in it changed.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  // The snapshot is one level deep: a subfolder shows only as "<dir>", so it catches a top-level
  // file that is created, removed or rewritten, not changes inside subfolders.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = entry.is_regular_file() ? ReadFile(entry.path().string()) : "<dir>";
  }
  return files;
}

class LighttpdClient : public ::testing::Test {
 protected:
  // Each test gets a fresh server, and a server that cannot start stops the test with the server's
  // reason.
  void SetUp() override { ASSERT_TRUE(server_.start()) << server_.error(); }

  // path is appended to the server's URL. An empty password means the server's real one, so a
  // wrong password passed here must be non-empty.
  WebDAV::Client client(const std::string& path = {}, const std::string& password = {}) const {
    return WebDAV::Client(
        OptionsFor(server_.url() + path, server_.user(), password.empty() ? server_.password() : password));
  }
  std::string onServer(const std::string& relative) const { return server_.root() + "/" + relative; }

  WebdavServer server_;
  TempDir local_;
};

TEST_F(LighttpdClient, RoundTripsWithAwkwardNames) {
  const WebDAV::Client dav = client();
  // The names hold a space, non-ASCII letters and the URL-reserved + and &. Each must reach the
  // disk unchanged and come back unescaped in hrefs.
  for (const std::string name : {"Trip plan.jotlet", "Übersicht", "a+b&c"}) {
    SCOPED_TRACE(name);
    const std::string content = "content of " + name;
    const std::string source = local_.file("source");
    WriteFile(source, content);

    ASSERT_TRUE(dav.makeFolder(name, false));
    EXPECT_TRUE(fs::is_directory(onServer(name)));
    bool listed = false;
    // A folder listed in the root appears with a trailing "/" and with isDir set.
    for (const WebdavEntry& entry : dav.list("")) listed = listed || (entry.href == "/" + name + "/" && entry.isDir);
    EXPECT_TRUE(listed);

    const std::string remote = name + "/" + name;
    ASSERT_TRUE(dav.upload(remote, source));
    EXPECT_EQ(ReadFile(onServer(remote)), content);
    EXPECT_TRUE(dav.exists(remote));

    const std::vector<WebdavEntry> entries = dav.list(name);
    // Listing a folder leaves out the folder itself, so only the uploaded file is left.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].href, "/" + remote);
    EXPECT_FALSE(entries[0].isDir);
    EXPECT_EQ(entries[0].size, content.size());
    // modified is compared with the current Unix time in seconds, with 300 s of slack.
    EXPECT_NEAR(static_cast<double>(entries[0].modified), static_cast<double>(std::time(nullptr)), 300.0);

    const std::string copy = local_.file("copy");
    ASSERT_TRUE(dav.download(remote, copy));
    EXPECT_EQ(ReadFile(copy), content);

    const std::string renamed = name + "/renamed " + name;
    ASSERT_TRUE(dav.move(remote, renamed));
    EXPECT_FALSE(fs::exists(onServer(remote)));
    EXPECT_EQ(ReadFile(onServer(renamed)), content);

    // The folder is moved by its name with a trailing "/", and its content goes with it.
    ASSERT_TRUE(dav.move(name + "/", "moved " + name + "/"));
    EXPECT_EQ(ReadFile(onServer("moved " + name + "/renamed " + name)), content);
    ASSERT_TRUE(dav.remove("moved " + name));
    EXPECT_FALSE(fs::exists(onServer("moved " + name)));
    // Removing a resource that is already gone still counts as success.
    EXPECT_TRUE(dav.remove("moved " + name)) << "removing what is not there";
  }
}

TEST_F(LighttpdClient, RootAndHostnamePathPrefixAreJoined) {
  // The hostname's path "/dav" and webdav_root "Notes" are joined, so "." names /dav/Notes/ on the
  // server and hrefs carry the full /dav/Notes prefix.
  fs::create_directories(onServer("dav/Notes/sub"));
  WriteFile(onServer("dav/Notes/a.jotlet"), "a");
  WebDAV::Options options = OptionsFor(server_.url() + "/dav", server_.user(), server_.password());
  options["webdav_root"] = "Notes";
  const WebDAV::Client dav(options);

  const std::vector<WebdavEntry> entries = dav.list(".");
  ASSERT_EQ(entries.size(), 2u) << "the listed folder itself is left out";
  std::set<std::string> hrefs{entries[0].href, entries[1].href};
  EXPECT_EQ(hrefs, (std::set<std::string>{"/dav/Notes/a.jotlet", "/dav/Notes/sub/"}));

  // With recursion, the missing parents x and x/y are made before x/y/z.
  ASSERT_TRUE(dav.makeFolder("x/y/z", true));
  EXPECT_TRUE(fs::is_directory(onServer("dav/Notes/x/y/z")));
  EXPECT_FALSE(dav.makeFolder("p/q", false)) << "a missing parent without recursion";
  EXPECT_TRUE(dav.makeFolder("x/y", false)) << "an existing folder";
}

// Every case must fail without touching local_. That includes note.jotlet, which is the download
// target, so a failed download leaves the existing file as it was.
TEST_F(LighttpdClient, FailuresLeaveLocalFilesAlone) {
  WriteFile(onServer("present.jotlet"), "on the server");
  fs::create_directories(onServer("folder"));
  const std::string note = local_.file("note.jotlet");
  WriteFile(note, "original");
  const WebDAV::Client dav = client();
  const WebDAV::Client wrongPassword = client({}, "not-the-password");
  const WebDAV::Client ftp(OptionsFor("ftp://127.0.0.1:" + std::to_string(server_.port()), server_.user(),
                                      server_.password()));

  struct Case {
    const char* what;
    std::function<WebDAV::Result()> run;
    long status;
  };
  // status is the server's HTTP status when a request was answered. It is 0 when the client
  // refuses before sending anything: a path that climbs above the root, a scheme other than
  // HTTP(S), or a local file that is missing or is a folder.
  const Case cases[] = {
      {"download of a missing resource", [&] { return dav.download("missing.jotlet", note); }, 404},
      {"download with a wrong password", [&] { return wrongPassword.download("present.jotlet", note); }, 401},
      {"download answered with an error page", [&] { return dav.download("folder/", note); }, 403},
      {"download of a path that climbs out", [&] { return dav.download("folder/../../present.jotlet", note); }, 0},
      {"download over another scheme", [&] { return ftp.download("present.jotlet", note); }, 0},
      {"upload of a missing local file", [&] { return dav.upload("new.jotlet", local_.file("missing")); }, 0},
      {"upload of a local folder", [&] { return dav.upload("new.jotlet", local_.path()); }, 0},
      {"upload with a wrong password", [&] { return wrongPassword.upload("new.jotlet", note); }, 401},
      {"move of a missing resource", [&] { return dav.move("missing.jotlet", "other.jotlet"); }, 404},
      {"remove with a wrong password", [&] { return wrongPassword.remove("present.jotlet"); }, 401},
  };
  const auto before = Snapshot(local_.path());
  for (const Case& c : cases) {
    const WebDAV::Result result = c.run();
    EXPECT_FALSE(result.ok) << c.what;
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(Snapshot(local_.path()), before) << c.what;
  }
  // The failed upload and remove also left the server's files alone.
  EXPECT_EQ(ReadFile(onServer("present.jotlet")), "on the server");
  EXPECT_FALSE(fs::exists(onServer("new.jotlet")));
  // A local file that cannot be sent is told apart from a server that cannot be reached.
  EXPECT_TRUE(dav.upload("new.jotlet", local_.path()).local);
  // A 401 is the server's answer, so local stays false although the upload failed.
  EXPECT_FALSE(wrongPassword.upload("new.jotlet", note).local);
}

// The servers people run, as Debian configures them: folders named with or without their "/".
class ServerInterop : public ::testing::TestWithParam<WebdavServer::Kind> {
 protected:
  // Each parameter starts its own kind of server, so every test runs once per kind.
  void SetUp() override { ASSERT_TRUE(server_.start()) << server_.error(); }
  WebDAV::Client client() const {
    WebDAV::Options options = OptionsFor(server_.url() + "/", server_.user(), server_.password());
    // Kinds that serve TLS give a CA file, and only then is it handed to the client for
    // verification.
    if (!server_.caFile().empty()) options["ca_path"] = server_.caFile();
    return WebDAV::Client(options);
  }
  std::string onServer(const std::string& relative) const { return server_.root() + "/" + relative; }

  WebdavServer server_{GetParam()};
  TempDir local_;
};

TEST_P(ServerInterop, FoldersAndFilesWithAndWithoutTrailingSlashes) {
  const WebDAV::Client dav = client();
  const std::string note = local_.file("note.jotlet");
  WriteFile(note, "text");

  // Uploading into a folder that does not exist yet must fail with a status from the server, not
  // with a connection or local error.
  const WebDAV::Result intoMissing = dav.upload("Notes/a b.jotlet", note);
  EXPECT_FALSE(intoMissing.ok);
  EXPECT_NE(intoMissing.status, 0);
  // Every name is made when it already exists in some form (the same folder with and without "/",
  // or the same name twice). On every kind of server, making an existing folder must count as
  // success.
  for (const std::string folder : {"Notes", "Notes/", ".quicknote", ".quicknote"}) {
    const WebDAV::Result made = dav.makeFolder(folder, false);
    EXPECT_TRUE(made.ok) << folder << " " << made.status;
  }
  // A recursive makeFolder makes Sub and then Deep under the existing Notes.
  ASSERT_TRUE(dav.makeFolder("Notes/Sub/Deep", true));
  ASSERT_TRUE(dav.upload("Notes/a b.jotlet", note));

  // exists reports whether a resource is a folder through collection, for a folder named without
  // its "/" as well.
  const WebDAV::Result folder = dav.exists("Notes"), file = dav.exists("Notes/a b.jotlet");
  EXPECT_TRUE(folder.ok && folder.collection);
  EXPECT_TRUE(file.ok && !file.collection);
  std::set<std::string> listed;
  // Appending " dir" lets the set compare both name and kind. The listing is one level deep, so
  // Deep is absent here and is the only entry of Notes/Sub.
  for (const WebdavEntry& entry : dav.list("Notes")) listed.insert(entry.href + (entry.isDir ? " dir" : ""));
  EXPECT_EQ(listed, (std::set<std::string>{"/Notes/Sub/ dir", "/Notes/a b.jotlet"}));
  EXPECT_EQ(dav.list("Notes/Sub").size(), 1u);

  EXPECT_TRUE(dav.move("Notes/a b.jotlet", "Notes/c.jotlet"));
  // A folder moved by its name without the trailing "/" moves with all its content, as the checks
  // below on disk show.
  EXPECT_TRUE(dav.move("Notes", "Moved"));
  EXPECT_EQ(ReadFile(onServer("Moved/c.jotlet")), "text");
  EXPECT_TRUE(fs::is_directory(onServer("Moved/Sub/Deep")));
  EXPECT_FALSE(fs::exists(onServer("Notes")));
  ASSERT_TRUE(dav.download("Moved/c.jotlet", local_.file("copy")));
  EXPECT_EQ(ReadFile(local_.file("copy")), "text");

  EXPECT_TRUE(dav.remove("Moved/Sub"));
  EXPECT_FALSE(fs::exists(onServer("Moved/Sub")));
  // Removing by the name with "/" and by the name without it must both succeed, the second time on
  // a folder that is already gone.
  EXPECT_TRUE(dav.remove("Moved/"));
  EXPECT_FALSE(fs::exists(onServer("Moved")));
  EXPECT_TRUE(dav.remove("Moved")) << "already gone";
  // .quicknote was never touched, so the moves and removals above stayed within their own paths.
  EXPECT_TRUE(fs::is_directory(onServer(".quicknote")));
}

// What each server does with the conditions of an upload, and that the copy written is named by its ETag.
TEST_P(ServerInterop, ConditionalUploads) {
  const WebDAV::Client dav = client();
  const std::string note = local_.file("note.jotlet");
  WriteFile(note, "first");
  WebDAV::Condition absent;
  absent.ifNoneMatch = true;
  // ifNoneMatch makes the upload send If-None-Match: *, as CannedReplies shows, so it creates
  // c.jotlet only when nothing is there yet.
  const WebDAV::Result created = dav.upload("c.jotlet", note, absent);
  ASSERT_TRUE(created.ok) << created.status;
  const WebDAV::Result look = dav.exists("c.jotlet");
  ASSERT_TRUE(look.ok);
  // The ETag returned by the upload must match the one a PROPFIND reports. A server that gives
  // neither is also accepted.
  EXPECT_TRUE(WebDAV::SameEtag(created.etag, look.etag) || (created.etag.empty() && look.etag.empty()))
      << created.etag << " " << look.etag;
  // The size is 5 bytes, the length of "first".
  EXPECT_EQ(look.size, 5u);

  // The ETag the upload gave names the copy: an upload based on it goes through (once the server takes it as
  // strong), and the next one based on that upload's ETag too.
  WebDAV::Condition based;
  // The condition falls back to the ETag from the PROPFIND look when the upload returned none.
  based.ifMatch = created.etag.empty() ? look.etag : created.etag;
  for (const char* text : {"first again", "first"}) {
    WriteFile(note, text);
    WebDAV::Result sent;
    // The predicate ends the wait at once unless the server is Apache answering 412, so only that
    // case is retried, for up to 10 s. sent holds the last attempt's result.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
          sent = dav.upload("c.jotlet", note, based);
          return sent.status != 412 || GetParam() != WebdavServer::Kind::apache;
        },
        std::chrono::seconds(10)));
    EXPECT_TRUE(sent.ok) << text << " " << sent.status;
    // The next upload is based on the ETag this one returned, so the two uploads form a chain of
    // copies.
    based.ifMatch = sent.etag;
  }

  // A server that honours the conditions refuses both and keeps the first text.
  const bool honours = GetParam() == WebdavServer::Kind::apache || GetParam() == WebdavServer::Kind::lighttpd;
  WriteFile(note, "second");
  // again asks to create a file that exists, and wrong names an ETag that no copy has.
  const WebDAV::Result again = dav.upload("c.jotlet", note, absent);
  WebDAV::Condition stale;
  stale.ifMatch = "\"no-such-copy\"";
  const WebDAV::Result wrong = dav.upload("c.jotlet", note, stale);
  if (honours) {
    EXPECT_EQ(again.status, 412);
    EXPECT_EQ(wrong.status, 412);
    EXPECT_EQ(ReadFile(onServer("c.jotlet")), "first");
  } else {
    // Any other server lets both uploads through, so the file's content after this branch differs
    // by server kind.
    EXPECT_TRUE(again.ok && wrong.ok) << "this server was not known to honour If-Match: " << again.status << " "
                                      << wrong.status;
  }
  // The copy's own ETag lets the upload through (once the server takes its ETag as strong).
  WriteFile(note, "third");
  WebDAV::Condition current;
  WebDAV::Result matched;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        // The ETag is looked up afresh before each attempt, and any status other than 412 ends the
        // wait.
        current.ifMatch = dav.exists("c.jotlet").etag;
        matched = dav.upload("c.jotlet", note, current);
        return matched.status != 412;
      },
      std::chrono::seconds(10)));
  EXPECT_TRUE(matched.ok) << matched.status;
  EXPECT_EQ(ReadFile(onServer("c.jotlet")), "third");
}

// Each instance is named by nameOf of its Kind, for example
// Servers/ServerInterop.ConditionalUploads/<name>.
INSTANTIATE_TEST_SUITE_P(Servers, ServerInterop,
                         ::testing::Values(WebdavServer::Kind::lighttpd, WebdavServer::Kind::rcloneTls,
                                           WebdavServer::Kind::apache, WebdavServer::Kind::nginx),
                         [](const auto& info) { return std::string(WebdavServer::nameOf(info.param)); });

// This gives a one-entry multistatus with an empty resourcetype, so the client sees a plain file
// at href.
std::string ListingOf(const std::string& href) {
  return "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" + href +
         "</D:href><D:propstat><D:prop><D:resourcetype/></D:prop></D:propstat></D:response></D:multistatus>";
}

TEST(StalledServer, TransfersAreGivenUp) {
  using Stall = CannedServer::Stall;
  CannedServer server;
  // The PROPFIND answers at once, so only the stalls of the GET and the PUT below decide how those
  // cases end.
  server.on("PROPFIND", "/slow.jotlet", {207, ListingOf("/slow.jotlet"), {}, Stall::none, 0, 1});
  server.on("GET", "/slow.jotlet", {200, std::string(1000, 'x'), {}, Stall::midBody, 10, 1});
  server.on("PUT", "/slow.jotlet", {201, "", {}, Stall::beforeReply, 0, 1});
  server.on("PROPFIND", "/stuck", {207, ListingOf("/stuck"), {}, Stall::beforeReply, 0, 1});

  // libcurl measures speed over the last few seconds, so a small first burst would hide a stall for
  // that long under a limit of 1 byte/s.
  WebDAV::Limits limits;
  limits.lowSpeedTime = std::chrono::seconds(1);
  // The limit is 1000 bytes within 1 s, so any stall longer than about a second ends a transfer,
  // even one that came after a burst of data.
  limits.lowSpeedBytes = 1000;
  const WebDAV::Client dav(OptionsFor(server.url(), "u", "p"), limits);
  TempDir local;
  const std::string note = local.file("slow.jotlet");
  WriteFile(note, "original");

  struct Case {
    const char* what;
    std::function<WebDAV::Result()> run;
  };
  const Case cases[] = {
      {"a download whose body stops", [&] { return dav.download("slow.jotlet", note); }},
      {"an upload never answered", [&] { return dav.upload("slow.jotlet", note); }},
      {"a PROPFIND never answered", [&] { return dav.exists("stuck"); }},
  };
  for (const Case& c : cases) {
    const auto start = Clock::now();
    // Each case must fail well within 20 s and leave the local note as it was, so a stalled
    // download does not leave a partial file behind.
    EXPECT_FALSE(c.run().ok) << c.what;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20)) << c.what;
    EXPECT_EQ(Snapshot(local.path()), (std::map<std::string, std::string>{{"slow.jotlet", "original"}})) << c.what;
  }
}

// Only a connection that cannot be made is being offline; a server that answers and then breaks off is
// not, and an abort is neither, even after the status line came.
TEST(StalledServer, OutcomesTellOfflineFromCutOffAndAborted) {
  using Stall = CannedServer::Stall;
  CannedServer server;
  server.on("PROPFIND", "/slow.jotlet", {207, ListingOf("/slow.jotlet"), {}, Stall::none, 0, 1});
  server.on("GET", "/slow.jotlet", {200, std::string(1000, 'x'), {}, Stall::midBody, 10, 1});
  server.on("PUT", "/slow.jotlet", {201, "", {}, Stall::beforeReply, 0, 1});
  WebDAV::Limits limits;
  limits.lowSpeedTime = std::chrono::seconds(1);
  limits.lowSpeedBytes = 1000;
  const WebDAV::Client dav(OptionsFor(server.url(), "u", "p"), limits);
  // Connecting to this port is refused, which is the only case expected to count as unreachable.
  const testsupport::HeldPort nothingListens;
  const WebDAV::Client nowhere(OptionsFor("http://127.0.0.1:" + std::to_string(nothingListens.port()), "u", "p"),
                               limits);
  // The flag is shared through a shared_ptr, so the copy inside the client's Limits and the
  // stopper thread see the same value.
  auto abort = std::make_shared<std::atomic<bool>>(false);
  WebDAV::Limits abortable = limits;
  // A 30 s low-speed limit leaves only the abort to end the abortable client's download.
  abortable.lowSpeedTime = std::chrono::seconds(30);
  abortable.abort = abort;
  const WebDAV::Client stoppable(OptionsFor(server.url(), "u", "p"), abortable);
  TempDir local;
  const std::string note = local.file("slow.jotlet");
  WriteFile(note, "original");

  struct Case {
    const char* what;
    std::function<WebDAV::Result()> run;
    bool unreachable, interrupted, aborted;
    // status is 200 where the status line arrived before the stall or the abort, and 0 where no
    // reply came at all.
    long status;
  } cases[] = {
      {"a refused connection", [&] { return nowhere.upload("slow.jotlet", note); }, true, false, false, 0},
      {"a body that stops after the status line", [&] { return dav.download("slow.jotlet", note); }, false, true,
       false, 200},
      {"a request never answered after connecting", [&] { return dav.upload("slow.jotlet", note); }, false, true,
       false, 0},
      {"an abort after the status line",
       [&] {
         // The flag is cleared so that this case starts with it unset.
         abort->store(false);
         std::thread stopper([&] {
           // Waits until the GET's status line has gone out (the earlier case stalled one body already).
           testsupport::WaitFor([&] { return server.stalledBodies() >= 2; }, std::chrono::seconds(10));
           abort->store(true);
         });
         // The download stays inside the body stall until the stopper sets the flag, and the
         // thread is joined before the result is returned.
         const WebDAV::Result result = stoppable.download("slow.jotlet", note);
         stopper.join();
         return result;
       },
       false, false, true, 200},
  };
  // Each case must set exactly its own flags: a failed connection is unreachable, a reply that
  // breaks off is interrupted, and an abort is neither of these.
  for (const Case& c : cases) {
    const WebDAV::Result result = c.run();
    EXPECT_FALSE(result.ok) << c.what;
    EXPECT_EQ(result.unreachable, c.unreachable) << c.what;
    EXPECT_EQ(result.interrupted, c.interrupted) << c.what;
    EXPECT_EQ(result.aborted, c.aborted) << c.what;
    EXPECT_EQ(result.status, c.status) << c.what;
  }
}

TEST(StalledServer, DownloadsAreCappedAsListingsAre) {
  using Stall = CannedServer::Stall;
  CannedServer server;
  server.on("PROPFIND", "/big.jotlet", {207, ListingOf("/big.jotlet"), {}, Stall::none, 0, 1});
  // The GET sends its body without any stall, so only a size cap can end the download.
  server.on("GET", "/big.jotlet", {200, std::string(1 << 20, 'x'), {}, Stall::none, 0, 70});
  TempDir local;
  const std::string note = local.file("big.jotlet");
  WriteFile(note, "original");
  WebDAV::Limits small;
  small.maxBody = 1 << 20;
  // Both the default Limits and a maxBody of 1 MiB must refuse this body, and the local note must
  // stay intact each time.
  for (const WebDAV::Limits& limits : {WebDAV::Limits(), small}) {
    const WebDAV::Client dav(OptionsFor(server.url(), "u", "p"), limits);
    EXPECT_FALSE(dav.download("big.jotlet", note).ok) << limits.maxBody;
    EXPECT_EQ(Snapshot(local.path()), (std::map<std::string, std::string>{{"big.jotlet", "original"}}));
  }
}

TEST(StalledServer, AbortFlagEndsATransferAndStopsNewOnes) {
  CannedServer server;
  server.on("PUT", "/a.jotlet", {201, "", {}, CannedServer::Stall::beforeReply, 0, 1});
  auto abort = std::make_shared<std::atomic<bool>>(false);
  WebDAV::Limits limits;
  limits.abort = abort;
  const WebDAV::Client dav(OptionsFor(server.url(), "u", "p"), limits);
  TempDir local;
  WriteFile(local.file("a.jotlet"), "a");

  const auto start = Clock::now();
  // The stopper captures abort by value, a copy of the shared_ptr, and server by reference, which
  // stays alive until the join below.
  std::thread stopper([&server, abort] {
    // Aborts once the PUT has reached the server, which holds back its reply.
    testsupport::WaitFor([&server] { return !server.requests().empty(); }, std::chrono::seconds(10));
    abort->store(true);
  });
  // The server never replies to this PUT, so only the abort can end it within the 10 s checked
  // below.
  EXPECT_FALSE(dav.upload("a.jotlet", local.file("a.jotlet")));
  stopper.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));

  // With the flag still set, exists must fail without sending anything, which leaves the single
  // PUT as the only request.
  EXPECT_FALSE(dav.exists("a.jotlet"));
  EXPECT_EQ(server.requests(), std::vector<std::string>{"PUT /a.jotlet"}) << "nothing is sent once aborted";
}

// A file cut short while it is sent ends the upload at once, with the reason: the server is not left waiting for
// the rest of the body, holding the request (rclone also holds a lock on the path, answering 423 to every other
// upload of it), until a time limit of the client ends it.
TEST(StalledServer, AFileCutShortWhileSentEndsTheUpload) {
  // A server that takes the head and the first bytes of the body, and reads on once the file is cut. Its small
  // receive buffer, which connections inherit, keeps the client from reading much of the file before the cut.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  // A 64 KiB buffer is set on the listener before listen, so each accepted connection inherits it.
  const int buffer = 64 << 10;
  ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port in address is zero, so bind takes a free port, and getsockname reads back which one.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);

  TempDir local;
  const std::string note = local.file("big.jotlet");
  constexpr size_t kLength = 16 << 20;
  WriteFile(note, std::string(kLength, 'x'));
  std::atomic<bool> started{false}, cut{false};
  size_t received = 0;
  // The thread reads until the end of the head. It answers 100 Continue when the client waits for
  // it, and stops as soon as body bytes arrive, counting them. After the cut it drains whatever
  // the client still sends until the connection ends.
  std::thread server([&] {
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    std::string head;
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      head.append(chunk, static_cast<size_t>(n));
      const size_t end = head.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      // If the buffer ends exactly at the blank line, no body bytes have come yet. A client that
      // sent Expect: 100-continue is then waiting for this reply before it sends the body.
      if (head.find("Expect: 100-continue") != std::string::npos && head.size() == end + 4) {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        ::send(connection, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL);
        continue;
      }
      if (head.size() > end + 4) {
        received = head.size() - end - 4;
        break;
      }
    }
    // started is set even if recv failed, so the cutter's wait cannot hang on a broken connection.
    started = true;
    testsupport::WaitFor([&] { return cut.load(); }, std::chrono::seconds(600));
    for (ssize_t n; (n = ::recv(connection, chunk, sizeof chunk, 0)) > 0;) received += static_cast<size_t>(n);
    ::close(connection);
  });
  std::thread cutter([&] {
    testsupport::WaitFor([&] { return started.load(); }, std::chrono::seconds(600));
    // The file is cut to 0 bytes while the client is still sending its 16 MiB, leaving less
    // content than the length the upload announced.
    fs::resize_file(note, 0);
    cut = true;
  });
  // Limits far beyond the run: only the cut may end the request.
  WebDAV::Limits limits;
  limits.lowSpeedTime = std::chrono::seconds(120);
  limits.tryTime = std::chrono::milliseconds(0);
  // The port is converted from network byte order before it goes into the URL.
  const WebDAV::Client dav(OptionsFor("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "u", "p"),
                           limits);
  const WebDAV::Result result = dav.upload("big.jotlet", note);
  // Joining after the upload returns is safe, because the cut came before the upload ended, and
  // the server's drain ends when the client closes the connection.
  cutter.join();
  server.join();
  ::close(listener);

  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.interrupted) << "tried again, with the file as it is then";
  EXPECT_FALSE(result.unreachable);
  EXPECT_FALSE(result.aborted);
  EXPECT_NE(result.reason.find("changed while it was sent"), std::string::npos) << result.reason;
  // Fewer than 16 MiB received shows the upload ended at the cut rather than sending the whole
  // announced length.
  EXPECT_LT(received, kLength);
}

TEST(CannedReplies, StatusRulesAndRequests) {
  struct Canned {
    const char* method;
    const char* path;
    CannedServer::Reply reply;
  };
  struct Case {
    const char* what;
    std::vector<Canned> replies;
    std::function<WebDAV::Result(const WebDAV::Client&, const std::string& local)> run;
    bool ok;
    std::vector<std::string> requests;
  };
  // This is a PROPFIND answer that finds a.jotlet under /dav, for move and remove, which look
  // before they act.
  const CannedServer::Reply found{207, ListingOf("/dav/Notes/a.jotlet"), {}, CannedServer::Stall::none, 0, 1};
  auto reply = [](int status) { return CannedServer::Reply{status, "", {}, CannedServer::Stall::none, 0, 1}; };
  // The request lists show that move and remove send a PROPFIND first, while upload sends its PUT
  // directly. Redirects (301, 307) are not followed and count as failures, a 207 to MOVE or DELETE
  // counts as failure, and a destination that climbs above the root sends nothing at all.
  const Case cases[] = {
      {"MOVE answered 201",
       {{"PROPFIND", "/dav/Notes/a.jotlet", found}, {"MOVE", "/dav/Notes/a.jotlet", reply(201)}},
       [](const WebDAV::Client& c, const std::string&) { return c.move("Notes/a.jotlet", "Notes/b c.jotlet"); },
       true,
       {"PROPFIND /dav/Notes/a.jotlet", "MOVE /dav/Notes/a.jotlet"}},
      {"MOVE redirected is not followed",
       {{"PROPFIND", "/dav/Notes/a.jotlet", found},
        {"MOVE", "/dav/Notes/a.jotlet", {301, "", {{"Location", "/elsewhere"}}, CannedServer::Stall::none, 0, 1}}},
       [](const WebDAV::Client& c, const std::string&) { return c.move("Notes/a.jotlet", "Notes/b.jotlet"); },
       false,
       {"PROPFIND /dav/Notes/a.jotlet", "MOVE /dav/Notes/a.jotlet"}},
      {"MOVE with failed members (207)",
       {{"PROPFIND", "/dav/Notes/a.jotlet", found}, {"MOVE", "/dav/Notes/a.jotlet", reply(207)}},
       [](const WebDAV::Client& c, const std::string&) { return c.move("Notes/a.jotlet", "Notes/b.jotlet"); },
       false,
       {"PROPFIND /dav/Notes/a.jotlet", "MOVE /dav/Notes/a.jotlet"}},
      {"DELETE with failed members (207)",
       {{"PROPFIND", "/dav/Notes/a.jotlet", found}, {"DELETE", "/dav/Notes/a.jotlet", reply(207)}},
       [](const WebDAV::Client& c, const std::string&) { return c.remove("Notes/a.jotlet"); },
       false,
       {"PROPFIND /dav/Notes/a.jotlet", "DELETE /dav/Notes/a.jotlet"}},
      {"PUT redirected is not followed",
       {{"PUT", "/dav/Notes/a.jotlet", {307, "", {{"Location", "/elsewhere"}}, CannedServer::Stall::none, 0, 1}}},
       [](const WebDAV::Client& c, const std::string& local) { return c.upload("Notes/a.jotlet", local); },
       false,
       {"PUT /dav/Notes/a.jotlet"}},
      {"a reply body beyond 64 MiB",
       {{"PROPFIND", "/dav/Notes/",
         {207, std::string(1 << 20, ' '), {}, CannedServer::Stall::none, 0, 65}}},
       [](const WebDAV::Client& c, const std::string&) { return c.exists("Notes/"); },
       false,
       {"PROPFIND /dav/Notes/"}},
      {"a path with \"..\" is never sent",
       {},
       [](const WebDAV::Client& c, const std::string&) { return c.move("Notes/a.jotlet", "Notes/../../b"); },
       false,
       {}},
  };
  TempDir local;
  WriteFile(local.file("a.jotlet"), "a");
  for (const Case& c : cases) {
    CannedServer server;
    for (const Canned& canned : c.replies) server.on(canned.method, canned.path, canned.reply);
    WebDAV::Options options = OptionsFor(server.url(), "u", "p");
    // webdav_root "dav" puts /dav in front of every request path, as the expected requests show.
    options["webdav_root"] = "dav";
    const WebDAV::Client dav(options);
    EXPECT_EQ(c.run(dav, local.file("a.jotlet")).ok, c.ok) << c.what;
    // The request log holds the method and the path of each request in order, so any extra or
    // missing request fails the case.
    EXPECT_EQ(server.requests(), c.requests) << c.what;
  }
}

TEST(CannedReplies, ConditionalUploadHeadersAndTheCopysEtag) {
  using Stall = CannedServer::Stall;
  // This PROPFIND answer gives the ETag "looked" and a length of 1, so a case whose result carries
  // "looked" went through a look after its PUT.
  const std::string listing =
      "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/a.jotlet</D:href><D:propstat><D:prop><D:resourcetype/>"
      "<D:getetag>\"looked\"</D:getetag><D:getcontentlength>1</D:getcontentlength></D:prop></D:propstat>"
      "</D:response></D:multistatus>";
  struct Case {
    const char* what;
    WebDAV::Condition condition;
    CannedServer::Reply put;
    bool ok;
    long status;
    std::string etag;
    std::string sent;  // the PUT with its condition; "" when nothing is sent
    size_t requests;
  };
  WebDAV::Condition weak, absent, injecting, huge;
  weak.ifMatch = "W/\"abc\"";
  absent.ifNoneMatch = true;
  injecting.ifMatch = "\"v1\"\r\nX-Injected: yes";
  huge.ifMatch = "\"" + std::string(1 << 20, 'e') + "\"";
  // The cases cover the following. A weak If-Match is sent in its strong form, and a reply's ETag
  // is taken as it is, even a weak one. A missing or malformed reply ETag leads to a second
  // request, the look. A condition with CR LF, or one of 1 MB, is refused before anything is sent.
  const Case cases[] = {
      {"If-Match names the strong form; the reply's ETag is the copy's", weak,
       {204, "", {{"ETag", "\"def\""}}, Stall::none, 0, 1}, true, 204, "\"def\"",
       "PUT /a.jotlet If-Match: \"abc\"", 1},
      {"a reply without ETag: a look tells it", absent, {201, "", {}, Stall::none, 0, 1}, true, 201, "\"looked\"",
       "PUT /a.jotlet If-None-Match: *", 2},
      {"412 is a failure with its status", weak, {412, "", {}, Stall::none, 0, 1}, false, 412, "",
       "PUT /a.jotlet If-Match: \"abc\"", 1},
      {"no condition: a plain PUT", {}, {204, "", {{"ETag", "W/\"x\""}}, Stall::none, 0, 1}, true, 204, "W/\"x\"",
       "PUT /a.jotlet", 1},
      {"a reply's ETag that is no entity-tag counts as none: a look tells it", {},
       {204, "", {{"ETag", "abc"}}, Stall::none, 0, 1}, true, 204, "\"looked\"", "PUT /a.jotlet", 2},
      {"an If-Match with CR LF is not sent", injecting, {204, "", {}, Stall::none, 0, 1}, false, 0, "", "", 0},
      {"an If-Match of 1 MB is not sent", huge, {204, "", {}, Stall::none, 0, 1}, false, 0, "", "", 0},
  };
  TempDir local;
  WriteFile(local.file("a.jotlet"), "a");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CannedServer server;
    server.on("PUT", "/a.jotlet", c.put);
    server.on("PROPFIND", "/a.jotlet", {207, listing, {}, Stall::none, 0, 1});
    const WebDAV::Client dav(OptionsFor(server.url(), "u", "p"));
    const WebDAV::Result result = dav.upload("a.jotlet", local.file("a.jotlet"), c.condition);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.etag, c.etag);
    // The count includes the PROPFIND look, which is why the cases without a usable reply ETag
    // expect 2 requests.
    EXPECT_EQ(server.requests().size(), c.requests);
    if (c.sent.empty()) {
      // A condition refused before sending is reported as local, with a reason.
      EXPECT_TRUE(result.local);
      EXPECT_NE(result.reason, "") << "a request not sent says why";
      continue;
    }
    ASSERT_FALSE(server.conditions().empty());
    // The recorded line joins method, path and the condition header, or gives just method and path
    // for a plain PUT.
    EXPECT_EQ(server.conditions()[0], c.sent);
  }
  // SameEtag compares tags weakly, so W/"a" matches "a", while two empty tags never count as the
  // same.
  EXPECT_TRUE(WebDAV::SameEtag("W/\"a\"", "\"a\""));
  EXPECT_FALSE(WebDAV::SameEtag("\"a\"", "\"b\""));
  EXPECT_FALSE(WebDAV::SameEtag("", ""));
}

TEST(CannedReplies, MakeFolderAcceptsA405WhenTheFolderThenShows) {
  const std::string folder =
      "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/x/</D:href><D:propstat><D:prop><D:resourcetype>"
      "<D:collection/></D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
      "</D:multistatus>";
  const auto reply = [](int status, std::string body = {}) {
    return CannedServer::Reply{status, std::move(body), {}, CannedServer::Stall::none, 0, 1};
  };
  struct Case {
    const char* what;
    std::string shownAfter;  // the PROPFIND body after the MKCOL
    bool ok;
  } cases[] = {
      {"made meanwhile by someone else", folder, true},
      {"a file in the way", ListingOf("/x"), false},
  };
  for (const Case& c : cases) {
    CannedServer server;
    // Only the first PROPFIND of /x gets 404, and later ones get the case's body. The expected
    // sequence is a look, a MKCOL of /x/ with its "/", and then a second look.
    server.onceFirst("PROPFIND", "/x", reply(404));
    server.on("PROPFIND", "/x", reply(207, c.shownAfter));
    server.on("MKCOL", "/x/", reply(405));
    const WebDAV::Client dav(OptionsFor(server.url(), "u", "p"));
    // A 405 is accepted only when the second look shows a collection. A file in the way, shown
    // with an empty resourcetype, fails the call.
    EXPECT_EQ(dav.makeFolder("x", false).ok, c.ok) << c.what;
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"PROPFIND /x", "MKCOL /x/", "PROPFIND /x"})) << c.what;
  }
}

// A 405 whose look afterwards gets no clear answer (a reply cut off, a stalled or unavailable server) is no final
// refusal: the look's failure, which may pass, is the outcome.
TEST(CannedReplies, MakeFolderWhoseLookAfterA405GetsNoClearAnswerMayPass) {
  // Both looks fail within the 500 ms total limit: one gets no answer and one gets 503. makeFolder
  // must then report that look's status (0 for no answer) rather than the 405.
  struct Case {
    const char* what;
    CannedServer::Reply look;
    long status;
  } cases[] = {
      {"no answer", {207, "", {}, CannedServer::Stall::beforeReply, 0, 1}, 0},
      {"unavailable", {503, "", {}, CannedServer::Stall::none, 0, 1}, 503},
  };
  for (const Case& c : cases) {
    CannedServer server;
    server.onceFirst("PROPFIND", "/x", {404, "", {}, CannedServer::Stall::none, 0, 1});
    server.on("PROPFIND", "/x", c.look);
    server.on("MKCOL", "/x/", {405, "", {}, CannedServer::Stall::none, 0, 1});
    WebDAV::Limits limits;
    limits.totalTime = std::chrono::milliseconds(500);
    const WebDAV::Client dav(OptionsFor(server.url(), "u", "p"), limits);
    const WebDAV::Result made = dav.makeFolder("x", false);
    EXPECT_FALSE(made.ok) << c.what;
    EXPECT_EQ(made.status, c.status) << c.what;
  }
}

TEST(NoServer, EveryOperationSaysItWasOffline) {
  // A port nothing listens on: no connection is ever made.
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The socket gets a port from bind but is closed without ever listening, so nothing accepts on
  // that port afterwards.
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
  ::close(probe);
  const WebDAV::Client dav(OptionsFor("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "u", "p"));
  TempDir local;
  WriteFile(local.file("a.jotlet"), "a");
  const std::pair<const char*, std::function<WebDAV::Result()>> cases[] = {
      {"exists", [&] { return dav.exists("a.jotlet"); }},
      {"upload", [&] { return dav.upload("a.jotlet", local.file("a.jotlet")); }},
      {"download", [&] { return dav.download("a.jotlet", local.file("b.jotlet")); }},
      {"move", [&] { return dav.move("a.jotlet", "b.jotlet"); }},
      {"remove", [&] { return dav.remove("Folder"); }},
      {"makeFolder", [&] { return dav.makeFolder("Folder", false); }},
  };
  // Every operation must report unreachable and not local, whether or not it would look with
  // PROPFIND before acting.
  for (const auto& [what, run] : cases) {
    const WebDAV::Result result = run();
    EXPECT_FALSE(result.ok) << what;
    EXPECT_TRUE(result.unreachable) << what;
    EXPECT_FALSE(result.local) << what;
  }
}

TEST(CannedReplies, HostileListingIsFiltered) {
  CannedServer server;
  // Full-URL hrefs count only on the server asked; one on another port is not a member of this folder.
  const std::string body =
      "<D:multistatus xmlns:D=\"DAV:\">"
      "<D:response><D:href>" + server.url() + "/Notes/</D:href></D:response>"
      "<D:response><D:href>/Notes/../../etc/passwd</D:href></D:response>"
      "<D:response><D:href>/Notes/%2e%2e/x</D:href></D:response>"
      "<D:response><D:href>http://127.0.0.1:1/Notes/elsewhere.jotlet</D:href></D:response>"
      "<D:response><D:href>" + server.url() + "/Notes/ok.jotlet</D:href></D:response>"
      "</D:multistatus>";
  // The listing is registered with and without the trailing "/", so it is given whichever form the
  // client asks for.
  server.on("PROPFIND", "/Notes", {207, body, {}, CannedServer::Stall::none, 0, 1});
  server.on("PROPFIND", "/Notes/", {207, body, {}, CannedServer::Stall::none, 0, 1});
  const WebDAV::Client dav(OptionsFor(server.url(), "u", "p"));
  const std::vector<WebdavEntry> entries = dav.list("Notes");
  // Only ok.jotlet is left. The folder itself, given as a full URL on this server, is dropped, as
  // are hrefs with ".." or "%2e%2e" and a full URL on another port. A full URL on this server
  // comes back as its path alone.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].href, "/Notes/ok.jotlet");
}

// A name from a listing goes back to the server escaped: a line break in it starts no header.
TEST(CannedReplies, AListedNameWithALineBreakGoesBackEscaped) {
  CannedServer server;
  const std::string body = "<D:multistatus xmlns:D=\"DAV:\">"
                           "<D:response><D:href>/Notes/</D:href></D:response>"
                           "<D:response><D:href>/Notes/a%0D%0AX-Injected:%20yes</D:href></D:response>"
                           "</D:multistatus>";
  // The client escapes ":" as %3A as well, so the path it sends differs from the href the server
  // listed.
  const std::string escaped = "/Notes/a%0D%0AX-Injected%3A%20yes";
  server.on("PROPFIND", "/Notes", {207, body, {}, CannedServer::Stall::none, 0, 1});
  server.on("PROPFIND", "/Notes/", {207, body, {}, CannedServer::Stall::none, 0, 1});
  server.on("PROPFIND", escaped, {207, "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" + escaped +
                                       "</D:href></D:response></D:multistatus>", {}, CannedServer::Stall::none, 0, 1});
  server.on("GET", escaped, {200, "text", {}, CannedServer::Stall::none, 0, 1});
  server.on("MOVE", escaped, {201, "", {}, CannedServer::Stall::none, 0, 1});
  const WebDAV::Client dav(OptionsFor(server.url(), "u", "p"));
  const std::vector<WebdavEntry> entries = dav.list("Notes");
  ASSERT_EQ(entries.size(), 1u);
  // The entry holds the decoded name with its CR LF, and download and move must escape it again on
  // the way out.
  ASSERT_EQ(entries[0].href, "/Notes/a\r\nX-Injected: yes");
  TempDir local;
  EXPECT_TRUE(dav.download(entries[0].href, local.file("a")));
  EXPECT_EQ(ReadFile(local.file("a")), "text");
  EXPECT_TRUE(dav.move(entries[0].href, "/Notes/b"));
  const std::vector<std::string> requests = server.requests();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "GET " + escaped), requests.end());
  EXPECT_NE(std::find(requests.begin(), requests.end(), "MOVE " + escaped), requests.end());
  // No header line the server received may begin with the text that came after the line break in
  // the name.
  for (const std::string& line : server.headerLines()) EXPECT_FALSE(line.starts_with("X-Injected")) << line;
}

TEST(RcloneTls, CertificateAndHostAreVerified) {
  WebdavServer server(WebdavServer::Kind::rcloneTls);
  ASSERT_TRUE(server.start()) << server.error();
  const std::string port = std::to_string(server.port());
  struct Case {
    const char* what;
    std::string hostname;
    bool trustCa;
    bool ok;
  };
  // The CA file is needed for the certificate to be trusted, and host names are checked too: the
  // certificate does not cover localhost, so that case fails even with the CA trusted.
  const Case cases[] = {
      {"an untrusted certificate", "https://127.0.0.1:" + port, false, false},
      {"the configured CA file", "https://127.0.0.1:" + port, true, true},
      {"a host name the certificate does not name", "https://localhost:" + port, true, false},
  };
  TempDir local;
  WriteFile(local.file("note.jotlet"), "secret note");
  for (const Case& c : cases) {
    WebDAV::Options options = OptionsFor(c.hostname, server.user(), server.password());
    if (c.trustCa) options["ca_path"] = server.caFile();
    const WebDAV::Client dav(options);
    // The upload and exists must agree, and both must fail when the certificate or the host cannot
    // be verified.
    EXPECT_EQ(dav.upload("note.jotlet", local.file("note.jotlet")).ok, c.ok) << c.what;
    EXPECT_EQ(dav.exists("note.jotlet").ok, c.ok) << c.what;
    if (c.ok) {
      ASSERT_TRUE(dav.download("note.jotlet", local.file("copy.jotlet"))) << c.what;
      EXPECT_EQ(ReadFile(local.file("copy.jotlet")), "secret note");
    }
    // The file is removed after each case, so the next case's exists reflects only its own upload.
    fs::remove(server.root() + "/note.jotlet");
  }
}

TEST(TestServers, AMissingProgramIsAClearError) {
  TempDir dir;
  testsupport::BackgroundProcess process;
  EXPECT_FALSE(process.start({"quorvel-no-such-server"}, {}, dir.file("log")));
  // The error names the program in quotes and says it is not installed.
  EXPECT_NE(process.error().find("\"quorvel-no-such-server\" is not installed"), std::string::npos) << process.error();
}

}  // namespace
