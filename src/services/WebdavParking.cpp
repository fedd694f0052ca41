#include <algorithm>
#include <string>

#include "common/AppConstants.h"
#include "common/FileUtil.h"
#include "common/Log.h"
#include "common/PathGuard.h"
#include "common/PathHelper.h"
#include "services/WebdavRules.h"
#include "services/WebdavService.h"
#include "storage/KVStatus.h"
#include "storage/RedisDB.h"

// The failures of actions: tried again, then parked in "webdav_failed_actions".
// Invariant: a parked action stays in the failed list until it finishes, and a later action of its device on its
// path waits parked behind it, so no action overtakes an older one on the same path.
// Loops: performUntilFinal ends at the first final answer; being offline is tried again with a growing pause until
// it passes or the service stops; a failure that may pass is tried Settings::maxAttempts times (`attempts`), and a
// missing parent folder is made once (`madeParents`). Parked actions come back only at the next start or when the
// account file changes (retryParkedOnAccountChange).

namespace service {
namespace {

// A final failure is parked to be tried again later, but a move or download whose source is gone: nothing
// a later try could carry over.
bool ParkedOnFailure(const WebdavAction& action, long status) {
  const bool sourceGone = status == 404 || status == 410;
  return !(sourceGone && (action.actionType == WebdavAction::kRename || action.actionType == WebdavAction::kDownload));
}

// The answers of a PUT whose folder is missing: Apache, lighttpd 409, nginx 500, rclone 404.
bool MayLackParent(long status) { return status == 404 || status == 409 || status == 500; }

}  // namespace

void WebdavService::retryParkedOnAccountChange(Device& device) {
  if (device.parkedEntries.empty() ||
      FileVersionStamp(device.root + "/" + AppConstants::kDeviceConfigFile) == device.parkedStamp)
    return;
  LOG_INFO("account of %s changed: trying %zu parked WebDAV actions again", device.root.c_str(),
           device.parkedEntries.size());
  for (auto it = device.parkedEntries.rbegin(); it != device.parkedEntries.rend(); ++it) {
    device.queue.push_front(std::move(*it));
    ++shared_->pending;
  }
  device.parkedEntries.clear();
  device.parked.clear();
  // The file changed: its account is read again before the next try, even when this process's write of it
  // has not been counted yet.
  if (device.account) device.account->checked = {};
}

std::optional<long> WebdavService::parkedWith(const Device& device) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  const Entry& entry = device.queue.front();
  for (const std::string& parked : device.parked) {
    for (const std::string* p : {&entry.path, &entry.target}) {
      if (p->empty() || !(Covers(parked, *p) || Covers(*p, parked))) continue;
      // The answer that parked the first action on the path is the answer for this one too.
      for (const Entry& first : device.parkedEntries)
        if (first.path == parked || first.target == parked) return first.action.status;
      return 0;
    }
  }
  return std::nullopt;
}

void WebdavService::park(Device& device, Entry& entry, long status, const std::string& reason) {
  const WebdavAction& action = entry.action;
  if (status != 0) entry.action.status = status;
  entry.action.reason = status != 0 ? std::string() : reason;
  for (const std::string* p : {&action.relativePath, &action.newRelativePath}) {
    std::string normalized;
    if (pathguard::NormalizeRelative(*p, normalized) && !normalized.empty() &&
        std::find(device.parked.begin(), device.parked.end(), normalized) == device.parked.end())
      device.parked.push_back(normalized);
  }
  // An upload sends what the file holds when it is carried out: a parked upload of the same file with nothing
  // parked on its path after it is this one's older twin, and leaves.
  if (action.actionType == WebdavAction::kUpload && !entry.path.empty()) {
    for (auto it = device.parkedEntries.rbegin(); it != device.parkedEntries.rend(); ++it) {
      const bool touches = Covers(it->path, entry.path) || Covers(entry.path, it->path) ||
                           (!it->target.empty() && (Covers(it->target, entry.path) || Covers(entry.path, it->target)));
      if (!touches) continue;
      if (it->action.actionType == WebdavAction::kUpload && it->path == entry.path) {
        // The newest record leaves the list; an older one becomes a marker.
        if (it->failedRecord && *it->failedRecord + 1 == shared_->failedPositions &&
            store_->lpop(kFailedList) == storage::kOk) {
          --shared_->failedPositions;
          --shared_->failedLive;
        } else if (it->failedRecord) {
          unparkRecord(*it);
        }
        device.parkedEntries.erase(std::next(it).base());
      }
      break;
    }
  }
  const std::optional<std::string> record = action.ToRecord();
  int stored = storage::kFailed;
  if (record && entry.failedRecord) {
    stored = store_->lset(kFailedList, static_cast<int64_t>(*entry.failedRecord), *record, RedisDB::Write::synced);
  } else if (record) {
    stored = store_->lpush(kFailedList, *record, RedisDB::Write::synced);
    if (stored == storage::kOk) {
      entry.failedRecord = shared_->failedPositions++;
      ++shared_->failedLive;
    }
  }
  if (stored != storage::kOk)
    LOG_ERROR("cannot keep the failed WebDAV action on %s in the store", action.relativePath.c_str());
  if (device.parkedEntries.empty()) device.parkedStamp = device.account ? device.account->stamp : std::string();
  device.parkedEntries.push_back(entry);
  if (action.status == 0 && !action.reason.empty())
    LOG_WARN("WebDAV action %d on %s parked in %s: %s", action.actionType, action.relativePath.c_str(), kFailedList,
             action.reason.c_str());
  else
    LOG_WARN("WebDAV action %d on %s parked in %s (status %ld)", action.actionType, action.relativePath.c_str(),
             kFailedList, action.status);
}

