#include "services/WebdavService.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "common/AppConstants.h"
#include "common/ExitHooks.h"
#include "common/FileUtil.h"
#include "common/Log.h"
#include "common/PathGuard.h"
#include "common/PathHelper.h"
#include "common/TextCodec.h"
#include "data/PendingVersions.h"
#include "data/WebdavAccountInfo.h"
#include "router/IRouter.h"
#include "services/WebdavRecords.h"
#include "services/WebdavRules.h"
#include "storage/RedisDB.h"
#include "thread/NoteThread.h"
#include "webdav/WebdavClient.h"

// The service itself: its entry points, one try of each kind of action, the device's account, and the announcements.
// The other parts: the queue (WebdavQueue.cpp), retries and parking (WebdavParking.cpp), the upload records
// (WebdavRecords.cpp) and the conditional upload (WebdavConditionalUpload.cpp).
// Invariant: a download never goes over the note's file while a copy is held for the caller (the copy waits in
// its own file, HeldCopyFile), and a rename moves the note's records with it only once the server made it.
// Loops: an upload looks for its file where later renames moved it at most kSourceLooks times.

namespace service {
using namespace records;

namespace {

// An account file changed by another program is noticed within this long; one written by this process at once.
constexpr std::chrono::milliseconds kAccountRecheck{500};

// Looks for the file of an upload that was found missing: a change queued without being prepared is made first
// and queued right after.
constexpr int kSourceLooks = 5;

// A relative path that names an item below the root, normalised; refused paths log WARN.
bool ItemPath(const std::string& relative, std::string& normalized) {
  if (pathguard::NormalizeRelative(relative, normalized) && !normalized.empty()) return true;
  LOG_WARN("refused remote path \"%s\"", relative.c_str());
  return false;
}

bool IsAccountFile(const std::string& normalized) { return normalized == AppConstants::kDeviceConfigFile; }

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

const char* TopicOf(int actionType) {
  switch (actionType) {
    case WebdavAction::kUpload:
      return WebdavTopics::kUploadComplete;
    case WebdavAction::kDelete:
      return WebdavTopics::kDeleteComplete;
    case WebdavAction::kRename:
      return WebdavTopics::kRenameComplete;
    case WebdavAction::kDownload:
      return WebdavTopics::kDownloadComplete;
    default:
      return nullptr;
  }
}

}  // namespace

WebdavService::WebdavService(interf::Sandbox* sandbox, router::IRouter* router)
    : WebdavService(sandbox, router, Settings()) {}

WebdavService::WebdavService(interf::Sandbox* sandbox, router::IRouter* router, Settings settings)
    : sandbox_(sandbox), router_(router), settings_(settings), store_(settings.store), shared_(std::make_shared<Shared>()) {
  if (!store_) {
    PathHelper::createWriteDirectory("data");
    store_ = RedisDB::GetInstance();
  }
  shared_->store = store_;
  shared_->held = settings.holdWorkers;
  takeUpRecords();
  AddOrderlyExitHook("stop the WebDAV workers", [weak = std::weak_ptr<Shared>(shared_)] {
    if (auto shared = weak.lock()) shared->Stop();
  });
}

WebdavService::~WebdavService() { shared_->Stop(); }

bool WebdavService::Start() {
  init();
  return true;
}

void WebdavService::Stop() {}

void WebdavService::Exit(std::string /*reason*/) {}

void WebdavService::OnRouteMessage(std::string /*topic*/, nlohmann::json /*value*/) {}

router::IRouter* WebdavService::GetRouter() { return router_; }

void WebdavService::RegisterRouter(std::string /*topic*/) {}

void WebdavService::init() {}

void WebdavService::StopWorker() { shared_->Stop(); }

void WebdavService::createFolder(const std::string& deviceRoot, const std::string& relativePath) {
  addAction({WebdavAction::kCreateFolder, deviceRoot, relativePath, {}, false});
}

void WebdavService::addUploadFile(const std::string& deviceRoot, const std::string& relativePath) {
  addAction({WebdavAction::kUpload, deviceRoot, relativePath, {}, false});
}

void WebdavService::deleteRemoteFile(const std::string& deviceRoot, const std::string& relativePath) {
  addAction({WebdavAction::kDelete, deviceRoot, relativePath, {}, false});
}

void WebdavService::renameRemoteFile(const std::string& deviceRoot, const std::string& relativePath,
                                     const std::string& newRelativePath) {
  addAction({WebdavAction::kRename, deviceRoot, relativePath, newRelativePath, false});
}

void WebdavService::downloadFile(const std::string& deviceRoot, const std::string& relativePath, bool notify) {
  addAction({WebdavAction::kDownload, deviceRoot, relativePath, {}, notify});
}

WebdavService::Attempt WebdavService::processAction(Device& device, const WebdavAction& action) {
  const Attempt refused{{}, true};
  std::string relative;
  if (action.actionType == 0 || !ItemPath(action.relativePath, relative)) return refused;
  const Account* account = accountOf(device);
  if (!account) {
    LOG_ERROR("no WebDAV account in %s; action %d on %s not carried out", action.deviceRoot.c_str(),
              action.actionType, relative.c_str());
    Attempt noAccount = refused;
    noAccount.result.reason = "the account of the device cannot be read";
    return noAccount;
  }
  const WebDAV::Client& client = *account->client;
  const auto fileUrl = [&] { return client.urlForLog(relative); };
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (isStale(device, 0)) {
      LOG_WARN("WebDAV action %d on %s left by an earlier run skipped: the device contradicts it", action.actionType,
               relative.c_str());
      return refused;
    }
  }

