#include "data/DataSourceDeviceWebdav.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <functional>
#include <thread>

#include "FlakyProxy.h"
#include "StallServer.h"
#include "SyncTestSupport.h"
#include "common/PathHelper.h"
#include "data/RemoteListingWorker.h"
#include "thread/NoteThread.h"

namespace {

namespace fs = std::filesystem;
using synctest::Tree;
using testsupport::ReadFile;
using testsupport::WriteFile;

int64_t ModifiedSeconds(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mtim.tv_sec;
}

class WebdavDeviceTest : public synctest::SyncTest {
 protected:
  // A device whose account URL names the server's "dav" folder in the given spelling.
  std::unique_ptr<data::DataSourceDeviceWebdav> MakeDevice(const std::string& url) {
    fs::create_directories(server.root() + "/dav");
    folder = MakeDeviceFolder("webdav#device", {}, url);
    return std::make_unique<data::DataSourceDeviceWebdav>(webdav.get(), "webdav#device", folder);
  }

  // Runs a listing to its end; the folder update is the last message.
  bool Sync(data::IDataSourceDevice& device, const std::string& remoteFolder) {
    const size_t before = recorder.messages.size();
    device.syncRemoteJotletFiles(remoteFolder);
    return Drain(before + 1) && recorder.messages.back().topic == service::WebdavTopics::kFolderUpdate;
  }

