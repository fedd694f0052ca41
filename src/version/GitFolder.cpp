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

// Where in the git folder a folder lies, for the sizes of its files.
enum class Place { kTop, kRefs, kInfo, kOther };

// How large the file `name` in a folder at `place` may be; 0 for files of any size.
size_t SizeLimit(const std::string& name, Place place) {
  if (place == Place::kRefs || (place == Place::kTop && name == "HEAD")) return kMaxRefFile;
  if (place == Place::kTop && name == "packed-refs") return kMaxPackedRefs;
  if (place == Place::kTop && name == "config") return kMaxConfigFile;
  if (place == Place::kInfo && (name == "attributes" || name == "exclude")) return kMaxAttributesFile;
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
// key in lower case and the value as libgit2 takes it (`set` false for a key without "=").
struct ConfigEntry {
  std::string section, key, value;
  bool set = true;
};

// libgit2's white space.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\v'; }

bool KeyChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }

// A line of a configuration without its comment ("#" or ";" outside quotes, not escaped) and the blanks at its
// end; `quotes` counts the quotes, starting from the count of the lines before.
std::string StripComment(std::string line, int& quotes) {
  int backslashes = 0;
  size_t end = 0;
  for (; end < line.size(); ++end) {
    const char c = line[end];
    if (c == '"' && end > 0 && line[end - 1] != '\\') ++quotes;
    if ((c == ';' || c == '#') && quotes % 2 == 0 && backslashes % 2 == 0) break;
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  while (end > 0 && Blank(line[end - 1])) --end;
  line.resize(end);
  return line;
}

// Appends a value's text without its quotes and escapes; true when it ends in a backslash (goes on on the next
// line); nothing when libgit2 refuses an escape there.
std::optional<bool> Unescape(std::string_view text, std::string& value) {
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') continue;
    if (c != '\\') {
      value += c;
      continue;
    }
    if (++at == text.size()) return true;
    static constexpr std::string_view kEscapes = "ntb\"\\", kMeaning = "\n\t\b\"\\";
    const size_t escape = kEscapes.find(text[at]);
    if (escape == std::string_view::npos) return std::nullopt;
    value += kMeaning[escape];
  }
  return false;
}

// The section a header line ("[name]", "[name "sub"]", "[name.sub]") opens, in lower case without its
// subsection, and how much of the line it takes; nothing when libgit2 refuses it.
std::optional<std::pair<std::string, size_t>> SectionHeader(std::string_view line) {
  std::string name;
  size_t at = 1;
  for (; at < line.size() && line[at] != ']'; ++at) {
    const char c = line[at];
    if (Blank(c)) {
      // A quoted subsection, with backslash escapes, right before the "]".
      while (at < line.size() && Blank(line[at])) ++at;
      if (at >= line.size() || line[at] != '"') return std::nullopt;
      for (++at; at < line.size() && line[at] != '"'; ++at)
        if (line[at] == '\\') ++at;
      if (at + 1 >= line.size() || line[at + 1] != ']') return std::nullopt;
      ++at;
      break;
    }
    if (!KeyChar(c) && c != '.') return std::nullopt;
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (at >= line.size() || name.empty()) return std::nullopt;
  return std::pair{name.substr(0, name.find('.')), at + 1};
}

// The entries of a git configuration's text, read as libgit2 reads it: a UTF-8 byte-order mark at the start is
// skipped; a line ends at a NUL; sections "[name]", "[name "sub"]" or "[name.sub]", with an entry after the
// header on the same line; comments after "#" or ";"; quotes anywhere in a value, backslash escapes, and a
// value continued by a backslash at its end over the next lines (blank and comment lines among them left out).
// What libgit2 refuses is skipped here and the reading goes on, so that nothing it could follow is missed.
std::vector<ConfigEntry> ConfigEntries(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(at, end - at);
    lines.emplace_back(line.substr(0, line.find('\0')));
    at = end;
  }
  std::vector<ConfigEntry> entries;
  std::string section;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    for (;;) {
      while (!line.empty() && Blank(line.front())) line.remove_prefix(1);
      if (line.empty() || line.front() == '#' || line.front() == ';') break;
      if (line.front() == '[') {
        const auto header = SectionHeader(line);
        if (!header) break;
        section = header->first;
        line.remove_prefix(header->second);
        continue;
      }
      int quotes = 0;
      const std::string stripped = StripComment(std::string(line), quotes);
      size_t at = 0;
      while (at < stripped.size() && KeyChar(stripped[at])) ++at;
      if (at == 0) break;
      ConfigEntry entry{section, Lower(stripped.substr(0, at)), {}, false};
      while (at < stripped.size() && Blank(stripped[at])) ++at;
      if (at < stripped.size() && stripped[at] != '=') break;
      if (at < stripped.size()) {
        entry.set = true;
        ++at;
        while (at < stripped.size() && Blank(stripped[at])) ++at;
        std::optional<bool> more = Unescape(std::string_view(stripped).substr(at), entry.value);
        while (more && *more && i + 1 < lines.size()) {
          const std::string next = StripComment(lines[++i], quotes);
          if (!next.empty()) more = Unescape(next, entry.value);
        }
        if (!more) break;
      }
      entries.push_back(std::move(entry));
      break;
    }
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

// Whether a `core.bare` value makes the repository bare, as libgit2 reads a boolean (a key without "=" is true);
// anything but a plain false counts.
bool BareValue(const ConfigEntry& entry) {
  if (!entry.set) return true;
  const std::string value = Lower(entry.value);
  return !(value.empty() || value == "false" || value == "no" || value == "off" || value == "0");
}

// Why the configuration in the file `file` (of the git folder `gitFolder`, for the working folder `root`) names
// something libgit2 could wait on, or another working folder, or is too large: the files it includes, in turn,
// and the files and folders of core that libgit2 reads.
std::string ConfigFault(const std::string& file, const std::string& gitFolder, const std::string& root, int depth) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};  // none; other kinds are looked at before
  if (std::string fault = SizeFault(file, st.st_size, kMaxConfigFile); !fault.empty()) return fault;
  const std::optional<std::string> text = ReadFileBytes(file, kMaxConfigFile);
  if (!text) return {};
  const std::string folder = file.substr(0, file.find_last_of('/'));
  for (const ConfigEntry& entry : ConfigEntries(*text)) {
    const bool include = (entry.section == "include" || entry.section == "includeif") && entry.key == "path";
    const bool core = entry.section == "core";
    const std::string name = entry.section + "." + entry.key;
    if (core && entry.key == "bare" && BareValue(entry))
      return file + " makes the repository bare (core.bare): git would not commit the device's own files";
    if (core && entry.key == "worktree" && entry.set) {
      // libgit2 takes a relative worktree from the git folder.
      const std::string named = entry.value.empty() || entry.value.front() == '/' ? entry.value
                                                                                  : gitFolder + "/" + entry.value;
      const std::string real = RealPath(named);
      if (real.empty() || real != RealPath(root))
        return file + " names " + (real.empty() ? named : real) + " (core.worktree), not the device folder " + root +
               ": git would commit the files there";
      continue;
    }
    const bool named = core && (entry.key == "attributesfile" || entry.key == "excludesfile");
    if ((!include && !named) || entry.value.empty()) continue;
    // An include is taken from the including file's folder; libgit2 opens the other files as named.
    const std::string path = ConfiguredPath(entry.value, include ? folder : "");
    if (::stat(path.c_str(), &st) != 0) continue;  // nothing there: nothing is read
    if (Odd(st.st_mode)) return file + " names " + path + " (" + name + "), which is " + Kind(st.st_mode) +
                                ", not a regular file or folder";
    if (!S_ISREG(st.st_mode)) continue;
    if (!include) {
      if (std::string fault = SizeFault(path, st.st_size, kMaxAttributesFile); !fault.empty()) return fault;
      continue;
    }
    if (depth >= kMaxIncludeDepth) return file + " includes " + path + " too deep";
    if (std::string fault = ConfigFault(path, gitFolder, root, depth + 1); !fault.empty()) return fault;
  }
  return {};
}

