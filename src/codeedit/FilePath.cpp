/*
 * Holds a path as UTF-16 text with "/" as its only separator, and joins paths, tests for a root,
 * takes parents and reads files through ReadFileBytes; it also finds the running program's folder
 * through "/proc/self/exe".
 */
#include "codeedit/FilePath.h"

#include <unistd.h>

#include <climits>

#include "codeedit/PropText.h"
#include "common/FileUtil.h"

namespace {
constexpr char16_t kSeparator = u'/';
}  // namespace

FilePath::FilePath(std::string_view utf8) : path_(Utf16FromUtf8(utf8)) {}

FilePath::FilePath(const FilePath& directory, const FilePath& name) {
  if (!name.path_.empty() && name.path_[0] == kSeparator) {
    path_ = name.path_;
    return;
  }
  path_ = directory.path_;
  // A separator is added only when the directory lacks one, so "/a" or "/a/" joined with "b" both
  // give "/a/b".
  if (!path_.empty() && path_.back() != kSeparator) path_ += kSeparator;
  path_ += name.path_;
}

std::string FilePath::AsUtf8() const { return Utf8FromUtf16(path_); }

bool FilePath::IsRoot() const {
  if (path_.size() == 1 && path_[0] == kSeparator) return true;
  return path_.size() > 2 && path_[0] == kSeparator && path_[1] == kSeparator &&
         path_.find(kSeparator, 2) == std::u16string::npos;
}

FilePath FilePath::Directory() const {
  if (IsRoot()) return *this;
  const size_t last = path_.rfind(kSeparator);
  if (last == std::u16string::npos) return FilePath();
  // The parent of "/x" is "/".
  if (last == 0) return FilePath(path_.substr(0, 1));
  return FilePath(path_.substr(0, last));
}

std::string FilePath::ReadAll(size_t limit) const {
  if (path_.empty()) return {};
  return ReadFileBytes(AsUtf8(), limit).value_or(std::string());
}

FilePath FilePath::OrProgramDirectory(const FilePath& path) {
  if (!path.IsEmpty()) return path;
  char buffer[PATH_MAX];
  // readlink writes no terminator, so n serves as the length, and one byte of the buffer is left
  // spare.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return FilePath();
  std::string exe(buffer, size_t(n));
  const size_t last = exe.rfind('/');
  // Keeps the text before the last "/", which is the program's folder.
  exe.resize(last == std::string::npos ? 0 : last);
  return FilePath(std::string_view(exe));
}
