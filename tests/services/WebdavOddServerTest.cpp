// Servers that answer oddly: every PUT refused with 412, ETags that stay weak, an ETag that changes at every
// answer, a look (Depth 0 PROPFIND) that names another file, a PUT another machine's write overtakes. The
// program's own window scripts (notes.app and notes.sync as shipped, run headless) type into a note every half
// minute of the server's simulated clock for five minutes, another machine writes the note twice, and the
// program restarts once. At the end: each text of the other machine is kept at most once and no copy holds this
// device's text, requests are bounded, at most one note is left conflicted, what the window says is true, and no
// text is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "HeadlessMachine.h"
#include "OddServer.h"
#include "SyncTestSupport.h"

namespace {

using Quirk = OddServer::Quirk;
using testsupport::ReadFile;

constexpr char kNote[] = "n.jotlet";
constexpr int kRounds = 10;  // a save every 30 s of the server's clock: five minutes
const std::string kTheirs[] = {"their first text", "their second, longer text"};

struct Case {
  const char* name;
  Quirk quirk;
  bool parked;         // the server takes nothing from this device: its note ends parked with 412
  const char* status;  // what the window says at the end
};

constexpr char kInStep[] = "In step with the server";

class WebdavOddServerTest : public synctest::SyncTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    synctest::SyncTest::SetUp();
    StopService();
    odd.write("/other.jotlet", "another note");
    odd.write(std::string("/") + kNote, kTheirs[0]);
    machine = std::make_unique<HeadlessMachine>("odd", MakeDeviceFolder("webdav#odd", {}, odd.url()),
                                                storeDir.file("machine.leveldb"), [](auto& settings) {
                                                  settings.weakEtagPause = std::chrono::milliseconds(10);
                                                });
    machine->Start();
  }

  void TearDown() override {
    machine.reset();
    synctest::SyncTest::TearDown();
  }

  void Idle() { ASSERT_TRUE(datatest::PumpUntil([&] { return machine->Idle(); }, std::chrono::seconds(60))); }

  void Type(const std::string& words) {
    std::string answer;
    ASSERT_TRUE(datatest::PumpUntil([&] { return (answer = machine->Type(kNote, words)) == "typed"; },
                                    std::chrono::seconds(60)))
        << answer;
    Idle();
  }

  OddServer odd{GetParam().quirk};
  std::unique_ptr<HeadlessMachine> machine;
};

TEST_P(WebdavOddServerTest, OneCopyPerTextBoundedAndNothingLost) {
  // This device makes the note the server holds already.
  ASSERT_EQ(machine->Run("return require('notes.app').device:createJotlet('.', 'n'):getRelativePath()"), kNote);
  ASSERT_TRUE(machine->OpenNote(kNote));
  std::vector<std::string> typed;
  for (int round = 0; round < 2 * kRounds; ++round) {
    if (round == kRounds) {
      machine->Stop();
      machine->Start();
      ASSERT_TRUE(machine->OpenNote(kNote));
      Idle();
    }
    if (round == kRounds / 2 && GetParam().quirk == Quirk::overtakenPut) odd.overtakeNextPut(kTheirs[1]);
    else if (round == kRounds / 2) odd.write(std::string("/") + kNote, kTheirs[1]);
    typed.push_back("typed in round " + std::to_string(round));
    Type(typed.back());
  }
  Idle();

  const std::map<std::string, std::string> here = synctest::Tree(machine->folder());
  const std::map<std::string, std::string> there = odd.files();
  // This device's texts are its note; each text of the other machine is on the server or kept here, once.
  for (const std::string& words : typed) EXPECT_NE(here.at(kNote).find(words), std::string::npos) << words << " was lost";
  for (const std::string& theirs : kTheirs) {
    const auto copiesHere = std::count_if(here.begin(), here.end(), [&](const auto& f) { return f.second == theirs; });
    const bool onServer = std::any_of(there.begin(), there.end(), [&](const auto& f) { return f.second == theirs; });
    EXPECT_TRUE(copiesHere == 1 || (copiesHere == 0 && onServer)) << theirs << " kept " << copiesHere << " times\n"
                                                                  << nlohmann::json(here).dump(1);
  }
  for (const auto& [path, text] : here)
    EXPECT_FALSE(path != kNote && text.find("typed in round") != std::string::npos)
        << path << " keeps this device's own text";
  EXPECT_LE(machine->webdav().conflictedNotes(machine->folder()).size(), 1u);
  // A bounded number of requests per save, and none once the server's refusals are known.
  const size_t requests = odd.requests().size();
  EXPECT_LE(requests, 12u * 2 * kRounds) << "requests: " << requests;
  if (HasFailure()) ADD_FAILURE() << nlohmann::json(odd.requests()).dump(1);

  const std::string status = GetParam().status;
  EXPECT_TRUE(datatest::PumpUntil([&] { return machine->Status() == status; }))
      << machine->Status() << "\n" << machine->Notice();
  // A look answered with another file's entry is no error of the server's.
  EXPECT_EQ(machine->Notice().find("error 207"), std::string::npos) << machine->Notice();
  if (GetParam().parked) {
    // The server's copy is there still; the band tells the newest state, that the server refuses every upload of
    // the note, not the copy kept before.
    EXPECT_EQ(there.at(std::string("/") + kNote), kTheirs[1]);
    EXPECT_NE(machine->Notice().find("The server refused the change to “n”: it refuses every upload of it"),
              std::string::npos)
        << machine->Notice();
  } else {
    // In step: the server holds this device's text, and the note comes from it.
    EXPECT_EQ(there.at(std::string("/") + kNote), here.at(kNote));
    EXPECT_EQ(machine->webdav().remoteState(machine->folder(), kNote), "same");
  }
}

INSTANTIATE_TEST_SUITE_P(Quirks, WebdavOddServerTest,
                         ::testing::Values(Case{"every_put_412", Quirk::everyPut412, true, "Not sent to the server"},
                                           Case{"weak_etags", Quirk::weakEtags, false, kInStep},
                                           Case{"etag_per_answer", Quirk::etagPerAnswer, false, kInStep},
                                           // its listings too are answered with another file's entry
                                           Case{"look_names_other", Quirk::lookNamesOther, false,
                                                "Not in step with the server"},
                                           Case{"overtaken_put", Quirk::overtakenPut, false, kInStep}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
