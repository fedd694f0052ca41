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
#include <mutex>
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

class Crash : public testing::TestWithParam<int> {};

TEST_P(Crash, KilledWhileTypingAndSavingLosesNothingButTheUnsavedTail) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  const std::string note = Device() + "/Crash.jotlet";
  testsupport::WriteFile(note, kStartNote);
  std::string before = "start";
  std::mt19937 random(20261213 + GetParam());
  int grew = 0;
  for (int round = 0; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool last = round == kRounds;
    ProgramDriver app(fs::current_path().string() + "/program");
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

    // One of the round's saves: the text before it with a part of what was typed, from its start.
    std::string text, added;
    ASSERT_NO_FATAL_FAILURE(ReadRound(note, before, typed, &text, &added));
    if (!added.empty()) ++grew;
    before = text;
    EXPECT_EQ(app.Output().find("set tf xml failed"), std::string::npos) << app.Output();
    const std::string fsck = Git({"fsck", "--full", "--no-progress"});
    ASSERT_EQ(fsck.substr(0, 2), "0\n") << fsck;
    for (const char* bad : {"error", "missing", "broken", "corrupt", "fatal"})
      EXPECT_EQ(fsck.find(bad), std::string::npos) << fsck;
  }
  // The rounds did type and save: most of them added text.
  EXPECT_GT(grew, kRounds / 2);
  // The orderly end committed the note as it stands, also after the kills.
  EXPECT_EQ(Git({"show", "HEAD:Crash.jotlet"}), "0\n" + testsupport::ReadFile(note));
}

constexpr int kSteadyChains = 4;
constexpr int kSteadyRounds = 5;  // per chain
constexpr auto kSteadyTyping = std::chrono::seconds(10);
// What a kill may lose of steady typing: a save comes at the latest 3 s after the first change not saved yet.
constexpr auto kMayLose = std::chrono::seconds(4);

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
    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, size_t>> sent;  // when each piece was typed, and the length so far
    std::atomic<bool> stop{false};
    const Clock::time_point begin = Clock::now();
    std::thread typist([&] {
      constexpr size_t kPiece = 8;
      for (size_t at = 0; at < words.size() && !stop && Clock::now() - begin < kSteadyTyping; at += kPiece) {
        app.Type(QString::fromStdString(words.substr(at, kPiece)));
        const std::lock_guard<std::mutex> lock(mutex);
        sent.emplace_back(Clock::now(), std::min(words.size(), at + kPiece));
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 + random() % 9000));
    const Clock::time_point killed = Clock::now();
    app.Signal(SIGKILL);
    stop = true;
    typist.join();
    ASSERT_TRUE(app.WaitForExit(std::chrono::seconds(30)));

    // The note holds the text before the round with the start of what was typed, and that start reaches to a
    // few seconds before the kill.
    size_t kept = 0;
    for (const auto& [at, length] : sent)
      if (at + kMayLose <= killed) kept = length;
    std::string text, added;
    ASSERT_NO_FATAL_FAILURE(ReadRound(note, before, words, &text, &added));
    EXPECT_GE(added.size(), kept) << "lost more than the last " << kMayLose.count() << " s of typing ("
                                  << sent.size() << " pieces typed in "
                                  << std::chrono::duration_cast<std::chrono::milliseconds>(killed - begin).count()
                                  << " ms)\n" << app.Output();
    before = text;
  }
}

INSTANTIATE_TEST_SUITE_P(Chains, Crash, testing::Range(0, kChains));
INSTANTIATE_TEST_SUITE_P(Chains, SteadyCrash, testing::Range(0, kSteadyChains));

}  // namespace
