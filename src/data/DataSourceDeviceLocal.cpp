/*
 * Implements the local device by handing each operation to the shared base with no BeforeChange
 * callback. Remove results become a bool, with a WARN that names the path that failed. Remote sync
 * does nothing, and makeSureQuickFolder returns false.
 */
#include "data/DataSourceDeviceLocal.h"

#include "common/AppConstants.h"
#include "common/Log.h"
#include "common/PathGuard.h"
#include "common/PathHelper.h"
#include "common/TextCodec.h"
#include "lang/LanaugeUtils.h"

namespace data {

DataSourceDeviceLocal::DataSourceDeviceLocal(std::chrono::microseconds commitDelay)
    : DataSourceDeviceBase(commitDelay) {
  // Called here rather than in the base constructor: while the base is being built, a call to
  // getLocalPath would not reach this class's override.
  initGit();
}

std::string DataSourceDeviceLocal::getName() { return AppConstants::kLocalDeviceName; }

std::string DataSourceDeviceLocal::getDesc() {
  return WideToUtf8(lang::LanaugeUtils::GetInstance().GetString("local_files"));
}

bool DataSourceDeviceLocal::isLocal() { return true; }

std::string DataSourceDeviceLocal::getDeviceTypeName() { return AppConstants::kLocalDeviceName; }

std::string DataSourceDeviceLocal::getLocalPath() { return PathHelper::getWriteRelative("devices/local"); }

std::unique_ptr<JotletFile> DataSourceDeviceLocal::createJotlet(const std::string& folder,
                                                                const std::string& noteName) {
  return CreateNoteFile(folder, noteName);
}

void DataSourceDeviceLocal::createFolder(const std::string& parent, const std::string& folderName) {
  MakeFolder(parent, folderName);
}

JotletFileList DataSourceDeviceLocal::listJotletFiles(const std::string& folder) {
  return ListFolder(folder, /*newerFirst=*/false);
}

void DataSourceDeviceLocal::syncRemoteJotletFiles(const std::string& /*folder*/) {}

bool DataSourceDeviceLocal::makeSureQuickFolder() { return false; }

JotletFileList DataSourceDeviceLocal::listQuickJotlets() { return listJotletFiles(AppConstants::kQuickNoteFolder); }

bool DataSourceDeviceLocal::removeJotlet(const std::string& relativePath) {
  std::string path;
  // A refused path returns false with no log of its own here. The two failure cases log the full
  // path that RemoveEntry filled in.
  switch (RemoveEntry(relativePath, &path)) {
    case RemoveResult::removed:
      return true;
    case RemoveResult::refused:
      return false;
    case RemoveResult::folderFailed:
      LOG_WARN("remove jotlet directory failed %s", path.c_str());
      return false;
    case RemoveResult::fileFailed:
      LOG_WARN("remove jotlet file failed %s", path.c_str());
      return false;
  }
  // Reached only if RemoveEntry returns a value outside the four cases above, so every path still
  // returns.
  return false;
}

SaveResult DataSourceDeviceLocal::saveJotlet(const std::string& relativePath, const std::string& text) {
  return WriteNote(relativePath, text);
}

bool DataSourceDeviceLocal::renameJotlet(const std::string& relativePath, const std::string& newName) {
  // The bare name is checked before makeJotletFileName turns it into a file name, and && skips the
  // rename when the check fails.
  return pathguard::CheckName(newName, "note name") && RenameEntry(relativePath, makeJotletFileName(newName), nullptr);
}

bool DataSourceDeviceLocal::renameFolder(const std::string& relativePath, const std::string& newName) {
  // Unlike renameJotlet, the folder name goes to RenameEntry as given, with no CheckName here.
  return RenameEntry(relativePath, newName, nullptr);
}

}  // namespace data