void WebdavService::unparkRecord(const Entry& entry) {
  Shared& shared = *shared_;
  const std::optional<std::string> marker = entry.action.ToFinishedMarker();
  if (!marker || store_->lset(kFailedList, static_cast<int64_t>(*entry.failedRecord), *marker) != 0)
    LOG_ERROR("cannot mark a parked WebDAV action as done; it will be tried again");
  if (--shared.failedLive == 0) {
    store_->del(kFailedList);
    shared.failedPositions = 0;
  }
}

std::optional<WebdavService::Outcome> WebdavService::performUntilFinal(Device& device, const WebdavAction& action) {
  Shared& shared = *shared_;
  // A download waits for no parked action: carried out later, it would write over what the device holds then.
  if (const std::optional<long> status = parkedWith(device))
    return Outcome{false, *status, action.actionType != WebdavAction::kDownload};
  std::chrono::milliseconds pause = settings_.firstRetryDelay;
  int attempts = 0;
  bool madeParents = false;
  for (;;) {
    const Attempt attempt = processAction(device, action);
    const WebDAV::Result& result = attempt.result;
    // An aborted transfer is no answer: the action stays queued for the next run.
    if (result.aborted) return std::nullopt;
    if (!result.ok) {
      std::lock_guard<std::mutex> lock(shared.mutex);
      if (!shared.running) return std::nullopt;
    }
    if (result.ok || attempt.refused || result.local) return Outcome{result.ok, result.status, false, false, result.reason};
    // A rename with no source: its item goes up as new under the new name; nothing to try again or park.
    if (attempt.sentAsNew) {
      Outcome outcome{false, result.status, false};
      outcome.sentAsNew = true;
      return outcome;
    }
    // A server that refuses the upload whatever it holds: parked, nothing to keep.
    if (attempt.refusal) {
      Outcome outcome{false, result.status, true};
      outcome.refusesAll = attempt.refusesAll;
      return outcome;
    }
    if (attempt.conflict) {
      // The server holds a copy this device has not seen: the caller keeps both texts. While the program ends
      // nobody would, so the upload stays queued and meets the same answer at the next start. A mark already
      // there (a copy held for the caller) stays as it is.
      std::string relative;
      if (pathguard::NormalizeRelative(action.relativePath, relative)) {
        const std::string path = PathHelper::concatPath(action.deviceRoot, relative);
        if (store_->get(kConflictPrefix + path).empty()) store_->set(kConflictPrefix + path, "1");
        // The copy's time names the note that keeps it.
        if (result.modified != 0) store_->set(kModifyTimePrefix + path, std::to_string(result.modified));
      }
      std::lock_guard<std::mutex> lock(shared.mutex);
      if (!shared.running) return std::nullopt;
      Outcome outcome{false, 412, false};
      outcome.conflict = true;
      return outcome;
    }
    if (!madeParents && ((action.actionType == WebdavAction::kUpload && MayLackParent(result.status)) ||
                         (action.actionType == WebdavAction::kCreateFolder && result.status == 409))) {
      // An item in a folder the server lacks: make the folders once and try again.
      madeParents = true;
      std::string relative;
      const Account* account = accountOf(device);
      if (account && pathguard::NormalizeRelative(action.relativePath, relative) &&
          relative.find('/') != std::string::npos &&
          account->client->makeFolder(relative.substr(0, relative.rfind('/')), true))
        continue;
    }
    // Being offline passes; a failure that may pass is tried a few times; any other answer is final.
    if (!result.unreachable) {
      const bool mayPass = result.interrupted || result.status == 0 || Repeatable(result.status);
      if (!mayPass) return Outcome{false, result.status, ParkedOnFailure(action, result.status), false, result.reason};
      if (++attempts >= settings_.maxAttempts) return Outcome{false, result.status, true, false, result.reason};
    }
    std::unique_lock<std::mutex> lock(shared.mutex);
    if (!shared.running) return std::nullopt;
    LOG_WARN("WebDAV action %d on %s failed (status %ld); trying again in %lld ms", action.actionType,
             action.relativePath.c_str(), result.status, static_cast<long long>(pause.count()));
    if (action.actionType == WebdavAction::kUpload) announceRetry(action, result.status);
    const auto stop = [&] { return !shared.running || device.queue.front().cancelled; };
    if (device.wake.wait_for(lock, pause, stop)) {
      if (!shared.running) return std::nullopt;
      return Outcome{false, result.status, false};  // its device was removed
    }
    pause = std::min(pause * 2, settings_.maxRetryDelay);
  }
}

}  // namespace service
