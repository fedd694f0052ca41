// The program killed while a person types and it saves: SIGKILL at a random moment, or SIGTERM followed by
// SIGKILL after a random delay (so that the kill lands inside the exit's saving and commit). After every round
// the note opens again, holds the text of one of its saves (the text before the round with a part of what was
// typed after it, never a mix and never empty) and the device's repository passes `git fsck`. The last round
// ends in order: the history then holds the note as it stands. Typing that never pauses is saved while it goes
// on: a kill loses at most the last few seconds of it.
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "e2e/ProgramDriver.h"
#include "e2e/WindowParts.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using e2e::Ink;
using e2e::ProgramDriver;

// The rounds run in chains of their own (each with its note and per-user folder), side by side under CTest.
constexpr int kChains = 5;
constexpr int kRounds = 10;  // kills per chain
std::string Device() { return testsupport::UserFolder() + "/devices/local"; }

constexpr char kStartNote[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tf version=\"1\">\n<p><r>start</r></p>\n</tf>\n";

// Starts the program and opens the tree's row 1 (the one note) with the caret at its end.
void OpenTheNote(ProgramDriver& app) {
  app.Start();
  app.Click(e2e::RowMiddle(app, 1));
  const QRect editor = app.Find("Quorvel/editor");
  const QImage shot = app.GrabUntil([&](const QImage& s) { return Ink(s, editor) > 20; });
  ASSERT_GT(Ink(shot, editor), 20) << "the note did not open\n" << app.Output();
  app.Click(editor.left() + 300, editor.top() + 200);
  app.Key("ctrl+End");
}

// The text of a note: its runs joined; nothing when the file is not a note the reader takes.
std::optional<std::string> NoteText(const std::string& file) {
  pugi::xml_document doc;
  const std::string bytes = testsupport::ReadFile(file);
  if (!doc.load_buffer(bytes.data(), bytes.size())) return std::nullopt;
  const pugi::xml_node root = doc.child("tf");
  if (!root || std::string(root.attribute("version").value()) != "1") return std::nullopt;
  std::string text;
  for (const pugi::xpath_node& run : root.select_nodes("//r")) text += run.node().text().get();
  return text;
}

// Reads the note after a round: it holds `before`, the text before the round, with the start of `typed` put in
// where the caret was (the end, unless a key went astray). `text` gets the note's text, `added` that start.
void ReadRound(const std::string& note, const std::string& before, const std::string& typed, std::string* text,
               std::string* added) {
  const std::optional<std::string> read = NoteText(note);
  ASSERT_TRUE(read) << "the note is not a note any more:\n" << testsupport::ReadFile(note);
  *text = *read;
  ASSERT_GE(text->size(), before.size()) << "the text saved before the round was cut:\n" << *text;
  *added = typed.substr(0, text->size() - before.size());
  bool typedIn = false;
  for (size_t at = before.size() + 1; at-- > 0 && !typedIn;)
    typedIn = before.substr(0, at) + *added + before.substr(at) == *text;
  ASSERT_TRUE(typedIn) << "before the round:\n" << before << "\nafter it:\n" << *text;
}

std::string Git(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"git", "-C", Device()};
  argv.insert(argv.end(), args.begin(), args.end());
  const testsupport::ProcessResult result = testsupport::RunProcess(argv, Device());
  return std::to_string(result.exitStatus) + "\n" + result.output;
}

// The size the program last logged for a save of `name` it wrote ("saved <name>, <n> bytes"); 0 when it wrote none.
size_t LastWritten(const std::vector<e2e::LogLine>& lines, const std::string& name) {
  const std::string saved = "saved " + name + ", ";
  size_t bytes = 0;
  for (const e2e::LogLine& line : lines)
    if (line.message.rfind(saved, 0) == 0) bytes = std::stoul(line.message.substr(saved.size()));
  return bytes;
}

class Crash : public testing::TestWithParam<int> {};

