// Two machines on one server folder, each a headless run of the program's own window scripts (notes.app and
// notes.sync as shipped) over its own WebDAV service, device folder and store, writing one note in the patterns
// that lose text: a save from a stale copy 0-1 s after the other's, a stale save made as the tab closes, a save
// made offline that comes back after the other's, an exit save from a stale copy (the program ends and starts
// again), two uploads the proxies release at the same moment (and then A edits again), both typing at once, and
// a rename whose reply the proxy drops, an upload whose body the server takes whole only after its lock's timeout
// while the other machine saves, an uploader killed in the middle of an upload that lands (between its PUT's reply
// and its record, or while its body is on its way; the other machine taking that copy and writing before it starts
// again, or not), which tells of no refusal; an upload the other machine's rename moves away between its PUT and
// the look at its copy (the account's first upload on Apache), which tells of no refusal either; a
// sequence without a conflict (A saves twice within a second, B takes that copy and writes) keeps no copy. Notes that one machine deletes or renames while the other goes on with them
// keep no copy either: a note deleted on A and written on B, then opened on A; a note renamed on both, whose old
// name a new note of A takes, opened on B; a note renamed on A while B writes in it (and B's rename of A's note
// while A writes in it); a folder deleted on A while B writes in a note of it. There each machine ends in step,
// showing the server's text, and no note goes up over text it does not hold. After each round a machine that says
// it is in step with the server holds and
// shows the server's note. After the machines settle (F5 on both, every server note opened on both),
// every text typed is in the note or a kept copy on the server and on both machines, no note file is empty, no
// text is kept twice, at most one copy is kept per conflict, and both machines hold what the server holds.
//
// nginx is also served in its plain dav configuration, which grants no lock (LOCK answers 405), and its ETag is
// the second and the length: two texts of one length saved in one second are one copy to that tag.
//
// QUORVEL_SYNC_ROUNDS sets the rounds per server and pattern (2 by default, 10 for the full run).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "FlakyProxy.h"
#include "HeadlessMachine.h"
#include "SyncTestSupport.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Server = testsupport::WebdavServer::Kind;
using testsupport::ReadFile;
using std::chrono::milliseconds;
using std::chrono::seconds;

enum class Pattern {
  stale, close, offline, exitSave, together, togetherThenEdit, typingAtOnce, lostMove, noConflict, slowUpload,
  killedUpload, renamedBeforeLook, deleteThenEdit, renameBoth, renameWhileEdit, folderDeleteWhileEdit
};

const char* NameOf(Pattern pattern) {
  switch (pattern) {
    case Pattern::stale: return "stale";
    case Pattern::close: return "close";
    case Pattern::offline: return "offline";
    case Pattern::exitSave: return "exit";
    case Pattern::together: return "same_moment";
    case Pattern::togetherThenEdit: return "same_moment_then_edit";
    case Pattern::typingAtOnce: return "typing_at_once";
    case Pattern::lostMove: return "lost_move_reply";
    case Pattern::noConflict: return "no_conflict";
    case Pattern::slowUpload: return "slow_upload";
    case Pattern::killedUpload: return "killed_upload";
    case Pattern::renamedBeforeLook: return "renamed_before_look";
    case Pattern::deleteThenEdit: return "delete_then_edit";
    case Pattern::renameBoth: return "rename_on_both";
    case Pattern::renameWhileEdit: return "rename_while_edit";
    case Pattern::folderDeleteWhileEdit: return "folder_delete_while_edit";
  }
  return "";
}

// The copies a round may keep: one per conflict.
int CopiesOf(Pattern pattern) {
  switch (pattern) {
    case Pattern::togetherThenEdit: return 2;
    case Pattern::typingAtOnce: return 3;  // each save that meets the other's is a conflict of its own
    // A's rename saves the note again under its new name: sent before A's listing saw B's copy, it meets that copy.
    case Pattern::renamedBeforeLook: return 1;
    case Pattern::lostMove:
    case Pattern::noConflict:
    case Pattern::deleteThenEdit:
    case Pattern::renameBoth:
    case Pattern::renameWhileEdit:
    case Pattern::folderDeleteWhileEdit: return 0;
    default: return 1;
  }
}

