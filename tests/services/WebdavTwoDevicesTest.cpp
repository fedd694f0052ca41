// Two devices on one server folder, each writing the same note, in the patterns that lost text when the last
// writer won: a save from a stale copy 0-1 s after the other's, two saves at once, a save made offline that
// comes back after the other's, an exit save from a stale copy (the queue stopped under it, then started
// again), and two saves of texts of one length within one second after which the first device edits again
// (a tag made of the time in seconds and the length cannot tell those copies apart). Each upload turned away
// (412) is answered as the note window answers it: this device's text stays the note and is sent again, the
// server's copy is downloaded and kept beside it (unless it holds the same text). After each round no device
// that counts itself in step with the server holds another text than the server, and each conflict kept exactly
// one copy; a sequence without a conflict (one device saves twice within a second, the other takes that copy and
// saves) keeps none. After the devices settle (every server file taken by both), every text written is in the
// note or a kept copy on the server and on both devices, and both devices hold the server's note.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "FlakyProxy.h"
#include "SyncTestSupport.h"
#include "support/TestSupport.h"
#include "webdav/WebdavClient.h"

namespace {

namespace fs = std::filesystem;
using Server = testsupport::WebdavServer::Kind;
using testsupport::ReadFile;
using testsupport::WriteFile;

enum class Pattern { stale, together, offline, exitSave, sameSecond, noConflict };

const char* NameOf(Pattern pattern) {
  switch (pattern) {
    case Pattern::stale:
      return "stale";
    case Pattern::together:
      return "together";
    case Pattern::offline:
      return "offline";
    case Pattern::exitSave:
      return "exit_save";
    case Pattern::sameSecond:
      return "same_second";
    case Pattern::noConflict:
      return "no_conflict";
  }
  return "";
}

// The copies a round keeps: one per conflict.
int CopiesOf(Pattern pattern) {
  switch (pattern) {
    case Pattern::sameSecond:
      return 2;  // B's save over A's, then A's edit over B's
    case Pattern::noConflict:
      return 0;
    default:
      return 1;
  }
}

// rclone is slower to answer: fewer rounds.
int RoundsOn(Server server) { return server == Server::rclone ? 10 : 20; }

class WebdavTwoDevicesTest : public synctest::SyncTest,
                             public ::testing::WithParamInterface<std::tuple<Server, Pattern>> {
 protected:
  void SetUp() override {
    server.setKind(std::get<0>(GetParam()));
    synctest::SyncTest::SetUp();
    StopService();
    StartService(Patient);
  }

  // A failing case shows the end of the server's log (rclone's names each request as it opens the file and as
  // it ends), for what the server did meanwhile.
  void TearDown() override {
    synctest::SyncTest::TearDown();
    if (!HasFailure()) return;
    std::cout << "the end of the server's log:\n" << testsupport::LastLines(server.log(), 300) << "\n";
  }

  // No request is given up for its time, however slow a loaded machine makes the server: a PUT given up while
  // the server still writes it (rclone writes in place) would show a half-written copy as another device's.
  static void Patient(service::WebdavService::Settings& settings) {
    settings.limits.connectTimeout = std::chrono::minutes(10);
    settings.limits.lowSpeedTime = std::chrono::minutes(10);
    settings.limits.tryTime = std::chrono::minutes(10);
  }

  // Waits until no action is pending, then answers every upload the service names as turned away: the server's
  // copy is kept beside the note, this device's text is sent again.
  void Settle() {
    for (int pass = 0; pass < 10; ++pass) {
      ASSERT_TRUE(datatest::PumpUntil([&] { return webdav->pendingActions() == 0; }, std::chrono::seconds(120)));
      bool any = false;
      for (const std::string* root : {&a_, &b_}) {
        for (const std::string& path : webdav->conflictedNotes(*root)) {
          any = true;
          KeepBoth(*root, path);
        }
      }
      if (!any) return;
    }
    FAIL() << "uploads kept meeting other copies";
  }

  // What the note window does with a 412 for a note that is not open; a server text equal to this device's is
  // not kept again.
  void KeepBoth(const std::string& root, const std::string& path) {
    const std::string mine = ReadFile(root + "/" + path);
    const std::string copy = "n (from the server " + std::to_string(copies_ + 1) + ").jotlet";
    WriteFile(root + "/" + copy, mine);
    webdav->downloadFile(root, path, true);
    ASSERT_TRUE(datatest::PumpUntil([&] { return webdav->pendingActions() == 0; }, std::chrono::seconds(120)));
    const std::string theirs = ReadFile(root + "/" + path);
    if (theirs == mine) {
      fs::remove(root + "/" + copy);
      return;
    }
    ++copies_;
    WriteFile(root + "/" + copy, theirs);
    webdav->addUploadFile(root, copy);
    WriteFile(root + "/" + path, mine);
    webdav->addUploadFile(root, path);
  }

  // What a listing tells the devices of the note; a device that then counts itself in step with the server must
  // hold the server's text.
  void ExpectInStepMeansSameText(const std::string& note) {
    const WebDAV::Client client(data::WebdavAccountInfo(server.user(), a_, server.url(), server.password()).clientOptions());
    const WebDAV::Result look = client.exists(note);
    ASSERT_TRUE(look.ok);
    const std::string onServer = ReadFile(server.root() + "/" + note);
    for (const std::string* root : {&a_, &b_}) {
      webdav->updateListedCopy(*root, note, look.etag, look.modified, look.size);
      if (webdav->remoteState(*root, note) != "same") continue;
      EXPECT_EQ(ReadFile(*root + "/" + note), onServer) << (root == &a_ ? "A" : "B") << " counts itself in step";
    }
  }

  // Both devices take every note of the server.
  void TakeEverything() {
    const WebDAV::Client client(data::WebdavAccountInfo(server.user(), a_, server.url(), server.password()).clientOptions());
    for (const WebdavEntry& entry : client.list("")) {
      const std::string name = fs::path(entry.href).filename().string();
      if (entry.isDir || !name.ends_with(".jotlet")) continue;
      for (const std::string* root : {&a_, &b_}) webdav->downloadFile(*root, name, false);
    }
    ASSERT_TRUE(datatest::PumpUntil([&] { return webdav->pendingActions() == 0; }, std::chrono::seconds(120)));
  }

  // Every note file of a folder whose name starts with "n", by name.
  static std::map<std::string, std::string> Notes(const std::string& folder) {
    std::map<std::string, std::string> notes;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().starts_with("n")) notes[entry.path().filename().string()] = ReadFile(entry.path());
    return notes;
  }

