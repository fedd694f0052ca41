#include "data/JotletFile.h"

#include <sys/stat.h>

#include <regex>
#include <utility>

namespace data {
namespace {

bool StatPath(const std::string& path, struct stat* st) { return !path.empty() && ::stat(path.c_str(), st) == 0; }

}  // namespace

JotletFileLocal::JotletFileLocal(std::string absolutePath, std::string relativePath)
    : absolutePath_(std::move(absolutePath)), relativePath_(std::move(relativePath)) {
  const size_t slash = absolutePath_.find_last_of('/');
  fileName_ = slash == std::string::npos ? absolutePath_ : absolutePath_.substr(slash + 1);
}

std::string JotletFileLocal::getName() { return isFolder() ? fileName_ : toDisplayName(fileName_); }

int64_t JotletFileLocal::getModifyDate() {
  struct stat st {};
  if (!StatPath(absolutePath_, &st)) return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

std::string JotletFileLocal::getRelativePath() { return relativePath_; }

std::string JotletFileLocal::getAbsolutePath() { return absolutePath_; }

bool JotletFileLocal::isFolder() {
  struct stat st {};
  return StatPath(absolutePath_, &st) && S_ISDIR(st.st_mode);
}

std::string makeJotletFileName(const std::string& noteName) { return noteName + ".jotlet"; }

std::string toDisplayName(const std::string& fileName) {
  static const std::regex kPatterns[] = {
      std::regex("^webdav_.+_"),
      std::regex("^local_.+_"),
      std::regex("\\.jotlet$"),
      std::regex("\\.txt$"),
  };
  std::string name = fileName;
  for (const std::regex& pattern : kPatterns) name = std::regex_replace(name, pattern, "");
  return name.empty() ? fileName : name;
}

bool compareJotletFiles(JotletFile* first, JotletFile* second) {
  const bool firstFolder = first->isFolder();
  const bool secondFolder = second->isFolder();
  if (firstFolder != secondFolder) return firstFolder;
  return first->getModifyDate() < second->getModifyDate();
}

}  // namespace data
