#pragma once
// Note entries: one note file or folder of a device, as the note list shows and addresses it.
#include <cstdint>
#include <string>
#include <string_view>

namespace data {

class JotletFile {
 public:
  virtual ~JotletFile() = default;
  // A folder's file name; for a note, the name shown to the user (toDisplayName).
  virtual std::string getName() = 0;
  // Last modification, milliseconds since the epoch, read from the disk; 0 when the entry is gone.
  virtual int64_t getModifyDate() = 0;
  virtual std::string getRelativePath() = 0;
  virtual std::string getAbsolutePath() = 0;
  // Whether the absolute path is a folder now.
  virtual bool isFolder() = 0;
};

// An entry on the local disk. Paths are kept as given; kind and date are asked of the disk at each call.
class JotletFileLocal : public JotletFile {
 public:
  JotletFileLocal(std::string absolutePath, std::string relativePath);
  // The relative path is the tail of the absolute path from `relativeStart` on (a listing makes
  // thousands of entries: one string each, not three).
  JotletFileLocal(std::string absolutePath, size_t relativeStart);

  std::string getName() override;
  int64_t getModifyDate() override;
  std::string getRelativePath() override;
  std::string getAbsolutePath() override;
  bool isFolder() override;

  // The last component of the absolute path; valid while the entry lives.
  std::string_view fileName() const { return std::string_view(absolutePath_).substr(nameStart_); }

 private:
  std::string absolutePath_;
  std::string relativePath_;  // empty when the relative path is the tail of the absolute path
  size_t relativeStart_ = 0;  // where that tail begins; npos when relativePath_ holds it
  size_t nameStart_ = 0;
};

// A note's file name: the note name followed by ".jotlet".
std::string makeJotletFileName(const std::string& noteName);

// The name shown for a note file: a leading "webdav_..._" or "local_..._" tag and a trailing ".jotlet"
// and ".txt" removed. Never empty: a file name that would show as nothing shows as itself.
std::string toDisplayName(const std::string& fileName);

// Listing order of the local device: folders first, then each group older first.
bool compareJotletFiles(JotletFile* first, JotletFile* second);

}  // namespace data
