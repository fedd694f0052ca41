#pragma once
// Remote actions of WebDAV devices: queued from any thread, carried out in order per device by a
// worker of its own, and announced on the router from the UI thread. Paths are relative to a device
// root, the folder that holds the account's "config.json" and the local mirror.
#include <cstdint>
#include <string>
#include <vector>

#include "interf/IService.h"

namespace service {

// Completion topics. Each payload holds "relativePath" (and "newRelativePath" for a rename) as queued,
// "success" (true only when the server answered 2xx) and "status" (the last HTTP status, or 0).
// An upload whose server copy is not the one the local text comes from ends with "status" 412 and "conflict"
// true and is not parked: the caller keeps both texts and sends the note again. A 412 without "conflict" is a
// server that refuses the upload whatever copy it holds (or keeps answering with other copies): it is parked.
// Any other final failure with an HTTP status is parked: kept in "webdav_failed_actions" and tried again at the
// next start and when the device's account file changes.
struct WebdavTopics {
  static constexpr char kUploadComplete[] = "Webdav_EventUploadComplete";
  static constexpr char kDeleteComplete[] = "Webdav_EventDeleteComplete";
  static constexpr char kRenameComplete[] = "Webdav_EventRenameComplete";
  static constexpr char kDownloadComplete[] = "Webdav_EventDownloadComplete";
  // A remote folder listing was mirrored; payload {"resourcePath": the folder's URL, "success": whether the
  // server answered the listing, "status": its HTTP status, or 0}.
  static constexpr char kFolderUpdate[] = "Webdav_EventFolderUpdate";
  // An upload failed in a way that may pass and will be tried again; payload {"relativePath", "status": the
  // HTTP status, or 0 when the server was not reached}.
  static constexpr char kUploadRetry[] = "Webdav_EventUploadRetry";
};

class IWebdavService : public IService {
 public:
  virtual void init() = 0;
  // Queued actions; each returns at once. A folder creation is not announced.
  virtual void createFolder(const std::string& deviceRoot, const std::string& relativePath) = 0;
  virtual void addUploadFile(const std::string& deviceRoot, const std::string& relativePath) = 0;
  virtual void deleteRemoteFile(const std::string& deviceRoot, const std::string& relativePath) = 0;
  virtual void renameRemoteFile(const std::string& deviceRoot, const std::string& relativePath,
                                const std::string& newRelativePath) = 0;
  virtual void downloadFile(const std::string& deviceRoot, const std::string& relativePath, bool notify) = 0;
  // The remote modification time recorded for an item (the caller picks the unit); 0 when none is.
  virtual void updateRemoteModifyTime(const std::string& deviceRoot, const std::string& relativePath,
                                      int64_t time) = 0;
  virtual uint64_t queryRemoteModifyTime(const std::string& deviceRoot, const std::string& relativePath) = 0;
  // What a listing found of an item's server copy: its ETag ("" when the server gives none), last
  // modification (seconds) and length.
  virtual void updateListedCopy(const std::string& deviceRoot, const std::string& relativePath,
                                const std::string& etag, int64_t modified, uint64_t size) = 0;
  // A listing made an empty file for the server copy of a note: the note is a placeholder until a download or a
  // save writes it.
  virtual void notePlaceholder(const std::string& deviceRoot, const std::string& relativePath) = 0;
  // How a note stands against the server copy its local text comes from (the one this device last sent or
  // downloaded): "placeholder" (a listing made its file, and no download or save wrote it since: it holds nothing
  // of this device's), "same" (in step), "server" (the last listing found another copy on the server), "local"
  // (the local file changed since), "both", or "unknown" (this device never sent or took a copy of it).
  virtual std::string remoteState(const std::string& deviceRoot, const std::string& relativePath) = 0;
  // The notes of the device whose last upload met another copy on the server (status 412) and that have not
  // been sent or downloaded since: both texts are still to be kept. Kept across restarts.
  virtual std::vector<std::string> conflictedNotes(const std::string& deviceRoot) = 0;
  // The caller keeps the server's next copy of a note beside it first: the next download writes the copy into a
  // file of its own, never into the note's, and the note goes on being sent over the copy it came from (and meets
  // the new one, 412) until takeServerCopy; the note counts as conflicted meanwhile. heldCopyText gives the text of
  // the copy held and downloaded ("" while none is). takeServerCopy makes that copy the one the note comes from
  // and removes its file; false when no copy was held and downloaded.
  virtual void holdServerCopy(const std::string& deviceRoot, const std::string& relativePath) = 0;
  virtual std::string heldCopyText(const std::string& deviceRoot, const std::string& relativePath) = 0;
  virtual bool takeServerCopy(const std::string& deviceRoot, const std::string& relativePath) = 0;

  // An action queued before the local change it carries: its record is on disk when this returns, and
  // the device's worker holds at it until settleAction tells whether the change was made (it is then
  // carried out) or not (it is dropped). Returns a ticket for settleAction; 0 when refused.
  enum class Remote : int { upload = 1, remove = 2, rename = 3, createFolder = 5 };
  virtual uint64_t prepareAction(Remote action, const std::string& deviceRoot, const std::string& relativePath,
                                 const std::string& newRelativePath = {}) = 0;
  virtual void settleAction(uint64_t ticket, bool changed) = 0;

  // The device at `deviceRoot` is being removed: every action of it not carried out yet, queued or parked, is
  // dropped with its records and never sent. An action under way ends at its current try.
  virtual void dropDevice(const std::string& deviceRoot) = 0;

  // The device folders are open: the actions held back since the start (see the service's settings) may run.
  virtual void startWorkers() = 0;

 protected:
  ~IWebdavService() = default;
};

}  // namespace service
