/*
 * Runs the device of one WebDAV account, whose notes sit in a local mirror folder. Each local
 * change (create, save, remove, rename, new folder) goes through a PreparedChange: the base-class
 * call runs the hook from queue() once its checks pass, which registers the remote action with the
 * service, and settle() then reports whether the local change happened. Listings run on the
 * listing worker and return to the UI thread, where onRemoteFilesListed maps hrefs to relative
 * paths and syncLocalMirror creates empty placeholders. queueLostUploads walks the mirror against
 * server listings to queue uploads again. The account is read again from the device folder on each
 * use.
 */
#include "data/DataSourceDeviceWebdav.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "common/AppConstants.h"
#include "common/Log.h"
#include "common/PathGuard.h"
#include "common/TextCodec.h"
#include "data/RemoteListingWorker.h"
#include "router/IRouter.h"
#include "thread/NoteThread.h"
#include "webdav/WebdavClient.h"

namespace data {
namespace {

// The size test comes first so the compare offset cannot underflow; an empty suffix matches any
// text.
bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The account file is the only store of the account: notes never replace, move or remove it.
bool RefusedAccountFile(const std::string& normalized) {
  // Only the exact normalized path of the account file is refused; other paths pass through.
  if (normalized != AppConstants::kDeviceConfigFile) return false;
  LOG_WARN("refused to change the account file %s", normalized.c_str());
  return true;
}

// The decoded server path of the account URL without a trailing "/" ("http://h:81/dav/" gives "/dav").
std::string ServerPath(const std::string& url) {
  std::string path = QUrl(QString::fromStdString(url), QUrl::TolerantMode).path(QUrl::FullyDecoded).toStdString();
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

// The path of an href relative to the account's server path; false when it lies elsewhere.
bool RelativeOfHref(const std::string& href, const std::string& serverPath, std::string& relative) {
  // With serverPath "/dav", "/dav/a/b.jotlet" gives "a/b.jotlet", while "/dav" itself and
  // "/davx/a" are refused because the next character must be '/'. "/dav/" gives "", which callers
  // pass over.
  if (href.compare(0, serverPath.size(), serverPath) != 0 || href.size() == serverPath.size() ||
      href[serverPath.size()] != '/')
    return false;
  relative = href.substr(serverPath.size() + 1);
  return true;
}

// The name an entry goes by: its display name, or else the last segment of its href.
std::string EntryName(const WebdavEntry& entry) {
  if (!entry.displayName.empty()) return entry.displayName;
  std::string href = entry.href;
  while (!href.empty() && href.back() == '/') href.pop_back();
  // "/dav/notes/" gives "notes"; without any '/', find_last_of yields npos, and npos + 1 wraps to
  // 0, so the whole href is taken.
  return href.substr(href.find_last_of('/') + 1);
}

// One folder of a mirror compared with its server, and the folders below it; false when a listing failed.
bool QueueLostUploads(service::IWebdavService& webdav, const std::string& root, const WebDAV::Client& client,
                      const std::string& serverPath, const std::string& folder) {
  std::vector<WebdavEntry> entries;
  // The server root is listed as "." because the folder is empty at the top of the walk.
  const WebDAV::Result listing = client.list(folder.empty() ? "." : folder, entries);
  // A folder the server lacks holds nothing there; any other failure tells nothing.
  if (!listing.ok && listing.status != 404) return false;
  // Keys are normalized relative paths, so they compare with the locally built `relative` below.
  std::map<std::string, int64_t> remote;  // relative path -> modification time, seconds
  for (const WebdavEntry& entry : entries) {
    std::string relative, normalized;
    if (RelativeOfHref(entry.href, serverPath, relative) && pathguard::NormalizeRelative(relative, normalized))
      remote[normalized] = entry.modified;
  }
  const std::string local = pathguard::JoinInside(root, folder);
  DIR* dir = local.empty() ? nullptr : ::opendir(local.c_str());
  // A folder that cannot be joined or opened has nothing to compare and does not end the walk.
  if (!dir) return true;
  std::vector<std::string> folders;
  while (const dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    const bool quickNotes = folder.empty() && name == AppConstants::kQuickNoteFolder;
    // Hidden names are skipped, except the quick-note folder and only at the root.
    if (name.empty() || (name[0] == '.' && !quickNotes)) continue;
    const std::string relative = folder.empty() ? name : folder + "/" + name;
    struct stat st {};
    // Links are stat-ed themselves, so a link is neither a folder nor a regular file and is
    // skipped.
    if (::fstatat(::dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      folders.push_back(relative);
      continue;
    }
    if (!S_ISREG(st.st_mode) || !EndsWith(name, ".jotlet")) continue;
    const auto there = remote.find(relative);
    const std::string state = webdav.remoteState(root, relative);
    bool lost;
    if (state == "placeholder") {
      // A listing's placeholder holds nothing of this device's to send. Queued, its upload would go out once a
      // download has filled it, over whatever the server holds by then.
      lost = false;
    } else if (there == remote.end()) {
      // A note the server does not list is sent only when the service holds no remote time for it
      // (0); a note listed once and since gone is not sent again.
      lost = webdav.queryRemoteModifyTime(root, relative) == 0;
    } else {
      // A note sent or taken here changed when its text differs from that copy's; a download writes the
      // file later than the server's copy, so the times tell only of notes never sent or taken.
      lost = state == "unknown" ? static_cast<int64_t>(st.st_mtim.tv_sec) > there->second
                                : state == "local" || state == "both";
    }
    if (!lost) continue;
    LOG_INFO("%s is newer than the server's copy: queueing its upload", relative.c_str());
    webdav.addUploadFile(root, relative);
  }
  ::closedir(dir);
  // Subfolders are walked only after closedir, so a deep tree keeps one folder open at a time; the
  // first failed listing stops the rest.
  for (const std::string& below : folders)
    if (!QueueLostUploads(webdav, root, client, serverPath, below)) return false;
  return true;
}

using Remote = service::IWebdavService::Remote;

// A remote action queued before its local change: queue() gives the hook the change calls once its checks
// passed; settle() tells the service whether the change was made (and returns that).
class PreparedChange {
 public:
  // root_ is a reference, so the string passed must outlive the object; each caller passes the
  // member localPath_.
  PreparedChange(service::IWebdavService* webdav, const std::string& root, Remote action)
      : webdav_(webdav), root_(root), action_(action) {}
  // Any return that skips settle(), or an exception, drops the prepared action as not made.
  ~PreparedChange() { settle(false); }
  PreparedChange(const PreparedChange&) = delete;
  PreparedChange& operator=(const PreparedChange&) = delete;

  DataSourceDeviceBase::BeforeChange queue() {
    // The hook captures this and must run before the object goes; the ticket stays 0 when the base
    // call never invokes it.
    return [this](const std::string& relative, const std::string& newRelative) {
      ticket_ = webdav_->prepareAction(action_, root_, relative, newRelative);
    };
  }
  bool settle(bool changed) {
    // exchange clears the ticket, so the destructor's later settle(false) does nothing after an
    // explicit settle.
    if (ticket_ != 0) webdav_->settleAction(std::exchange(ticket_, 0), changed);
    return changed;
  }

 private:
  service::IWebdavService* webdav_;
  const std::string& root_;
  Remote action_;
  uint64_t ticket_ = 0;
};

}  // namespace

std::optional<WebdavAccountInfo> ReadDeviceAccount(const std::string& folder) {
  std::optional<WebdavAccountInfo> account = ReadWebdavAccount(folder);
  if (account && !account->url.empty() && account->url.back() == '/') account->url.pop_back();
  return account;
}

DataSourceDeviceWebdav::DataSourceDeviceWebdav(service::IWebdavService* webdav, std::string name,
                                               std::string localPath, std::chrono::microseconds commitDelay)
    : DataSourceDeviceBase(commitDelay), name_(std::move(name)), localPath_(std::move(localPath)), webdav_(webdav) {
  initGit();
}

std::string DataSourceDeviceWebdav::getName() { return name_; }

LeftoverCommit::NoSavedText DataSourceDeviceWebdav::noSavedText() {
  // Captures copies of the service pointer and root rather than this, so the predicate does not
  // touch the device object.
  return [webdav = webdav_, root = localPath_](const std::string& relative) {
    return webdav->remoteState(root, relative) == "placeholder";
  };
}

void DataSourceDeviceWebdav::queueImageUpload(const std::string& imageName) {
  // A refused name queues nothing.
  if (!pathguard::CheckName(imageName, "image name")) return;
  webdav_->addUploadFile(localPath_, std::string(AppConstants::kImageFolder) + "/" + imageName);
}

std::string DataSourceDeviceWebdav::getDesc() {
  const std::optional<WebdavAccountInfo> account = getAccountInfo();
  // The config is read again on every call.
  return account ? account->account : std::string();
}

bool DataSourceDeviceWebdav::isLocal() { return false; }

std::string DataSourceDeviceWebdav::getDeviceTypeName() { return kTypeName; }

std::string DataSourceDeviceWebdav::getLocalPath() { return localPath_; }

std::optional<WebdavAccountInfo> DataSourceDeviceWebdav::getAccountInfo() { return ReadDeviceAccount(localPath_); }

std::unique_ptr<JotletFile> DataSourceDeviceWebdav::createJotlet(const std::string& folder,
                                                                 const std::string& noteName) {
  PreparedChange change(webdav_, localPath_, Remote::upload);
  std::unique_ptr<JotletFile> entry = CreateNoteFile(folder, noteName, change.queue());
  // A null entry, or one without an absolute path, drops the prepared upload.
  change.settle(entry && !entry->getAbsolutePath().empty());
  return entry;
}

void DataSourceDeviceWebdav::createFolder(const std::string& parent, const std::string& folderName) {
  PreparedChange change(webdav_, localPath_, Remote::createFolder);
  const std::string relative = MakeFolder(parent, folderName, change.queue());
  struct stat st {};
  const std::string path = relative.empty() ? std::string() : ResolvePath(relative);
  // The folder counts as made only when the resolved path now stats as a folder; stat follows a
  // link here.
  change.settle(!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

JotletFileList DataSourceDeviceWebdav::listJotletFiles(const std::string& folder) {
  // The predicate picks the names to leave out: any ".json" file, the account file among them.
  return ListFolder(folder, /*newerFirst=*/true, [](std::string_view name) { return EndsWith(name, ".json"); });
}

JotletFileList DataSourceDeviceWebdav::listQuickJotlets() { return listJotletFiles(AppConstants::kQuickNoteFolder); }

bool DataSourceDeviceWebdav::removeJotlet(const std::string& relativePath) {
  std::string normalized;
  // With followLast false, a link as the last part is the entry itself; the account file is
  // refused before any remote removal is prepared.
  if (ResolvePath(relativePath, &normalized, /*followLast=*/false).empty() || RefusedAccountFile(normalized))
    return false;
  PreparedChange change(webdav_, localPath_, Remote::remove);
  // Only RemoveResult::removed counts as made; any other result drops the remote removal.
  return change.settle(RemoveEntry(relativePath, nullptr, change.queue()) == RemoveResult::removed);
}

SaveResult DataSourceDeviceWebdav::saveJotlet(const std::string& relativePath, const std::string& text) {
  std::string normalized;
  if (ResolvePath(relativePath, &normalized).empty()) return {kRefusedPath};
  // The suffix test runs on the normalized path, so the path actually written must name a note.
  if (!EndsWith(normalized, ".jotlet")) {
    LOG_WARN("refused to save %s: not a note", SanitizeUtf8(relativePath).c_str());
    return {"the path does not name a note"};
  }
  PreparedChange change(webdav_, localPath_, Remote::upload);
  SaveResult result = WriteNote(normalized, text, change.queue());
  change.settle(result.saved());
  return result;
}

bool DataSourceDeviceWebdav::renameJotlet(const std::string& relativePath, const std::string& newName) {
  // The new name is checked as a bare name before it becomes a note's file name.
  return pathguard::CheckName(newName, "note name") && renameAndQueue(relativePath, makeJotletFileName(newName));
}

bool DataSourceDeviceWebdav::renameFolder(const std::string& relativePath, const std::string& newName) {
  return renameAndQueue(relativePath, newName);
}

bool DataSourceDeviceWebdav::renameAndQueue(const std::string& relativePath, const std::string& newFileName) {
  std::string normalized;
  if (ResolvePath(relativePath, &normalized, /*followLast=*/false).empty() || RefusedAccountFile(normalized))
    return false;
  PreparedChange change(webdav_, localPath_, Remote::rename);
  return change.settle(RenameEntry(normalized, newFileName, nullptr, change.queue()));
}

void DataSourceDeviceWebdav::syncRemoteJotletFiles(const std::string& folder) {
  std::string normalized;
  // A refused folder posts no listing and publishes no folder update.
  if (ResolvePath(folder, &normalized).empty()) return;
  const std::optional<WebdavAccountInfo> account = getAccountInfo();
  if (!account) return;
  // The URL serves only logging and the published event; the listing itself uses the normalized
  // path.
  const std::string folderUrl = account->url + "/" + folder;
  // Not on the IO thread: saves queue there and must never wait for a server. The listing thread does not touch
  // the device, and its end reaches the device only while it exists: it may go while a listing is under way.
  RemoteListingWorker::Post([this, alive = std::weak_ptr<const bool>(alive_), info = *account, normalized,
                             folderUrl](const WebDAV::Limits& limits) {
    std::vector<WebdavEntry> entries;
    const WebDAV::Result listing = WebDAV::Client(info.clientOptions(), limits).list(normalized, entries);
    thread::NoteThread::PostTask(
        thread::NoteThread::UI, thread::Location("data::DataSourceDeviceWebdav::syncRemoteJotletFiles"),
        [this, alive, listing, entries = std::move(entries), folderUrl] {
          // Liveness is checked on the UI thread at the point of use, so a device gone meanwhile
          // is not touched.
          if (!alive.expired()) onRemoteFilesListed(listing, entries, folderUrl);
        });
  });
}

void DataSourceDeviceWebdav::onRemoteFilesListed(const WebDAV::Result& listing,
                                                 const std::vector<WebdavEntry>& entries,
                                                 const std::string& folderUrl) {
  // A failed listing is still mirrored with whatever entries came back, and still published with
  // success false.
  if (!listing.ok)
    LOG_WARN("listing %s failed (status %ld)", SanitizeUtf8(folderUrl).c_str(), listing.status);
  // When the account cannot be read, nothing is mirrored, but the update is still published.
  if (const std::optional<WebdavAccountInfo> account = getAccountInfo()) {
    const std::string serverPath = ServerPath(account->url);
    for (const WebdavEntry& entry : entries) {
      std::string relative;
      if (!RelativeOfHref(entry.href, serverPath, relative)) {
        LOG_WARN("listed entry %s lies outside the account folder", SanitizeUtf8(entry.href).c_str());
        continue;
      }
      std::string normalized;
      if (!pathguard::NormalizeRelative(relative, normalized)) {
        LOG_WARN("refused listed entry %s", SanitizeUtf8(entry.href).c_str());
        continue;
      }
      // The listed folder itself ("") and the account file are passed over, so a listing never
      // writes over config.json.
      if (normalized.empty() || normalized == AppConstants::kDeviceConfigFile) continue;
      syncLocalMirror(normalized, entry);
    }
  }
  if (router::IRouter* router = webdav_->GetRouter())
    router->Post(service::WebdavTopics::kFolderUpdate,
                 nlohmann::json{{"resourcePath", SanitizeUtf8(folderUrl)}, {"success", listing.ok}, {"status", listing.status}});
}

void DataSourceDeviceWebdav::syncLocalMirror(const std::string& relative, const WebdavEntry& entry) {
  const std::string local = ResolvePath(relative);
  if (local.empty()) return;
  struct stat st {};
  // lstat finds any existing entry, a link too; it is left as it is, and only the server's time
  // and copy are recorded.
  if (::lstat(local.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) std::printf("modify time %s %d\n", relative.c_str(), static_cast<int32_t>(entry.modified));
    webdav_->updateRemoteModifyTime(localPath_, relative, entry.modified);
    // The etag and size are recorded for files only; folders carry just a time.
    if (!entry.isDir) webdav_->updateListedCopy(localPath_, relative, entry.etag, entry.modified, entry.size);
    return;
  }
  bool createdFile = false;
  if (entry.isDir) {
    // A failed mkdir is only logged at DEBUG; the remote time is still recorded below.
    if (::mkdir(local.c_str(), 0755) != 0) LOG_DEBUG("mkdir %s: %s", local.c_str(), std::strerror(errno));
  } else {
    // O_EXCL and O_NOFOLLOW never open an existing file or a link, so anything that appeared since
    // the lstat is left untouched.
    const int fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      createdFile = true;
    } else {
      LOG_DEBUG("cannot mirror %s: %s", local.c_str(), std::strerror(errno));
    }
  }
  // Times are recorded even when creation failed, so the service still learns the server's copy.
  webdav_->updateRemoteModifyTime(localPath_, relative, entry.modified);
  if (!entry.isDir) webdav_->updateListedCopy(localPath_, relative, entry.etag, entry.modified, entry.size);
  if (createdFile) {
    // One second older than the server's copy, so the note shows as not yet downloaded.
    const struct timespec times[2] = {{static_cast<time_t>(entry.modified - 1), 0},
                                      {static_cast<time_t>(entry.modified - 1), 0}};
    ::utimensat(AT_FDCWD, local.c_str(), times, 0);
    // Marked as a placeholder only when this call made the empty file, so noSavedText and
    // QueueLostUploads skip it.
    webdav_->notePlaceholder(localPath_, relative);
  }
}

void DataSourceDeviceWebdav::queueLostUploads() {
  // Holds no reference to the device, which may go before the listing thread comes to it.
  RemoteListingWorker::Post([webdav = webdav_, root = localPath_, name = name_](const WebDAV::Limits& limits) {
    // The account is read on the listing thread from the copied root.
    const std::optional<WebdavAccountInfo> account = ReadDeviceAccount(root);
    if (!account) return;
    const WebDAV::Client client(account->clientOptions(), limits);
    // The walk starts at the mirror root, "".
    if (!QueueLostUploads(*webdav, root, client, ServerPath(account->url), ""))
      LOG_WARN("%s not compared with its server: a listing failed", name.c_str());
  });
}

bool DataSourceDeviceWebdav::makeSureQuickFolder() {
  const std::optional<WebdavAccountInfo> account = getAccountInfo();
  if (!account) return false;
  // Runs on the calling thread and blocks for each request.
  const WebDAV::Client client(account->clientOptions(), WebDAV::boundedLimits());
  bool hasQuickNotes = false, hasImages = false;
  // The listing's outcome is not checked: an empty or failed listing leads to both folders being
  // requested.
  for (const WebdavEntry& entry : client.list("")) {
    const std::string name = EntryName(entry);
    hasQuickNotes = hasQuickNotes || name == AppConstants::kQuickNoteFolder;
    hasImages = hasImages || name == AppConstants::kImageFolder;
  }
  if (!hasQuickNotes) client.makeFolder(AppConstants::kQuickNoteFolder, false);
  // The results of makeFolder are ignored; only the local folders decide the return value.
  if (!hasImages) client.makeFolder(AppConstants::kImageFolder, false);
  const bool quickNotes = makeSureLocalFolder(AppConstants::kQuickNoteFolder);
  // Both local folders are attempted even when the first fails.
  const bool images = makeSureLocalFolder(AppConstants::kImageFolder);
  return quickNotes && images;
}

bool DataSourceDeviceWebdav::makeSureLocalFolder(const char* name) {
  const std::string path = ResolvePath(name);
  struct stat st {};
  // An existing entry that is not a folder gives false without trying mkdir.
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (::mkdir(path.c_str(), 0755) == 0) return true;
  LOG_WARN("cannot make %s: %s", path.c_str(), std::strerror(errno));
  return false;
}

}  // namespace data
