// In-process: the program's loop ends in order when its last top-level window closes, not before.
#include <gtest/gtest.h>

#include <QTimer>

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
    QTimer::singleShot(300, [=, r = record_] {
      r->topLevelAfterPartialClose = ui::GlobalManager::TopLevelWindowCount();
      r->loopWentOn = true;
      first->Close(0);
    });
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

}  // namespace
