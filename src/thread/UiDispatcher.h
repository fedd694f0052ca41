#pragma once
// Runs posted tasks on the main thread's Qt event loop. Immediate tasks share one wake-up event;
// delayed ones wait in a time-ordered queue behind one precise timer; a repeating task has a glib source of its
// own (a Qt timer when the loop is not Qt's glib dispatcher).
#include <chrono>
#include <functional>

#include "thread/NoteThread.h"

namespace thread {

class UiDispatcher {
 public:
  static void Attach();
  static void Detach();
  static bool Post(const Location& from, Task task, std::chrono::milliseconds delay);
  // On the UI thread: runs `task` every `interval` until StopRepeating; 0 (nothing started) when not attached
  // or when the interval is negative or longer than a day. With `hasWork`, see RepeatingUiTask.
  static int StartRepeating(const Location& from, Task task, std::function<bool()> hasWork,
                            std::chrono::milliseconds interval);
  static void StopRepeating(int id);
  static bool OnUiThread();
};

}  // namespace thread
