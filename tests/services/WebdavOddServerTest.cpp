// Servers that answer oddly: every PUT refused with 412, ETags that stay weak, an ETag that changes at every
// answer, a look (Depth 0 PROPFIND) that names another file. A device saves a note every half minute of the
// server's simulated clock for five minutes, another machine writes the note twice, and the program restarts
// once; each upload that meets another copy is answered as the note window answers it (the server's text is kept
// beside the note unless it is kept already, this device's text is sent again). At the end: at most one copy per
// text of the other machine and none of a copy, requests bounded, at most one conflict mark, what the window
// would say is true, and no text lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "OddServer.h"
#include "SyncTestSupport.h"
#include "thread/NoteThread.h"

namespace {

namespace fs = std::filesystem;
using Quirk = OddServer::Quirk;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr char kNote[] = "n.jotlet";
constexpr int kRounds = 10;  // a save every 30 s of the server's clock: five minutes
const std::string kTheirs[] = {"their first text", "their second, longer text"};

struct Case {
  const char* name;
  Quirk quirk;
  bool parked;  // the server takes nothing from this device: its note ends parked with 412
};

class WebdavOddServerTest : public synctest::SyncTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    synctest::SyncTest::SetUp();
    Restart();
    odd.write("/other.jotlet", "another note");
    odd.write(std::string("/") + kNote, kTheirs[0]);
    device = MakeDeviceFolder("webdav#odd", {}, odd.url());
  }

  void Restart() {
    StopService();
    StartService([](service::WebdavService::Settings& settings) {
      settings.weakEtagPause = std::chrono::milliseconds(10);
    });
  }

  // Waits until no action is pending and the completions posted have arrived.
  void Idle() {
    ASSERT_TRUE(datatest::PumpUntil([&] { return webdav->pendingActions() == 0; }, std::chrono::seconds(60)));
    bool flushed = false;
    thread::NoteThread::PostTask(thread::NoteThread::UI, thread::Location("test"), [&flushed] { flushed = true; });
    ASSERT_TRUE(datatest::PumpUntil([&] { return flushed; }));
  }

  // Waits until the queue is idle, then answers each upload that met another copy as the note window does.
  void Settle() {
    for (int pass = 0; pass < 20; ++pass) {
      Idle();
      std::vector<std::string> conflicted;
      for (; handled < recorder.messages.size(); ++handled) {
        const nlohmann::json& payload = recorder.messages[handled].payload;
        if (recorder.messages[handled].topic == service::WebdavTopics::kUploadComplete && payload.value("conflict", false))
          conflicted.push_back(payload["relativePath"]);
      }
      if (conflicted.empty()) return;
      for (const std::string& path : conflicted) KeepBoth(path);
    }
    FAIL() << "uploads kept meeting other copies";
  }

  // The server's text is kept in a note beside this one (unless it is this device's text or kept already), then
  // this device's text is sent again.
  void KeepBoth(const std::string& path) {
    ASSERT_EQ(path, kNote) << "a kept copy met a copy of its own";
    const std::string local = device + "/" + path;
    const std::string mine = ReadFile(local);
    webdav->holdServerCopy(device, path);
    webdav->downloadFile(device, path, true);
    Idle();
    const std::string theirs = webdav->heldCopyText(device, path);
    EXPECT_EQ(ReadFile(local), mine) << "a held copy went over the note";
    ASSERT_EQ(recorder.messages.back().topic, service::WebdavTopics::kDownloadComplete);
    if (!recorder.messages.back().payload["success"].get<bool>()) return;  // still conflicted: tried again later
    if (theirs != mine && !KeptAlready(theirs)) {
      const std::string copy = "n (from the server " + std::to_string(++copies) + ").jotlet";
      WriteFile(device + "/" + copy, theirs);
      webdav->addUploadFile(device, copy);
    }
    EXPECT_TRUE(webdav->takeServerCopy(device, path));
    if (theirs != mine) {
      WriteFile(local, mine);
      webdav->addUploadFile(device, path);
    }
  }

  bool KeptAlready(const std::string& text) {
    for (const auto& [path, content] : synctest::Tree(device))
      if (path != kNote && path != "config.json" && content == text) return true;
    return false;
  }

  void Type(const std::string& text) {
    WriteFile(device + "/" + kNote, text);
    webdav->addUploadFile(device, kNote);
    Settle();
  }

  // The last completion of the note's upload.
  nlohmann::json LastNoteUpload() {
    for (auto it = recorder.messages.rbegin(); it != recorder.messages.rend(); ++it)
      if (it->topic == service::WebdavTopics::kUploadComplete && it->payload["relativePath"] == kNote) return it->payload;
    return {};
  }

  OddServer odd{GetParam().quirk};
  std::string device;
  size_t handled = 0;
  int copies = 0;
};

