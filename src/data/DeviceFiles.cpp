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

bool RemoveAt(int parentFd, const std::string& name) {
  struct stat st {};
  if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT;
  const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const int scan = ::dup(fd);
  bool ok = scan >= 0;
  // The names are read first: removing entries while the folder is being read may skip others.
  for (const std::string& child : ok ? Names(scan) : std::vector<std::string>()) ok = RemoveAt(fd, child) && ok;
  ::close(fd);
  return ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 && ok;
}

// Told each entry below a device root but its repository, links not followed: the open folder it is in, its name,
// its path relative to the root and what it is. For a folder, the answer says whether to look into it.
using Visit = std::function<bool(int folderFd, const std::string& name, const std::string& relative,
                                 const struct stat& st)>;

void WalkFolder(int folderFd, const std::string& relative, const Visit& visit) {
  const int scan = ::dup(folderFd);
  if (scan < 0) return;
  for (const std::string& name : Names(scan)) {
    if (relative.empty() && name == kRepositoryFolder) continue;
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string child = relative.empty() ? name : relative + "/" + name;
    if (!visit(folderFd, name, child, st) || !S_ISDIR(st.st_mode)) continue;
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    WalkFolder(fd, child, visit);
    ::close(fd);
  }
}

void WalkDevice(const std::string& root, const Visit& visit) {
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  WalkFolder(fd, "", visit);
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

void SweepStaleTemporaries(const std::string& root) {
  WalkDevice(root, [&root](int folderFd, const std::string& name, const std::string& relative, const struct stat& st) {
    if (!S_ISREG(st.st_mode) || !IsAtomicTemporaryName(name)) return true;
    const std::string path = root + "/" + relative;
    if (::unlinkat(folderFd, name.c_str(), 0) == 0) LOG_WARN("removed the stale temporary file %s", path.c_str());
    else LOG_WARN("cannot remove the stale temporary file %s: %s", path.c_str(), std::strerror(errno));
    return false;
  });
}

std::set<std::string> NoteFiles(const std::string& root) {
  std::set<std::string> notes;
  WalkDevice(root, [&notes](int, const std::string& name, const std::string& relative, const struct stat& st) {
    // Hidden names are never notes, and hidden folders hold none but the quick notes.
    if (name[0] == '.') return S_ISDIR(st.st_mode) && relative == AppConstants::kQuickNoteFolder;
    if (S_ISREG(st.st_mode) && st.st_size > 0 && name.ends_with(kNoteSuffix)) notes.insert(relative);
    return true;
  });
  return notes;
}

}  // namespace data