int Rounds() {
  const char* rounds = std::getenv("QUORVEL_SYNC_ROUNDS");
  return rounds && std::atoi(rounds) > 0 ? std::atoi(rounds) : 2;
}

// The note files (".jotlet") of a folder, by name.
std::map<std::string, std::string> Notes(const std::string& folder) {
  std::map<std::string, std::string> notes;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.ends_with(".jotlet") && !name.starts_with(".")) notes[name] = ReadFile(entry.path());
  }
  return notes;
}

std::string Dump(const std::map<std::string, std::string>& notes) {
  std::string out;
  for (const auto& [name, text] : notes) out += "  " + name + ": " + std::to_string(text.size()) + " bytes: " + text + "\n";
  return out;
}

// The notes that hold text: a listing leaves an empty placeholder of a note the server no longer holds (one
// renamed or deleted elsewhere), which shows no text.
std::map<std::string, std::string> WithText(std::map<std::string, std::string> notes) {
  std::erase_if(notes, [](const auto& note) { return note.second.empty(); });
  return notes;
}

bool IsCopy(const std::string& name) { return name.find(" (from the server, ") != std::string::npos; }

// The server, the pattern, and whether the server grants locks (nginx only).
class WebdavTwoDevicesTest : public synctest::SyncTest,
                             public ::testing::WithParamInterface<std::tuple<Server, Pattern, bool>> {
 protected:
  void SetUp() override {
    server.setKind(std::get<0>(GetParam()));
    server.setLocks(std::get<2>(GetParam()));
    synctest::SyncTest::SetUp();
    StopService();
    proxyA = std::make_unique<FlakyProxy>(server.port(), 0.0, 1);
    proxyB = std::make_unique<FlakyProxy>(server.port(), 0.0, 2);
    ASSERT_TRUE(proxyA->listening() && proxyB->listening());
    a_ = std::make_unique<HeadlessMachine>("A", MakeDeviceFolder("webdav#A", {}, proxyA->url()),
                                           storeDir.file("a.leveldb"), [kill = killA](auto& settings) {
                                             Patient(settings);
                                             // A kill between a PUT's reply and its record, when asked.
                                             settings.faultAfterPutReply = [kill] { return kill->exchange(false); };
                                           });
    b_ = std::make_unique<HeadlessMachine>("B", MakeDeviceFolder("webdav#B", {}, proxyB->url()),
                                           storeDir.file("b.leveldb"), Patient);
    a_->Start();
    b_->Start();
  }

  void TearDown() override {
    if (HasFailure() && a_ && b_) {
      std::cout << "the server holds:\n" << Dump(Notes(server.root())) << "A holds:\n" << Dump(Notes(a_->folder()))
                << "B holds:\n" << Dump(Notes(b_->folder())) << "A: " << a_->Status() << " / " << a_->Notice()
                << "\nB: " << b_->Status() << " / " << b_->Notice() << "\nthe end of the log:\n"
                << testsupport::LastLines(scope.log(), 200) << "\nthe end of the server's log:\n"
                << testsupport::LastLines(server.log(), 100) << "\n";
    }
    a_.reset();
    b_.reset();
    synctest::SyncTest::TearDown();
  }

  // No request is given up for its time, however slow a loaded machine makes the server.
  static void Patient(service::WebdavService::Settings& settings) {
    settings.limits.connectTimeout = std::chrono::minutes(10);
    settings.limits.lowSpeedTime = std::chrono::minutes(10);
    settings.limits.tryTime = std::chrono::minutes(10);
  }

  bool BothIdle() { return a_->Idle() && b_->Idle(); }

  // Waits until both machines are idle and stay so for a moment (a save timer or a later step may follow a
  // completion).
  void WaitIdle() {
    for (int pass = 0; pass < 100; ++pass) {
      ASSERT_TRUE(datatest::PumpUntil([&] { return BothIdle(); }, seconds(180))) << "the machines stay busy";
      bool quiet = true;
      datatest::PumpUntil([&] { return !(quiet = BothIdle()); }, milliseconds(800));
      if (quiet) return;
    }
    FAIL() << "the machines never settle";
  }

  // F5 on both machines until nothing changes.
  void Settle() {
    for (int pass = 0; pass < 4; ++pass) {
      WaitIdle();
      const auto before = std::make_tuple(Notes(server.root()), Notes(a_->folder()), Notes(b_->folder()));
      a_->PressF5();
      b_->PressF5();
      WaitIdle();
      if (before == std::make_tuple(Notes(server.root()), Notes(a_->folder()), Notes(b_->folder()))) return;
    }
  }

  // A machine with the note open whose window says it is in step with the server holds and shows the server's
  // note.
  void ExpectInStepMeansSameText(const std::string& note) {
    const std::string onServer = ReadFile(server.root() + "/" + note);
    for (HeadlessMachine* machine : {a_.get(), b_.get()}) {
      const std::string shown = machine->Run("return headless.shown('" + note + "')");
      if (shown.empty() || machine->Status() != "In step with the server") continue;
      EXPECT_EQ(ReadFile(machine->folder() + "/" + note), onServer) << machine->name() << " says it is in step";
      EXPECT_EQ(shown, onServer) << machine->name() << " says it is in step";
    }
  }

  // What a person types, once the note takes typing.
  static void Type(HeadlessMachine& machine, const std::string& note, const std::string& words) {
    std::string answer;
    ASSERT_TRUE(datatest::PumpUntil([&] { return (answer = machine.Type(note, words)) == "typed"; }, seconds(60)))
        << machine.name() << " cannot type into " << note << ": " << answer;
  }

  void Open(HeadlessMachine& machine, const std::string& note) { ASSERT_TRUE(machine.OpenNote(note)) << machine.name(); }

  // Each machine opens every note of the server it does not hold as the server does (a note opened takes the
  // newer copy of the server), then closes it again.
  void TakeEverything() {
    Settle();
    for (HeadlessMachine* machine : {a_.get(), b_.get()}) {
      for (const auto& [name, text] : Notes(server.root())) {
        if (ReadFile(machine->folder() + "/" + name) == text) continue;
        Open(*machine, name);
        WaitIdle();
        machine->Close(name);
      }
    }
    Settle();
  }

  // The patterns of a note deleted or renamed on one machine while the other goes on with it; `round` numbers the
  // names, `written` takes what is typed in the root folder (a folder's note is checked in its round).
  void DeleteThenEdit(int round, std::vector<std::string>& written);
  void RenameOnBoth(std::string& note, int round, std::vector<std::string>& written);
  void RenameWhileEdit(std::string& note, int round, std::vector<std::string>& written);
  void FolderDeleteWhileEdit(int round);
  void KilledUpload(int round, std::vector<std::string>& written);
  void RenamedBeforeLook(std::string& note, int round, std::vector<std::string>& written);
  // Notes B holds under names the server no longer has, moved away by A (a note moved or removed elsewhere stays
  // on this computer as it was): their words are on the server.
  std::set<std::string> movedAway;

  std::string MakeNote(HeadlessMachine& machine, const std::string& folder, const std::string& name) {
    return machine.Run("return require('notes.app').device:createJotlet('" + folder + "', '" + name +
                       "'):getRelativePath()");
  }
  void WaitIdle(HeadlessMachine& machine) {
    ASSERT_TRUE(datatest::PumpUntil([&] { return machine.Idle(); }, seconds(180))) << machine.name() << " stays busy";
  }

  // Both machines show the server's text of `note` (opened where it is not) and say they are in step; neither
  // tells of a refusal.
  void ExpectBothShowServerText(const std::string& note) {
    for (HeadlessMachine* machine : {a_.get(), b_.get()}) {
      if (machine->Run("return headless.shown('" + note + "')").empty()) Open(*machine, note);
    }
    Settle();
    const std::string onServer = ReadFile(server.root() + "/" + note);
    EXPECT_NE(onServer.find("<r>"), std::string::npos) << note << " holds no text on the server";
    for (HeadlessMachine* machine : {a_.get(), b_.get()}) {
      EXPECT_EQ(ReadFile(machine->folder() + "/" + note), onServer) << machine->name() << " holds another " << note;
      EXPECT_EQ(machine->Run("return headless.shown('" + note + "')"), onServer) << machine->name() << " shows another "
                                                                                  << note;
      EXPECT_EQ(machine->Status(), "In step with the server") << machine->name();
      EXPECT_EQ(machine->Notice().find("refused"), std::string::npos) << machine->name() << ": " << machine->Notice();
    }
  }

  // Each machine reaches the server through a proxy of its own, which can hold its uploads or cut it off.
  std::unique_ptr<FlakyProxy> proxyA, proxyB;
  // Set, A's next PUT ends as a kill right after its reply would end it.
  std::shared_ptr<std::atomic<bool>> killA = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<HeadlessMachine> a_, b_;
};

