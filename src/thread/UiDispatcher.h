#pragma once
// Runs posted tasks on the main thread's Qt event loop. Immediate tasks share one wake-up event;
// delayed ones wait in a time-ordered queue behind one precise timer.
#include <chrono>

#include "thread/NoteThread.h"

namespace thread {

class UiDispatcher {
 public:
  static void Attach();
  static void Detach();
  static bool Post(Task task, std::chrono::milliseconds delay);
  static bool OnUiThread();
};

}  // namespace thread
