#include "version/GitFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <vector>

namespace version::git {
namespace {

// Folders deeper than this are not looked into (refs and reflogs are a few levels deep).
constexpr int kMaxDepth = 32;

bool IsHexPair(const char* name) {
  return std::strlen(name) == 2 && std::isxdigit(static_cast<unsigned char>(name[0])) &&
         std::isxdigit(static_cast<unsigned char>(name[1]));
}

// What a file of this mode is, when it is neither a regular file nor a folder; "" otherwise.
const char* OddKind(mode_t mode) {
  if (S_ISREG(mode) || S_ISDIR(mode)) return "";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "no regular file";
}

std::string Fault(const std::string& path, const char* kind) {
  return path + " is " + kind + ", not a regular file or folder";
}

// The first odd entry below the open folder `fd` (at `path`), which it closes.
std::string FolderFault(int fd, const std::string& path, bool objects, int depth) {
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return {};  // libgit2 cannot read it either, and does not wait for it
  }
  std::vector<std::string> folders;
  std::string fault;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    unsigned char type = entry->d_type;
    struct stat st {};
    if (type == DT_UNKNOWN) {
      if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
    }
    const std::string child = path + "/" + entry->d_name;
    if (type == DT_REG) continue;
    if (type == DT_DIR) {
      // A loose object's folder: its files are read through the loose objects' own check.
      if (!(objects && IsHexPair(entry->d_name))) folders.push_back(entry->d_name);
      continue;
    }
    if (type == DT_LNK) {
      // Followed by libgit2: what it names counts (a dangling link is a missing file).
      if (::fstatat(fd, entry->d_name, &st, 0) == 0 && *OddKind(st.st_mode)) fault = Fault(child, OddKind(st.st_mode));
    } else if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && *OddKind(st.st_mode)) {
      fault = Fault(child, OddKind(st.st_mode));
    }
    if (!fault.empty()) break;
  }
  if (fault.empty() && depth < kMaxDepth) {
    for (const std::string& name : folders) {
      const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) continue;
      fault = FolderFault(child, path + "/" + name, depth == 0 && name == "objects", depth + 1);
      if (!fault.empty()) break;
    }
  }
  ::closedir(dir);
  return fault;
}

}  // namespace

std::string GitFolderFault(const std::string& gitFolder) {
  struct stat st {};
  if (::lstat(gitFolder.c_str(), &st) != 0) return {};  // made when missing
  // A regular ".git" file names the git folder elsewhere (libgit2 reads it as such).
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISLNK(st.st_mode) && (::stat(gitFolder.c_str(), &st) != 0 || S_ISREG(st.st_mode))) return {};
  if (!S_ISDIR(st.st_mode)) return Fault(gitFolder, OddKind(st.st_mode));
  const int fd = ::open(gitFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  return FolderFault(fd, gitFolder, false, 0);
}

}  // namespace version::git
