#include "data/DeviceFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "common/AppConstants.h"
#include "common/FileUtil.h"
#include "common/Log.h"

namespace data {
namespace {

constexpr char kRepositoryFolder[] = ".git";
constexpr char kNoteSuffix[] = ".jotlet";

bool RealPath(const std::string& path, std::string* out) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return false;
  *out = resolved;
  return true;
}

bool IsDotOrDotDot(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// The names in an open folder (the descriptor is taken over and closed).
std::vector<std::string> Names(int folderFd) {
  std::vector<std::string> names;
  DIR* dir = ::fdopendir(folderFd);
  if (!dir) {
    ::close(folderFd);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsDotOrDotDot(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

// Opens the folder `name` in `parentFd` without following a link; -1 when it is none.
int OpenFolderAt(int parentFd, const std::string& name) {
  return ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The parent of the open folder `fd` (which is closed), when it is still the folder of `device` and `inode`
// (nothing moved it meanwhile); -1 otherwise.
int BackUp(int fd, dev_t device, ino_t inode) {
  const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::close(fd);
  struct stat st {};
  if (parent >= 0 && (::fstat(parent, &st) != 0 || st.st_dev != device || st.st_ino != inode)) {
    ::close(parent);
    return -1;
  }
  return parent;
}

// A folder being read by a walk: its names, read first (changing entries while a folder is read may skip
// others), and where the walk stands in them.
struct Level {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;   // in its parent
  size_t pathLength;  // of the walk's relative path at this level
  std::vector<std::string> names;
  size_t next = 0;
  bool removed = true;  // for a removal: everything in it so far
};

// The level of the open folder `fd`; nothing when it cannot be read.
std::optional<Level> Enter(int fd, std::string name, size_t pathLength) {
  struct stat st {};
  const int scan = ::fstat(fd, &st) == 0 ? ::dup(fd) : -1;
  if (scan < 0) return std::nullopt;
  return Level{st.st_dev, st.st_ino, std::move(name), pathLength, Names(scan)};
}

// Removes the entry `name` of `parentFd`, a folder with everything in it, depth first without recursion however
// deep it is: only the folder being emptied is open, the removal goes back up through "..".
bool RemoveAt(int parentFd, const std::string& name) {
  struct stat st {};
  if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT;
  int fd = OpenFolderAt(parentFd, name);
  if (fd < 0) return false;
  std::vector<Level> levels;
  if (std::optional<Level> top = Enter(fd, name, 0)) levels.push_back(std::move(*top));
  bool removed = !levels.empty();
  while (fd >= 0 && !levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.names.size()) {
      Level done = std::move(levels.back());
      levels.pop_back();
      if (levels.empty()) {
        removed = done.removed;
        break;
      }
      fd = BackUp(fd, levels.back().device, levels.back().inode);
      if (fd < 0) return false;
      levels.back().removed = done.removed && ::unlinkat(fd, done.name.c_str(), AT_REMOVEDIR) == 0 &&
                              levels.back().removed;
      continue;
    }
    const std::string child = level.names[level.next++];
    if (::fstatat(fd, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      level.removed = level.removed && errno == ENOENT;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      level.removed = (::unlinkat(fd, child.c_str(), 0) == 0 || errno == ENOENT) && level.removed;
      continue;
    }
    const int childFd = OpenFolderAt(fd, child);
    std::optional<Level> entered = childFd >= 0 ? Enter(childFd, child, 0) : std::nullopt;
    if (!entered) {
      if (childFd >= 0) ::close(childFd);
      level.removed = false;
      continue;
    }
    levels.push_back(std::move(*entered));
    ::close(fd);
    fd = childFd;
  }
  if (fd >= 0) ::close(fd);
  return ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 && removed;
}

// Told each entry below a device root but its repository, links not followed: the open folder it is in, its name,
// its path relative to the root and what it is. For a folder, the answer says whether to look into it.
using Visit = std::function<bool(int folderFd, const std::string& name, const std::string& relative,
                                 const struct stat& st)>;

// Walks the folder's tree in depth-first order without recursion, however deep it is: only the folder being read
// is open, the walk goes back up through "..", and ends when that is no longer the folder it came from.
void WalkFolder(int rootFd, const Visit& visit) {
  std::vector<Level> levels;
  std::string relative;
  int fd = ::dup(rootFd);
  if (fd < 0) return;
  if (std::optional<Level> root = Enter(fd, {}, 0)) levels.push_back(std::move(*root));
  while (fd >= 0 && !levels.empty()) {
    if (levels.back().next == levels.back().names.size()) {
      levels.pop_back();
      if (levels.empty()) break;
      fd = BackUp(fd, levels.back().device, levels.back().inode);
      relative.resize(levels.back().pathLength);
      continue;
    }
    Level& level = levels.back();
    const std::string name = level.names[level.next++];
    if (relative.empty() && name == kRepositoryFolder) continue;
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const size_t base = relative.size();
    if (base > 0) relative += '/';
    relative += name;
    if (visit(fd, name, relative, st) && S_ISDIR(st.st_mode)) {
      const int child = OpenFolderAt(fd, name);
      std::optional<Level> entered = child >= 0 ? Enter(child, name, relative.size()) : std::nullopt;
      if (entered) {
        levels.push_back(std::move(*entered));
        ::close(fd);
        fd = child;
        continue;
      }
      if (child >= 0) ::close(child);
    }
    relative.resize(base);
  }
  if (fd >= 0) ::close(fd);
}

void WalkDevice(const std::string& root, const Visit& visit) {
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  WalkFolder(fd, visit);
  ::close(fd);
}

}  // namespace

bool StaysInside(const std::string& root, const std::string& path, bool followLast) {
  std::string realRoot;
  if (!RealPath(root, &realRoot)) return true;  // no root yet: nothing below it exists either
  // The deepest part of the path that exists, resolved, followed by the parts that do not exist yet.
  std::string existing = path, rest;
  if (!followLast) {
    const size_t slash = existing.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    rest = existing.substr(slash);
    existing.resize(slash);
  }
  std::string resolved;
  while (!RealPath(existing, &resolved)) {
    if (errno == ENOTDIR) return true;  // below a file: nothing can be reached there
    struct stat st {};
    if (errno != ENOENT || ::lstat(existing.c_str(), &st) == 0) return false;  // a dangling or looping link
    const size_t slash = existing.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    rest = existing.substr(slash) + rest;
    existing.resize(slash);
  }
  resolved += rest;
  if (resolved == realRoot) return true;
  const std::string prefix = realRoot == "/" ? realRoot : realRoot + "/";
  if (resolved.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string inside = resolved.substr(prefix.size());
  return inside != kRepositoryFolder && inside.rfind(std::string(kRepositoryFolder) + "/", 0) != 0;
}

bool RemoveTree(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return false;
  const bool removed = RemoveAt(parentFd, name);
  ::close(parentFd);
  return removed;
}

void SweepStaleTemporaries(const std::string& root, struct timespec changedBefore) {
  const auto older = [&changedBefore](const struct timespec& time) {
    return time.tv_sec < changedBefore.tv_sec ||
           (time.tv_sec == changedBefore.tv_sec && time.tv_nsec < changedBefore.tv_nsec);
  };
  WalkDevice(root, [&](int folderFd, const std::string& name, const std::string& relative, const struct stat& st) {
    if (!S_ISREG(st.st_mode) || !IsAtomicTemporaryName(name) || !older(st.st_mtim)) return true;
    const std::string path = root + "/" + relative;
    if (::unlinkat(folderFd, name.c_str(), 0) == 0) LOG_WARN("removed the stale temporary file %s", path.c_str());
    else LOG_WARN("cannot remove the stale temporary file %s: %s", path.c_str(), std::strerror(errno));
    return false;
  });
}

std::set<std::string> NoteFiles(const std::string& root, const std::function<bool(const std::string&)>& noSavedText) {
  std::set<std::string> notes;
  WalkDevice(root, [&](int, const std::string& name, const std::string& relative, const struct stat& st) {
    // Hidden names are never notes, and hidden folders hold none but the quick notes.
    if (name[0] == '.') return S_ISDIR(st.st_mode) && relative == AppConstants::kQuickNoteFolder;
    if (S_ISREG(st.st_mode) && name.ends_with(kNoteSuffix) && !(noSavedText && noSavedText(relative)))
      notes.insert(relative);
    return true;
  });
  return notes;
}

}  // namespace data
