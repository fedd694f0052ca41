#pragma once
// Bounds every step of the exit. Once the exit has begun (the first termination request, or the last window
// closed) a running script is interrupted once `limit` has passed, and again after each further `limit` while the
// program still runs; a later request interrupts it at once. A UI thread stuck in C++ (no script to interrupt, or
// one that does not unwind) for `limit`, or for a second when a later request comes, ends the process; so do the
// exit's last steps after the UI loop (stopping the workers, the exit hooks) when they have not ended within
// 30 s. The IO thread first finishes the queued saves, then a FATAL line names what was stuck (the
// thread::UiActivity) and the status is 255.
#include <chrono>

class ExitWatchdog {
 public:
  // Starts the watching thread (once); false when it could not be started.
  static bool Start(std::chrono::milliseconds limit);
  // Ends the watching thread; call before the process exits in order.
  static void Stop();
  // From the termination signal handler: async-signal-safe.
  static void OnTerminationRequest();
  // The orderly exit has begun for another reason (the last window closed): watched as after a first request,
  // without counting one.
  static void OnExitBegun();
  // The UI loop has ended: the exit's last steps are watched as a whole from here.
  static void OnLoopEnded();
};
