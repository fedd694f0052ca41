#include "version/GitFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "common/FileUtil.h"

namespace version::git {
namespace {

// Folders deeper than this are not looked into (refs and reflogs are a few levels deep).
constexpr int kMaxDepth = 32;

bool IsHexPair(std::string_view name) {
  return name.size() == 2 && std::isxdigit(static_cast<unsigned char>(name[0])) &&
         std::isxdigit(static_cast<unsigned char>(name[1]));
}

// What a file of this mode is, in words.
const char* Kind(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "no regular file";
}

bool Odd(mode_t mode) { return !S_ISREG(mode) && !S_ISDIR(mode); }

std::string Fault(const std::string& path, mode_t mode) {
  return path + " is " + Kind(mode) + ", not a regular file or folder";
}

// The path with every link resolved; "" when it leads nowhere.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string TrimmedEnd(std::string text) {
  text.resize(std::min(text.size(), text.find('\0')));
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// The folder a `.git` file names, as libgit2 reads it ("gitdir: <path>", a relative path from `root`); ""
// when the text names none (libgit2 refuses it then).
std::string LinkedFolder(const std::string& root, const std::string& text) {
  constexpr std::string_view kPrefix = "gitdir:";
  std::string link = TrimmedEnd(text);
  std::replace(link.begin(), link.end(), '\\', '/');
  if (link.size() <= kPrefix.size() || link.compare(0, kPrefix.size(), kPrefix) != 0) return {};
  size_t at = kPrefix.size();
  while (at < link.size() && std::isspace(static_cast<unsigned char>(link[at]))) ++at;
  link.erase(0, at);
  return link.front() == '/' ? link : root + "/" + link;
}

// The small file at `path` that names a folder (a `.git` file, `commondir`), read without waiting; nothing
// when it cannot be read (libgit2 cannot either), with `fault` set when it is too large.
std::optional<std::string> ReadLink(const std::string& path, std::string& fault) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  ReadFailure why = ReadFailure::kNone;
  std::optional<std::string> text;
  const bool small = st.st_size <= static_cast<off_t>(kMaxGitLinkFile);
  if (small) text = ReadFileBytes(path, kMaxGitLinkFile, &why);
  if (!small || why == ReadFailure::kTooLarge)
    fault = path + " is a file of " + std::to_string(st.st_size) + " bytes, too large to name a git folder (at most " +
            std::to_string(kMaxGitLinkFile) + ")";
  return text;
}

// One look through a repository: each folder is looked through once, however many links lead to it.
class Walk {
 public:
  explicit Walk(const std::string& root) { AddInside(root); }

  // The git folder that `.git` in `root` names: `.git` itself when it is a folder (or a link to one), the
  // folder a small `.git` file names; "" when there is none, or with `fault` set when `.git` is neither.
  std::string GitFolderOf(const std::string& root, std::string& fault) {
    const std::string dotGit = root + "/.git";
    struct stat st {};
    if (::stat(dotGit.c_str(), &st) != 0) return {};  // made when missing
    std::string folder = dotGit;
    if (!S_ISDIR(st.st_mode)) {
      if (!S_ISREG(st.st_mode)) {
        fault = Fault(dotGit, st.st_mode);
        return {};
      }
      const std::optional<std::string> text = ReadLink(dotGit, fault);
      if (!text) return {};
      folder = LinkedFolder(root, *text);
      if (folder.empty()) return {};
      if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        fault = dotGit + " names " + folder + ", which is no folder";
        return {};
      }
    }
    AddInside(folder);
    return folder;
  }

