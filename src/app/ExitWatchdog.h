#pragma once
// Bounds how long the exit waits for a UI thread that does not return to its loop. After the first termination
// request a running script is interrupted once `limit` has passed, and again after each further `limit` while the
// program still runs; a later request interrupts it at once. A UI thread stuck in C++ (no script to interrupt, or
// one that does not unwind) for `limit`, or for a second when a later request comes, ends the process: the IO
// thread first finishes the queued saves, then a FATAL line names what was stuck and the status is 255.
#include <chrono>

class ExitWatchdog {
 public:
  // Starts the watching thread (once); false when it could not be started.
  static bool Start(std::chrono::milliseconds limit);
  // Ends the watching thread; call before the process exits in order.
  static void Stop();
  // From the termination signal handler: async-signal-safe.
  static void OnTerminationRequest();
};