  // A device's user types `words` at the end of the note.
  static void Type(const std::string& file, const std::string& words) { WriteFile(file, ReadFile(file) + " " + words); }

  static bool HoldsEverywhere(const std::vector<std::map<std::string, std::string>>& places, const std::string& words) {
    for (const auto& place : places) {
      bool found = false;
      for (const auto& [name, text] : place) found = found || text.find(words) != std::string::npos;
      if (!found) return false;
    }
    return true;
  }

  std::string a_, b_;
  int copies_ = 0;
};

TEST_P(WebdavTwoDevicesTest, NoTextIsLost) {
  const Pattern pattern = std::get<1>(GetParam());
  std::mt19937 random(static_cast<uint32_t>(static_cast<int>(pattern) * 7919 + static_cast<int>(std::get<0>(GetParam()))));
  FlakyProxy proxy(server.port(), 0.0, 1);
  ASSERT_TRUE(proxy.listening());
  a_ = MakeDeviceFolder("webdav#A");
  // B reaches the server through a proxy that can cut it off.
  b_ = MakeDeviceFolder("webdav#B", {}, proxy.url());
  const std::string note = "n.jotlet";
  WriteFile(a_ + "/" + note, "start");
  webdav->addUploadFile(a_, note);
  Settle();
  webdav->downloadFile(b_, note, false);
  Settle();

  std::vector<std::string> written;
  for (int round = 0; round < RoundsOn(std::get<0>(GetParam())); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Of other lengths, but where the pattern is about texts of one length: a tag made of the time in seconds and
    // the length (lighttpd, nginx) cannot tell two texts of one length written within a second apart. Each is
    // typed at the end of the note.
    const bool oneLength = pattern == Pattern::sameSecond || pattern == Pattern::noConflict;
    const std::string byA = "A" + std::to_string(round) + (oneLength ? " written on A" : "");
    const std::string byB = "B" + std::to_string(round) + " written on B";
    const std::string againA = "a" + std::to_string(round) + " written on A";
    written.push_back(byA);
    written.push_back(byB);
    if (pattern == Pattern::sameSecond || pattern == Pattern::noConflict) written.push_back(againA);
    const int copiesBefore = copies_;
    // Both devices start the round with the server's note.
    for (const std::string* root : {&a_, &b_}) webdav->downloadFile(*root, note, false);
    Settle();
    const auto pause = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1000)(random));
    switch (pattern) {
      case Pattern::stale:
        Type(a_ + "/" + note, byA);
        webdav->addUploadFile(a_, note);
        ASSERT_TRUE(datatest::PumpUntil([&] { return webdav->pendingActions() == 0; }, std::chrono::seconds(60)));
        std::this_thread::sleep_for(pause);
        Type(b_ + "/" + note, byB);
        webdav->addUploadFile(b_, note);
        break;
      case Pattern::together:
        // Both uploads are on their way at once, B's held at its proxy until the server holds A's text: a server
        // that checks If-Match and writes in two steps (Apache) takes two that reach it at the same moment.
        proxy.holdRequests("PUT ");
        Type(a_ + "/" + note, byA);
        Type(b_ + "/" + note, byB);
        webdav->addUploadFile(a_, note);
        std::this_thread::sleep_for(pause / 4);
        webdav->addUploadFile(b_, note);
        ASSERT_TRUE(datatest::PumpUntil(
            [&] { return proxy.heldRequests() == 1 && ReadFile(server.root() + "/" + note).ends_with(byA); },
            std::chrono::seconds(60)));
        proxy.releaseRequests();
        break;
      case Pattern::offline:
        ASSERT_TRUE(proxy.setOffline(true));
        Type(b_ + "/" + note, byB);
        webdav->addUploadFile(b_, note);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        Type(a_ + "/" + note, byA);
        webdav->addUploadFile(a_, note);
        ASSERT_TRUE(datatest::PumpUntil([&] { return ReadFile(server.root() + "/" + note).ends_with(byA); },
                                        std::chrono::seconds(60)));
        ASSERT_TRUE(proxy.setOffline(false));
        break;
      case Pattern::exitSave:
        Type(a_ + "/" + note, byA);
        webdav->addUploadFile(a_, note);
        ASSERT_TRUE(datatest::PumpUntil([&] { return webdav->pendingActions() == 0; }, std::chrono::seconds(60)));
        Type(b_ + "/" + note, byB);
        webdav->addUploadFile(b_, note);
        std::this_thread::sleep_for(pause / 10);
        StopService();
        StartService(Patient);
        break;
      case Pattern::sameSecond:
        Type(a_ + "/" + note, byA);
        webdav->addUploadFile(a_, note);
        ASSERT_TRUE(datatest::PumpUntil([&] { return webdav->pendingActions() == 0; }, std::chrono::seconds(60)));
        Type(b_ + "/" + note, byB);
        webdav->addUploadFile(b_, note);
        Settle();
        Type(a_ + "/" + note, againA);
        webdav->addUploadFile(a_, note);
        break;
      case Pattern::noConflict:
        Type(a_ + "/" + note, byA);
        webdav->addUploadFile(a_, note);
        Type(a_ + "/" + note, againA);
        webdav->addUploadFile(a_, note);
        Settle();
        webdav->downloadFile(b_, note, false);
        Settle();
        Type(b_ + "/" + note, byB);
        webdav->addUploadFile(b_, note);
        break;
    }
    Settle();
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(copies_ - copiesBefore, CopiesOf(pattern))
        << "copies kept this round; the server holds \"" << ReadFile(server.root() + "/" + note) << "\", A \""
        << ReadFile(a_ + "/" + note) << "\", B \"" << ReadFile(b_ + "/" + note) << "\"";
    ExpectInStepMeansSameText(note);
  }

  TakeEverything();
  const auto onServer = Notes(server.root()), onA = Notes(a_), onB = Notes(b_);
  for (const std::string& words : written)
    EXPECT_TRUE(HoldsEverywhere({onServer, onA, onB}, words)) << words << " was lost";
  EXPECT_EQ(onA.at(note), onServer.at(note));
  EXPECT_EQ(onB.at(note), onServer.at(note));
  EXPECT_EQ(onA, onServer);
  EXPECT_EQ(onB, onServer);
}

