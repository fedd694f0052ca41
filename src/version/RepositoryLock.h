#pragma once
// A lock of our own (flock on a file in the git folder) held while any client of this process has the
// repository open. The kernel drops it when the process ends, however it ends, so a git lock file found by
// the one who takes the lock from the free state was left by a process that died while committing.
#include <memory>
#include <string>

namespace version {

class RepositoryLock {
 public:
  // The lock of the git folder, shared by every client of this process. `first` is set when this call took
  // the lock while no client of this process and no other process held it.
  static std::shared_ptr<RepositoryLock> Acquire(const std::string& gitFolder, bool* first);
  ~RepositoryLock();
  RepositoryLock(const RepositoryLock&) = delete;
  RepositoryLock& operator=(const RepositoryLock&) = delete;

  // Removes the git lock files (".lock" files at the top of the git folder, under refs/ and under logs/),
  // each with WARN. Only for the first holder: during a run a lock file belongs to whoever made it.
  static void RemoveStaleLockFiles(const std::string& gitFolder);

  // The name of our own lock file in the git folder.
  static constexpr const char* kFileName = "quorvel-open";

 private:
  RepositoryLock(std::string key, int fd) : key_(std::move(key)), fd_(fd) {}

  std::string key_;
  int fd_;  // -1 when another process holds the lock
};

}  // namespace version