TEST_P(Crash, KilledWhileTypingAndSavingLosesNothingButTheUnsavedTail) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  const std::string note = Device() + "/Crash.jotlet";
  testsupport::WriteFile(note, kStartNote);
  std::string before = "start";
  std::mt19937 random(20261213 + GetParam());
  int wrote = 0;  // rounds in which the program wrote a save
  for (int round = 0; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool last = round == kRounds;
    ProgramDriver app(fs::current_path().string() + "/program");
    const size_t logged = app.Output().size();
    OpenTheNote(app);
    if (HasFatalFailure()) return;

    // Words typed in bursts; some end with Ctrl+S, some with a pause that lets the one-second save run.
    std::string typed;
    for (int word = 0; word < 12; ++word) typed += " w" + std::string(1, char('a' + random() % 26)) + char('a' + round % 26);
    std::atomic<bool> stop{false};
    std::thread typist([&, typed] {
      for (size_t at = 0; at < typed.size() && !stop; at += 4) {
        app.Type(QString::fromStdString(typed.substr(at, 4)));
        if (at % 12 == 8) app.Key("ctrl+s");
        // The pause is the point: it gives the save timer a second without changes.
        if (at % 16 == 12) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      }
    });
    if (last) {
      typist.join();
      app.Key("ctrl+s");
      ASSERT_TRUE(app.CloseAndWait(std::chrono::seconds(60)));
      EXPECT_EQ(app.ExitCode(), 0) << app.Output();
    } else {
      // A random moment of the typing and saving is the point of the round.
      std::this_thread::sleep_for(std::chrono::milliseconds(300 + random() % 4000));
      if (round % 2 == 1) {
        app.Signal(SIGTERM);
        // The kill comes at a random moment of the orderly exit.
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 400));
      }
      app.Signal(SIGKILL);
      stop = true;
      typist.join();
      ASSERT_TRUE(app.WaitForExit(std::chrono::seconds(30)));
    }

    // One of the round's saves: the text before it with a part of what was typed, from its start; no older than
    // the last save the program wrote (a save is written only when the text changed, so that round added text).
    std::string text, added;
    ASSERT_NO_FATAL_FAILURE(ReadRound(note, before, typed, &text, &added));
    const size_t written = LastWritten(e2e::LogLines(app.Output().substr(logged)), "Crash.jotlet");
    EXPECT_GE(testsupport::ReadFile(note).size(), written) << "the note lost a save the program had written\n"
                                                           << app.Output().substr(logged);
    if (written > 0) {
      ++wrote;
      EXPECT_FALSE(added.empty()) << "the program wrote a save of the round, the note holds none";
    }
    // The orderly end keeps all that was typed.
    if (last) {
      EXPECT_EQ(added, typed) << text;
    }
    before = text;
    EXPECT_EQ(app.Output().find("set tf xml failed"), std::string::npos) << app.Output();
    const std::string fsck = Git({"fsck", "--full", "--no-progress"});
    ASSERT_EQ(fsck.substr(0, 2), "0\n") << fsck;
    for (const char* bad : {"error", "missing", "broken", "corrupt", "fatal"})
      EXPECT_EQ(fsck.find(bad), std::string::npos) << fsck;
  }
  // The rounds did type and save. How many rounds saved before their kill depends on how fast the machine took the
  // keys, so the program's log counts them, not the test's clock.
  EXPECT_GT(wrote, 0);
  // The orderly end committed the note as it stands, also after the kills.
  EXPECT_EQ(Git({"show", "HEAD:Crash.jotlet"}), "0\n" + testsupport::ReadFile(note));
}

constexpr int kSteadyChains = 4;
constexpr int kSteadyRounds = 5;  // per chain
constexpr auto kSteadyTyping = std::chrono::seconds(10);
// A save comes at the latest 3 s after the first change not saved yet; a moment more for the script to make it.
constexpr auto kSaveLatest = std::chrono::milliseconds(3000), kSaveSlack = std::chrono::milliseconds(1000);
// The program's UI thread logs a timer of its own that fires later than this (the machine is busy).
constexpr char kStallLimitMs[] = "100";

