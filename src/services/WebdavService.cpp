#include "services/WebdavService.h"

#include <curl/curl.h>
#include <endian.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "common/AppConstants.h"
#include "common/ExitHooks.h"
#include "common/FileUtil.h"
#include "common/Log.h"
#include "common/PathGuard.h"
#include "common/PathHelper.h"
#include "common/TextCodec.h"
#include "data/WebdavAccountInfo.h"
#include "router/IRouter.h"
#include "storage/KVStatus.h"
#include "storage/RedisDB.h"
#include "thread/NoteThread.h"
#include "webdav/WebdavClient.h"

namespace service {
namespace {

// Statuses of a failure that may pass when the request is sent again.
bool Repeatable(long status) {
  switch (status) {
    case 408:
    case 409:
    case 423:
    case 424:  // a move or delete of a folder meets a member locked for a moment (one upload's lock)
    case 429:
      return true;
    default:
      return status >= 500 && status <= 599;
  }
}

// Finished records that may wait to leave the store together.
constexpr uint64_t kFinishedRecordsPerRemoval = 64;

// Carried out once more after it succeeded, the action changes nothing: an upload sends what the device
// holds then, a folder is made when missing.
bool RepeatableAfterKill(int actionType) {
  return actionType == WebdavAction::kUpload || actionType == WebdavAction::kCreateFolder;
}

// An account file changed by another program is noticed within this long; one written by this process at once.
constexpr std::chrono::milliseconds kAccountRecheck{500};

// Uploads of a note in a row that may meet another copy on the server before the note is parked: each one is
// answered by taking the server's copy, so more tell of a server that does not keep what it is sent.
constexpr int kConflictsInRow = 3;

// A final failure is parked to be tried again later, but a move or download whose source is gone: nothing
// a later try could carry over.
bool ParkedOnFailure(const WebdavAction& action, long status) {
  const bool sourceGone = status == 404 || status == 410;
  return !(sourceGone && (action.actionType == WebdavAction::kRename || action.actionType == WebdavAction::kDownload));
}

// The answers of a PUT whose folder is missing: Apache, lighttpd 409, nginx 500, rclone 404.
bool MayLackParent(long status) { return status == 404 || status == 409 || status == 500; }

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// `path` is `folder` itself or lies inside it (both normalised relative paths).
bool Covers(const std::string& folder, const std::string& path) {
  return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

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

// The server copy a local text comes from, and the local file's state when it did: its inode, time and
// length, and the hash of its text ("" in records written before hashes were kept).
struct BaseCopy {
  std::string etag;
  int64_t modified = 0;
  uint64_t size = 0;
  uint64_t ino = 0;
  int64_t mtimeNs = 0;
  uint64_t length = 0;
  std::string hash;
};

// A text as the records name it: a 64-bit hash of its bytes in hex, then ":" and its length. The hash takes the
// text 8 bytes at a time (little-endian, the last word padded with zeros), each step FNV-1a's xor and multiply
// followed by a shift that brings the high bits down.
std::string TextHash(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  const auto step = [&](uint64_t word) {
    hash = (hash ^ word) * 1099511628211ull;
    hash ^= hash >> 29;
  };
  const size_t whole = text.size() / 8 * 8;
  for (size_t at = 0; at < whole; at += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    step(le64toh(word));
  }
  if (whole < text.size()) {
    uint64_t word = 0;
    for (size_t i = whole; i < text.size(); ++i)
      word |= static_cast<uint64_t>(static_cast<unsigned char>(text[i])) << (8 * (i - whole));
    step(word);
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(out) + ":" + std::to_string(text.size());
}

// The length a hash names; 0 when it names none.
uint64_t HashedLength(const std::string& hash) {
  const size_t colon = hash.find(':');
  return colon == std::string::npos ? 0 : std::strtoull(hash.c_str() + colon + 1, nullptr, 10);
}

// The text of a local file with the state it was read in; nothing when it cannot be read.
struct LocalText {
  std::string bytes;
  std::string hash;
  struct stat st {};
};

std::optional<LocalText> ReadLocalText(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  LocalText text;
  bool read = ::fstat(fd, &text.st) == 0 && S_ISREG(text.st.st_mode);
  if (read) {
    text.bytes.resize(static_cast<size_t>(text.st.st_size));
    size_t done = 0;
    while (done < text.bytes.size()) {
      const ssize_t got = ::read(fd, text.bytes.data() + done, text.bytes.size() - done);
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    read = done == text.bytes.size();
  }
  ::close(fd);
  if (!read) return std::nullopt;
  text.hash = TextHash(text.bytes);
  return text;
}

int64_t MtimeNs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Where a record keeps, in hex, an ETag that is no UTF-8.
constexpr char kEtagBytes[] = "etagHex";

// A record of "etag_" as stored: the base copy (absent while none is known) and "sent", the texts sent over
// it whose outcome is not known yet, oldest first.
nlohmann::json ReadRecord(RedisDB& store, const std::string& key) {
  const std::string text = store.get(key);
  if (text.empty()) return nlohmann::json::object();
  nlohmann::json json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  return json.is_object() ? json : nlohmann::json::object();
}

std::vector<std::string> SentTexts(const nlohmann::json& record) {
  std::vector<std::string> sent;
  const auto found = record.find("sent");
  if (found == record.end() || !found->is_array()) return sent;
  for (const nlohmann::json& hash : *found)
    if (hash.is_string()) sent.push_back(hash.get<std::string>());
  return sent;
}

// Unanswered sends kept per note: a text sent again and again while the server does not answer counts once.
constexpr size_t kSentKept = 4;

std::optional<BaseCopy> CopyOf(const nlohmann::json& json, const std::string& key) {
  if (!json.contains("etag")) return std::nullopt;
  BaseCopy copy;
  copy.etag = json.value("etag", std::string());
  if (const auto hex = json.find(kEtagBytes); hex != json.end() && hex->is_string())
    copy.etag = FromHex(hex->get<std::string>()).value_or(std::string());
  if (!copy.etag.empty() && !WebDAV::IsEntityTag(copy.etag)) {
    LOG_WARN("the ETag kept under %s is no entity-tag: the copy is told by its time and length", key.c_str());
    copy.etag.clear();
  }
  copy.modified = json.value("modified", int64_t{0});
  copy.size = json.value("size", uint64_t{0});
  copy.ino = json.value("ino", uint64_t{0});
  copy.mtimeNs = json.value("mtime", int64_t{0});
  copy.length = json.value("length", uint64_t{0});
  copy.hash = json.value("hash", std::string());
  return copy;
}

std::optional<BaseCopy> ReadCopy(RedisDB& store, const std::string& key) { return CopyOf(ReadRecord(store, key), key); }

// A server copy as the store keeps it. JSON holds UTF-8 only: an ETag with other bytes (HTTP allows any from 0x80
// on) is kept in hex under kEtagBytes, beside an empty "etag".
nlohmann::json CopyJson(const std::string& etag, int64_t modified, uint64_t size) {
  if (!IsValidUtf8(etag)) return {{"etag", ""}, {kEtagBytes, ToHex(etag)}, {"modified", modified}, {"size", size}};
  return {{"etag", etag}, {"modified", modified}, {"size", size}};
}

std::string CopyText(const nlohmann::json& json) {
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void WriteCopy(RedisDB& store, const std::string& key, const nlohmann::json& json) {
  if (store.set(key, CopyText(json)) != 0) LOG_ERROR("cannot keep the server copy state under %s", key.c_str());
}

// The server copy a local text now comes from, with the state of the local file holding that text and the
// text's hash ("" when not known).
nlohmann::json BaseJson(const WebDAV::Result& copy, const struct stat& local, const std::string& hash) {
  nlohmann::json json = CopyJson(copy.etag, copy.modified, copy.size);
  json["ino"] = static_cast<uint64_t>(local.st_ino);
  json["mtime"] = MtimeNs(local);
  json["length"] = static_cast<uint64_t>(local.st_size);
  if (!hash.empty()) json["hash"] = hash;
  return json;
}

nlohmann::json WriteBase(RedisDB& store, const std::string& key, const WebDAV::Result& copy, const struct stat& local,
                         const std::string& hash) {
  nlohmann::json json = BaseJson(copy, local, hash);
  WriteCopy(store, key, json);
  return json;
}

// Not an answer of the server: the upload stays queued.
WebDAV::Result Stopped() {
  WebDAV::Result stopped;
  stopped.aborted = true;
  return stopped;
}

// Two states of a server copy name the same copy: by ETag where both have one, else by time and length.
bool SameCopy(const std::string& etagA, int64_t modifiedA, uint64_t sizeA, const std::string& etagB,
              int64_t modifiedB, uint64_t sizeB) {
  if (!etagA.empty() && !etagB.empty()) return WebDAV::SameEtag(etagA, etagB);
  return modifiedA != 0 && modifiedA == modifiedB && sizeA == sizeB;
}

bool SameCopy(const BaseCopy& base, const WebDAV::Result& look) {
  return SameCopy(base.etag, base.modified, base.size, look.etag, look.modified, look.size);
}

// The local file still holds the text of the copy: its state is the one kept, or its text is (a file written
// again with the same text, as a download or a save of an unchanged note does, is unchanged).
bool LocalUnchanged(const BaseCopy& base, const std::string& local) {
  struct stat st {};
  if (::stat(local.c_str(), &st) != 0) return false;
  if (static_cast<uint64_t>(st.st_ino) == base.ino && MtimeNs(st) == base.mtimeNs &&
      static_cast<uint64_t>(st.st_size) == base.length)
    return true;
  if (base.hash.empty() || HashedLength(base.hash) != static_cast<uint64_t>(st.st_size)) return false;
  const std::optional<LocalText> text = ReadLocalText(local);
  return text && text->hash == base.hash;
}

// The copy `look` names, as the look named it, when its text (fetched) is one of `own` (hashes of texts); its hash
// goes to `hash`.
std::optional<WebDAV::Result> OwnCopy(const WebDAV::Client& client, const std::string& relative,
                                      const WebDAV::Result& look, const std::vector<std::string>& own,
                                      std::string& hash) {
  if (!look || look.collection) return std::nullopt;
  if (std::none_of(own.begin(), own.end(), [&](const std::string& h) { return HashedLength(h) == look.size; }))
    return std::nullopt;
  std::string copy = (std::filesystem::temp_directory_path() / "quorvel-copy-XXXXXX").string();
  const int fd = ::mkstemp(copy.data());
  if (fd < 0) return std::nullopt;
  ::close(fd);
  const WebDAV::Result fetched = client.download(relative, copy);
  const std::optional<LocalText> text = fetched ? ReadLocalText(copy) : std::nullopt;
  ::unlink(copy.c_str());
  if (!text || std::find(own.begin(), own.end(), text->hash) == own.end()) return std::nullopt;
  hash = text->hash;
  return look;
}

// Removes a conflict mark; looked up first, as a removal costs more than a lookup and marks are rare.
void ClearConflict(RedisDB& store, const std::string& key) {
  if (!store.get(key).empty()) store.del(key);
}

// The file a held server copy of the note `relative` is downloaded into: in the device's hidden folder, named by a
// hash of the note's path, so that it is never listed, committed or sent.
std::string HeldCopyFile(const std::string& root, const std::string& relative) {
  std::string name = TextHash(relative);
  std::replace(name.begin(), name.end(), ':', '-');
  return PathHelper::concatPath(PathHelper::concatPath(root, WebdavService::kHeldCopyFolder), name);
}

// Moves the records kept under `from` (the item and what lies below it) to `to`.
void MoveRecords(RedisDB& store, const std::string& from, const std::string& to);

// A move of `relative` to `target` that met no source was made already: the source is gone and the target holds
// what the source was (a folder; the copy the note's record names, by ETag or by a text this device sent).
bool MovedAlready(const WebDAV::Client& client, RedisDB& store, const std::string& from, const std::string& relative,
                  const std::string& target) {
  const WebDAV::Result source = client.exists(relative);
  if (source || !(source.status == 404 || source.status == 410)) return false;
  const WebDAV::Result look = client.exists(target);
  if (!look) return false;
  if (look.collection) return true;
  const nlohmann::json record = ReadRecord(store, std::string(WebdavService::kEtagPrefix) + from);
  const std::optional<BaseCopy> base = CopyOf(record, std::string(WebdavService::kEtagPrefix) + from);
  if (base && !base->etag.empty() && WebDAV::SameEtag(base->etag, look.etag)) return true;
  std::vector<std::string> own = SentTexts(record);
  if (base && !base->hash.empty()) own.push_back(base->hash);
  std::string hash;
  return OwnCopy(client, target, look, own, hash).has_value();
}

// Keys whose values move with a renamed item.
constexpr const char* kMovedPrefixes[] = {WebdavService::kEtagPrefix, WebdavService::kListedPrefix};

// The name of the empty file that tells whether a server honours If-Match.
constexpr char kProbeName[] = ".quorvel-if-match-probe";

void MoveRecords(RedisDB& store, const std::string& from, const std::string& to) {
  for (const char* prefix : kMovedPrefixes) {
    for (const std::string& key : store.keys(prefix + from)) {
      const std::string rest = key.substr(std::strlen(prefix) + from.size());
      if (!rest.empty() && rest[0] != '/') continue;
      store.set(prefix + to + rest, store.get(key));
      store.del(key);
    }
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

size_t WebdavService::pendingActions() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->pending;
}

bool WebdavService::waitUntilIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  return shared_->drained.wait_for(lock, timeout, [&] { return shared_->pending == 0; });
}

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

void WebdavService::updateRemoteModifyTime(const std::string& deviceRoot, const std::string& relativePath,
                                           int64_t time) {
  store_->set(kModifyTimePrefix + PathHelper::concatPath(deviceRoot, relativePath), std::to_string(time));
}

uint64_t WebdavService::queryRemoteModifyTime(const std::string& deviceRoot, const std::string& relativePath) {
  const std::string text = store_->get(kModifyTimePrefix + PathHelper::concatPath(deviceRoot, relativePath));
  return std::strtoull(text.c_str(), nullptr, 0);
}

void WebdavService::updateListedCopy(const std::string& deviceRoot, const std::string& relativePath,
                                     const std::string& etag, int64_t modified, uint64_t size) {
  WriteCopy(*store_, kListedPrefix + PathHelper::concatPath(deviceRoot, relativePath), CopyJson(etag, modified, size));
}

std::string WebdavService::remoteState(const std::string& deviceRoot, const std::string& relativePath) {
  const std::string path = PathHelper::concatPath(deviceRoot, relativePath);
  const std::optional<BaseCopy> base = ReadCopy(*store_, kEtagPrefix + path);
  if (!base) return "unknown";
  const std::optional<BaseCopy> listed = ReadCopy(*store_, kListedPrefix + path);
  const bool serverChanged =
      listed && !SameCopy(base->etag, base->modified, base->size, listed->etag, listed->modified, listed->size);
  std::string normalized;
  const std::string local = pathguard::NormalizeRelative(relativePath, normalized)
                                ? pathguard::JoinInside(deviceRoot, normalized)
                                : std::string();
  const bool localChanged = local.empty() || !LocalUnchanged(*base, local);
  if (serverChanged) return localChanged ? "both" : "server";
  return localChanged ? "local" : "same";
}

std::vector<std::string> WebdavService::conflictedNotes(const std::string& deviceRoot) {
  std::string prefix = kConflictPrefix + PathHelper::concatPath(deviceRoot, "");
  if (prefix.back() != '/') prefix += '/';
  std::vector<std::string> notes;
  for (const std::string& key : store_->keys(prefix)) notes.push_back(key.substr(prefix.size()));
  return notes;
}

void WebdavService::holdServerCopy(const std::string& deviceRoot, const std::string& relativePath) {
  const std::string key = kConflictPrefix + PathHelper::concatPath(deviceRoot, relativePath);
  // A download in progress tells under this lock whether its copy is held.
  std::lock_guard<std::mutex> lock(shared_->mutex);
  const std::string mark = store_->get(key);
  if (mark.empty() || mark == "1") store_->set(key, kHeldMark);
}

std::string WebdavService::heldCopyText(const std::string& deviceRoot, const std::string& relativePath) {
  std::string relative;
  if (!pathguard::NormalizeRelative(relativePath, relative) || relative.empty()) return {};
  const std::string path = PathHelper::concatPath(deviceRoot, relative);
  if (!ReadCopy(*store_, kConflictPrefix + path)) return {};
  const std::optional<LocalText> text = ReadLocalText(HeldCopyFile(deviceRoot, relative));
  return text ? text->bytes : std::string();
}

bool WebdavService::takeServerCopy(const std::string& deviceRoot, const std::string& relativePath) {
  const std::string path = PathHelper::concatPath(deviceRoot, relativePath);
  const std::optional<BaseCopy> held = ReadCopy(*store_, kConflictPrefix + path);
  if (!held) {
    // Held, and nothing came: the hold ends.
    if (store_->get(kConflictPrefix + path) == kHeldMark) store_->del(kConflictPrefix + path);
    return false;
  }
  // The base moves and the mark goes in one write; the copy's file goes after (left by a kill, the next download of
  // a held copy of the note writes over it).
  if (store_->setAll({{kEtagPrefix + path, store_->get(kConflictPrefix + path)}}, {kConflictPrefix + path}) != 0) {
    LOG_ERROR("cannot keep the server copy state of %s", path.c_str());
    return false;
  }
  std::string relative;
  if (pathguard::NormalizeRelative(relativePath, relative) && !relative.empty())
    ::unlink(HeldCopyFile(deviceRoot, relative).c_str());
  return true;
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
          attempt = conditionalUpload(device, relative, local);
          if (!attempt.result.local || IsRegularFile(local)) break;
        }
        if (look == 4) {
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
      break;
    case WebdavAction::kRename: {
      std::string target;
      if (!ItemPath(action.newRelativePath, target)) return refused;
      LOG_DEBUG("webdav service rename %s", fileUrl().c_str());
      attempt.result = client.move(relative, target);
      const std::string from = PathHelper::concatPath(action.deviceRoot, relative);
      const std::string to = PathHelper::concatPath(action.deviceRoot, target);
      // A source gone where the target holds what the source was: the move was made (its reply was lost, or the
      // run ended before it was recorded).
      if (!attempt.result && (attempt.result.status == 404 || attempt.result.status == 410) &&
          MovedAlready(client, *store_, from, relative, target)) {
        LOG_INFO("%s is on the server as %s already: the move was made", relative.c_str(), target.c_str());
        attempt.result.ok = true;
        attempt.result.status = 201;
      }
      // The moved copies keep what they were: their states follow them.
      if (attempt.result) MoveRecords(*store_, from, to);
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
        if (!held && ::rename(local.c_str(), note.c_str()) != 0) {
          attempt.result.ok = false;
          attempt.result.local = true;
          attempt.result.reason = "cannot write " + note + ": " + std::strerror(errno);
          break;
        }
        if (attempt.result.modified != 0)
          store_->set(kModifyTimePrefix + path, std::to_string(attempt.result.modified));
        WriteBase(*store_, (held ? kConflictPrefix : kEtagPrefix) + path, attempt.result, text->st, text->hash);
        if (!held) ClearConflict(*store_, kConflictPrefix + path);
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

std::optional<WebdavService::Road> WebdavService::uploadRoad(Device& device, Account& account,
                                                             WebDAV::Result& failure) {
  if (account.road) return account.road;
  const std::string key = kConditionalPrefix + device.root;
  const std::string known = store_->get(key);
  const std::string url = account.info.url;
  if (known.size() == url.size() + 2 && known.compare(0, url.size(), url) == 0 && known[url.size()] == '\n') {
    switch (known.back()) {
      case '1':
        return account.road = Road::ifMatch;
      case '2':
        return account.road = Road::lookByTime;
      default:
        return account.road = Road::lookByEtag;
    }
  }
  // An empty file sent on a condition no copy meets: a server that honours it answers 412 and writes nothing;
  // one that ignores it writes the file, which goes again at once.
  std::string empty = (std::filesystem::temp_directory_path() / "quorvel-probe-XXXXXX").string();
  const int fd = ::mkstemp(empty.data());
  if (fd < 0) return Road::lookByEtag;
  ::close(fd);
  WebDAV::Condition never;
  never.ifMatch = "\"quorvel-no-such-copy\"";
  const WebDAV::Result result = account.client->upload(kProbeName, empty, never);
  ::unlink(empty.c_str());
  if (result.status == 412) {
    store_->set(key, url + "\n1");
    LOG_INFO("the server of %s honours If-Match", device.root.c_str());
    return account.road = Road::ifMatch;
  }
  if (result) {
    if (!account.client->remove(kProbeName))
      LOG_WARN("the server of %s did not let the file %s be deleted: it stays on the server (empty)",
               device.root.c_str(), kProbeName);
    keepRoad(device, account, Road::lookByEtag);
    return account.road;
  }
  // No answer (offline, cut off, a failure that may pass): asked again with the next upload. Any other refusal
  // tells nothing of If-Match; the upload looks at the server's copy first meanwhile.
  if (result.unreachable || result.interrupted || result.status == 0 || Repeatable(result.status)) {
    failure = result;
    return std::nullopt;
  }
  return Road::lookByEtag;
}

void WebdavService::keepRoad(Device& device, Account& account, Road road) {
  account.road = road;
  store_->set(kConditionalPrefix + device.root, account.info.url + (road == Road::lookByTime ? "\n2" : "\n0"));
  if (road == Road::lookByTime)
    LOG_WARN("the server of %s gives another ETag at every answer: each upload compares the time and length of "
             "the server's copy first", device.root.c_str());
  else
    LOG_WARN("the server of %s does not honour If-Match: each upload looks at the server's copy first",
             device.root.c_str());
}

WebdavService::Attempt WebdavService::conditionalUpload(Device& device, const std::string& relative,
                                                        const std::string& local) {
  Attempt attempt;
  if (!accountOf(device)) return attempt;
  Account& account = *device.account;
  const std::shared_ptr<const WebDAV::Client> client = account.client;
  const auto finish = [&](const WebDAV::Result& result) {
    attempt.result = result;
    return attempt;
  };
  if (!settings_.conditionalUploads) return finish(client->upload(relative, local));
  const std::string path = PathHelper::concatPath(device.root, relative);
  const std::string key = kEtagPrefix + path;
  nlohmann::json record = ReadRecord(*store_, key);
  std::optional<BaseCopy> base = CopyOf(record, key);
  const std::optional<Road> known = uploadRoad(device, account, attempt.result);
  if (!known) return attempt;
  Road road = *known;
  const auto same = [&](const WebDAV::Result& look) {
    if (!base) return false;
    if (road == Road::lookByTime) return SameCopy({}, base->modified, base->size, {}, look.modified, look.size);
    return SameCopy(*base, look);
  };
  // Another copy is on the server: the caller keeps both texts. A note whose uploads keep meeting another copy
  // right after taking the server's is parked instead: the server does not keep what it is sent.
  const auto conflict = [&](const WebDAV::Result& look) {
    attempt.result = look;
    attempt.result.ok = false;
    attempt.result.status = 412;
    // Counted only while each upload went over the copy the server gave last: one that went over an older copy
    // (the last one was not taken) met the server's copy, nothing more.
    const auto given = device.lastDownloaded.find(relative);
    const std::optional<BaseCopy> last =
        given == device.lastDownloaded.end() ? std::nullopt : CopyOf(given->second, key);
    if (!base || !last || !SameCopy(base->etag, base->modified, base->size, last->etag, last->modified, last->size))
      device.conflictsInRow.erase(relative);
    if (++device.conflictsInRow[relative] > kConflictsInRow) {
      LOG_WARN("uploads of %s keep meeting another copy on the server: given up until the next start",
               relative.c_str());
      attempt.refusal = true;
    } else {
      attempt.conflict = true;
    }
    return attempt;
  };
  // The server refuses the upload whatever copy it holds: not a conflict, nothing to keep.
  const auto refusal = [&](const WebDAV::Result& answer) {
    LOG_WARN("the server refuses every upload of %s (status %ld)", relative.c_str(), answer.status);
    attempt.result = answer;
    attempt.result.ok = false;
    attempt.refusal = true;
    attempt.refusesAll = true;
    return attempt;
  };
  // The server holds the local text now: the note is in step without waiting for a listing. The new base, when
  // given, the listed copy and the end of a conflict go in one write.
  const auto succeeded = [&](const WebDAV::Result& copy, const nlohmann::json* newBase = nullptr) {
    std::vector<std::pair<std::string, std::string>> values;
    if (newBase) values.emplace_back(key, CopyText(*newBase));
    if (!store_->get(kListedPrefix + path).empty())
      values.emplace_back(kListedPrefix + path, CopyText(CopyJson(copy.etag, copy.modified, copy.size)));
    if (store_->setAll(values, {kConflictPrefix + path}) != 0)
      LOG_ERROR("cannot keep the server copy state of %s", path.c_str());
    device.conflictsInRow.erase(relative);
    return finish(copy);
  };
  const auto keepBase = [&](const WebDAV::Result& copy, const struct stat& st, const std::string& hash) {
    record = WriteBase(*store_, key, copy, st, hash);
    base = CopyOf(record, key);
  };
  // Another copy than the base is this device's own when it holds a text sent over the base whose reply was
  // lost (or whose run ended before the reply was recorded), or the base's own text: it becomes the base. True
  // when it did; `done` is set when it also holds the local text, which is then on the server already.
  std::optional<WebDAV::Result> done;
  int adopted = 0;
  const auto takeOwn = [&](const WebDAV::Result& look) {
    if (++adopted > 2) return false;  // a server whose copies change under every look
    std::vector<std::string> own = SentTexts(record);
    if (base && !base->hash.empty()) own.push_back(base->hash);
    std::string hash;
    const std::optional<WebDAV::Result> copy = OwnCopy(*client, relative, look, own, hash);
    if (!copy) return false;
    const std::optional<LocalText> text = ReadLocalText(local);
    LOG_INFO("the server's copy of %s is one this device sent: taken as the base", relative.c_str());
    if (text && text->hash == hash) {
      keepBase(*copy, text->st, hash);
      done = copy;
    } else {
      keepBase(*copy, {}, hash);
    }
    return true;
  };
  // Where the server leaves a window between the look (or its If-Match check) and the write, a write lock on the
  // note, held until the upload is recorded, makes another device's upload of it wait and then meet this copy. Not
  // taken for a note the server does not hold (a LOCK would make an empty file there), nor where If-Match is
  // honoured until an upload's reply showed the server writes apart from its check (lighttpd, which writes in one
  // step, also keeps a lock left by a killed device for good). Without a lock the copy is looked at again after
  // the upload: another device's copy found there is kept as a conflict.
  if (!account.replyTagged) {
    const std::string kept = store_->get(kReplyTagPrefix + device.root);
    if (kept == account.info.url + "\n1") account.replyTagged = true;
    if (kept == account.info.url + "\n0") account.replyTagged = false;
  }
  std::optional<UploadLock> lock;
  bool relocked = false;
  const auto takeLock = [&] {
    if (lock || !base || account.noLocks || (road == Road::ifMatch && account.replyTagged != false)) return true;
    lock.emplace(*client, relative, settings_.lockTiming,
                 [&](std::chrono::milliseconds duration) { return pause(device, duration); });
    if (lock->state() == UploadLock::State::failed) {
      attempt.result = lock->failure();
      return false;
    }
    if (lock->state() == UploadLock::State::none) {
      account.noLocks = lock->unsupported();
      lock.reset();
    }
    return true;
  };
  for (int falseConflicts = 0, resends = 0;;) {
    if (!takeLock()) return attempt;
    WebDAV::Condition condition;
    if (base) condition.ifMatch = base->etag;
    else condition.ifNoneMatch = true;
    if (road != Road::ifMatch || (base && base->etag.empty())) {
      const WebDAV::Result look = client->exists(relative);
      const bool gone = !look && (look.status == 404 || look.status == 410);
      if (!look && !gone) return finish(look);
      if (look && !same(look)) {
        if (!takeOwn(look)) return conflict(look);
        if (done) return succeeded(*done);
        continue;
      }
      // The look is the condition: a server whose ETags If-Match cannot name would refuse one.
      if (gone || road != Road::ifMatch) condition = {};
    }
    if (lock) condition.lockToken = lock->token();
    // What is sent is recorded first, so that its copy is known as this device's own when the reply is lost. The
    // text read is the one sent, also when a save replaces the file meanwhile.
    const std::optional<LocalText> text = ReadLocalText(local);
    if (text && (!base || text->hash != base->hash)) {
      std::vector<std::string> sent = SentTexts(record);
      if (sent.empty() || sent.back() != text->hash) {
        sent.push_back(text->hash);
        if (sent.size() > kSentKept) sent.erase(sent.begin());
        record["sent"] = sent;
        WriteCopy(*store_, key, record);
      }
    }
    // A file that could not be read is left to the client, whose failure tells why.
    struct stat sent {};
    WebDAV::Result result;
    if (text) {
      sent = text->st;
      result = client->uploadBytes(relative, text->bytes, condition);
    } else {
      result = client->upload(relative, local, condition, &sent);
    }
    if (settings_.faultAfterPutReply && settings_.faultAfterPutReply()) return finish(Stopped());
    const std::string hash = text ? text->hash : std::string();
    if (result) {
      if (road == Road::ifMatch && account.replyTagged != result.replyTagged) {
        account.replyTagged = result.replyTagged;
        store_->set(kReplyTagPrefix + device.root, account.info.url + (result.replyTagged ? "\n1" : "\n0"));
      }
      if (road == Road::lookByTime) {
        // The reply's ETag names nothing: the copy is known by its time and length.
        const WebDAV::Result look = client->exists(relative);
        if (look && !look.collection) {
          result.modified = look.modified;
          result.size = look.size;
        }
      } else if (!lock && road != Road::ifMatch && result.replyTagged) {
        // No lock: another device's upload may have landed right after this one.
        const WebDAV::Result look = client->exists(relative);
        if (look && !look.collection && !SameCopy(result.etag, 0, result.size, look.etag, look.modified, look.size))
          return conflict(look);
      }
      // A reply without an ETag is named by a look, which can find another machine's copy written right after
      // this one: not this device's text, so the caller keeps both rather than taking it as the base.
      if (text && result.size != text->bytes.size()) return conflict(result);
      // A copy whose ETag (or time and length) is the one of the copy it replaced cannot be told from it by
      // another device: it is sent again once the server's second has passed, which gives it a tag of its own.
      const bool sameText = !hash.empty() && base && hash == base->hash;
      const bool alike = base && same(result) && !sameText;
      if (alike && ++resends <= 2) {
        keepBase(result, sent, hash);
        LOG_INFO("the server gave the new copy of %s the tag of the one it replaced: sending it again",
                 relative.c_str());
        if (pause(device, settings_.ambiguousTagPause)) return finish(Stopped());
        continue;
      }
      const nlohmann::json newBase = BaseJson(result, sent, hash);
      return succeeded(result, &newBase);
    }
    if (result.status != 412) return finish(result);
    // Where If-Match is not honoured, a 412 under a lock is the If header of a lock the server dropped meanwhile
    // (it expired during a pause): the lock is taken once more.
    if (lock && !relocked && road != Road::ifMatch) {
      relocked = true;
      lock.reset();
      continue;
    }
    // No condition, or one the server does not honour, and still 412.
    if (road != Road::ifMatch || (condition.ifMatch.empty() && !condition.ifNoneMatch)) return refusal(result);
    // Which copy the server holds tells a real conflict from one the server only thinks it sees.
    const WebDAV::Result look = client->exists(relative);
    const bool gone = !look && (look.status == 404 || look.status == 410);
    if (gone && !condition.ifNoneMatch) {
      base.reset();  // removed on the server: the note goes up again, only where nothing is
      continue;
    }
    // Nothing there, and still refused.
    if (gone) return refusal(result);
    // A look answered about another item tells nothing: the refusal stands for another copy.
    if (!look && look.status >= 200 && look.status < 300) return conflict(result);
    if (!look) return finish(look);
    if (!same(look)) {
      if (takeOwn(look)) {
        if (done) return succeeded(*done);
        continue;
      }
      // A second look tells a server whose ETag changes at every answer from another copy.
      const WebDAV::Result again = client->exists(relative);
      if (!again || WebDAV::SameEtag(again.etag, look.etag) || again.modified != look.modified ||
          again.size != look.size || look.modified == 0)
        return conflict(look);
      keepRoad(device, account, road = Road::lookByTime);
      if (!same(again)) return conflict(again);
      continue;
    }
    // The copy it was based on, refused while its ETag is weak (Apache, about a second after a write). A server
    // that goes on refusing it cannot be given a condition: its uploads look at its copy first from now on.
    if (++falseConflicts > 3) {
      keepRoad(device, account, road = Road::lookByEtag);
      continue;
    }
    if (pause(device, settings_.weakEtagPause)) return finish(Stopped());
  }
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
  if (!outcome.success && outcome.status == 0 && !outcome.reason.empty()) payload["reason"] = SanitizeUtf8(outcome.reason);
  router::IRouter* router = router_;
  const bool posted = thread::NoteThread::PostTask(
      thread::NoteThread::UI, thread::Location("service::WebdavService::processAction"),
      [router, topic, payload = std::move(payload)] { router->Post(topic, payload); });
  if (!posted) LOG_DEBUG("UI loop not running; completion of %s not announced", action.relativePath.c_str());
}

}  // namespace service
