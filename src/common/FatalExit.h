#pragma once
// The one way to end the process on a fatal error: flushes the log and exits with status 255.
// Safe from any thread. Log the reason before calling it.

[[noreturn]] void ExitFatal();

// A broken invariant: logs a FATAL line with the check text and aborts.
#define QCHECK(cond, ...)                                                            \
  do {                                                                               \
    if (!(cond)) ::CheckFailed(__PRETTY_FUNCTION__, __LINE__, "" __VA_ARGS__);       \
  } while (0)

[[noreturn]] void CheckFailed(const char* function, int line, const char* message);
