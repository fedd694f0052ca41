/*
 * Keeps a second process off a per-user folder with an exclusive, non-blocking flock on a lock
 * file inside it. The open descriptor holds the lock for the object's lifetime. The holder writes
 * its process id into the file, so a refused start can read it back through ReadHolder and name
 * it.
 */
#include "app/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kLockFile[] = "quorvel.lock";

// The process id written into the lock file by its holder; 0 when it holds none.
pid_t ReadHolder(int fd) {
  // Zeroed, and at most 31 bytes are read, so the text stays terminated for strtol. "1234\n" gives
  // 1234; text without leading digits gives 0, the same as "unknown".
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  return static_cast<pid_t>(std::strtol(text, nullptr, 10));
}

}  // namespace

// Closing the descriptor releases the flock.
InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool InstanceLock::Acquire(const std::string& folder, pid_t* holder) {
  *holder = 0;
  // A slash is added only when needed: "/home/u/x" gives "/home/u/x/quorvel.lock", "/home/u/x/"
  // gives the same path, and "" gives the relative "quorvel.lock".
  const std::string path = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + kLockFile;
  // With O_NOFOLLOW, a lock file that is a symbolic link fails here, and the start then goes ahead
  // unguarded.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "cannot open %s: %s; a second start on this folder is not kept out\n", path.c_str(),
                 std::strerror(errno));
    return true;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Only EWOULDBLOCK means another process holds the lock. Any other flock error means it cannot
    // be locked at all, and that stops nothing.
    const bool held = errno == EWOULDBLOCK;
    if (held) *holder = ReadHolder(fd);
    else std::fprintf(stderr, "cannot lock %s: %s\n", path.c_str(), std::strerror(errno));
    ::close(fd);
    return !held;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Truncating first means a shorter pid leaves none of the old pid's trailing digits behind. A
  // failed write is only reported; the lock is still held.
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(errno));
  // The descriptor must stay open, because closing it would drop the lock.
  fd_ = fd;
  return true;
}