  std::string folder;
};

TEST_F(WebdavDeviceTest, ListingMirrorsMissingEntriesWithTheirRemoteTimes) {
  const std::string port = std::to_string(server.port());
  // User info, an upper-case host and a trailing "/": the listing still maps onto the device folder.
  auto device = MakeDevice("http://" + server.user() + "@LocalHost:" + port + "/dav/");
  const std::string dav = server.root() + "/dav";
  fs::create_directories(dav + "/Notes");
  WriteFile(dav + "/remote.jotlet", "remote text");
  WriteFile(dav + "/local.jotlet", "remote copy");
  WriteFile(dav + "/Notes/inner.jotlet", "inner");
  WriteFile(folder + "/local.jotlet", "local text");
  const int64_t remoteTime = 1700000000, localTime = 1600000000;
  datatest::SetModifyTime(dav + "/remote.jotlet", remoteTime);
  datatest::SetModifyTime(dav + "/local.jotlet", remoteTime + 60);
  datatest::SetModifyTime(folder + "/local.jotlet", localTime);

  ASSERT_TRUE(Sync(*device, "."));
  EXPECT_EQ(recorder.messages.back().payload,
            (nlohmann::json{{"resourcePath", "http://" + server.user() + "@LocalHost:" + port + "/dav/."},
                            {"success", true},
                            {"status", 207}}));
  EXPECT_TRUE(recorder.messages.back().onUiThread);
  EXPECT_EQ(ReadFile(folder + "/remote.jotlet"), "");
  EXPECT_EQ(ModifiedSeconds(folder + "/remote.jotlet"), remoteTime - 1);
  EXPECT_EQ(ReadFile(folder + "/local.jotlet"), "local text");
  EXPECT_EQ(ModifiedSeconds(folder + "/local.jotlet"), localTime);
  EXPECT_TRUE(fs::is_directory(folder + "/Notes"));
  EXPECT_FALSE(fs::exists(folder + "/Notes/inner.jotlet"));  // one level per listing
  EXPECT_EQ(webdav->queryRemoteModifyTime(folder, "remote.jotlet"), static_cast<uint64_t>(remoteTime));
  EXPECT_EQ(webdav->queryRemoteModifyTime(folder, "local.jotlet"), static_cast<uint64_t>(remoteTime + 60));

  ASSERT_TRUE(Sync(*device, "Notes"));
  EXPECT_EQ(ReadFile(folder + "/Notes/inner.jotlet"), "");
  // The mirror queues nothing for the server.
  EXPECT_EQ(webdav->pendingActions(), 0u);
  EXPECT_EQ(ReadFile(dav + "/remote.jotlet"), "remote text");
}

TEST_F(WebdavDeviceTest, HostileListingCreatesNothingOutsideTheDeviceFolder) {
  auto device = MakeDevice(server.url() + "/dav");
  const auto entry = [](std::string href, bool isDir = false) {
    WebdavEntry e;
    e.href = std::move(href);
    e.isDir = isDir;
    e.modified = 1700000000;
    return e;
  };
  const std::vector<WebdavEntry> entries = {
      entry("/dav/kept.jotlet"),
      entry("/dav/Kept folder/", true),
      entry("/dav/../escape1.jotlet"),
      entry("/dav/sub/../../escape2.jotlet"),
      entry("/escape3.jotlet"),
      entry("/davx/escape4.jotlet"),
      entry("/dav-beside.jotlet"),
      entry("/dav//escape5.jotlet"),
      entry("/dav/.git/hooks/post-commit"),
      entry("/dav/config.json", true),
      entry(std::string("/dav/nul\0.jotlet", 16)),
      entry("/dav"),
      entry(""),
  };
  const std::string account = ReadFile(folder + "/config.json");
  WebDAV::Result listed;
  listed.ok = true;
  listed.status = 207;
  device->onRemoteFilesListed(listed, entries, "listed");

  EXPECT_EQ(Tree(folder), (std::map<std::string, std::string>{
                              {"config.json", account}, {"kept.jotlet", ""}, {"Kept folder", "/"}}));

  EXPECT_FALSE(fs::exists(folder + "/.git/hooks/post-commit"));
  const std::string devices = fs::path(folder).parent_path().string();
  for (const std::string& outside : {devices, fs::path(devices).parent_path().string(), std::string("/")}) {
    for (const char* name : {"escape1.jotlet", "escape2.jotlet", "escape3.jotlet", "escape4.jotlet", "escape5.jotlet"})
      EXPECT_FALSE(fs::exists(outside + "/" + name)) << outside << "/" << name;
  }
  ASSERT_FALSE(recorder.messages.empty());
  EXPECT_EQ(recorder.messages.back().payload,
            (nlohmann::json{{"resourcePath", "listed"}, {"success", true}, {"status", 207}}));
}

TEST_F(WebdavDeviceTest, QuickFoldersFallBackOnTheHrefWithoutDisplayNames) {
  // lighttpd sends no display names: the existing ".quicknote" is known by its href and left alone.
  FlakyProxy proxy(server.port(), 0.0, 1);
  ASSERT_TRUE(proxy.listening());
  auto device = MakeDevice(proxy.url() + "/dav");
  fs::create_directories(server.root() + "/dav/.quicknote");
  WriteFile(server.root() + "/dav/.quicknote/kept.jotlet", "kept");
  EXPECT_TRUE(device->makeSureQuickFolder());
  EXPECT_EQ(Tree(server.root() + "/dav"), (std::map<std::string, std::string>{{".image", "/"},
                                                                               {".quicknote", "/"},
                                                                               {".quicknote/kept.jotlet", "kept"}}));
  for (const std::string& request : proxy.requests()) EXPECT_EQ(request.find(".quicknote"), std::string::npos) << request;
  EXPECT_TRUE(fs::is_directory(folder + "/.quicknote"));
  EXPECT_TRUE(fs::is_directory(folder + "/.image"));
}

TEST_F(WebdavDeviceTest, OnlyWhatWorkedLocallyReachesTheServer) {
  auto device = MakeDevice(server.url() + "/dav");
  struct Step {
    const char* what;
    std::function<bool()> run;
    bool result;
  } steps[] = {
      {"remove a missing note", [&] { return device->removeJotlet("missing.jotlet"); }, false},
      {"rename a missing note", [&] { return device->renameJotlet("missing.jotlet", "x"); }, false},
      {"rename a missing folder", [&] { return device->renameFolder("Missing", "X"); }, false},
      {"save outside the device", [&] { device->saveJotlet("../x.jotlet", "x"); return true; }, true},
      {"save over the account", [&] { device->saveJotlet("config.json", "{}"); return true; }, true},
      {"remove the account", [&] { return device->removeJotlet("config.json"); }, false},
      {"rename the account", [&] { return device->renameFolder("./config.json", "other.json"); }, false},
      {"save into a missing folder", [&] { device->saveJotlet("Missing/x.jotlet", "x"); return true; }, true},
      {"folder in a missing parent", [&] { device->createFolder("Missing", "Child"); return true; }, true},
      {"note in a missing folder", [&] { return device->createJotlet("Missing", "x") != nullptr; }, true},
      {"save a hidden note", [&] { device->saveJotlet(".x.jotlet", "x"); return true; }, true},
      {"save a dot name", [&] { device->saveJotlet("....jotlet", "x"); return true; }, true},
  };
  const std::string account = ReadFile(folder + "/config.json");
  for (Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(step.run(), step.result);
    ASSERT_TRUE(webdav->waitUntilIdle(std::chrono::seconds(10)));
  }
  EXPECT_TRUE(Records().empty());
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_EQ(Tree(folder), (std::map<std::string, std::string>{{"config.json", account}}));
  EXPECT_EQ(ReadFile(folder + "/config.json"), account);

  // A note onto an existing name is refused and queues nothing either.
  WriteFile(folder + "/a.jotlet", "a");
  WriteFile(folder + "/b.jotlet", "b");
  EXPECT_FALSE(device->renameJotlet("a.jotlet", "b"));
  EXPECT_TRUE(Records().empty());
}

TEST_F(WebdavDeviceTest, AFailedListingIsLoggedAndToldApartFromAnEmptyFolder) {
  FlakyProxy proxy(server.port(), 0.0, 1);
  ASSERT_TRUE(proxy.listening());
  auto device = MakeDevice(proxy.url() + "/dav");
  for (const int status : {401, 403, 500, 301}) {
    SCOPED_TRACE(status);
    proxy.clearFailures();
    proxy.failRequests("PROPFIND", status);
    ASSERT_TRUE(Sync(*device, "."));
    EXPECT_EQ(recorder.messages.back().payload,
              (nlohmann::json{{"resourcePath", proxy.url() + "/dav/."}, {"success", false}, {"status", status}}));
    EXPECT_NE(scope.log().find("(status " + std::to_string(status) + ")"), std::string::npos);
  }
  proxy.clearFailures();
  ASSERT_TRUE(Sync(*device, "."));
  EXPECT_EQ(recorder.messages.back().payload["success"], true);
}

// Saves whose queued uploads were lost with the store's log are found by their times and queued again.
TEST_F(WebdavDeviceTest, ComparingTheMirrorQueuesLostUploads) {
  auto device = MakeDevice(server.url() + "/dav");
  const std::string dav = server.root() + "/dav";
  // A note taken from the server and changed here since.
  WriteFile(dav + "/newer.jotlet", "old");
  datatest::SetModifyTime(dav + "/newer.jotlet", 1600000000);
  webdav->downloadFile(folder, "newer.jotlet", false);
  ASSERT_TRUE(Drain(1));
  WriteFile(folder + "/newer.jotlet", "new");
  WriteFile(folder + "/never-sent.jotlet", "never sent");
  // Listed once and removed on the server since: not sent back.
  WriteFile(folder + "/removed-there.jotlet", "x");
  webdav->updateRemoteModifyTime(folder, "removed-there.jotlet", 1600000000);
  // A mirrored entry not yet downloaded is older than the server's copy.
  WriteFile(dav + "/placeholder.jotlet", "content");
  datatest::SetModifyTime(dav + "/placeholder.jotlet", 1700000000);
  WriteFile(folder + "/placeholder.jotlet", "");
  datatest::SetModifyTime(folder + "/placeholder.jotlet", 1699999999);
  fs::create_directories(folder + "/Sub");
  WriteFile(folder + "/Sub/inner.jotlet", "inner");

  device->queueLostUploads();
  ASSERT_TRUE(Drain(4));
  EXPECT_EQ(Tree(dav), (std::map<std::string, std::string>{{"newer.jotlet", "new"},
                                                           {"never-sent.jotlet", "never sent"},
                                                           {"placeholder.jotlet", "content"},
                                                           {"Sub", "/"},
                                                           {"Sub/inner.jotlet", "inner"}}));
}

// A note a listing mirrors is a placeholder, also after a restart: it holds nothing to send. A download or a save
// ends that, whatever the text: an empty note saved here goes up, is in step, and stays so after a listing.
TEST_F(WebdavDeviceTest, OnlyAListingMakesAPlaceholderAndADownloadOrASaveEndsIt) {
  auto device = MakeDevice(server.url() + "/dav");
  const std::string dav = server.root() + "/dav";
  const auto state = [&](const char* note) { return webdav->remoteState(folder, note); };
  const auto uploads = [&] {
    return std::count_if(recorder.messages.begin(), recorder.messages.end(), [](const synctest::Message& message) {
      return message.topic == service::WebdavTopics::kUploadComplete;
    });
  };
  for (const char* name : {"downloaded.jotlet", "emptied.jotlet", "kept.jotlet"}) WriteFile(dav + "/" + name, "server");
  ASSERT_TRUE(Sync(*device, "."));
  for (const char* name : {"downloaded.jotlet", "emptied.jotlet", "kept.jotlet"}) {
    EXPECT_EQ(ReadFile(folder + "/" + name), "") << name;
    EXPECT_EQ(state(name), "placeholder") << name;
  }
  StopService();
  StartService();
  device = std::make_unique<data::DataSourceDeviceWebdav>(webdav.get(), "webdav#device", folder);
  EXPECT_EQ(state("kept.jotlet"), "placeholder") << "after a restart";
  // An upload of a placeholder sends nothing.
  recorder.messages.clear();
  webdav->addUploadFile(folder, "kept.jotlet");
  ASSERT_TRUE(Drain(1));
  EXPECT_EQ(ReadFile(dav + "/kept.jotlet"), "server");

  webdav->downloadFile(folder, "downloaded.jotlet", false);
  ASSERT_TRUE(Drain(2));
  EXPECT_EQ(state("downloaded.jotlet"), "same");
  // The server's text taken, then removed here on purpose.
  webdav->downloadFile(folder, "emptied.jotlet", false);
  ASSERT_TRUE(Drain(3));
  const auto before = uploads();
  ASSERT_TRUE(device->saveJotlet("emptied.jotlet", "").saved());
  ASSERT_TRUE(datatest::PumpUntil([&] { return uploads() > before; }, std::chrono::seconds(30)));
  ASSERT_TRUE(webdav->waitUntilIdle(std::chrono::seconds(30)));
  EXPECT_EQ(recorder.messages.back().payload["success"], true);
  EXPECT_EQ(ReadFile(dav + "/emptied.jotlet"), "") << "the empty note is sent";
  EXPECT_EQ(state("emptied.jotlet"), "same");
  ASSERT_TRUE(Sync(*device, "."));
  EXPECT_EQ(state("emptied.jotlet"), "same") << "after a listing";
  StopService();
  StartService();
  device = std::make_unique<data::DataSourceDeviceWebdav>(webdav.get(), "webdav#device", folder);
  EXPECT_EQ(state("emptied.jotlet"), "same") << "after a restart";
  EXPECT_EQ(state("kept.jotlet"), "placeholder");
}

// A mirror written before placeholders were kept: an empty file whose server copy, as recorded, has text is a
// placeholder, an empty file without such a copy a note; a save here ends the placeholder.
TEST_F(WebdavDeviceTest, AnOlderMirrorsPlaceholdersAreKnown) {
  auto device = MakeDevice(server.url() + "/dav");
  const std::string dav = server.root() + "/dav";
  WriteFile(dav + "/old.jotlet", "server");
  WriteFile(dav + "/taken.jotlet", "server");
  ASSERT_TRUE(Sync(*device, "."));
  webdav->downloadFile(folder, "taken.jotlet", false);
  ASSERT_TRUE(Drain(2));
  // What the earlier version left: no note states, and the downloaded note emptied there (it sent no empty note).
  for (const std::string& key : store->keys(service::WebdavService::kNoteStatePrefix)) store->del(key);
  WriteFile(folder + "/taken.jotlet", "");
  WriteFile(folder + "/new.jotlet", "");
  EXPECT_EQ(webdav->remoteState(folder, "old.jotlet"), "placeholder");
  EXPECT_EQ(webdav->remoteState(folder, "taken.jotlet"), "placeholder") << "its server copy has text";
  EXPECT_EQ(webdav->remoteState(folder, "new.jotlet"), "unknown");
  ASSERT_TRUE(device->saveJotlet("old.jotlet", "").saved());
  ASSERT_TRUE(Drain(3));
  EXPECT_NE(webdav->remoteState(folder, "old.jotlet"), "placeholder");
  // Sent over a server copy it never took: the server turns it away, and the caller keeps both texts.
  EXPECT_EQ(recorder.messages.back().payload, synctest::ConflictPayload("old.jotlet"));
}

// A folder renamed here that the server no longer holds goes up as new: its notes do, its placeholders do not (they
// hold no text), and they stay placeholders.
TEST_F(WebdavDeviceTest, AFolderSentAsNewLeavesItsPlaceholdersOut) {
  auto device = MakeDevice(server.url() + "/dav");
  const std::string dav = server.root() + "/dav";
  fs::create_directories(dav + "/G");
  WriteFile(dav + "/G/mine.jotlet", "server");
  WriteFile(dav + "/G/other.jotlet", "server");
  ASSERT_TRUE(Sync(*device, "."));
  ASSERT_TRUE(Sync(*device, "G"));
  webdav->downloadFile(folder, "G/mine.jotlet", false);
  ASSERT_TRUE(Drain(2));
  ASSERT_TRUE(device->saveJotlet("G/mine.jotlet", "written here").saved());
  ASSERT_TRUE(webdav->waitUntilIdle(std::chrono::seconds(30)));
  // The other machine removes the folder; this one renames it.
  fs::remove_all(dav + "/G");
  ASSERT_TRUE(device->renameFolder("G", "H"));
  ASSERT_TRUE(datatest::PumpUntil([&] { return fs::exists(dav + "/H/mine.jotlet"); }, std::chrono::seconds(30)));
  ASSERT_TRUE(webdav->waitUntilIdle(std::chrono::seconds(30)));
  EXPECT_EQ(Tree(dav), (std::map<std::string, std::string>{{"H", "/"}, {"H/mine.jotlet", "written here"}}));
  EXPECT_EQ(webdav->remoteState(folder, "H/other.jotlet"), "placeholder");
}

// A start makes versions of what a killed run left in none: of an empty note too, never of a listing's placeholder.
TEST_F(WebdavDeviceTest, AStartKeepsAnEmptyNoteAsAVersionButNoPlaceholder) {
  auto device = MakeDevice(server.url() + "/dav");
  const std::string dav = server.root() + "/dav";
  WriteFile(dav + "/listed.jotlet", "server");
  WriteFile(dav + "/emptied.jotlet", "server");
  ASSERT_TRUE(Sync(*device, "."));
  webdav->downloadFile(folder, "emptied.jotlet", false);
  ASSERT_TRUE(Drain(2));
  device.reset();
  // Emptied here; the run ended before the save was committed.
  WriteFile(folder + "/emptied.jotlet", "");
  device = std::make_unique<data::DataSourceDeviceWebdav>(webdav.get(), "webdav#device", folder);
  std::atomic<bool> committed{false};
  device->whenLeftoversCommitted([&] { committed = true; });
  ASSERT_TRUE(datatest::PumpUntil([&] { return committed.load(); }, std::chrono::seconds(60)));
  EXPECT_EQ(device->getGitLogs("emptied.jotlet").size(), 1u);
  EXPECT_TRUE(device->getGitLogs("listed.jotlet").empty());
}

// A download writes the file later than the server's copy: a start after downloads sends nothing of them back, also
// of a note saved again with the text it had (a reload); a note changed since is sent.
TEST_F(WebdavDeviceTest, ARestartAfterDownloadsSendsOnlyWhatChanged) {
  auto device = MakeDevice(server.url() + "/dav");
  const std::string dav = server.root() + "/dav";
  for (const char* name : {"taken.jotlet", "saved-again.jotlet", "changed.jotlet"}) {
    WriteFile(dav + "/" + name, std::string("server text of ") + name);
    datatest::SetModifyTime(dav + "/" + name, 1600000000);
    webdav->downloadFile(folder, name, false);
  }
  ASSERT_TRUE(Drain(3));
  WriteFile(folder + "/saved-again.jotlet", "server text of saved-again.jotlet");
  WriteFile(folder + "/changed.jotlet", "changed here");
  // Queued last (folders come after the files beside them): once it is sent, so is anything queued before it.
  fs::create_directories(folder + "/Sub");
  WriteFile(folder + "/Sub/last.jotlet", "last");
  const auto before = Tree(dav);
  recorder.messages.clear();
  StopService();
  StartService();
  device = std::make_unique<data::DataSourceDeviceWebdav>(webdav.get(), "webdav#device", folder);
  device->queueLostUploads();
  ASSERT_TRUE(datatest::PumpUntil([&] { return fs::exists(dav + "/Sub/last.jotlet"); }, std::chrono::seconds(60)));
  ASSERT_TRUE(Drain(2));
  std::vector<std::string> sent;
  for (const synctest::Message& message : recorder.messages)
    if (message.topic == service::WebdavTopics::kUploadComplete) sent.push_back(message.payload["relativePath"]);
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, (std::vector<std::string>{"Sub/last.jotlet", "changed.jotlet"}));
  auto expected = before;
  expected["changed.jotlet"] = "changed here";
  expected["Sub"] = "/";
  expected["Sub/last.jotlet"] = "last";
  EXPECT_EQ(Tree(dav), expected);
  EXPECT_EQ(ModifiedSeconds(dav + "/taken.jotlet"), 1600000000) << "not sent again";
  EXPECT_EQ(ModifiedSeconds(dav + "/saved-again.jotlet"), 1600000000) << "not sent again";
}