TEST_P(WebdavTwoDevicesTest, NoTextIsLost) {
  const Pattern pattern = std::get<1>(GetParam());
  std::mt19937 random(static_cast<uint32_t>(static_cast<int>(pattern) * 7919 + static_cast<int>(std::get<0>(GetParam()))));
  std::string note = "n.jotlet";
  // A makes the note; B takes it.
  a_->PressF5();
  WaitIdle();
  ASSERT_EQ(a_->Run("return require('notes.app').device:createJotlet('.', 'n'):getRelativePath()"), note);
  Open(*a_, note);
  Type(*a_, note, "start");
  Settle();
  ASSERT_TRUE(ReadFile(server.root() + "/" + note).find("start") != std::string::npos);

  std::vector<std::string> written;
  const int rounds = Rounds();
  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string byA = "A" + std::to_string(round) + " written on A";
    const std::string byB = "B" + std::to_string(round) + " written on B";
    // Of the length of A's first text: a tag made of the time in seconds and the length cannot tell them apart.
    const std::string againA = "a" + std::to_string(round) + " written on A";
    // Both machines start the round with the server's note open.
    if (pattern != Pattern::lostMove) Open(*b_, note);
    Open(*a_, note);
    Settle();
    const milliseconds pause(std::uniform_int_distribution<int>(0, 1000)(random));
    switch (pattern) {
      case Pattern::stale:
      case Pattern::close:
        written.insert(written.end(), {byA, byB});
        Type(*a_, note, byA);
        ASSERT_TRUE(datatest::PumpUntil([&] { return a_->Idle(); }, seconds(60)));
        datatest::PumpUntil([] { return false; }, pause);
        Type(*b_, note, byB);
        if (pattern == Pattern::close) b_->Close(note);
        break;
      case Pattern::offline:
        written.insert(written.end(), {byA, byB});
        ASSERT_TRUE(proxyB->setOffline(true));
        Type(*b_, note, byB);
        ASSERT_TRUE(datatest::PumpUntil([&] { return b_->Run("return headless.busy()") == "false"; }, seconds(60)));
        Type(*a_, note, byA);
        ASSERT_TRUE(datatest::PumpUntil([&] { return a_->Idle(); }, seconds(60)));
        ASSERT_TRUE(proxyB->setOffline(false));
        break;
      case Pattern::exitSave:
        written.insert(written.end(), {byA, byB});
        Type(*a_, note, byA);
        ASSERT_TRUE(datatest::PumpUntil([&] { return a_->Idle(); }, seconds(60)));
        Type(*b_, note, byB);
        datatest::PumpUntil([] { return false; }, pause / 10);
        b_->Stop();
        b_->Start();
        break;
      case Pattern::together:
      case Pattern::togetherThenEdit: {
        // Both uploads wait at their proxies and go on together; where one holds the note's lock (kept while it
        // waits), the other meets it and asks again meanwhile.
        written.insert(written.end(), {byA, byB});
        const auto locks = [&](FlakyProxy& proxy) {
          const std::vector<std::string> lines = proxy.requests();
          return std::count(lines.begin(), lines.end(), "LOCK /" + note + " HTTP/1.1");
        };
        const auto locksA = locks(*proxyA), locksB = locks(*proxyB);
        proxyA->holdRequests("PUT ");
        proxyB->holdRequests("PUT ");
        Type(*a_, note, byA);
        Type(*b_, note, byB);
        ASSERT_TRUE(datatest::PumpUntil(
            [&] {
              const size_t a = proxyA->heldRequests(), b = proxyB->heldRequests();
              return (a == 1 && b == 1) || (a == 1 && locks(*proxyB) >= locksB + 2) ||
                     (b == 1 && locks(*proxyA) >= locksA + 2);
            },
            seconds(60)));
        proxyA->clearFailures();
        proxyB->clearFailures();
        proxyA->releaseRequests();
        proxyB->releaseRequests();
        if (pattern == Pattern::togetherThenEdit) {
          written.push_back(againA);
          Type(*a_, note, againA);
        }
        break;
      }
      case Pattern::typingAtOnce:
        // About thirty words each, a word every 100-200 ms on each machine.
        for (int word = 0; word < 30; ++word) {
          const std::string a = "a" + std::to_string(round) + "w" + std::to_string(word);
          const std::string b = "b" + std::to_string(round) + "w" + std::to_string(word);
          written.insert(written.end(), {a, b});
          Type(*a_, note, a);
          Type(*b_, note, b);
          datatest::PumpUntil([] { return false; }, milliseconds(std::uniform_int_distribution<int>(100, 200)(random)));
        }
        break;
      case Pattern::lostMove: {
        // A renames the note; the server moves it, and its reply is lost once; A then writes in it.
        written.push_back(byA);
        const size_t cut = proxyA->brokenReplies();
        proxyA->cutReplies("MOVE ");
        const std::string name = "n" + std::to_string(round + 1);
        ASSERT_TRUE(a_->Rename(note, name));
        ASSERT_TRUE(datatest::PumpUntil([&] { return proxyA->brokenReplies() > cut; }, seconds(60)));
        proxyA->clearFailures();
        note = name + ".jotlet";
        Type(*a_, note, byA);
        break;
      }
      case Pattern::killedUpload:
        KilledUpload(round, written);
        break;
      case Pattern::renamedBeforeLook:
        RenamedBeforeLook(note, round, written);
        break;
      case Pattern::deleteThenEdit:
        DeleteThenEdit(round, written);
        break;
      case Pattern::renameBoth:
        RenameOnBoth(note, round, written);
        break;
      case Pattern::renameWhileEdit:
        RenameWhileEdit(note, round, written);
        break;
      case Pattern::folderDeleteWhileEdit:
        FolderDeleteWhileEdit(round);
        break;
      case Pattern::noConflict:
        // A saves twice within a second; B takes that copy and writes.
        written.insert(written.end(), {byA, againA, byB});
        Type(*a_, note, byA);
        ASSERT_TRUE(datatest::PumpUntil([&] { return a_->Idle(); }, seconds(60)));
        Type(*a_, note, againA);
        ASSERT_TRUE(datatest::PumpUntil([&] { return a_->Idle(); }, seconds(60)));
        b_->PressF5();
        ASSERT_TRUE(datatest::PumpUntil([&] { return b_->Idle(); }, seconds(60)));
        Type(*b_, note, byB);
        break;
      case Pattern::slowUpload: {
        // A's upload goes over a slow link: the server has its body whole 16-20 s after its head, past its lock's
        // 15 s; B saves 1.5-2.5 s after A's upload began.
        written.insert(written.end(), {byA, byB});
        const std::string put = "PUT /" + note + " ";
        const auto puts = [&] {
          const std::vector<std::string> lines = proxyA->requests();
          return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(put); });
        };
        const auto before = puts();
        proxyA->slowBodies(put, milliseconds(std::uniform_int_distribution<int>(16000, 20000)(random)));
        Type(*a_, note, byA);
        ASSERT_TRUE(datatest::PumpUntil([&] { return puts() > before; }, seconds(60)));
        proxyA->clearFailures();
        datatest::PumpUntil([] { return false; }, milliseconds(std::uniform_int_distribution<int>(1500, 2500)(random)));
        Type(*b_, note, byB);
        break;
      }
    }
    Settle();
    ExpectInStepMeansSameText(note);
    // Every upload of these landed: none is told as refused or not sent.
    if (pattern == Pattern::killedUpload || pattern == Pattern::renamedBeforeLook) {
      for (HeadlessMachine* machine : {a_.get(), b_.get()}) {
        const std::string notice = machine->Notice();
        EXPECT_EQ(notice.find("refused"), std::string::npos) << machine->name() << ": " << notice;
        EXPECT_EQ(notice.find("Not sent"), std::string::npos) << machine->name() << ": " << notice;
      }
    }
  }
  ASSERT_FALSE(HasFailure());

  TakeEverything();
  const auto onServer = Notes(server.root()), onA = Notes(a_->folder()), onB = Notes(b_->folder());
  for (const auto* place : {&onServer, &onA, &onB}) {
    for (const std::string& words : written) {
      bool found = false;
      for (const auto& [name, text] : *place) found = found || text.find(words) != std::string::npos;
      EXPECT_TRUE(found) << words << " was lost";
    }
  }
  std::set<std::string> texts;
  int copies = 0;
  for (const auto& [name, text] : onServer) {
    EXPECT_NE(text.find("<r>"), std::string::npos) << name << " is empty on the server";
    EXPECT_TRUE(texts.insert(text).second) << name << " holds a text kept already";
    copies += IsCopy(name) ? 1 : 0;
  }
  EXPECT_LE(copies, rounds * CopiesOf(pattern)) << "copies kept";
  EXPECT_EQ(WithText(onA), onServer) << "A holds other texts than the server";
  auto keptOnB = WithText(onB);
  for (const std::string& name : movedAway) {
    const auto there = keptOnB.find(name);
    if (there == keptOnB.end()) continue;
    const std::string& text = there->second;
    for (size_t run = text.find("<r>"); run != std::string::npos; run = text.find("<r>", run + 1)) {
      const std::string words = text.substr(run, text.find("</r>", run) - run);
      EXPECT_TRUE(std::any_of(onServer.begin(), onServer.end(),
                              [&](const auto& note) { return note.second.find(words) != std::string::npos; }))
          << name << " holds words the server does not: " << words;
    }
    keptOnB.erase(there);
  }
  EXPECT_EQ(keptOnB, onServer) << "B holds other texts than the server";
}

