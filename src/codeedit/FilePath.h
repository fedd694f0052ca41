#pragma once
// A file or folder path held as UTF-16 text, "/" separating its components.
#include <string>
#include <string_view>

class FilePath {
 public:
  FilePath() = default;
  explicit FilePath(std::u16string path) : path_(std::move(path)) {}
  explicit FilePath(std::string_view utf8);
  // `name` joined to `directory`; an absolute name stands alone.
  FilePath(const FilePath& directory, const FilePath& name);
  FilePath(const FilePath&) = default;
  FilePath& operator=(const FilePath&) = default;
  virtual ~FilePath() = default;
  virtual void clear() { path_.clear(); }

  const std::u16string& AsWide() const { return path_; }
  std::string AsUtf8() const;
  bool IsEmpty() const { return path_.empty(); }
  // "/" alone, or "//" followed by a name with no further "/".
  bool IsRoot() const;
  // The text before the last "/"; a root is its own directory; no "/" gives an empty path.
  FilePath Directory() const;
  // The whole file; no bytes when the path is empty or the file cannot be read, is no regular file or holds
  // more than `limit` bytes (ReadFileBytes of common/FileUtil.h).
  std::string ReadAll(size_t limit) const;
  // `path` unless empty; then the folder of the running program (empty when it cannot be found).
  static FilePath OrProgramDirectory(const FilePath& path);

 private:
  std::u16string path_;
};