// A save waits minutes for its batch commit; a download of another machine's text over it in between first keeps
// the saved words, which then become a version, older than anything committed later.
TEST_F(WebdavDeviceTest, ADownloadOverASavedNoteKeepsItsTextAsAVersion) {
  auto device = MakeDevice(server.url() + "/dav");
  const std::string dav = server.root() + "/dav";
  ASSERT_TRUE(device->saveJotlet("n.jotlet", "B's words").saved());
  ASSERT_TRUE(Drain(1));
  ASSERT_EQ(ReadFile(dav + "/n.jotlet"), "B's words");
  WriteFile(dav + "/n.jotlet", "A's words");
  webdav->downloadFile(folder, "n.jotlet", false);
  ASSERT_TRUE(Drain(2));
  ASSERT_EQ(ReadFile(folder + "/n.jotlet"), "A's words");
  ASSERT_TRUE(datatest::PumpUntil([&] { return device->pendingVersions().empty(); }, std::chrono::seconds(60)));
  const std::string versions = datatest::Git(folder, {"log", "--format=%H", "--", "n.jotlet"});
  ASSERT_EQ(versions.size(), 40u) << "one version";
  EXPECT_EQ(datatest::Git(folder, {"show", versions + ":n.jotlet"}), "B's words");
  EXPECT_FALSE(fs::exists(data::PendingVersions::FolderOf(folder)) &&
               !fs::is_empty(data::PendingVersions::FolderOf(folder)))
      << "nothing is left once committed";
}