// A is killed in the middle of an upload that lands: between its PUT's reply and its record (even rounds), or while
// the PUT's body is on its way, which the server takes whole a moment later (odd rounds). In rounds 0-1 (of every
// four) B takes A's copy and writes before A starts again. A's upload, left queued, goes on: its own copy is known
// as its own, B's is kept beside A's text.
void WebdavTwoDevicesTest::KilledUpload(int round, std::vector<std::string>& written) {
  const std::string note = "n.jotlet";
  const std::string byA = "A" + std::to_string(round) + " sent by A before its kill";
  const std::string byB = "B" + std::to_string(round) + " written on B while A was down";
  written.push_back(byA);
  if (round % 2 == 0) {
    killA->store(true);
    Type(*a_, note, byA);
    ASSERT_TRUE(datatest::PumpUntil([&] { return !killA->load(); }, seconds(60))) << "A sent nothing";
    a_->Stop();
  } else {
    proxyA->slowBodies("PUT /" + note + " ", milliseconds(3000));
    Type(*a_, note, byA);
    ASSERT_TRUE(datatest::PumpUntil([&] { return proxyA->slowedBodies() == 1; }, seconds(60))) << "A sent nothing";
    a_->Stop();
    proxyA->clearFailures();
    ASSERT_TRUE(datatest::PumpUntil(
        [&] { return ReadFile(server.root() + "/" + note).find(byA) != std::string::npos; }, seconds(60)));
  }
  ASSERT_NE(ReadFile(server.root() + "/" + note).find(byA), std::string::npos) << "A's upload did not land";
  if (round % 4 < 2) {
    written.push_back(byB);
    b_->PressF5();
    WaitIdle(*b_);
    Type(*b_, note, byB);
    WaitIdle(*b_);
  }
  a_->Start();
}

