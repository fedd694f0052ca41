#pragma once
// A queued task with where it was posted from, and what the thread loops share about running it.
#include <chrono>

#include "thread/NoteThread.h"

namespace thread {

using Clock = std::chrono::steady_clock;

struct PostedTask {
  Location from;
  Task task;
};

// Runs the task. An exception that leaves it ends the process: a FATAL line names the posting location.
void RunPostedTask(const PostedTask& posted);

// `now` + `delay`, or the latest time point when that is beyond the clock's range.
inline Clock::time_point DueTime(Clock::time_point now, std::chrono::microseconds delay) {
  const auto room = std::chrono::floor<std::chrono::microseconds>(Clock::time_point::max() - now);
  return delay >= room ? Clock::time_point::max() : now + delay;
}

// The longest single wait of a thread loop; a later due time is waited for in several steps.
inline constexpr std::chrono::hours kLongestWait{24};

}  // namespace thread
