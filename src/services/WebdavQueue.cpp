#include <sys/stat.h>

#include <utility>
#include <vector>

#include "common/Log.h"
#include "common/PathGuard.h"
#include "common/PathHelper.h"
#include "services/WebdavRecords.h"
#include "services/WebdavRules.h"
#include "services/WebdavService.h"
#include "storage/KVStatus.h"
#include "storage/RedisDB.h"

// The queue of a device's actions and their records in "webdav_actions".
// Invariant: every action queued is recorded in the store until it is finished, and the records keep the queueing
// order; a finished record leaves only when every older one has (the others become markers in their place), and an
// upload or folder creation whose record may wait to leave changes nothing when it runs again after a kill.
// Loops: a worker runs until the service stops; each of its turns takes the front action to its final outcome
// (WebdavParking.cpp) and removes it, and it waits while the front's local change is being made, which
// settleAction (or dropDevice) ends. uploadSource waits likewise only while a later rename or delete is being made.
// takeUpRecords goes once over each list.

namespace service {
namespace {

// Finished records that may wait to leave the store together.
constexpr uint64_t kFinishedRecordsPerRemoval = 64;

// Carried out once more after it succeeded, the action changes nothing: an upload sends what the device
// holds then, a folder is made when missing.
bool RepeatableAfterKill(int actionType) {
  return actionType == WebdavAction::kUpload || actionType == WebdavAction::kCreateFolder;
}

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Whether the device's folder shows the local change of an action recorded before it (a rename or delete whose
// path is gone, a folder that exists); an upload counts as made.
bool LocalChangeMade(const WebdavAction& action) {
  std::string relative;
  if (!pathguard::NormalizeRelative(action.relativePath, relative) || relative.empty()) return true;
  const std::string local = pathguard::JoinInside(action.deviceRoot, relative);
  struct stat st {};
  const bool present = !local.empty() && ::lstat(local.c_str(), &st) == 0;
  switch (action.actionType) {
    case WebdavAction::kRename:
    case WebdavAction::kDelete:
      return !present;
    case WebdavAction::kCreateFolder:
      return present;
    default:
      return true;
  }
}

}  // namespace

void WebdavService::Shared::Stop() {
  std::vector<std::thread*> threads;
  {
    std::lock_guard<std::mutex> lock(mutex);
    running = false;
    abort->store(true);
    for (auto& [root, device] : devices) {
      device->wake.notify_all();
      threads.push_back(&device->thread);
    }
  }
  // Devices are never removed, so the threads stay where they are.
  {
    std::lock_guard<std::mutex> joining(joinMutex);
    for (std::thread* thread : threads)
      if (thread->joinable() && thread->get_id() != std::this_thread::get_id()) thread->join();
  }
  std::lock_guard<std::mutex> lock(mutex);
  RemoveFinished();
}

void WebdavService::Shared::RemoveFinished() {
  if (firstRecord == storedFirst) return;
  if (store->rpop(kActionList, static_cast<int64_t>(firstRecord - storedFirst)) != 0) {
    LOG_ERROR("cannot remove finished WebDAV actions from the store; they will run again");
    return;
  }
  storedFirst = firstRecord;
}

void WebdavService::takeUpRecords() {
  // Take up what an earlier run left: the records are in queueing order, oldest first. A record may
  // stand for an action that already ran (a kill before its record left, or a repaired database that
  // brought back removed records); every action is safe to carry out again.
  const int64_t count = store_->llen(kActionList);
  std::vector<Entry> resumed, parked;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // Parked actions go first: they are older than every queued action on their paths.
    const int64_t failed = store_->llen(kFailedList);
    if (failed > 0) {
      std::vector<std::string> records;
      store_->lrange(kFailedList, 0, static_cast<int32_t>(failed - 1), records);
      for (uint64_t i = 0; i < records.size(); ++i) {
        if (WebdavAction::IsFinishedMarker(records[i])) continue;
        std::optional<WebdavAction> action = WebdavAction::FromRecord(records[i]);
        if (!action) {
          LOG_ERROR("dropping an unreadable parked WebDAV action record");
          continue;
        }
        action->ready = true;
        Entry entry{std::move(*action), std::nullopt, true, {}, {}, std::nullopt, 0, false};
        entry.failedRecord = i;
        parked.push_back(std::move(entry));
      }
      shared_->failedPositions = records.size();
      shared_->failedLive = parked.size();
      if (parked.size() < records.size()) {
        // Finished markers and unreadable records leave: the list is rewritten with the parked actions only, in one
        // write, so that a kill meanwhile leaves the old list or the new one, never a part of it.
        std::vector<std::string> kept;
        for (const Entry& entry : parked) kept.push_back(records[*entry.failedRecord]);
        if (store_->replaceList(kFailedList, kept, RedisDB::Write::synced) == storage::kOk) {
          shared_->failedPositions = kept.size();
          for (uint64_t i = 0; i < parked.size(); ++i) parked[i].failedRecord = i;
        } else {
          LOG_ERROR("cannot rewrite the list of failed WebDAV actions; its old records stay");
        }
      }
      if (!parked.empty()) {
        LOG_INFO("trying %zu parked WebDAV actions again", parked.size());
      }
    }
    if (count > 0) {
      std::vector<std::string> records;
      store_->lrange(kActionList, 0, static_cast<int32_t>(count - 1), records);
      for (uint64_t i = 0; i < records.size(); ++i) {
        if (WebdavAction::IsFinishedMarker(records[i])) {
          shared_->finishedEarly.insert(i);
          continue;
        }
        std::optional<WebdavAction> action = WebdavAction::FromRecord(records[i]);
        if (!action) {
          LOG_ERROR("dropping an unreadable WebDAV action record");
          shared_->finishedEarly.insert(i);
          continue;
        }
        // A record whose local change was under way when the run ended is carried out or dropped by what
        // the device shows now, before any action of this run changes it: later actions on its path tell
        // nothing of whether that change was made. The answer is written back, so a later start keeps it.
        if (!action->ready) {
          action->ready = true;
          const bool made = LocalChangeMade(*action);
          const std::optional<std::string> settled = made ? action->ToRecord() : action->ToFinishedMarker();
          if (!settled || store_->lset(kActionList, static_cast<int64_t>(i), *settled) != 0)
            LOG_ERROR("cannot settle a WebDAV action record left by an earlier run");
          if (!made) {
            LOG_INFO("WebDAV action %d on %s dropped: its local change was not made", action->actionType,
                     action->relativePath.c_str());
            shared_->finishedEarly.insert(i);
            continue;
          }
        }
        resumed.push_back({std::move(*action), i, true, {}, {}, std::nullopt, 0, false});
      }
      shared_->nextRecord = records.size();
      // Markers and unreadable records at the old end leave at once.
      while (shared_->finishedEarly.erase(shared_->firstRecord)) ++shared_->firstRecord;
      shared_->RemoveFinished();
      if (!resumed.empty()) LOG_INFO("resuming %zu WebDAV actions left by an earlier run", resumed.size());
    }
  }
  for (Entry& entry : parked) enqueue(std::move(entry));
  for (Entry& entry : resumed) enqueue(std::move(entry));
}

