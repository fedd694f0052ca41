#pragma once
// Assertions of the thread a call runs on. The UI thread is the process's main thread: the one that runs
// Qt's loop (thread::NoteThread::UI) and the one Lua state. In debug and test builds (no NDEBUG) a call
// from another thread logs a FATAL line and aborts; optimised builds check nothing.
#include "common/FatalExit.h"

namespace thread {

// True on the process's main thread, whether or not its loop is attached yet.
bool IsMainThread();

}  // namespace thread

#ifndef NDEBUG
#define QUORVEL_ASSERT_UI_THREAD() QCHECK(::thread::IsMainThread(), "called off the UI thread")
#else
#define QUORVEL_ASSERT_UI_THREAD() \
  do {                             \
  } while (0)
#endif
