#pragma once
// The WebDAV action queue. Every queued action is also recorded in the key-value list
// "webdav_actions" until it is finished, so actions left by a run that ended early are carried out
// when the next run starts. Each device folder has a worker of its own that performs that device's
// actions in order, so one slow or failing server never holds back another device. A record whose
// action finished while older records still wait is replaced in its place by a finished marker.
// Being offline (no connection could be made) is retried with a growing pause up to a cap until it
// passes. A failure that may pass (5xx, 408, 409, 423, 429, a reply cut off, reset or timed out after
// connecting) is retried a bounded number of times (a note or folder whose parent the server lacks gets
// its parents made first, once); then it is parked, and so is any other failure the server answered
// (401, 403, 3xx, 400, 413, ...), but a move or download whose source is gone: the action goes to the
// key-value list "webdav_failed_actions" with its status, is announced as failed, and later actions of
// that device on the same path are parked with it. Parked actions are tried again at the next start and
// when the device's account file changes. The record of an action queued before its local change is on
// disk before the call returns; one queued after it (by a script) is left to the store's log, since a
// sync each would stall the disk under a server on the same machine. Remote modification times live
// under "modify_time_" keys.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "data/WebdavAccountInfo.h"
#include "interf/IWebdavService.h"
#include "services/UploadLock.h"
#include "services/WebdavAction.h"
#include "webdav/WebdavClient.h"

class RedisDB;

namespace interf {
class Sandbox;
}

namespace service {

class WebdavService : public IWebdavService {
 public:
  struct Settings {
    RedisDB* store = nullptr;  // the process-wide store when null
    std::chrono::milliseconds firstRetryDelay{1000};
    std::chrono::milliseconds maxRetryDelay{60000};
    // Tries of a failure that repeats before its action is parked.
    int maxAttempts = 6;
    // Time limits of the transfers; the service sets the abort flag.
    WebDAV::Limits limits;
    // How often a device with parked actions looks whether its account file changed.
    std::chrono::milliseconds accountCheckInterval{2000};
    // The pause before an upload is sent again after a 412 that names the very copy it was based on (Apache
    // answers so while its ETag is weak, about a second after a write).
    std::chrono::milliseconds weakEtagPause{1000};
    // The pause before an upload whose new copy got the tag of the copy it replaced is sent again: long enough
    // for a server whose tag is the time in seconds and the length to give the next copy another.
    std::chrono::milliseconds ambiguousTagPause{1100};
    // Tests only: called between a PUT's reply and its record; true ends the upload there, as a kill would
    // (it stays queued and nothing after the reply is recorded).
    std::function<bool()> faultAfterPutReply;
    // The write lock an upload holds on its note where the server leaves a window between its check and its write.
    UploadLock::Timing lockTiming;
    // False sends plain PUTs, as before uploads were conditional: the baseline of the benchmark only.
    bool conditionalUploads = true;
    // True holds every action back until startWorkers: the program first opens its device folders, whose
    // opening commits the saves a killed run left, so that no download of a resumed action goes over them.
    bool holdWorkers = false;
  };

  static constexpr char kActionList[] = "webdav_actions";
  static constexpr char kFailedList[] = "webdav_failed_actions";
  static constexpr char kModifyTimePrefix[] = "modify_time_";
  // Per mirrored file: the server copy its local text comes from, and the local file's state then (JSON).
  static constexpr char kEtagPrefix[] = "etag_";
  // Per mirrored file: the server copy the last listing found (JSON).
  static constexpr char kListedPrefix[] = "listed_etag_";
  // Per mirrored note: whether it is a listing's placeholder (records::IsPlaceholder).
  static constexpr char kNoteStatePrefix[] = "note_state_";
  // Per device folder: the account URL and whether its server honours If-Match ("1") or not ("0").
  static constexpr char kConditionalPrefix[] = "webdav_if_match_";
  // Per device folder: the account URL and whether its server's upload replies name the new copy by an ETag ("1")
  // or not ("0"); an upload to a server that honours If-Match holds a lock only where they do not.
  static constexpr char kReplyTagPrefix[] = "webdav_reply_etag_";
  // Per mirrored file whose upload met another server copy and is still to be reconciled: "1"; "held" once the
  // caller asked to keep the next download's copy before it becomes the base; that copy (JSON) once downloaded.
  static constexpr char kConflictPrefix[] = "conflict_";
  static constexpr char kHeldMark[] = "held";
  // The folder of a device (hidden from its notes, never committed or sent) where held copies are downloaded.
  static constexpr char kHeldCopyFolder[] = ".server-copies";