// What the program's log says of a round of steady typing into `name` that ended with a kill at `killed`: every
// first change not saved yet (the moment the program took it, not the moment the typist sent it) is followed by
// the queuing of its save within kSaveLatest and a moment, plus however long its UI thread stalled meanwhile as
// it measured that. Answers what went wrong ("" when nothing did).
std::string LateSaves(const std::vector<e2e::LogLine>& lines, const std::string& name,
                      std::chrono::system_clock::time_point killed) {
  using std::chrono::milliseconds;
  const std::string changed = "[notes] changed " + name, saving = "[notes] saving " + name,
                    stalled = "UI thread stalled for ";
  std::optional<std::chrono::system_clock::time_point> pending;  // the first change not saved yet
  milliseconds late{0};
  std::string problems;
  const auto check = [&](std::chrono::system_clock::time_point until, const char* what) {
    const auto waited = std::chrono::duration_cast<milliseconds>(until - *pending);
    if (waited > kSaveLatest + kSaveSlack + late)
      problems += "a change the program took was not saved within " + std::to_string(kSaveLatest.count()) +
                  " ms: " + what + " " + std::to_string(waited.count()) + " ms after it (the UI thread stalled for " +
                  std::to_string(late.count()) + " ms meanwhile)\n";
  };
  for (const e2e::LogLine& line : lines) {
    if (line.message == changed && !pending) {
      pending = line.at;
      late = milliseconds(0);
    } else if (line.message.rfind(stalled, 0) == 0 && pending) {
      late += milliseconds(std::stol(line.message.substr(stalled.size())));
    } else if (line.message == saving && pending) {
      check(line.at, "its save was queued");
      pending.reset();
    }
  }
  if (pending) check(killed, "the kill came");
  return problems;
}

class SteadyCrash : public testing::TestWithParam<int> {};

TEST_P(SteadyCrash, SteadyTypingIsSavedWhileItGoesOn) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  // A per-user folder of its own, so that the tree shows this note only.
  const std::string data = fs::current_path().string() + "/steady-data";
  const std::string note = data + "/quorvel-word/devices/local/Steady.jotlet";
  testsupport::WriteFile(note, kStartNote);
  std::string before = "start";
  std::mt19937 random(20261214 + GetParam());
  using Clock = std::chrono::steady_clock;
  for (int round = 0; round <= kSteadyRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ProgramDriver app(fs::current_path().string() + "/steady");
    app.SetEnv("XDG_DATA_HOME", QString::fromStdString(data));
    app.SetEnv("QUORVEL_UI_STALL_LIMIT_MS", kStallLimitMs);
    const size_t logged = app.Output().size();
    OpenTheNote(app);
    if (HasFatalFailure()) return;
    // The last start only shows that the note opens.
    if (round == kSteadyRounds) {
      ASSERT_TRUE(app.CloseAndWait(std::chrono::seconds(60)));
      EXPECT_EQ(app.ExitCode(), 0) << app.Output();
      break;
    }
    // Each round types into a paragraph of its own, in words of a few letters, without a pause.
    app.Key("Return");
    std::string words;
    for (int word = 0; word < 200; ++word)
      words += std::string(" ") + char('a' + random() % 26) + char('a' + random() % 26) + char('a' + round % 26);
    std::atomic<bool> stop{false};
    const Clock::time_point begin = Clock::now();
    std::thread typist([&] {
      constexpr size_t kPiece = 8;
      for (size_t at = 0; at < words.size() && !stop && Clock::now() - begin < kSteadyTyping; at += kPiece)
        app.Type(QString::fromStdString(words.substr(at, kPiece)));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 + random() % 9000));
    const auto killed = std::chrono::system_clock::now();
    app.Signal(SIGKILL);
    stop = true;
    typist.join();
    ASSERT_TRUE(app.WaitForExit(std::chrono::seconds(30)));

    // The note holds the text before the round with the start of what was typed; the program saved what it took
    // in time, and the note holds at least the last save it wrote.
    std::string text, added;
    ASSERT_NO_FATAL_FAILURE(ReadRound(note, before, words, &text, &added));
    const std::string output = app.Output().substr(logged);
    const std::vector<e2e::LogLine> lines = e2e::LogLines(output);
    EXPECT_EQ(LateSaves(lines, "Steady.jotlet", killed), "") << output;
    EXPECT_GE(testsupport::ReadFile(note).size(), LastWritten(lines, "Steady.jotlet"))
        << "the note lost a save the program had written\n" << output;
    before = text;
  }
}

INSTANTIATE_TEST_SUITE_P(Chains, Crash, testing::Range(0, kChains));
INSTANTIATE_TEST_SUITE_P(Chains, SteadyCrash, testing::Range(0, kSteadyChains));

}  // namespace
