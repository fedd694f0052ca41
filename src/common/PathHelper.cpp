/*
 * Finds and creates program and per-user paths. getWritePath locates the per-user data folder from
 * XDG_DATA_HOME or the home folder and makes it (mode 0700) whenever it is absent;
 * getWriteRelative, createWriteDirectory and getDeviceFile build on it. findAvailableRelative
 * tries the working directory, the executable's folder and the write folder in turn. POSIX calls
 * test and make files and folders, while QFileInfo and QDir make absolute and relative paths, with
 * Q and S converting UTF-8.
 */
#include "common/PathHelper.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/Log.h"

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

std::string JoinRel(const std::string& base, const std::string& relative) { return base + "/" + relative; }

// Makes every missing level of `path`; new levels get `mode`. True when `path` is a folder afterwards.
bool MakeAll(const std::string& path, mode_t mode) {
  // Starting at 1 skips a leading "/", so "/x/y" makes "/x" and then "/x/y"; EEXIST on a level is
  // accepted, and the stat below checks that the end is a folder rather than a file.
  size_t pos = 1;
  for (;;) {
    const size_t next = path.find('/', pos);
    const std::string partial = path.substr(0, next);
    if (!partial.empty() && ::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

// HOME counts only when absolute; then the password entry's home folder; "/tmp" when both fail.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return "/tmp";
}

}  // namespace

std::string PathHelper::normalize(const std::string& path) {
  // Lexical only: repeated "/" merged, "." dropped, "name/.." folded; a trailing "/" (or a last "." or "..") keeps
  // the result ending in "/".
  return std::filesystem::path(path).lexically_normal().string();
}

std::string PathHelper::getPathFilename(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name whose only dot is its first character has no extension: ".bashrc" gives "", while
// "a.tar.gz" gives ".gz" with the dot.
std::string PathHelper::getPathExt(const std::string& path) {
  const std::string name = getPathFilename(path);
  if (name == "." || name == "..") return {};
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot);
}

bool PathHelper::Exist(const std::string& path) {
  struct stat st {};
  // lstat, so a symbolic link counts as existing even when its target is missing.
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno != ENOENT && errno != ENOTDIR)
    LOG_WARN("[PathHelper] cannot look at %s: %s", path.c_str(), std::strerror(errno));
  return false;
}

std::string PathHelper::getWritePath() {
  std::string base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') {  // a relative XDG_DATA_HOME is invalid and ignored
    base = xdg;
  } else {
    base = HomeFolder() + "/.local/share";
  }
  // normalize keeps the trailing "/", so getWriteRelative can append a relative name directly;
  // e.g. XDG_DATA_HOME "/d" gives "/d/quorvel-word/".
  const std::string folder = normalize(base + "/quorvel-word/");
  struct stat st {};
  // Checked on every call; a failed creation is only logged and the path is returned anyway.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    // MakeAll takes the path without its trailing "/".
    const std::string bare = folder.substr(0, folder.size() - 1);
    if (!MakeAll(bare, 0700))
      LOG_ERROR("[PathHelper] cannot create the per-user folder %s: %s", bare.c_str(), std::strerror(errno));
  }
  return folder;
}

std::string PathHelper::getWriteRelative(const std::string& relative) {
  return normalize(getWritePath() + relative);
}

std::string PathHelper::getCurrentRelative(const std::string& relative) {
  char buffer[PATH_MAX];
  // On failure "" is returned, which findAvailableRelative passes over.
  if (!::getcwd(buffer, sizeof buffer)) {
    LOG_ERROR("[PathHelper] cannot read the working directory: %s", std::strerror(errno));
    return {};
  }
  return normalize(JoinRel(buffer, relative));
}

std::string PathHelper::getExecuteRelative(const std::string& relative) {
  char buffer[PATH_MAX];
  // readlink writes no terminating NUL, so only the first n bytes are used.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) {
    LOG_ERROR("[PathHelper] cannot find the executable: %s", std::strerror(errno));
    return {};
  }
  const std::string exe(buffer, static_cast<size_t>(n));
  // Cut at the last "/" to the executable's folder, e.g. "/opt/app/bin/word" with "res/x" gives
  // "/opt/app/bin/res/x".
  return normalize(JoinRel(exe.substr(0, exe.find_last_of('/')), relative));
}

std::string PathHelper::findAvailableRelative(const std::string& relative) {
  // The order sets precedence: a match in the working directory wins over the executable's folder
  // and the write folder.
  for (const std::string& candidate :
       {getCurrentRelative(relative), getExecuteRelative(relative), getWriteRelative(relative)}) {
    if (!candidate.empty() && Exist(candidate)) return candidate;
  }
  return {};
}

bool PathHelper::createWriteDirectory(const std::string& relative) {
  return createDirectory(getWriteRelative(relative));
}

// Makes only the last level, with mode 0755, so the parent must exist already.
bool PathHelper::createDirectory(const std::string& path) {
  LOG_DEBUG("[PathHelper] create directory:%s", path.c_str());
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    LOG_ERROR("[PathHelper] create directory failed:%s (a file is in the way)", path.c_str());
    return false;
  }
  std::string bare = path;
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  if (::mkdir(bare.c_str(), 0755) == 0) return true;
  // EEXIST followed by a folder means another process made it between the stat and the mkdir,
  // which still counts as success.
  if (errno == EEXIST && ::stat(bare.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  LOG_ERROR("[PathHelper] create directory failed:%s (%s)", path.c_str(), std::strerror(errno));
  return false;
}

std::string PathHelper::parent(const std::string& path) { return S(QFileInfo(Q(path)).absolutePath()); }

std::string PathHelper::fullpath(const std::string& path) { return S(QFileInfo(Q(path)).absoluteFilePath()); }

std::string PathHelper::concatPath(const std::string& folder, const std::string& name) {
  return S(QDir(Q(folder)).filePath(Q(name)));
}

std::string PathHelper::relative(const std::string& base, const std::string& path) {
  const std::string out = S(QDir(Q(base)).relativeFilePath(Q(path)));
  // The same path relative to itself is "." and becomes "".
  return out == "." ? std::string() : out;
}

std::string PathHelper::relativeUrl(const std::string& base, const std::string& url) {
  std::string out = url;
  if (!base.empty()) {
    const size_t at = out.find(base);
    if (at != std::string::npos) out.erase(at, base.size());
  }
  if (!out.empty() && out[0] == '/') out.erase(0, 1);
  return out;
}

bool PathHelper::isDir(const std::string& path) { return QFileInfo(Q(path)).isDir(); }

bool PathHelper::isFile(const std::string& path) { return QFileInfo(Q(path)).isFile(); }

bool PathHelper::exist(const std::string& path) { return QFileInfo::exists(Q(path)); }

// Seconds since the epoch; 0 for a missing path.
int64_t PathHelper::modifyDate(const std::string& path) {
  const QFileInfo info(Q(path));
  if (!info.exists()) return 0;
  return info.lastModified().toSecsSinceEpoch();
}

std::string PathHelper::getDeviceFile(const std::string& name) {
  return S(QDir(Q(getWriteRelative("devices"))).filePath(Q(name)));
}