// B's upload is its account's first: sent without a lock, its copy is looked at a moment after the PUT. A renames
// the note between the two. B's words landed and are in the renamed note: nothing is refused, and after both start
// again the note does not come back under its old name.
void WebdavTwoDevicesTest::RenamedBeforeLook(std::string& note, int round, std::vector<std::string>& written) {
  const std::string byB = "B" + std::to_string(round) + " sent by B before A's rename";
  const std::string name = "moved" + std::to_string(round);
  written.push_back(byB);
  b_->Stop();
  b_->store().del(service::WebdavService::kReplyTagPrefix + b_->folder());
  b_->Start();
  Open(*b_, note);
  WaitIdle();
  const std::string look = "GET /" + note + " ";
  proxyB->holdRequests(look);
  Type(*b_, note, byB);
  ASSERT_TRUE(datatest::PumpUntil([&] { return proxyB->heldRequests() == 1; }, seconds(60))) << "B never looked";
  ASSERT_NE(ReadFile(server.root() + "/" + note).find(byB), std::string::npos) << "B's upload did not land";
  ASSERT_TRUE(a_->Rename(note, name));
  WaitIdle(*a_);
  ASSERT_FALSE(fs::exists(server.root() + "/" + note));
  proxyB->clearFailures();
  proxyB->releaseRequests();
  WaitIdle(*b_);
  EXPECT_EQ(b_->Notice().find("Not sent"), std::string::npos) << b_->Notice();
  EXPECT_EQ(b_->Notice().find("refused"), std::string::npos) << b_->Notice();
  movedAway.insert(note);
  for (HeadlessMachine* machine : {a_.get(), b_.get()}) {
    machine->Stop();
    machine->Start();
  }
  Settle();
  EXPECT_FALSE(fs::exists(server.root() + "/" + note)) << note << " came back";
  note = name + ".jotlet";
}

