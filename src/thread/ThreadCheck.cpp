#include "thread/ThreadCheck.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace thread {

bool IsMainThread() {
  // Cached per thread: the system call is the costly part.
  static thread_local const bool main = ::syscall(SYS_gettid) == ::getpid();
  return main;
}

}  // namespace thread