TEST_F(WebdavDeviceTest, ListingHidesJsonFilesAndShowsNewerFirst) {
  auto device = MakeDevice(server.url() + "/dav");
  WriteFile(folder + "/older.jotlet", "");
  WriteFile(folder + "/newer.jotlet", "");
  WriteFile(folder + "/notes.json", "{}");
  fs::create_directories(folder + "/Folder");
  datatest::SetModifyTime(folder + "/older.jotlet", 1600000000);
  datatest::SetModifyTime(folder + "/newer.jotlet", 1700000000);
  std::vector<std::string> names;
  for (const auto& file : device->listJotletFiles(".")) names.push_back(file->getRelativePath());
  EXPECT_EQ(names, (std::vector<std::string>{"Folder", "newer.jotlet", "older.jotlet"}));
}

TEST_F(WebdavDeviceTest, UnreadableAccountIsALoggedFailure) {
  auto device = MakeDevice(server.url() + "/dav");
  WriteFile(folder + "/config.json", "{not json");
  EXPECT_EQ(device->getDesc(), "");
  EXPECT_FALSE(device->makeSureQuickFolder());
  device->syncRemoteJotletFiles(".");
  // Local work goes on; the queued upload completes as failed.
  ASSERT_NE(device->createJotlet(".", "n"), nullptr);
  ASSERT_TRUE(Drain(1));
  nlohmann::json failed = synctest::Payload("n.jotlet", false, 0);
  failed["reason"] = "the account of the device cannot be read";
  EXPECT_EQ(recorder.messages.back().payload, failed);
  EXPECT_NE(scope.log().find("no WebDAV account in " + folder), std::string::npos);
}