TEST_P(WebdavOddServerTest, OneCopyPerTextBoundedAndNothingLost) {
  std::string last;
  for (int round = 0; round < 2 * kRounds; ++round) {
    if (round == kRounds) {
      Restart();
      handled = recorder.messages.size();
      // The window takes up what the last run left conflicted.
      for (const std::string& path : webdav->conflictedNotes(device)) KeepBoth(path);
    }
    if (round == kRounds / 2 && GetParam().quirk == Quirk::overtakenPut) odd.overtakeNextPut(kTheirs[1]);
    else if (round == kRounds / 2) odd.write(std::string("/") + kNote, kTheirs[1]);
    last = "typed in round " + std::to_string(round);
    Type(last);
  }
  Settle();

  const std::map<std::string, std::string> here = synctest::Tree(device);
  const std::map<std::string, std::string> there = odd.files();
  // This device's last text is its note; each text of the other machine is on the server or kept here, once.
  EXPECT_EQ(here.at(kNote), last);
  for (const std::string& theirs : kTheirs) {
    const auto copiesHere = std::count_if(here.begin(), here.end(), [&](const auto& f) { return f.second == theirs; });
    const bool onServer = std::any_of(there.begin(), there.end(), [&](const auto& f) { return f.second == theirs; });
    EXPECT_TRUE(copiesHere == 1 || (copiesHere == 0 && onServer)) << theirs << " kept " << copiesHere << " times\n"
                                                                  << nlohmann::json(here).dump(1);
  }
  for (const auto& [path, text] : here)
    EXPECT_FALSE(path != kNote && text.starts_with("typed")) << path << " keeps this device's own text";
  EXPECT_LE(webdav->conflictedNotes(device).size(), 1u);
  EXPECT_LE(store->llen(service::WebdavService::kFailedList), 4);
  // A bounded number of requests per save, and none once the server's refusals are known.
  const size_t requests = odd.requests().size();
  EXPECT_LE(requests, 12u * 2 * kRounds) << "requests: " << requests;
  if (HasFailure()) {
    std::string told;
    for (const auto& m : recorder.messages) told += m.topic + " " + m.payload.dump() + "\n";
    ADD_FAILURE() << nlohmann::json(odd.requests()).dump(1) << "\n" << told;
  }

  const nlohmann::json told = LastNoteUpload();
  if (GetParam().parked) {
    // The band tells that the server refuses the note; the server's copy is there still.
    EXPECT_EQ(told, synctest::Payload(kNote, false, 412));
    EXPECT_EQ(there.at(std::string("/") + kNote), kTheirs[1]);
  } else {
    // In step: the server holds this device's last text, and the note comes from it.
    EXPECT_EQ(told, synctest::Payload(kNote, true, 204));
    EXPECT_EQ(there.at(std::string("/") + kNote), last);
    EXPECT_EQ(webdav->remoteState(device, kNote), "same");
  }
}

INSTANTIATE_TEST_SUITE_P(Quirks, WebdavOddServerTest,
                         ::testing::Values(Case{"every_put_412", Quirk::everyPut412, true},
                                           Case{"weak_etags", Quirk::weakEtags, false},
                                           Case{"etag_per_answer", Quirk::etagPerAnswer, false},
                                           Case{"look_names_other", Quirk::lookNamesOther, false},
                                           Case{"overtaken_put", Quirk::overtakenPut, false}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
