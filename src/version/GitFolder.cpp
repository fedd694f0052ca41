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

// The most libgit2 may read of a file it reads whole: "" when `size` is within it.
std::string SizeFault(const std::string& path, off_t size, size_t limit) {
  if (size <= static_cast<off_t>(limit)) return {};
  return path + " is a file of " + std::to_string(size) + " bytes, more than git reads there (at most " +
         std::to_string(limit) + ")";
}

// How large the file `name` may be, directly in the git folder (`top`) or below its refs/ (`refs`); 0 for
// files of any size.
size_t SizeLimit(const std::string& name, bool top, bool refs) {
  if (refs || (top && name == "HEAD")) return kMaxRefFile;
  if (top && name == "packed-refs") return kMaxPackedRefs;
  if (top && name == "config") return kMaxConfigFile;
  return 0;
}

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

// An included configuration may include others, this deep at most (libgit2 stops there as well).
constexpr int kMaxIncludeDepth = 10;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// One "key = value" of a git configuration: the section's name in lower case (without its subsection), the
// key in lower case and the value unquoted.
struct ConfigEntry {
  std::string section, key, value;
};

// The entries of a git configuration's text, read as git does in the main: sections "[name]", "[name "sub"]"
// or "[name.sub]", comments after "#" or ";", quoted values with backslash escapes, lines continued by a
// backslash. What it cannot read is skipped.
std::vector<ConfigEntry> ConfigEntries(std::string_view text) {
  std::vector<ConfigEntry> entries;
  std::string section;
  size_t at = 0;
  const auto skipLine = [&] {
    while (at < text.size() && text[at] != '\n') ++at;
  };
  while (at < text.size()) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at >= text.size()) break;
    const char c = text[at];
    if (c == '#' || c == ';') {
      skipLine();
      continue;
    }
    if (c == '[') {
      size_t end = ++at;
      while (end < text.size() && text[end] != ']' && text[end] != '\n' && text[end] != ' ' && text[end] != '.' &&
             text[end] != '"')
        ++end;
      section = Lower(std::string(text.substr(at, end - at)));
      // The subsection, quoted or not, and anything after the header on its line, do not matter here.
      bool quoted = false;
      while (end < text.size() && text[end] != '\n' && (quoted || text[end] != ']')) {
        if (text[end] == '\\' && end + 1 < text.size()) ++end;
        else if (text[end] == '"') quoted = !quoted;
        ++end;
      }
      at = end;
      if (at < text.size() && text[at] == ']') ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
    if (end == at) {
      skipLine();
      continue;
    }
    ConfigEntry entry{section, Lower(std::string(text.substr(at, end - at))), {}};
    at = end;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at < text.size() && text[at] == '=') {
      ++at;
      bool quoted = false;
      size_t kept = 0;  // the value's length up to its last quoted or non-blank character
      for (; at < text.size(); ++at) {
        const char v = text[at];
        if (v == '\n' && !quoted) break;
        if (v == '"') {
          quoted = !quoted;
          kept = entry.value.size();
        } else if (v == '\\' && at + 1 < text.size()) {
          const char next = text[++at];
          if (next == '\n') continue;  // the value goes on on the next line
          entry.value += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'b' ? '\b' : next;
          kept = entry.value.size();
        } else if ((v == '#' || v == ';') && !quoted) {
          skipLine();
          break;
        } else {
          if (entry.value.empty() && !quoted && (v == ' ' || v == '\t')) continue;
          entry.value += v;
          if (quoted || !std::isspace(static_cast<unsigned char>(v))) kept = entry.value.size();
        }
      }
      entry.value.resize(kept);
    } else {
      skipLine();
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// A configured path as git takes it: "~/" is the home folder, a relative path is taken from `base` (when
// not empty).
std::string ConfiguredPath(const std::string& value, const std::string& base) {
  if (value.rfind("~/", 0) == 0) {
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + value.substr(1);
  }
  if (value.empty() || value.front() == '/' || base.empty()) return value;
  return base + "/" + value;
}

// Why the configuration in the file `file` (of the git folder `gitFolder`) names something libgit2 could wait
// on, or is too large: the files it includes, in turn, and the files and folders of core that libgit2 reads.
std::string ConfigFault(const std::string& file, const std::string& gitFolder, int depth) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};  // none; other kinds are looked at before
  if (std::string fault = SizeFault(file, st.st_size, kMaxConfigFile); !fault.empty()) return fault;
  const std::optional<std::string> text = ReadFileBytes(file, kMaxConfigFile);
  if (!text) return {};
  const std::string folder = file.substr(0, file.find_last_of('/'));
  for (const ConfigEntry& entry : ConfigEntries(*text)) {
    const bool include = (entry.section == "include" || entry.section == "includeif") && entry.key == "path";
    const bool core = entry.section == "core" &&
                      (entry.key == "worktree" || entry.key == "attributesfile" || entry.key == "excludesfile");
    if ((!include && !core) || entry.value.empty()) continue;
    const std::string name = entry.section + "." + entry.key;
    // An include is taken from the including file's folder, the worktree from the git folder; libgit2 opens
    // the other files as named.
    const std::string path = ConfiguredPath(entry.value, include ? folder : entry.key == "worktree" ? gitFolder : "");
    if (::stat(path.c_str(), &st) != 0) continue;  // nothing there: nothing is read
    if (Odd(st.st_mode)) return file + " names " + path + " (" + name + "), which is " + Kind(st.st_mode) +
                                ", not a regular file or folder";
    if (!include || !S_ISREG(st.st_mode)) continue;
    if (depth >= kMaxIncludeDepth) return file + " includes " + path + " too deep";
    if (std::string fault = ConfigFault(path, gitFolder, depth + 1); !fault.empty()) return fault;
  }
  return {};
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
    std::string fault = Entries(fd, folder, false, false, 0);
    if (fault.empty()) fault = ConfigFault(folder + "/config", folder, 0);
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

  // The first odd entry below the open folder `fd` (at `path`; `refs` below refs/), which it closes.
  std::string Entries(int fd, const std::string& path, bool objects, bool refs, int depth) {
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
      else if (const size_t limit = SizeLimit(name, depth == 0, refs); limit > 0 && S_ISREG(mode)) {
        if (entry->d_type != DT_UNKNOWN && ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        fault = SizeFault(path + "/" + name, st.st_size, limit);
      }
    }
    const auto inRefs = [&](const std::string& name) { return refs || (depth == 0 && name == "refs"); };
    for (size_t i = 0; fault.empty() && i < links.size(); ++i)
      fault = Linked(path + "/" + links[i], SizeLimit(links[i], depth == 0, refs), depth == 0 && links[i] == "objects",
                     inRefs(links[i]), objects && IsHexPair(links[i]), depth);
    for (size_t i = 0; fault.empty() && depth < kMaxDepth && i < folders.size(); ++i) {
      const int child = ::openat(fd, folders[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0)
        fault = Entries(child, path + "/" + folders[i], depth == 0 && folders[i] == "objects", inRefs(folders[i]),
                        depth + 1);
    }
    ::closedir(dir);
    return fault;
  }

  // Git makes no links in its folder: libgit2 follows one, so it must lead to a regular file or a folder inside
  // the repository, a folder then looked through like the others.
  // A regular file it leads to may hold `limit` bytes at most (0: any number).
  std::string Linked(const std::string& path, size_t limit, bool objects, bool refs, bool looseFolder, int depth) {
    const std::string target = RealPath(path);
    struct stat st {};
    if (target.empty() || ::stat(target.c_str(), &st) != 0) return path + " is a link that leads nowhere";
    if (!Inside(target)) return path + " is a link to " + target + ", outside the repository";
    if (Odd(st.st_mode)) return path + " is a link to " + Kind(st.st_mode) + ", not to a regular file or folder";
    if (S_ISREG(st.st_mode)) return limit > 0 ? SizeFault(path, st.st_size, limit) : std::string();
    if (looseFolder || depth >= kMaxDepth) return {};
    const int fd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? std::string() : Entries(fd, path, objects, refs, depth + 1);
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
