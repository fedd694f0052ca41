#pragma once
// Note entries: one note file or folder of a device, as the note list shows and addresses it.
#include <cstdint>
#include <string>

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

  std::string getName() override;
  int64_t getModifyDate() override;
  std::string getRelativePath() override;
  std::string getAbsolutePath() override;
  bool isFolder() override;

  const std::string& fileName() const { return fileName_; }

 private:
  std::string absolutePath_;
  std::string relativePath_;
  std::string fileName_;
};

// A note's file name: the note name followed by ".jotlet".
std::string makeJotletFileName(const std::string& noteName);

// The name shown for a note file: a leading "webdav_..._" or "local_..._" tag and a trailing ".jotlet"
// and ".txt" removed. Never empty: a file name that would show as nothing shows as itself.
std::string toDisplayName(const std::string& fileName);

// Listing order of the local device: folders first, then each group older first.
bool compareJotletFiles(JotletFile* first, JotletFile* second);

}  // namespace data
