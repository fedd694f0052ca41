// In-process: the program's loop ends in order when its last top-level window closes, not before.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/MainThread.h"
#include "common/ExitHooks.h"
#include "thread/NoteThread.h"
#include "ui/GlobalManager.h"
#include "ui/Window.h"

namespace {

struct Record {
  int topLevelAfterPartialClose = -1;
  bool loopWentOn = false;
  bool hookRan = false;
  bool workersStoppedBeforeHook = false;
  bool toolkitDownBeforeHook = false;
};

ui::Window* Open(bool popup, ui::Window* parent = nullptr) {
  auto* w = new ui::Window;
  w->Create(parent, std::string("exit"), popup ? ui::kWindowStylePopup : ui::kWindowStyleTopLevel, 0, {}, false,
            ui::UiRect(0, 0, 60, 40));
  w->ShowWindow(true, !popup);
  return w;
}

class WindowProgram : public MainThread {
 public:
  explicit WindowProgram(Record* record) : record_(record) {}

 protected:
  void Init() override {
    MainThread::Init();
    AddOrderlyExitHook("probe", [r = record_] {
      r->hookRan = true;
      bool anyRunning = false;
      for (int id = thread::NoteThread::DB; id < thread::NoteThread::ID_COUNT; ++id)
        anyRunning |= thread::NoteThread::PostTask(thread::NoteThread::ID(id), thread::Location(), [] {});
      r->workersStoppedBeforeHook = !anyRunning;
      r->toolkitDownBeforeHook = !ui::GlobalManager::IsStarted();
    });
    ui::Window* first = Open(false);
    ui::Window* second = Open(false);
    ui::Window* popup = Open(true, first);
    QTimer::singleShot(0, [=] {
      popup->Close(1);
      second->Close(0);
    });
    // Once the two have gone (however long a slow run takes), the loop must still be running.
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [=, r = record_] {
      const int count = ui::GlobalManager::TopLevelWindowCount();
      if (count > 1) return;
      poll->stop();
      poll->deleteLater();
      r->topLevelAfterPartialClose = count;
      r->loopWentOn = true;
      first->Close(0);
    });
    poll->start();
  }

 private:
  Record* record_;
};

TEST(WindowExit, LastTopLevelWindowEndsTheLoopInOrder) {
  Record record;
  WindowProgram program(&record);
  char name[] = "quorvel";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(program.Start(1, argv), 0);
  EXPECT_TRUE(record.loopWentOn);
  EXPECT_EQ(record.topLevelAfterPartialClose, 1);  // the popup and one of two windows closed, the program went on
  EXPECT_TRUE(record.hookRan);
  EXPECT_TRUE(record.workersStoppedBeforeHook);
  EXPECT_TRUE(record.toolkitDownBeforeHook);
}

// The exit's steps after the UI loop are watched too: one that does not end (here an exit hook that waits far
// longer than the exit may take) ends the process with a FATAL line that names the step.
class StuckHookProgram : public MainThread {
 protected:
  void Init() override {
    MainThread::Init();
    AddOrderlyExitHook("wait", [] { std::this_thread::sleep_for(std::chrono::seconds(120)); });
    ui::Window* window = Open(false);
    QTimer::singleShot(0, [=] { window->Close(0); });
  }
};

void RunStuckHookProgram() {
  ::dup2(STDERR_FILENO, STDOUT_FILENO);  // the log's console lines, for the death test's pattern
  StuckHookProgram program;
  char name[] = "quorvel";
  char* argv[] = {name, nullptr};
  program.Start(1, argv);
  std::exit(0);
}

TEST(WindowExitDeathTest, AnExitStepThatDoesNotEndEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EXIT(RunStuckHookProgram(), ::testing::ExitedWithCode(255), "FATAL.*stuck in the exit hooks");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(100));
}

}  // namespace
