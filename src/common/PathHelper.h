#pragma once
// Paths against the working directory, the executable's folder and the per-user folder
// ($XDG_DATA_HOME/quorvel-word/, default ~/.local/share/quorvel-word/). "/" separators throughout.
#include <cstdint>
#include <string>

class PathHelper {
 public:
  // Lexical group: normalised texts ("." dropped, ".." folded, repeated "/" merged).
  static std::string getPathExt(const std::string& path);
  static std::string getPathFilename(const std::string& path);
  static bool Exist(const std::string& path);
  static std::string getWritePath();  // the per-user folder, ending in "/", created (mode 0700) on use
  static std::string getWriteRelative(const std::string& relative);
  static std::string getCurrentRelative(const std::string& relative);
  static std::string getExecuteRelative(const std::string& relative);
  static std::string findAvailableRelative(const std::string& relative);
  static bool createWriteDirectory(const std::string& relative);
  static bool createDirectory(const std::string& path);

  // Qt group.
  static std::string parent(const std::string& path);
  static std::string fullpath(const std::string& path);
  static std::string concatPath(const std::string& folder, const std::string& name);
  static std::string relative(const std::string& base, const std::string& path);
  static std::string relativeUrl(const std::string& base, const std::string& url);
  static bool isDir(const std::string& path);
  static bool isFile(const std::string& path);
  static bool exist(const std::string& path);
  static int64_t modifyDate(const std::string& path);  // seconds since the epoch; 0 when missing
  static std::string getDeviceFile(const std::string& name);

  // Lexical normalisation; a trailing "/" stays.
  static std::string normalize(const std::string& path);
};
