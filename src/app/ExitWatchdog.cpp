#include "app/ExitWatchdog.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/FatalExit.h"
#include "common/Log.h"
#include "common/TerminationRequest.h"
#include "script/ScriptInterrupt.h"
#include "thread/NoteThread.h"
#include "thread/UiActivity.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kRequest = 'T';
constexpr char kBegin = 'B';
constexpr char kLoopEnded = 'L';
constexpr char kStop = 'S';
constexpr milliseconds kTick(100);
// An interrupted script gets this long to unwind before the UI thread counts as stuck in C++.
constexpr milliseconds kInterruptGrace(5000);
// A further request ends a UI thread that has not answered for this long.
constexpr milliseconds kFurtherRequestGrace(1000);
// How long the queued saves may take once the process is being ended.
constexpr milliseconds kSaveLimit(30000);

int g_pipe[2] = {-1, -1};
std::thread* g_thread = nullptr;
std::atomic<unsigned> g_pingAnswered{0};

void Send(char byte) {
  const int saved = errno;
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

long long Ms(Clock::duration d) { return std::chrono::duration_cast<milliseconds>(d).count(); }

// The UI thread is stuck in C++, or the exit's last steps do not end: the queued saves are finished on the IO
// thread, then the process ends.
[[noreturn]] void EndStuckProcess(Clock::duration stall, bool lastSteps) {
  const char* what = thread::UiActivity::Current();
  if (lastSteps)
    LOG_FATAL("the exit's last steps have not ended %lld ms after the UI loop, stuck in %s; finishing the queued "
              "saves and ending the process",
              Ms(stall), what ? what : "an unnamed step");
  else
    LOG_FATAL("the UI thread has not answered for %lld ms since the termination request, stuck in %s; finishing "
              "the queued saves and ending the process",
              Ms(stall), what ? what : "work outside any posted task");
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::thread saves([&] {
    thread::NoteMainLoop::StopThread(thread::NoteThread::IO);
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
    done.notify_one();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    if (done.wait_for(lock, kSaveLimit, [&] { return finished; })) LOG_INFO("queued saves finished");
    else LOG_ERROR("queued saves still running after %lld ms", Ms(kSaveLimit));
  }
  saves.detach();  // the process ends now
  ExitFatal();
}

// After the first request the UI thread is asked, again and again, to run a small task; while one stays
// unanswered the thread is busy. A script that keeps it busy is interrupted once `limit` has passed, and after
// every further `limit`; a further request interrupts it at once. When the thread has not answered for a whole
// `limit` (or, after a further request, for a second) and no interrupted script is still unwinding, it is stuck in
// C++. Once the UI loop has ended nothing is asked any more: the exit's last steps then have kSaveLimit to end.
void WatchExit(milliseconds limit) {
  bool requested = false, further = false, asking = false, loopEnded = false;
  unsigned asked = 0;
  Clock::time_point askedAt, nextInterrupt, interruptedAt, loopEndedAt;
  bool interrupted = false;
  auto ask = [&](Clock::time_point now) {
    const unsigned id = ++asked;
    asking = !loopEnded && thread::NoteThread::PostTask(thread::NoteThread::UI, thread::Location("ExitWatchdog::Ask"),
                                                        [id] { g_pingAnswered.store(id); });
    askedAt = now;
  };
  for (;;) {
    pollfd wake{g_pipe[0], POLLIN, 0};
    const int ready = ::poll(&wake, 1, requested || loopEnded ? int(kTick.count()) : -1);
    if (ready < 0 && errno == EINTR) continue;
    const Clock::time_point now = Clock::now();
    char byte = 0;
    if (ready > 0 && ::read(g_pipe[0], &byte, 1) == 1) {
      if (byte == kStop) return;
      if (byte == kLoopEnded) {
        if (!loopEnded) loopEndedAt = now;
        loopEnded = true;
        asking = false;
      } else if (!requested) {
        requested = true;
        nextInterrupt = now + limit;
        ask(now);
        if (byte == kBegin) LOG_INFO("the exit has begun; a running script has %d ms to return", int(limit.count()));
        else LOG_INFO("termination requested; a running script has %d ms to return", int(limit.count()));
      } else if (byte == kRequest) {
        further = true;
        LOG_INFO("termination requested again; a running script is interrupted");
        if (script::InterruptScript() && !interrupted) {
          interrupted = true;
          interruptedAt = now;
        }
      }
    }
    if (loopEnded && now - loopEndedAt >= kSaveLimit) EndStuckProcess(now - loopEndedAt, true);
    if (!requested) continue;
    if (now >= nextInterrupt) {
      if (script::InterruptScript()) {
        LOG_WARN("a script still runs %d ms after the termination request; interrupting it", int(limit.count()));
        if (!interrupted) interruptedAt = now;  // the grace runs from the first interrupt of this stall
        interrupted = true;
      }
      nextInterrupt = now + limit;
    }
    if (!asking) continue;
    if (g_pingAnswered.load() == asked) {
      interrupted = false;
      ask(now);
      continue;
    }
    const Clock::duration stall = now - askedAt;
    const bool unwinding = interrupted && now - interruptedAt < kInterruptGrace;
    if (!unwinding && (stall >= limit || (further && stall >= kFurtherRequestGrace))) EndStuckProcess(stall, false);
  }
}

}  // namespace

bool ExitWatchdog::Start(std::chrono::milliseconds limit) {
  if (g_thread) return true;
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  if (limit.count() < 1) limit = std::chrono::milliseconds(1);
  if (limit.count() > 24L * 3600 * 1000) limit = std::chrono::hours(24);  // poll takes an int
  try {
    g_thread = new std::thread(WatchExit, limit);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void ExitWatchdog::Stop() {
  if (!g_thread) return;
  Send(kStop);
  g_thread->join();
  delete g_thread;
  g_thread = nullptr;
}

void ExitWatchdog::OnExitBegun() {
  if (g_pipe[1] >= 0) Send(kBegin);
}

void ExitWatchdog::OnLoopEnded() {
  if (g_pipe[1] >= 0) Send(kLoopEnded);
}

void ExitWatchdog::OnTerminationRequest() {
  if (RequestTermination() > 1) script::InterruptScript();
  if (g_pipe[1] >= 0) Send(kRequest);
}
