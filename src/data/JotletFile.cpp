/*
 * Implements the local note entry and the name helpers behind the note list. An entry keeps its
 * absolute path and either a separate relative path or an offset into the absolute path. It finds
 * where the file name starts once, in the constructor, but asks the disk for kind and date at
 * every call. Display names come from plain string trimming, and the sort puts folders before
 * notes.
 */
#include "data/JotletFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace data {
namespace {

// An empty path is reported as missing without calling stat.
bool StatPath(const std::string& path, struct stat* st) { return !path.empty() && ::stat(path.c_str(), st) == 0; }


// Index just past the last "/", or 0 when there is none: "a/b.jotlet" gives 2.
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
  // Seconds and nanoseconds become milliseconds: 5 s and 250000000 ns give 5250.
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

namespace {

// Drops a leading `tag` with what follows it up to its last "_" on the first line ("local_2022_05_Plan" gives
// "Plan"); at least one character stands between the tag and that "_".
std::string WithoutTag(std::string name, std::string_view tag) {
  if (name.compare(0, tag.size(), tag) != 0) return name;
  const size_t lineEnd = std::min(name.find_first_of("\r\n", tag.size()), name.size());
  // Scans down from the line end but stops before tag.size() + 1. For "local_2022_05_Plan" it
  // checks indexes 17 to 7, finds "_" at 13, and returns "Plan".
  for (size_t i = lineEnd; i-- > tag.size() + 1;)
    if (name[i] == '_') return name.substr(i + 1);
  return name;
}

std::string WithoutSuffix(std::string name, std::string_view suffix) {
  if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
    name.resize(name.size() - suffix.size());
  return name;
}

}  // namespace

// Plain string work: a folder of thousands of notes asks this for every one of them.
std::string toDisplayName(const std::string& fileName) {
  std::string name = WithoutTag(WithoutTag(fileName, "webdav_"), "local_");
  name = WithoutSuffix(WithoutSuffix(name, ".jotlet"), ".txt");
  // A name trimmed to nothing falls back to the file name: ".jotlet" shows as ".jotlet".
  return name.empty() ? fileName : name;
}

bool compareJotletFiles(JotletFile* first, JotletFile* second) {
  const bool firstFolder = first->isFolder();
  const bool secondFolder = second->isFolder();
  // When exactly one entry is a folder, the answer is true only if that folder is first.
  if (firstFolder != secondFolder) return firstFolder;
  return first->getModifyDate() < second->getModifyDate();
}

}  // namespace data