// A makes a note with text and B takes it; A deletes it; B, still showing it, writes and closes its tab; A opens
// it again: the note is new to A, which takes B's text.
void WebdavTwoDevicesTest::DeleteThenEdit(int round, std::vector<std::string>& written) {
  const std::string name = "e" + std::to_string(round), note = name + ".jotlet";
  const std::string byA = name + " made on A", byB = name + " written on B after the delete";
  written.insert(written.end(), {byA, byB});
  ASSERT_EQ(MakeNote(*a_, ".", name), note);
  Open(*a_, note);
  Type(*a_, note, byA);
  Settle();
  Open(*b_, note);
  Settle();
  ASSERT_EQ(b_->Run("return headless.shown('" + note + "')"), ReadFile(server.root() + "/" + note));
  ASSERT_EQ(a_->Run("return headless.delete('" + note + "')"), "true");
  WaitIdle(*a_);
  ASSERT_FALSE(fs::exists(server.root() + "/" + note));
  Type(*b_, note, byB);
  b_->Close(note);
  Settle();
  ExpectBothShowServerText(note);
  EXPECT_NE(ReadFile(server.root() + "/" + note).find(byB), std::string::npos);
}

// Both machines rename the open note (B's move finds no source: B's note goes up as new under its name); A makes a
// new note, which takes the old name, and writes; B opens it and shows A's text.
void WebdavTwoDevicesTest::RenameOnBoth(std::string& note, int round, std::vector<std::string>& written) {
  const std::string onA = "ra" + std::to_string(round), onB = "rb" + std::to_string(round);
  const std::string byA = onA + " written on A", byB = onB + " written on B", fresh = "new" + std::to_string(round) + " on A";
  written.insert(written.end(), {byA, byB, fresh});
  ASSERT_TRUE(a_->Rename(note, onA));
  WaitIdle(*a_);
  ASSERT_TRUE(b_->Rename(note, onB));
  Type(*a_, onA + ".jotlet", byA);
  Type(*b_, onB + ".jotlet", byB);
  WaitIdle();
  const std::string old = note;
  ASSERT_EQ(MakeNote(*a_, ".", old.substr(0, old.size() - 7)), old);
  Open(*a_, old);
  Type(*a_, old, fresh);
  Settle();
  for (const std::string& each : {old, onA + ".jotlet", onB + ".jotlet"}) ExpectBothShowServerText(each);
  EXPECT_NE(ReadFile(server.root() + "/" + old).find(fresh), std::string::npos);
  note = old;
}

