/*
 * ExitFatal flushes the log and stdio, then calls _exit, which skips static destructors.
 * CheckFailed logs the failure and aborts.
 */
#include "common/FatalExit.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/Log.h"

void ExitFatal() {
  qlog::Flush();
  std::fflush(nullptr);
  _exit(255);
}

void CheckFailed(const char* function, int line, const char* message) {
  qlog::WriteText(qlog::Severity::fatal, qlog::FunctionName(function), line, message);
  std::fprintf(stderr, "FATAL: %s\n", message);
  qlog::Flush();
  std::abort();
}
