#pragma once
// Numbered threads and task posting. UI (0) is the main thread running Qt's loop; 1-7 are workers.
#include <chrono>
#include <functional>

namespace thread {

using Task = std::function<void()>;

// Where a task was posted from; travels with the task for diagnostics.
struct Location {
  const char* function;
  const char* file;
  int line;
  explicit Location(const char* function = __builtin_FUNCTION(), const char* file = __builtin_FILE(),
                    int line = __builtin_LINE())
      : function(function), file(file), line(line) {}
};

class NoteThread {
 public:
  enum ID : int { UI = 0, DB, FILE, FILE_USER_BLOCKING, PROCESS_LAUNCHER, CACHE, IO, LUCENE, ID_COUNT };

  static bool PostTask(ID identifier, const Location& from, Task task);
  static bool PostDelayedTask(ID identifier, const Location& from, Task task, std::chrono::microseconds delay);
  // True when the calling thread is the thread of `identifier` (UI: the main thread).
  static bool CurrentlyOn(ID identifier);
  // The identifier of the calling worker thread; false on the main thread and on other threads.
  static bool GetCurrentThreadIdentifier(ID* identifier);
};

class NoteThreadImpl {
 public:
  // Every post goes through here. Returns false when the task was dropped (target not running).
  static bool PostTaskHelper(NoteThread::ID identifier, const Location& from, Task task,
                             std::chrono::microseconds delay, bool nestable);
};

// The table of worker threads.
class NoteMainLoop {
 public:
  // Starts workers 1-7 in ascending order (main thread, once).
  static void CreateThreads();
  // Stops workers 7-1: each first runs the immediate tasks already queued, then drops delayed ones.
  static void StopThreads();
  // Stops one worker the same way (any thread but that worker).
  static void StopThread(NoteThread::ID identifier);
};

// Binds the UI identifier to the calling thread's Qt event loop. Attach once a QCoreApplication exists.
class UiLoop {
 public:
  static void Attach();
  // Later UI posts are refused; tasks still waiting are dropped.
  static void Detach();
};

// A task run on the UI thread every `interval` by one timer of the UI loop (no post per run), until it is
// destroyed. Create and destroy it on the UI thread while the loop is attached; a late run is never
// made up twice over. Not started when the loop is not attached or the interval is longer than a day.
// With `hasWork`, a run after which it is false puts the task to sleep: no wake-ups at all, until the UI loop,
// about to wait again, finds it true; the runs then go on one interval later.
class RepeatingUiTask {
 public:
  RepeatingUiTask(const Location& from, Task task, std::chrono::milliseconds interval,
                  std::function<bool()> hasWork = {});
  ~RepeatingUiTask();
  RepeatingUiTask(const RepeatingUiTask&) = delete;
  RepeatingUiTask& operator=(const RepeatingUiTask&) = delete;
  bool started() const { return id_ != 0; }

 private:
  int id_ = 0;
};

const char* NoteThreadName(int identifier);

}  // namespace thread