// A renames the note while B, showing it under its old name, writes in it: B's note goes up as new. Then B renames
// A's note while A, showing it, writes in it (a note A had sent under its new name): A's goes up as new.
void WebdavTwoDevicesTest::RenameWhileEdit(std::string& note, int round, std::vector<std::string>& written) {
  const std::string moved = "m" + std::to_string(round), again = "p" + std::to_string(round);
  const std::string byA = moved + " written on A after B's rename", byB = "b" + std::to_string(round) + " written on B after A's rename";
  written.insert(written.end(), {byA, byB});
  ASSERT_TRUE(a_->Rename(note, moved));
  WaitIdle(*a_);
  Type(*b_, note, byB);
  Settle();
  Open(*b_, moved + ".jotlet");
  Settle();
  ASSERT_TRUE(b_->Rename(moved + ".jotlet", again));
  WaitIdle(*b_);
  Type(*a_, moved + ".jotlet", byA);
  Settle();
  for (const std::string& each : {note, moved + ".jotlet", again + ".jotlet"}) ExpectBothShowServerText(each);
  EXPECT_NE(ReadFile(server.root() + "/" + note).find(byB), std::string::npos);
  EXPECT_NE(ReadFile(server.root() + "/" + moved + ".jotlet").find(byA), std::string::npos);
}

