#pragma once
// Bounds how long the exit waits for a script that does not return. After the first termination request the
// running script is interrupted once `limit` has passed, and again after each further `limit` while the
// program still runs; a later request interrupts it at once.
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