  // Opens the store, takes up the records left by an earlier run and starts the worker.
  WebdavService(interf::Sandbox* sandbox, router::IRouter* router);
  WebdavService(interf::Sandbox* sandbox, router::IRouter* router, Settings settings);
  // Stops the worker; records still queued stay in the store for the next run.
  ~WebdavService();
  WebdavService(const WebdavService&) = delete;
  WebdavService& operator=(const WebdavService&) = delete;

  bool Start() override;
  void Stop() override;
  void Exit(std::string reason) override;
  void OnRouteMessage(std::string topic, nlohmann::json value) override;
  router::IRouter* GetRouter() override;
  void RegisterRouter(std::string topic) override;

  void init() override;
  void createFolder(const std::string& deviceRoot, const std::string& relativePath) override;
  void addUploadFile(const std::string& deviceRoot, const std::string& relativePath) override;
  void deleteRemoteFile(const std::string& deviceRoot, const std::string& relativePath) override;
  void renameRemoteFile(const std::string& deviceRoot, const std::string& relativePath,
                        const std::string& newRelativePath) override;
  void downloadFile(const std::string& deviceRoot, const std::string& relativePath, bool notify) override;
  void updateRemoteModifyTime(const std::string& deviceRoot, const std::string& relativePath, int64_t time) override;
  uint64_t queryRemoteModifyTime(const std::string& deviceRoot, const std::string& relativePath) override;
  void updateListedCopy(const std::string& deviceRoot, const std::string& relativePath, const std::string& etag,
                        int64_t modified, uint64_t size) override;
  void notePlaceholder(const std::string& deviceRoot, const std::string& relativePath) override;
  std::string remoteState(const std::string& deviceRoot, const std::string& relativePath) override;
  std::vector<std::string> conflictedNotes(const std::string& deviceRoot) override;
  void holdServerCopy(const std::string& deviceRoot, const std::string& relativePath) override;
  std::string heldCopyText(const std::string& deviceRoot, const std::string& relativePath) override;
  bool takeServerCopy(const std::string& deviceRoot, const std::string& relativePath) override;
  uint64_t prepareAction(Remote action, const std::string& deviceRoot, const std::string& relativePath,
                         const std::string& newRelativePath = {}) override;
  void settleAction(uint64_t ticket, bool changed) override;
  void dropDevice(const std::string& deviceRoot) override;
  void startWorkers() override;

  // Ends the workers: transfers in progress are aborted and stay queued. Idempotent; also run in
  // the orderly exit, before the transfer library is cleaned up.
  void StopWorker();
  // Actions queued and not yet finished.
  size_t pendingActions();
  // Blocks until no action is pending or the time is up; true when none is.
  bool waitUntilIdle(std::chrono::milliseconds timeout);

