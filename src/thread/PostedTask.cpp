/*
 * Runs one queued task, marking it as the UI thread's current activity when it runs there. Any
 * exception that escapes is logged as FATAL with the posting location, and the process exits.
 */
#include "thread/PostedTask.h"

#include <exception>

#include "common/FatalExit.h"
#include "common/Log.h"
#include "thread/UiActivity.h"
#include "thread/UiDispatcher.h"

namespace thread {

namespace {

// Location fields may be null; "?" keeps the log line well-formed.
const char* Text(const char* text) { return text ? text : "?"; }

}  // namespace

void RunPostedTask(const PostedTask& posted) {
  if (!posted.task) return;
  const Location& from = posted.from;
  // Off the UI thread a null text marks nothing, so UiActivity::Current keeps showing the UI
  // thread's own work.
  const UiActivity activity(UiDispatcher::OnUiThread() ? Text(from.function) : nullptr);
  try {
    posted.task();
  } catch (const std::exception& error) {
    LOG_FATAL("task posted from %s (%s:%d) threw: %s", Text(from.function), Text(from.file), from.line,
              error.what());
    ExitFatal();
  } catch (...) {
    LOG_FATAL("task posted from %s (%s:%d) threw an exception that is not a std::exception", Text(from.function),
              Text(from.file), from.line);
    ExitFatal();
  }
}

}  // namespace thread