size_t WebdavService::pendingActions() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->pending;
}

bool WebdavService::waitUntilIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  return shared_->drained.wait_for(lock, timeout, [&] { return shared_->pending == 0; });
}

void WebdavService::addAction(WebdavAction action) {
  const std::optional<std::string> record = action.ToRecord();
  if (!record) {
    LOG_WARN("refused a WebDAV action on a path that is not UTF-8");
    return;
  }
  Entry entry{std::move(action), std::nullopt, false, {}, {}, std::nullopt, 0, false};
  std::lock_guard<std::mutex> appending(shared_->appendMutex);
  if (store_->lpush(kActionList, *record) == 0) entry.record = shared_->nextRecord++;
  else LOG_ERROR("cannot record a WebDAV action; it is lost if the program ends first");
  enqueue(std::move(entry));
}

uint64_t WebdavService::prepareAction(Remote type, const std::string& deviceRoot, const std::string& relativePath,
                                      const std::string& newRelativePath) {
  WebdavAction action{static_cast<int>(type), deviceRoot, relativePath, newRelativePath, false};
  action.ready = false;
  const std::optional<std::string> record = action.ToRecord();
  if (!record) {
    LOG_WARN("refused a WebDAV action on a path that is not UTF-8");
    return 0;
  }
  Entry entry{std::move(action), std::nullopt, false, {}, {}, std::nullopt, 0, false};
  std::lock_guard<std::mutex> appending(shared_->appendMutex);
  if (store_->lpush(kActionList, *record, RedisDB::Write::synced) == 0) entry.record = shared_->nextRecord++;
  else LOG_ERROR("cannot record a WebDAV action; it is lost if the program ends first");
  entry.ticket = shared_->nextTicket++;
  const uint64_t ticket = entry.ticket;
  enqueue(std::move(entry));
  return ticket;
}