 private:
  // What became of one action.
  struct Outcome {
    bool success = false;
    long status = 0;      // last HTTP status; 0 when no request was answered
    bool parked = false;  // kept in the failed list
    bool conflict = false;  // an upload that met another copy on the server: the caller keeps both texts
    std::string reason{};  // why it failed, in words, when no status tells
    bool refusesAll = false;  // a parked upload the server refused whatever copy it held
    bool sentAsNew = false;   // a rename with no source on the server: the item goes up as new instead
  };
  // One try of an action.
  struct Attempt {
    WebDAV::Result result;
    bool refused = false;  // cannot be carried out: not tried again
    bool conflict = false;  // an upload that met another copy on the server (status 412)
    bool refusal = false;   // an upload the server refuses, or whose copies keep changing after each take: parked
    bool refusesAll = false;  // that refusal came whatever copy the server held
    bool sentAsNew = false;   // a rename with no source on the server: the item goes up as new instead
  };
  // How uploads are kept from replacing a copy this device has not seen: If-Match, or a look at the server's
  // copy first, by ETag or (where the ETag changes at every answer) by time and length.
  enum class Road { ifMatch, lookByEtag, lookByTime };
  // A device folder's account with a client for it; "config.json" is read again only when it changed.
  // The file is looked at again after an account write by this process, or half a second after the last look.
  struct Account {
    std::string stamp;  // identity, size and time of the file it was read from
    uint64_t writes = 0;  // data::WebdavAccountWrites() when the file was last looked at
    std::chrono::steady_clock::time_point checked;
    data::WebdavAccountInfo info;
    std::shared_ptr<const WebDAV::Client> client;
    std::optional<Road> road;  // once known
    bool noLocks = false;  // the server answered a LOCK with "not supported"
    // Whether the last upload's reply named the new copy by an ETag (nothing before the first upload): lighttpd's
    // does, and it checks If-Match and writes in one step; Apache's names none, and it writes after its check.
    std::optional<bool> replyTagged = std::nullopt;
  };
  struct Entry {
    WebdavAction action;
    std::optional<uint64_t> record;  // its record's number in "webdav_actions", when it has one
    bool resumed = false;            // left by an earlier run
    std::string path, target;        // relativePath and newRelativePath normalised; "" when refused
    std::optional<uint64_t> failedRecord;  // its position in "webdav_failed_actions" while parked
    uint64_t ticket = 0;                   // of prepareAction
    bool cancelled = false;                // its local change was not made, or its device was removed
  };
  struct Device {
    std::string root;
    std::deque<Entry> queue;  // front: the action in progress
    std::condition_variable wake;
    std::thread thread;
    std::vector<std::string> parked;  // normalised paths whose actions wait in the failed list
    std::vector<Entry> parkedEntries;  // those actions, in parking order
    std::string parkedStamp;           // the account file they failed with
    std::optional<Account> account;    // worker thread only
    // Uploads in a row that met another copy, by relative path; worker thread only.
    std::map<std::string, int> conflictsInRow;
    // The copy (JSON) the last download of a note brought, by relative path; worker thread only.
    std::map<std::string, nlohmann::json> lastDownloaded;
  };
  struct Shared {
    // Guards everything below but the threads and what appendMutex guards, and the changes to the store's
    // lists other than appending a record.
    std::mutex mutex;
    std::condition_variable drained;  // signalled when no action is pending
    bool running = true;
    bool held = false;  // no worker starts until startWorkers
    std::shared_ptr<std::atomic<bool>> abort = std::make_shared<std::atomic<bool>>(false);
    std::map<std::string, std::unique_ptr<Device>> devices;  // by device folder
    size_t pending = 0;
    // "webdav_actions" holds the records numbered storedFirst..nextRecord-1, oldest first. Those below
    // firstRecord are finished and leave together (RemoveFinished); finishedEarly are the records from
    // firstRecord on that are finished markers.
    RedisDB* store = nullptr;
    uint64_t storedFirst = 0, firstRecord = 0;
    std::set<uint64_t> finishedEarly;
    // Positions handed out in "webdav_failed_actions", and how many of them still hold a parked action
    // (the others hold finished markers); the list is removed once none does.
    uint64_t failedPositions = 0, failedLive = 0;
    // Held while an action is recorded and queued (taken before `mutex`), so that records and queues keep
    // one order and no worker waits on a record being written.
    std::mutex appendMutex;
    uint64_t nextRecord = 0, nextTicket = 1;  // guarded by appendMutex
    std::mutex joinMutex;
    // Ends the workers, then removes the finished records.
    void Stop();
    // Removes the records below firstRecord in one write; under the lock.
    void RemoveFinished();
  };

