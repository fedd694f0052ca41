#pragma once
// The device of one WebDAV account. Its notes live in a local mirror folder, the device folder,
// which also holds the account's "config.json". Every change is queued with the WebDAV service first,
// held until the local change is made, and dropped when that fails, so that no end of the process
// between the two loses the remote action. Remote listings update the mirror with
// empty entries and their remote times; content arrives only through downloads.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/DataSourceDeviceBase.h"
#include "data/WebdavAccountInfo.h"
#include "interf/IWebdavService.h"
#include "webdav/WebdavClient.h"
#include "webdav/WebdavEntry.h"

namespace data {

// The account of a device folder, with one trailing "/" removed from its url. Nothing (logged) when
// "config.json" cannot be read.
std::optional<WebdavAccountInfo> ReadDeviceAccount(const std::string& folder);

class DataSourceDeviceWebdav : public DataSourceDeviceBase {
 public:
  static constexpr char kTypeName[] = "webdav";

  // `name` is the device folder's name, `localPath` the folder itself.
  DataSourceDeviceWebdav(service::IWebdavService* webdav, std::string name, std::string localPath,
                         std::chrono::microseconds commitDelay = kCommitDelay);

  std::string getName() override;
  // The account name; "" when the account cannot be read.
  std::string getDesc() override;
  bool isLocal() override;
  std::string getDeviceTypeName() override;
  std::string getLocalPath() override;
  std::unique_ptr<JotletFile> createJotlet(const std::string& folder, const std::string& noteName) override;
  void createFolder(const std::string& parent, const std::string& folderName) override;
  // Newer entries first within folders and within notes; names ending in ".json" are left out.
  JotletFileList listJotletFiles(const std::string& folder) override;
  // Lists the remote folder on the listing thread, then mirrors it on the UI thread and publishes
  // "Webdav_EventFolderUpdate"; returns at once.
  void syncRemoteJotletFiles(const std::string& folder) override;
  // Makes ".quicknote" and ".image" on the server when its root lacks them, and in the device folder.
  // Blocks for the requests, each within the bounded limits. False only when the account cannot be read or a local folder cannot be made.
  bool makeSureQuickFolder() override;
  JotletFileList listQuickJotlets() override;
  bool removeJotlet(const std::string& relativePath) override;
  // Only notes (".jotlet") are saved.
  SaveResult saveJotlet(const std::string& relativePath, const std::string& text) override;
  bool renameJotlet(const std::string& relativePath, const std::string& newName) override;
  bool renameFolder(const std::string& relativePath, const std::string& newName) override;

  std::optional<WebdavAccountInfo> getAccountInfo();
  // Queues the upload of a picture written to ".image/" + imageName. Any thread.
  void queueImageUpload(const std::string& imageName);

  // Compares the notes of the mirror with the server, on the listing thread, and queues the upload of each
  // note that is newer here than there, or missing there without ever having been listed: saves whose
  // queued upload was lost (a cut log of the store). A failed listing ends the comparison (WARN).
  void queueLostUploads();

  // The UI-thread stage of a listing: mirrors the entries below the account URL's path (hrefs that
  // lie elsewhere or that the path guard refuses are passed over) and publishes the folder update with
  // the listing's outcome; a failed listing is logged (WARN).
  void onRemoteFilesListed(const WebDAV::Result& listing, const std::vector<WebdavEntry>& entries,
                           const std::string& folderUrl);

 protected:
  // The notes the service records as a listing's placeholders: an empty note saved here is a note.
  LeftoverCommit::NoSavedText noSavedText() override;

 private:
  // Renames locally, then queues the remote rename.
  bool renameAndQueue(const std::string& relativePath, const std::string& newFileName);
  void syncLocalMirror(const std::string& relative, const WebdavEntry& entry);
  bool makeSureLocalFolder(const char* name);

  std::string name_;
  std::string localPath_;
  service::IWebdavService* webdav_;
  // Ends with the device: a listing's end posted to the UI thread reaches the device only while it exists.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace data
