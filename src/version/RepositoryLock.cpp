/*
 * Keeps one RepositoryLock per real git-folder path in a process-wide registry of weak pointers,
 * so every client in the process shares the object; the first Acquire opens the lock file and
 * tries a non-blocking exclusive flock, and the destructor closes it and drops the entry.
 * RemoveStaleLockFiles walks the git folder's top level and the refs and logs trees through
 * directory descriptors, removing regular files whose names end in ".lock".
 */
#include "version/RepositoryLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "common/Log.h"

namespace version {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<RepositoryLock>> locks;  // by the real path of the git folder
};

Registry& Locks() {
  // Leaked on purpose of the language's rules: a heap object never deleted is never destroyed, so
  // the registry outlives static destruction.
  static auto* registry = new Registry();
  return *registry;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

bool EndsWith(const char* name, const char* suffix) {
  const size_t n = std::strlen(name), s = std::strlen(suffix);
  // A name that is only ".lock" does not count: it must be longer than the suffix.
  return n > s && std::strcmp(name + n - s, suffix) == 0;
}

// Lock files in the folder `relative` of the git folder, and below it when `deep`.
void RemoveLockFilesIn(int gitFd, const std::string& gitFolder, const std::string& relative, bool deep) {
  // O_NOFOLLOW keeps a symbolic link in place of a folder from being entered; a missing folder
  // just returns.
  const int fd = ::openat(gitFd, relative.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // On success the DIR owns fd and closedir closes it; on failure fd is closed here.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  // Subfolders are walked only after closedir, so one directory stream is open at a time.
  std::vector<std::string> folders;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat st {};
    // Entries that vanished are skipped; symbolic links are neither entered nor removed.
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string path = relative == "." ? entry->d_name : relative + "/" + entry->d_name;
    if (S_ISDIR(st.st_mode)) {
      if (deep) folders.push_back(path);
    } else if (S_ISREG(st.st_mode) && EndsWith(entry->d_name, ".lock")) {
      if (::unlinkat(fd, entry->d_name, 0) == 0)
        LOG_WARN("removed the stale git lock file %s/%s", gitFolder.c_str(), path.c_str());
      else
        LOG_WARN("cannot remove the stale git lock file %s/%s: %s", gitFolder.c_str(), path.c_str(),
                 std::strerror(errno));
    }
  }
  ::closedir(dir);
  for (const std::string& folder : folders) RemoveLockFilesIn(gitFd, gitFolder, folder, true);
}

}  // namespace

std::shared_ptr<RepositoryLock> RepositoryLock::Acquire(const std::string& gitFolder, bool* first) {
  *first = false;
  const std::string key = RealPath(gitFolder);
  Registry& registry = Locks();
  std::lock_guard<std::mutex> guard(registry.mutex);
  auto& slot = registry.locks[key];
  // Already held in this process: shared, and first stays false.
  if (auto held = slot.lock()) return held;
  const std::string file = key + "/" + kFileName;
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  // A failed open or flock still yields a lock with fd -1, so clients go on, but first stays false
  // and no lock file is removed.
  if (fd < 0) {
    LOG_WARN("cannot open the repository lock %s: %s", file.c_str(), std::strerror(errno));
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    LOG_WARN("repository %s is open in another process; its lock files are left alone", key.c_str());
    ::close(fd);
    fd = -1;
  } else {
    *first = true;
  }
  // The constructor is private, so make_shared cannot reach it.
  std::shared_ptr<RepositoryLock> lock(new RepositoryLock(key, fd));
  slot = lock;
  return lock;
}

RepositoryLock::~RepositoryLock() {
  Registry& registry = Locks();
  std::lock_guard<std::mutex> guard(registry.mutex);
  if (fd_ >= 0) ::close(fd_);
  const auto it = registry.locks.find(key_);
  // Erased only when expired: an Acquire that ran after this lock's last owner let go may already
  // have put a live lock in the slot.
  if (it != registry.locks.end() && it->second.expired()) registry.locks.erase(it);
}

void RepositoryLock::RemoveStaleLockFiles(const std::string& gitFolder) {
  const int gitFd = ::open(gitFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (gitFd < 0) return;
  // Only the top level is shallow, so objects and other folders are not searched.
  RemoveLockFilesIn(gitFd, gitFolder, ".", false);
  RemoveLockFilesIn(gitFd, gitFolder, "refs", true);
  RemoveLockFilesIn(gitFd, gitFolder, "logs", true);
  ::close(gitFd);
}

}  // namespace version