  // Takes up the actions an earlier run left queued or parked; in the constructor.
  void takeUpRecords();
  // Queues under the lock; starts the device's worker when it has none.
  void enqueue(Entry entry);
  void addAction(WebdavAction action);
  void workerLoop(Device& device);
  // The action's final outcome, or nothing when the workers were stopped first.
  std::optional<Outcome> performUntilFinal(Device& device, const WebdavAction& action);
  Attempt processAction(Device& device, const WebdavAction& action);
  // An upload sent on the condition that the server's copy is the one the local text comes from; where the server
  // leaves a window between that check and its write, under a write lock on the note (UploadLock).
  Attempt conditionalUpload(Device& device, const std::string& relative, const std::string& local);
  // The state one conditional upload shares between its tries (WebdavConditionalUpload.cpp).
  class ConditionalUpload;
  // How the device's server is sent uploads: asked once per account URL (whether it honours If-Match) and kept
  // in the store; nothing, with `failure` the outcome of the question, when the server gave no answer to it.
  std::optional<Road> uploadRoad(Device& device, Account& account, WebDAV::Result& failure);
  // Takes another road for the account's uploads, kept in the store.
  void keepRoad(Device& device, Account& account, Road road);
  // A rename whose source the server does not hold: the records of `relative` go, and the item at `target` (with
  // what lies below it) is queued to go up as new unless a later action sends, moves or removes it; `attempt`
  // says so (no MOVE was made: it is no success, and nothing to park).
  void sendAsNew(Device& device, const std::string& relative, const std::string& target, Attempt& attempt);
  // Waits `duration` on the device; true when the service stopped meanwhile.
  bool pause(Device& device, std::chrono::milliseconds duration);
  // Where the content of an upload is now on the device: the path carried through the renames queued
  // after the upload; nothing when a later delete removes it. While a later rename or delete of the path
  // is being made on the device, waits until it is settled (or the service stops).
  std::optional<std::string> uploadSource(Device& device, const std::string& relative);
  // An action left by an earlier run that the device contradicts (a record brought back after its
  // action had run, by a kill or a repaired database): a rename or delete whose path exists again, a
  // folder creation whose folder is gone, with no later action of the queue to explain it; a download
  // of a path that later actions change. Under the lock; `index` is its place in the queue.
  bool isStale(const Device& device, size_t index) const;
  // The status that parked an action on a path the action in progress touches; nothing when none did.
  std::optional<long> parkedWith(const Device& device);
  // Keeps the action in the failed list; under the lock.
  void park(Device& device, Entry& entry, long status, const std::string& reason = {});
  // Marks a parked action that finished in the failed list; under the lock.
  void unparkRecord(const Entry& entry);
  // Queues the device's parked actions again, in front, when its account file changed; under the lock,
  // between actions.
  void retryParkedOnAccountChange(Device& device);
  // Removes or marks the entry's record; under the lock. The record of a successful upload or folder
  // creation may stay until the device is idle, another kind of action starts or a few of them gathered,
  // and then leaves with the others in one write: carried out again after a kill, such an action changes
  // nothing.
  void finishRecord(const Entry& entry, bool succeeded);
  void announce(const WebdavAction& action, const Outcome& outcome);
  // Tells that an upload failed in a way that may pass and will be tried again.
  void announceRetry(const WebdavAction& action, long status);
  // Null when the account cannot be read. Valid until the next call.
  const Account* accountOf(Device& device);

  interf::Sandbox* sandbox_;
  router::IRouter* router_;
  Settings settings_;
  RedisDB* store_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace service