void WebdavService::settleAction(uint64_t ticket, bool changed) {
  if (ticket == 0) return;
  std::lock_guard<std::mutex> lock(shared_->mutex);
  for (auto& [root, device] : shared_->devices) {
    for (auto it = device->queue.rbegin(); it != device->queue.rend(); ++it) {
      if (it->ticket != ticket) continue;
      it->ticket = 0;
      it->action.ready = true;
      if (changed && it->record) {
        // Not synced: a record left not ready is settled at the next start by what the device shows.
        const std::optional<std::string> record = it->action.ToRecord();
        if (!record || store_->lset(kActionList, static_cast<int64_t>(*it->record - shared_->storedFirst), *record) != 0)
          LOG_ERROR("cannot mark a WebDAV action ready in the store");
      }
      it->cancelled = !changed;
      // A note saved here holds this device's text: no listing's placeholder, even when that text is empty.
      if (changed && it->action.actionType == WebdavAction::kUpload && it->path.ends_with(".jotlet"))
        records::MarkFilled(*store_, PathHelper::concatPath(it->action.deviceRoot, it->path));
      device->wake.notify_all();
      return;
    }
  }
}

void WebdavService::dropDevice(const std::string& deviceRoot) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  const auto found = shared_->devices.find(WithoutTrailingSeparators(deviceRoot));
  if (found == shared_->devices.end()) return;
  Device& device = *found->second;
  // The worker drops cancelled entries as they reach the front; a settle arriving later finds no ticket.
  for (Entry& entry : device.queue) {
    entry.cancelled = true;
    entry.action.ready = true;
    entry.ticket = 0;
  }
  for (const Entry& entry : device.parkedEntries)
    if (entry.failedRecord) unparkRecord(entry);
  const size_t dropped = device.queue.size() + device.parkedEntries.size();
  device.parkedEntries.clear();
  device.parked.clear();
  device.wake.notify_all();
  if (dropped > 0) LOG_INFO("dropped %zu WebDAV actions of the removed device %s", dropped, device.root.c_str());
}

void WebdavService::enqueue(Entry entry) {
  if (!pathguard::NormalizeRelative(entry.action.relativePath, entry.path)) entry.path.clear();
  if (!pathguard::NormalizeRelative(entry.action.newRelativePath, entry.target)) entry.target.clear();
  std::lock_guard<std::mutex> lock(shared_->mutex);
  const std::string root = WithoutTrailingSeparators(entry.action.deviceRoot);
  std::unique_ptr<Device>& slot = shared_->devices[root];
  if (!slot) {
    slot = std::make_unique<Device>();
    slot->root = root;
  }
  Device& device = *slot;
  device.queue.push_back(std::move(entry));
  ++shared_->pending;
  if (!device.thread.joinable() && shared_->running && !shared_->held)
    device.thread = std::thread([this, &device] { workerLoop(device); });
  device.wake.notify_all();
}

void WebdavService::startWorkers() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (!shared_->held) return;
  shared_->held = false;
  for (auto& [root, device] : shared_->devices)
    if (!device->queue.empty() && !device->thread.joinable() && shared_->running)
      device->thread = std::thread([this, slot = device.get()] { workerLoop(*slot); });
}

