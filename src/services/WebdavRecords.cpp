#include "services/WebdavRecords.h"

#include <endian.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/Log.h"
#include "common/PathGuard.h"
#include "common/PathHelper.h"
#include "common/TextCodec.h"
#include "services/WebdavService.h"
#include "storage/RedisDB.h"

// The upload records' helpers, and the service's entry points that read or move the records (remoteState,
// holdServerCopy, takeServerCopy, ...).
// Invariant: a note's record names only a copy the server gave for it (its base, the copy last listed, a copy held
// for the caller) or a text this device sent, so a copy the record names is never taken for another device's; and
// a base comes with the state of the local file that held its text then (an empty state when none did) and, where
// known, that text's hash, so a note whose file no longer holds that text counts as changed. No loop here waits on anything:
// each goes once over a record, a text or the keys below one path.

namespace service {
namespace records {
namespace {

// The length a hash names; 0 when it names none.
uint64_t HashedLength(const std::string& hash) {
  const size_t colon = hash.find(':');
  return colon == std::string::npos ? 0 : std::strtoull(hash.c_str() + colon + 1, nullptr, 10);
}

int64_t MtimeNs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Where a record keeps, in hex, an ETag that is no UTF-8.
constexpr char kEtagBytes[] = "etagHex";

// Unanswered sends kept per note: a text sent again and again while the server does not answer counts once.
constexpr size_t kSentKept = 4;

// Keys kept per item: they move with a renamed item and go with a deleted one.
constexpr const char* kItemPrefixes[] = {WebdavService::kEtagPrefix, WebdavService::kListedPrefix,
                                         WebdavService::kConflictPrefix, WebdavService::kModifyTimePrefix,
                                         WebdavService::kNoteStatePrefix};

// The note state of a note a download or a save wrote.
constexpr char kFilled[] = "filled";

// Calls `each` with every key of `prefix` kept for the item `path` (a device root joined with a relative path) or
// what lies below it, and the rest of the key after `path` ("" or "/...").
template <typename Each>
void ForItemKeys(RedisDB& store, const std::string& prefix, const std::string& path, Each each) {
  for (const std::string& key : store.keys(prefix + path)) {
    const std::string rest = key.substr(prefix.size() + path.size());
    if (rest.empty() || rest[0] == '/') each(key, rest);
  }
}

std::optional<BaseCopy> ReadCopy(RedisDB& store, const std::string& key) { return CopyOf(ReadRecord(store, key), key); }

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

}  // namespace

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

void NoteSent(RedisDB& store, const std::string& key, nlohmann::json& record, const std::string& hash) {
  std::vector<std::string> sent = SentTexts(record);
  if (!sent.empty() && sent.back() == hash) return;
  sent.push_back(hash);
  if (sent.size() > kSentKept) sent.erase(sent.begin());
  record["sent"] = sent;
  WriteCopy(store, key, record);
}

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

// Two states of a server copy name the same copy: by ETag where both have one, else by time and length.
bool SameCopy(const std::string& etagA, int64_t modifiedA, uint64_t sizeA, const std::string& etagB,
              int64_t modifiedB, uint64_t sizeB) {
  if (!etagA.empty() && !etagB.empty()) return WebDAV::SameEtag(etagA, etagB);
  return modifiedA != 0 && modifiedA == modifiedB && sizeA == sizeB;
}

bool SameCopy(const BaseCopy& base, const WebDAV::Result& look) {
  return SameCopy(base.etag, base.modified, base.size, look.etag, look.modified, look.size);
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

bool IsPlaceholder(RedisDB& store, const std::string& path, const std::string& local) {
  const std::string state = store.get(WebdavService::kNoteStatePrefix + path);
  struct stat st {};
  if (local.empty() || ::stat(local.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (state == kFilled) return false;
  if (!state.empty()) {
    const nlohmann::json made = nlohmann::json::parse(state, nullptr, /*allow_exceptions=*/false);
    return made.is_object() && made.value("ino", uint64_t{0}) == static_cast<uint64_t>(st.st_ino) &&
           made.value("mtime", int64_t{0}) == MtimeNs(st);
  }
  // Mirrored before the state was kept: what that version took for a placeholder still is one.
  if (st.st_size != 0) return false;
  for (const char* prefix : {WebdavService::kEtagPrefix, WebdavService::kListedPrefix}) {
    const std::optional<BaseCopy> copy = ReadCopy(store, prefix + path);
    if (copy && copy->size != 0) return true;
  }
  return false;
}

void MarkPlaceholder(RedisDB& store, const std::string& path, const std::string& local) {
  struct stat st {};
  // A download or a save that wrote the note since the listing made its file made no placeholder of it.
  if (::stat(local.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return;
  const nlohmann::json made = {{"ino", static_cast<uint64_t>(st.st_ino)}, {"mtime", MtimeNs(st)}};
  if (store.set(WebdavService::kNoteStatePrefix + path, made.dump()) != 0)
    LOG_ERROR("cannot keep the state of %s", path.c_str());
}

void MarkFilled(RedisDB& store, const std::string& path) {
  const std::string key = WebdavService::kNoteStatePrefix + path;
  if (store.get(key) == kFilled) return;
  if (store.set(key, kFilled) != 0) LOG_ERROR("cannot keep the state of %s", path.c_str());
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

void MoveRecords(RedisDB& store, const std::string& root, const std::string& from, const std::string& to) {
  const std::string fromPath = PathHelper::concatPath(root, from), toPath = PathHelper::concatPath(root, to);
  for (const char* prefix : kItemPrefixes) {
    ForItemKeys(store, prefix, fromPath, [&](const std::string& key, const std::string& rest) {
      if (std::strcmp(prefix, WebdavService::kConflictPrefix) == 0)
        std::rename(HeldCopyFile(root, from + rest).c_str(), HeldCopyFile(root, to + rest).c_str());
      store.set(prefix + toPath + rest, store.get(key));
      store.del(key);
    });
  }
}

void DropRecords(RedisDB& store, const std::string& root, const std::string& relative) {
  const std::string path = PathHelper::concatPath(root, relative);
  for (const char* prefix : kItemPrefixes) {
    ForItemKeys(store, prefix, path, [&](const std::string& key, const std::string& rest) {
      if (std::strcmp(prefix, WebdavService::kConflictPrefix) == 0) ::unlink(HeldCopyFile(root, relative + rest).c_str());
      store.del(key);
    });
  }
}

}  // namespace records

using namespace records;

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

void WebdavService::notePlaceholder(const std::string& deviceRoot, const std::string& relativePath) {
  std::string normalized;
  if (!pathguard::NormalizeRelative(relativePath, normalized) || normalized.empty()) return;
  const std::string local = pathguard::JoinInside(deviceRoot, normalized);
  if (local.empty()) return;
  // A download ends a placeholder under this lock.
  std::lock_guard<std::mutex> lock(shared_->mutex);
  MarkPlaceholder(*store_, PathHelper::concatPath(deviceRoot, normalized), local);
}

std::string WebdavService::remoteState(const std::string& deviceRoot, const std::string& relativePath) {
  const std::string path = PathHelper::concatPath(deviceRoot, relativePath);
  std::string normalized;
  const std::string local = pathguard::NormalizeRelative(relativePath, normalized)
                                ? pathguard::JoinInside(deviceRoot, normalized)
                                : std::string();
  if (IsPlaceholder(*store_, path, local)) return "placeholder";
  const std::optional<BaseCopy> base = ReadCopy(*store_, kEtagPrefix + path);
  if (!base) return "unknown";
  const std::optional<BaseCopy> listed = ReadCopy(*store_, kListedPrefix + path);
  const bool serverChanged =
      listed && !SameCopy(base->etag, base->modified, base->size, listed->etag, listed->modified, listed->size);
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

}  // namespace service