// One look through a repository: each folder is looked through once, however many links lead to it.
class Walk {
 public:
  explicit Walk(const std::string& root) : root_(root) { AddInside(root); }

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
    std::string fault = Entries(fd, folder, false, Place::kTop, 0);
    if (fault.empty()) fault = ConfigFault(folder + "/config", folder, root_, 0);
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

  // The first odd entry below the open folder `fd` (at `path`, `place` in the git folder), which it closes.
  std::string Entries(int fd, const std::string& path, bool objects, Place place, int depth) {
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
      else if (const size_t limit = SizeLimit(name, place); limit > 0 && S_ISREG(mode)) {
        if (entry->d_type != DT_UNKNOWN && ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        fault = SizeFault(path + "/" + name, st.st_size, limit);
      }
    }
    const auto inside = [&](const std::string& name) {
      if (place == Place::kRefs || (place == Place::kTop && name == "refs")) return Place::kRefs;
      return place == Place::kTop && name == "info" ? Place::kInfo : Place::kOther;
    };
    for (size_t i = 0; fault.empty() && i < links.size(); ++i)
      fault = Linked(path + "/" + links[i], SizeLimit(links[i], place), place == Place::kTop && links[i] == "objects",
                     inside(links[i]), objects && IsHexPair(links[i]), depth);
    for (size_t i = 0; fault.empty() && depth < kMaxDepth && i < folders.size(); ++i) {
      const int child = ::openat(fd, folders[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0)
        fault = Entries(child, path + "/" + folders[i], place == Place::kTop && folders[i] == "objects",
                        inside(folders[i]), depth + 1);
    }
    ::closedir(dir);
    return fault;
  }

  // Git makes no links in its folder: libgit2 follows one, so it must lead to a regular file or a folder inside
  // the repository, a folder then looked through like the others.
  // A regular file it leads to may hold `limit` bytes at most (0: any number).
  std::string Linked(const std::string& path, size_t limit, bool objects, Place place, bool looseFolder, int depth) {
    const std::string target = RealPath(path);
    struct stat st {};
    if (target.empty() || ::stat(target.c_str(), &st) != 0) return path + " is a link that leads nowhere";
    if (!Inside(target)) return path + " is a link to " + target + ", outside the repository";
    if (Odd(st.st_mode)) return path + " is a link to " + Kind(st.st_mode) + ", not to a regular file or folder";
    if (S_ISREG(st.st_mode)) return limit > 0 ? SizeFault(path, st.st_size, limit) : std::string();
    if (looseFolder || depth >= kMaxDepth) return {};
    const int fd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? std::string() : Entries(fd, path, objects, place, depth + 1);
  }

  const std::string root_;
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

std::string AttributesFault(const std::string& root, const std::string& path) {
  for (size_t end = 0; end != std::string::npos; end = path.find('/', end + 1)) {
    const std::string file = root + "/" + path.substr(0, end == 0 ? 0 : end + 1) + ".gitattributes";
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode)) return file + " is " + Kind(st.st_mode) + ", not a regular file";
    if (std::string fault = SizeFault(file, st.st_size, kMaxAttributesFile); !fault.empty()) return fault;
  }
  return {};
}

}  // namespace version::git