void WebdavService::workerLoop(Device& device) {
  Shared& shared = *shared_;
  std::unique_lock<std::mutex> lock(shared.mutex);
  // The front waits while its local change is being made.
  const auto runnable = [&] { return !shared.running || (!device.queue.empty() && device.queue.front().action.ready); };
  for (;;) {
    retryParkedOnAccountChange(device);
    if (device.parkedEntries.empty()) device.wake.wait(lock, runnable);
    else if (!device.wake.wait_for(lock, settings_.accountCheckInterval, runnable)) continue;
    if (!shared.running) return;
    if (device.queue.front().cancelled) {
      if (device.queue.front().failedRecord) unparkRecord(device.queue.front());
      finishRecord(device.queue.front(), false);
      device.queue.pop_front();
      if (--shared.pending == 0) shared.drained.notify_all();
      continue;
    }
    // Only this thread removes from the queue or adds in front, and appending moves no element, so the
    // front stays put while the lock is released.
    const WebdavAction& action = device.queue.front().action;
    // Run again after a kill, an upload before a download of its path would send the older text over the
    // newer: finished records leave before any other action than an upload or folder creation starts.
    if (!RepeatableAfterKill(action.actionType)) shared.RemoveFinished();
    lock.unlock();
    const std::optional<Outcome> outcome = performUntilFinal(device, action);
    lock.lock();
    if (!outcome) return;  // stopped: the record stays for the next run
    Entry& done = device.queue.front();
    if (outcome->parked && !done.cancelled) park(device, done, outcome->status, outcome->reason);
    else if (done.failedRecord) unparkRecord(done);
    finishRecord(done, outcome->success && !done.cancelled);
    const WebdavAction finished = std::move(done.action);
    device.queue.pop_front();
    // An idle device leaves no finished record behind.
    if (device.queue.empty()) shared.RemoveFinished();
    lock.unlock();
    // Announced before it stops counting as pending: once none is, every completion is on its way.
    announce(finished, *outcome);
    lock.lock();
    if (--shared.pending == 0) shared.drained.notify_all();
  }
}

void WebdavService::finishRecord(const Entry& entry, bool succeeded) {
  Shared& shared = *shared_;
  if (!entry.record) return;
  if (*entry.record != shared.firstRecord) {
    // Older records still wait: this one becomes a marker in its place.
    const std::optional<std::string> marker = entry.action.ToFinishedMarker();
    if (!marker || store_->lset(kActionList, static_cast<int64_t>(*entry.record - shared.storedFirst), *marker) != 0)
      LOG_ERROR("cannot mark a finished WebDAV action in the store; it will run again");
    shared.finishedEarly.insert(*entry.record);
    return;
  }
  do ++shared.firstRecord;
  while (shared.finishedEarly.erase(shared.firstRecord));
  if (!succeeded || !RepeatableAfterKill(entry.action.actionType) ||
      shared.firstRecord - shared.storedFirst >= kFinishedRecordsPerRemoval)
    shared.RemoveFinished();
}

std::optional<std::string> WebdavService::uploadSource(Device& device, const std::string& relative) {
  Shared& shared = *shared_;
  std::unique_lock<std::mutex> lock(shared.mutex);
  for (;;) {
    std::string path = relative;
    bool moving = false;
    // The front of the queue is this action; what follows happened later on the device.
    for (size_t i = 1; i < device.queue.size() && !moving; ++i) {
      const Entry& later = device.queue[i];
      const std::string& from = later.path;
      const int type = later.action.actionType;
      // Only renames and deletes move the file; a change not made has not moved it.
      if (type != WebdavAction::kRename && type != WebdavAction::kDelete) continue;
      if (later.cancelled || from.empty() || !Covers(from, path)) continue;
      if (!later.action.ready) {
        // A rename or delete still being made moves the file at any moment: it is waited for below.
        moving = true;
        continue;
      }
      if (isStale(device, i)) continue;
      if (type == WebdavAction::kDelete) return std::nullopt;
      if (type == WebdavAction::kRename && !later.target.empty()) path = later.target + path.substr(from.size());
    }
    if (!moving || !shared.running) return path;
    // Settling the change wakes the device's worker.
    device.wake.wait(lock);
  }
}

bool WebdavService::isStale(const Device& device, size_t index) const {
  const Entry& entry = device.queue[index];
  const std::string& path = entry.path;
  if (!entry.resumed || path.empty()) return false;
  for (size_t i = index + 1; i < device.queue.size(); ++i) {
    const Entry& later = device.queue[i];
    if (later.cancelled) continue;
    for (const std::string* other : {&later.path, &later.target})
      if (!other->empty() && (Covers(*other, path) || Covers(path, *other)))
        return entry.action.actionType == WebdavAction::kDownload;
  }
  struct stat st {};
  const std::string local = pathguard::JoinInside(device.root, path);
  const bool present = !local.empty() && ::lstat(local.c_str(), &st) == 0;
  switch (entry.action.actionType) {
    case WebdavAction::kRename:
    case WebdavAction::kDelete:
      return present;
    case WebdavAction::kCreateFolder:
      return !present;
    default:
      return false;
  }
}

}  // namespace service
