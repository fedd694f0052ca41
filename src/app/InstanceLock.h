#pragma once
// One running program per per-user folder: the first start holds a lock on a file in the folder for as long as
// it runs, and a second start on the same folder finds it held before it touches anything there.
#include <sys/types.h>

#include <string>

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock of the per-user folder `folder`. False when another running process holds it; `holder` then
  // gets that process's id (0 when unknown). A lock that cannot be made at all (a read-only folder) stops
  // nothing: true. Runs before the log is open, so its problems go to standard error.
  bool Acquire(const std::string& folder, pid_t* holder);

 private:
  int fd_ = -1;
};
