#include "app/ExitWatchdog.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "common/Log.h"
#include "common/TerminationRequest.h"
#include "script/ScriptInterrupt.h"

namespace {

constexpr char kRequest = 'T';
constexpr char kStop = 'S';

int g_pipe[2] = {-1, -1};
std::thread* g_thread = nullptr;

void Send(char byte) {
  const int saved = errno;
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

void WatchExit(std::chrono::milliseconds limit) {
  const int timeout = static_cast<int>(limit.count());
  bool requested = false;
  for (;;) {
    pollfd wake{g_pipe[0], POLLIN, 0};
    const int ready = ::poll(&wake, 1, requested ? timeout : -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      if (script::InterruptScript())
        LOG_WARN("a script still runs %d ms after the termination request; interrupting it", timeout);
      continue;
    }
    char byte = 0;
    if (::read(g_pipe[0], &byte, 1) != 1) continue;  // non-blocking: nothing there after all
    if (byte == kStop) return;
    if (!requested) {
      requested = true;
      LOG_INFO("termination requested; a running script has %d ms to return", timeout);
    } else {
      LOG_INFO("termination requested again; a running script is interrupted");
    }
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

void ExitWatchdog::OnTerminationRequest() {
  if (RequestTermination() > 1) script::InterruptScript();
  if (g_pipe[1] >= 0) Send(kRequest);
}