// nginx's dav module and rclone ignore If-Match: each upload looks at the server's copy first, which leaves two
// uploads at the same moment to the last writer.
INSTANTIATE_TEST_SUITE_P(
    Patterns, WebdavTwoDevicesTest,
    ::testing::Values(std::make_tuple(Server::apache, Pattern::stale), std::make_tuple(Server::apache, Pattern::together),
                      std::make_tuple(Server::apache, Pattern::offline), std::make_tuple(Server::apache, Pattern::exitSave),
                      std::make_tuple(Server::apache, Pattern::sameSecond),
                      std::make_tuple(Server::apache, Pattern::noConflict),
                      std::make_tuple(Server::lighttpd, Pattern::stale), std::make_tuple(Server::lighttpd, Pattern::together),
                      std::make_tuple(Server::lighttpd, Pattern::offline),
                      std::make_tuple(Server::lighttpd, Pattern::exitSave),
                      std::make_tuple(Server::lighttpd, Pattern::sameSecond),
                      std::make_tuple(Server::lighttpd, Pattern::noConflict),
                      std::make_tuple(Server::nginx, Pattern::stale), std::make_tuple(Server::nginx, Pattern::offline),
                      std::make_tuple(Server::nginx, Pattern::exitSave), std::make_tuple(Server::nginx, Pattern::sameSecond),
                      std::make_tuple(Server::nginx, Pattern::noConflict),
                      std::make_tuple(Server::rclone, Pattern::stale), std::make_tuple(Server::rclone, Pattern::offline),
                      std::make_tuple(Server::rclone, Pattern::exitSave), std::make_tuple(Server::rclone, Pattern::sameSecond),
                      std::make_tuple(Server::rclone, Pattern::noConflict)),
    [](const auto& info) {
      return std::string(testsupport::WebdavServer::nameOf(std::get<0>(info.param))) + "_" +
             NameOf(std::get<1>(info.param));
    });

}  // namespace
