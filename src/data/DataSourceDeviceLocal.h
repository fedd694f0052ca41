#pragma once
// The device whose notes live only on this computer, in "devices/local" of the per-user folder.
#include <chrono>
#include <string>

#include "data/DataSourceDeviceBase.h"

namespace data {

class DataSourceDeviceLocal : public DataSourceDeviceBase {
 public:
  explicit DataSourceDeviceLocal(std::chrono::microseconds commitDelay = kCommitDelay);

  std::string getName() override;
  std::string getDesc() override;
  bool isLocal() override;
  std::string getDeviceTypeName() override;
  std::string getLocalPath() override;
  std::unique_ptr<JotletFile> createJotlet(const std::string& folder, const std::string& noteName) override;
  void createFolder(const std::string& parent, const std::string& folderName) override;
  // Older entries first within folders and within notes.
  JotletFileList listJotletFiles(const std::string& folder) override;
  void syncRemoteJotletFiles(const std::string& folder) override;
  bool makeSureQuickFolder() override;
  JotletFileList listQuickJotlets() override;
  bool removeJotlet(const std::string& relativePath) override;
  SaveResult saveJotlet(const std::string& relativePath, const std::string& text) override;
  bool renameJotlet(const std::string& relativePath, const std::string& newName) override;
  bool renameFolder(const std::string& relativePath, const std::string& newName) override;
};

}  // namespace data