// A listing on a server that stalls or drips never holds up a note save, and the exit ends it.
class StalledListing : public WebdavDeviceTest, public ::testing::WithParamInterface<StallServer::Mode> {};

TEST_P(StalledListing, ALocalSaveStillLandsAtOnce) {
  StallServer stall(GetParam());
  auto device = MakeDevice(stall.url() + "/dav");
  device->syncRemoteJotletFiles(".");
  // The listing is under way once its request has reached the server.
  ASSERT_TRUE(datatest::PumpUntil([&] { return stall.requests() > 0; }, std::chrono::seconds(10)));

  // Saves run on the IO thread, as the save service sends them.
  std::atomic<bool> saved{false};
  thread::NoteThread::PostTask(thread::NoteThread::IO, thread::Location("test"), [&] {
    device->saveJotlet("n.jotlet", "text");
    saved = true;
  });
  EXPECT_TRUE(datatest::PumpUntil([&] { return saved.load(); }, std::chrono::seconds(10)));
  EXPECT_EQ(ReadFile(folder + "/n.jotlet"), "text");

  const auto stopping = std::chrono::steady_clock::now();
  data::RemoteListingWorker::Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(5));
  // The ended listing still reports to the device before it goes.
  EXPECT_TRUE(datatest::PumpUntil(
      [&] {
        for (const synctest::Message& message : recorder.messages)
          if (message.topic == service::WebdavTopics::kFolderUpdate) return true;
        return false;
      },
      std::chrono::seconds(5)));
}