  // Looks through the git folder `folder`, and the one its `commondir` file names when `common`.
  std::string GitFolder(const std::string& folder, bool common) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {};  // libgit2 cannot read it either, and does not wait for it
    std::string fault = Entries(fd, folder, false, 0);
    if (!fault.empty() || !common) return fault;
    // libgit2 takes the objects, refs, logs and config from there.
    const std::string file = folder + "/commondir";
    const std::optional<std::string> text = ReadLink(file, fault);
    if (!text) return fault;
    std::string named = TrimmedEnd(*text);
    if (named.empty()) return {};
    if (named.front() != '/') named = folder + "/" + named;
    struct stat st {};
    if (::stat(named.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return file + " names " + named + ", which is no folder";
    AddInside(named);
    return GitFolder(named, false);
  }

 private:
  void AddInside(const std::string& path) {
    if (std::string real = RealPath(path); !real.empty()) inside_.push_back(std::move(real));
  }

  bool Inside(const std::string& real) const {
    return std::any_of(inside_.begin(), inside_.end(), [&](const std::string& folder) {
      return real.compare(0, folder.size(), folder) == 0 &&
             (real.size() == folder.size() || real[folder.size()] == '/');
    });
  }

  // The first odd entry below the open folder `fd` (at `path`), which it closes.
  std::string Entries(int fd, const std::string& path, bool objects, int depth) {
    struct stat self {};
    DIR* dir = nullptr;
    if (::fstat(fd, &self) != 0 || !seen_.insert({self.st_dev, self.st_ino}).second || !(dir = ::fdopendir(fd))) {
      ::close(fd);
      return {};
    }
    std::vector<std::string> folders, links;
    std::string fault;
    while (const dirent* entry = fault.empty() ? ::readdir(dir) : nullptr) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      mode_t mode = DTTOIF(entry->d_type);
      struct stat st {};
      if (entry->d_type == DT_UNKNOWN) {
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone
        mode = st.st_mode;
      }
      // A loose object's folder: its files are read through the loose objects' own check.
      if (S_ISDIR(mode) && !(objects && IsHexPair(name))) folders.push_back(name);
      else if (S_ISLNK(mode)) links.push_back(name);
      else if (Odd(mode)) fault = Fault(path + "/" + name, mode);
    }
    for (size_t i = 0; fault.empty() && i < links.size(); ++i)
      fault = Linked(path + "/" + links[i], depth == 0 && links[i] == "objects", objects && IsHexPair(links[i]), depth);
    for (size_t i = 0; fault.empty() && depth < kMaxDepth && i < folders.size(); ++i) {
      const int child = ::openat(fd, folders[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) fault = Entries(child, path + "/" + folders[i], depth == 0 && folders[i] == "objects", depth + 1);
    }
    ::closedir(dir);
    return fault;
  }

  // Git makes no links in its folder: libgit2 follows one, so it must lead to a regular file or a folder inside
  // the repository, a folder then looked through like the others.
  std::string Linked(const std::string& path, bool objects, bool looseFolder, int depth) {
    const std::string target = RealPath(path);
    struct stat st {};
    if (target.empty() || ::stat(target.c_str(), &st) != 0) return path + " is a link that leads nowhere";
    if (!Inside(target)) return path + " is a link to " + target + ", outside the repository";
    if (Odd(st.st_mode)) return path + " is a link to " + Kind(st.st_mode) + ", not to a regular file or folder";
    if (!S_ISDIR(st.st_mode) || looseFolder || depth >= kMaxDepth) return {};
    const int fd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? std::string() : Entries(fd, path, objects, depth + 1);
  }

  std::vector<std::string> inside_;  // real paths of the folders links may lead into
  std::set<std::pair<dev_t, ino_t>> seen_;
};

}  // namespace

std::string RepositoryFault(const std::string& root, const std::string& opened) {
  Walk walk(root);
  std::string fault;
  const std::string folder = walk.GitFolderOf(root, fault);
  if (fault.empty() && !folder.empty()) fault = walk.GitFolder(folder, true);
  if (fault.empty() && !opened.empty()) fault = walk.GitFolder(opened, true);
  return fault;
}

std::string AttributesFault(const std::string& root, const std::string& path, bool* damage) {
  for (size_t end = 0; end != std::string::npos; end = path.find('/', end + 1)) {
    const std::string file = root + "/" + path.substr(0, end == 0 ? 0 : end + 1) + ".gitattributes";
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      if (damage) *damage = !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode);
      return file + " is " + Kind(st.st_mode) + ", not a regular file";
    }
  }
  return {};
}

}  // namespace version::git