  Attempt attempt;
  switch (action.actionType) {
    case WebdavAction::kUpload: {
      if (IsAccountFile(relative)) {
        LOG_WARN("refused to upload the account file of %s", action.deviceRoot.c_str());
        return refused;
      }
      // The content comes from where the file went since: later renames move it, a later delete drops it.
      // A change queued without being prepared is made first and queued right after, so a file found
      // missing is looked for again a few times before the upload is given up; one moved between the look
      // and the read is looked for again where it went.
      for (int look = 0;; ++look) {
        const std::optional<std::string> source = uploadSource(device, relative);
        if (!source) {
          LOG_INFO("upload of %s dropped: a later action removes it", relative.c_str());
          return refused;
        }
        const std::string local = pathguard::JoinInside(action.deviceRoot, *source);
        // The client opens the file itself; it is looked at here only when that failed.
        if (look == 0 || IsRegularFile(local)) {
          if (IsPlaceholder(*store_, PathHelper::concatPath(action.deviceRoot, relative), local)) {
            LOG_INFO("%s holds no text of this device (a listing's placeholder): nothing to send", relative.c_str());
            attempt.result.ok = true;
            break;
          }
          attempt = conditionalUpload(device, relative, local);
          if (!attempt.result.local || IsRegularFile(local)) break;
        }
        if (look + 1 == kSourceLooks) {
          LOG_WARN("nothing to upload for %s: %s is not a file", relative.c_str(), local.c_str());
          return refused;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      break;
    }
    case WebdavAction::kDelete:
      LOG_DEBUG("webdav service delete %s", fileUrl().c_str());
      attempt.result = client.remove(relative);
      // Gone from the server: a note that comes back there is new to this device.
      if (attempt.result) DropRecords(*store_, action.deviceRoot, relative);
      break;
    case WebdavAction::kRename: {
      std::string target;
      if (!ItemPath(action.newRelativePath, target)) return refused;
      LOG_DEBUG("webdav service rename %s", fileUrl().c_str());
      attempt.result = client.move(relative, target);
      const std::string from = PathHelper::concatPath(action.deviceRoot, relative);
      // A source gone where the target holds what the source was: the move was made (its reply was lost, or the
      // run ended before it was recorded).
      if (!attempt.result && (attempt.result.status == 404 || attempt.result.status == 410) &&
          MovedAlready(client, *store_, from, relative, target)) {
        LOG_INFO("%s is on the server as %s already: the move was made", relative.c_str(), target.c_str());
        attempt.result.ok = true;
        attempt.result.status = 201;
      }
      // The moved copies keep what they were: their states follow them.
      if (attempt.result) MoveRecords(*store_, action.deviceRoot, relative, target);
      // No source to move: the item goes up as new under its new name, and nothing of it stays at the old path.
      else if (attempt.result.status == 404 || attempt.result.status == 410) sendAsNew(device, relative, target, attempt);
      break;
    }
    case WebdavAction::kDownload: {
      if (IsAccountFile(relative)) {
        LOG_WARN("refused to download over the account file of %s", action.deviceRoot.c_str());
        return refused;
      }
      const std::string path = PathHelper::concatPath(action.deviceRoot, relative);
      const std::string note = pathguard::JoinInside(action.deviceRoot, relative);
      // The copy comes into a file of its own first. A copy held for the caller stays there: the note's file keeps
      // this device's text until the caller has kept the copy and takes it as the base (takeServerCopy). Any other
      // replaces the note; whether it is held is told under the lock, so a hold made meanwhile is kept.
      const std::string local = HeldCopyFile(action.deviceRoot, relative);
      ::mkdir(PathHelper::concatPath(action.deviceRoot, kHeldCopyFolder).c_str(), 0700);
      LOG_DEBUG("webdav service download %s %s", fileUrl().c_str(), local.c_str());
      attempt.result = client.download(relative, local);
      const std::optional<LocalText> text = attempt.result ? ReadLocalText(local) : std::nullopt;
      if (attempt.result && !text) {
        attempt.result.ok = false;
        attempt.result.local = true;
        attempt.result.reason = "cannot read the downloaded copy " + local;
      }
      if (text) {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        const std::string mark = store_->get(kConflictPrefix + path);
        const bool held = !mark.empty() && mark != "1";
        // The text the download replaces may be a save no commit holds yet: it is kept for its version first.
        if (!held && !data::PendingVersions::KeepBeforeReplacing(action.deviceRoot, relative)) {
          attempt.result.ok = false;
          attempt.result.local = true;
          attempt.result.reason = "cannot keep the text of " + note + " before the download replaces it";
          break;
        }
        if (!held && ::rename(local.c_str(), note.c_str()) != 0) {
          attempt.result.ok = false;
          attempt.result.local = true;
          attempt.result.reason = "cannot write " + note + ": " + std::strerror(errno);
          break;
        }
        if (attempt.result.modified != 0)
          store_->set(kModifyTimePrefix + path, std::to_string(attempt.result.modified));
        WriteBase(*store_, (held ? kConflictPrefix : kEtagPrefix) + path, attempt.result, text->st, text->hash);
        if (!held) {
          ClearConflict(*store_, kConflictPrefix + path);
          MarkFilled(*store_, path);
        }
        // Uploads met other copies in a row only while each went over the copy downloaded last.
        device.lastDownloaded[relative] = CopyJson(attempt.result.etag, attempt.result.modified, attempt.result.size);
      }
      break;
    }
    case WebdavAction::kCreateFolder:
      LOG_DEBUG("webdav create folder %s", fileUrl().c_str());
      attempt.result = client.makeFolder(relative, false);
      break;
    default:
      return refused;
  }
  return attempt;
}

void WebdavService::sendAsNew(Device& device, const std::string& relative, const std::string& target,
                              Attempt& attempt) {
  attempt.sentAsNew = true;
  const std::string local = pathguard::JoinInside(device.root, target);
  std::error_code error;
  if (local.empty() || !std::filesystem::exists(local, error)) {
    DropRecords(*store_, device.root, relative);
    return;
  }
  // The item and what lies below it, folders first. A listing's placeholder holds nothing to send: it stays one
  // under its new path (its records go with the old path).
  std::vector<std::pair<int, std::string>> items;
  std::vector<std::pair<std::string, std::string>> placeholders;  // relative path -> file
  const auto add = [&](const std::filesystem::path& path, const std::string& item) {
    if (std::filesystem::is_directory(path, error)) {
      items.emplace_back(WebdavAction::kCreateFolder, item);
    } else if (std::filesystem::is_regular_file(path, error)) {
      const std::string from = relative + item.substr(target.size());
      if (IsPlaceholder(*store_, PathHelper::concatPath(device.root, from), path.string()))
        placeholders.emplace_back(item, path.string());
      else
        items.emplace_back(WebdavAction::kUpload, item);
    }
  };
  add(local, target);
  if (std::filesystem::is_directory(local, error)) {
    for (auto it = std::filesystem::recursive_directory_iterator(local, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (name.empty() || name[0] == '.') {
        if (it->is_directory(error)) it.disable_recursion_pending();
        continue;
      }
      add(it->path(), target + "/" + std::filesystem::relative(it->path(), local, error).generic_string());
    }
  }
  DropRecords(*store_, device.root, relative);
  for (const auto& [item, file] : placeholders) MarkPlaceholder(*store_, PathHelper::concatPath(device.root, item), file);
  {
    // An item a later action sends, moves or removes is left to it.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    std::erase_if(items, [&](const auto& item) {
      for (size_t i = 1; i < device.queue.size(); ++i) {
        const Entry& later = device.queue[i];
        if (later.cancelled || later.path.empty()) continue;
        if (later.action.actionType == item.first && later.path == item.second) return true;
        const bool moves = later.action.actionType == WebdavAction::kRename || later.action.actionType == WebdavAction::kDelete;
        if (moves && Covers(later.path, item.second)) return true;
      }
      return false;
    });
  }
  LOG_INFO("%s is not on the server: %s goes up as new", relative.c_str(), target.c_str());
  for (const auto& [type, item] : items) addAction({type, device.root, item, {}, false});
}

bool WebdavService::pause(Device& device, std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  return device.wake.wait_for(lock, duration, [&] { return !shared_->running; });
}

const WebdavService::Account* WebdavService::accountOf(Device& device) {
  // Taken before the look at the file, so that a write in between is seen next time.
  const uint64_t writes = data::WebdavAccountWrites();
  const auto now = std::chrono::steady_clock::now();
  if (device.account && device.account->writes == writes && now - device.account->checked < kAccountRecheck)
    return &*device.account;
  const std::string stamp = FileVersionStamp(device.root + "/" + AppConstants::kDeviceConfigFile);
  if (!stamp.empty() && device.account && device.account->stamp == stamp) {
    device.account->writes = writes;
    device.account->checked = now;
    return &*device.account;
  }
  std::optional<data::WebdavAccountInfo> info = data::ReadWebdavAccount(device.root);
  if (!info || stamp.empty()) {
    device.account.reset();
    return nullptr;
  }
  WebDAV::Limits limits = settings_.limits;
  limits.abort = shared_->abort;
  auto client = std::make_shared<const WebDAV::Client>(info->clientOptions(), limits);
  device.account = Account{stamp, writes, now, std::move(*info), std::move(client), std::nullopt};
  return &*device.account;
}

void WebdavService::announceRetry(const WebdavAction& action, long status) {
  if (!router_) return;
  router::IRouter* router = router_;
  nlohmann::json payload = {{"relativePath", action.relativePath}, {"status", status}};
  thread::NoteThread::PostTask(thread::NoteThread::UI, thread::Location("service::WebdavService::announceRetry"),
                               [router, payload = std::move(payload)] { router->Post(WebdavTopics::kUploadRetry, payload); });
}

void WebdavService::announce(const WebdavAction& action, const Outcome& outcome) {
  const char* topic = TopicOf(action.actionType);
  if (!topic || !router_) return;
  nlohmann::json payload = {{"relativePath", action.relativePath}, {"success", outcome.success},
                            {"status", outcome.status}};
  if (action.actionType == WebdavAction::kRename) payload["newRelativePath"] = action.newRelativePath;
  if (outcome.conflict) payload["conflict"] = true;
  if (outcome.refusesAll) payload["refusal"] = "every";
  if (outcome.sentAsNew) payload["sentAsNew"] = true;
  if (!outcome.success && outcome.status == 0 && !outcome.reason.empty()) payload["reason"] = SanitizeUtf8(outcome.reason);
  router::IRouter* router = router_;
  const bool posted = thread::NoteThread::PostTask(
      thread::NoteThread::UI, thread::Location("service::WebdavService::processAction"),
      [router, topic, payload = std::move(payload)] { router->Post(topic, payload); });
  if (!posted) LOG_DEBUG("UI loop not running; completion of %s not announced", action.relativePath.c_str());
}

}  // namespace service