// A device that goes while its listing is under way (its window closed, the program switched devices) is not
// reached by the listing's end.
TEST_P(StalledListing, TheEndOfAListingOutlivesItsDevice) {
  StallServer stall(GetParam());
  auto device = MakeDevice(stall.url() + "/dav");
  device->syncRemoteJotletFiles(".");
  ASSERT_TRUE(datatest::PumpUntil([&] { return stall.requests() > 0; }, std::chrono::seconds(10)));
  device.reset();
  // The ended listing posts its end to the UI thread before the listing thread stops; a task posted after it
  // runs after it.
  data::RemoteListingWorker::Stop();
  std::atomic<bool> after{false};
  thread::NoteThread::PostTask(thread::NoteThread::UI, thread::Location("test"), [&] { after = true; });
  EXPECT_TRUE(datatest::PumpUntil([&] { return after.load(); }, std::chrono::seconds(10)));
  for (const synctest::Message& message : recorder.messages)
    EXPECT_NE(message.topic, service::WebdavTopics::kFolderUpdate) << "a folder update of a device that is gone";
}

INSTANTIATE_TEST_SUITE_P(Servers, StalledListing, ::testing::Values(StallServer::Mode::silent, StallServer::Mode::drip),
                         [](const auto& info) { return info.param == StallServer::Mode::silent ? "silent" : "drip"; });

TEST_F(WebdavDeviceTest, AListingOfADrippingServerEndsWithinItsBound) {
  StallServer drip(StallServer::Mode::drip);
  const auto start = std::chrono::steady_clock::now();
  const WebDAV::Client client({{"webdav_hostname", drip.url()}}, WebDAV::boundedLimits());
  EXPECT_TRUE(client.list("").empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
}

}  // namespace