// A makes a folder with a note, B takes the note; A deletes the folder while B writes in the note: the folder and
// the note come back with B's text, which A then shows.
void WebdavTwoDevicesTest::FolderDeleteWhileEdit(int round) {
  const std::string folder = "f" + std::to_string(round), note = folder + "/g.jotlet";
  const std::string byA = folder + " made on A", byB = folder + " written on B after the folder went";
  ASSERT_EQ(a_->Run("require('notes.app').device:createFolder('.', '" + folder + "')"), "");
  ASSERT_EQ(MakeNote(*a_, folder, "g"), note);
  Open(*a_, note);
  Type(*a_, note, byA);
  Settle();
  b_->Run("require('notes.sync').list('" + folder + "')");
  WaitIdle(*b_);
  Open(*b_, note);
  Settle();
  ASSERT_EQ(b_->Run("return headless.shown('" + note + "')"), ReadFile(server.root() + "/" + note));
  ASSERT_EQ(a_->Run("return headless.delete('" + folder + "')"), "true");
  WaitIdle(*a_);
  ASSERT_FALSE(fs::exists(server.root() + "/" + folder));
  Type(*b_, note, byB);
  Settle();
  a_->Run("require('notes.sync').list('" + folder + "')");
  WaitIdle(*a_);
  ExpectBothShowServerText(note);
  const std::string onServer = ReadFile(server.root() + "/" + note);
  for (const std::string& words : {byA, byB}) EXPECT_NE(onServer.find(words), std::string::npos) << words << " was lost";
}

using Case = std::tuple<Server, Pattern, bool>;
constexpr Server kServers[] = {Server::apache, Server::lighttpd, Server::nginx, Server::rclone};

// Both machines write one note.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const Server server : kServers)
    for (const Pattern pattern : {Pattern::stale, Pattern::close, Pattern::offline, Pattern::exitSave, Pattern::together,
                                  Pattern::togetherThenEdit, Pattern::typingAtOnce, Pattern::lostMove, Pattern::noConflict})
      cases.emplace_back(server, pattern, true);
  // Where locks end by their timeout.
  for (const Server server : {Server::apache, Server::nginx}) cases.emplace_back(server, Pattern::slowUpload, true);
  for (const Server server : {Server::apache, Server::rclone}) cases.emplace_back(server, Pattern::killedUpload, true);
  // Where the first upload of an account goes without a lock and its copy is looked at after it.
  cases.emplace_back(Server::apache, Pattern::renamedBeforeLook, true);
  // nginx without locks.
  for (const Pattern pattern : {Pattern::together, Pattern::togetherThenEdit}) cases.emplace_back(Server::nginx, pattern, false);
  return cases;
}

// One machine deletes or renames what the other writes in.
std::vector<Case> MoveCases() {
  std::vector<Case> cases;
  for (const Server server : kServers)
    for (const Pattern pattern :
         {Pattern::deleteThenEdit, Pattern::renameBoth, Pattern::renameWhileEdit, Pattern::folderDeleteWhileEdit})
      cases.emplace_back(server, pattern, true);
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(testsupport::WebdavServer::nameOf(std::get<0>(info.param))) +
         (std::get<2>(info.param) ? "" : "_noLockZone") + "_" + NameOf(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Patterns, WebdavTwoDevicesTest, ::testing::ValuesIn(Cases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Moves, WebdavTwoDevicesTest, ::testing::ValuesIn(MoveCases()), CaseName);

}  // namespace
