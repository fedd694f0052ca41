#include "data/JotletFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <utility>

namespace data {
namespace {

bool StatPath(const std::string& path, struct stat* st) { return !path.empty() && ::stat(path.c_str(), st) == 0; }


size_t NameStart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

JotletFileLocal::JotletFileLocal(std::string absolutePath, std::string relativePath)
    : absolutePath_(std::move(absolutePath)),
      relativePath_(std::move(relativePath)),
      relativeStart_(std::string::npos),
      nameStart_(NameStart(absolutePath_)) {}

JotletFileLocal::JotletFileLocal(std::string absolutePath, size_t relativeStart)
    : absolutePath_(std::move(absolutePath)),
      relativeStart_(std::min(relativeStart, absolutePath_.size())),
      nameStart_(NameStart(absolutePath_)) {}

std::string JotletFileLocal::getName() {
  const std::string name(fileName());
  return isFolder() ? name : toDisplayName(name);
}

int64_t JotletFileLocal::getModifyDate() {
  struct stat st {};
  if (!StatPath(absolutePath_, &st)) return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

std::string JotletFileLocal::getRelativePath() {
  return relativeStart_ == std::string::npos ? relativePath_ : absolutePath_.substr(relativeStart_);
}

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
