/*
 * Maps Redis-style strings, lists and hashes onto flat engine keys, with every public method
 * holding `mutex_`. Hash calls only compose "h:" keys and use prefix scans. List calls go through
 * `lists_`, an in-memory copy of each side's key names. A side is loaded from the engine by prefix
 * on first use; after that, each push or pop changes the copy only after the engine write
 * succeeds, so copy and database keep agreeing. The private helpers assume the lock is already
 * held, so public methods such as del can combine them without locking twice.
 */
#include "storage/RedisDB.h"

#include <algorithm>
#include <charconv>

#include "common/PathHelper.h"
#include "storage/KVStorageEngine.h"
#include "storage/LevelDB.h"

namespace {

// The index of the first item pushed on an empty side: 10^18 + 1, so every index has 19 digits.
constexpr uint64_t kFirstIndex = 1000000000000000001ULL;

std::string Join(std::string_view head, std::string_view name, std::string_view tail) {
  std::string out;
  // The extra 19 bytes leave room for an index's digits when a list key is built from a side
  // prefix.
  out.reserve(head.size() + name.size() + tail.size() + 19);
  out.append(head).append(name).append(tail);
  return out;
}

// Example: SidePrefix("jobs", true) is "q:jobs:l:", and FieldKey("cfg", "theme") below is
// "h:cfg:theme".
std::string SidePrefix(std::string_view list, bool left) { return Join("q:", list, left ? ":l:" : ":r:"); }
std::string FieldPrefix(std::string_view hash) { return Join("h:", hash, ":"); }
std::string FieldKey(std::string_view hash, std::string_view field) { return Join("h:", hash, ":").append(field); }

// The number after the key's last ":"; one below the first index when there is none.
uint64_t IndexOf(const std::string& key) {
  const size_t colon = key.rfind(':');
  const char* begin = key.data() + (colon == std::string::npos ? 0 : colon + 1);
  const char* end = key.data() + key.size();
  uint64_t index = 0;
  const auto [stop, error] = std::from_chars(begin, end, index);
  // A key with no number after its last colon, or one with a sign or trailing text, reads as
  // kFirstIndex - 1, so Push after it starts again at kFirstIndex.
  if (error != std::errc() || stop != end || begin == end) return kFirstIndex - 1;
  return index;
}

}  // namespace

RedisDB* RedisDB::GetInstance() {
  // Never destroyed: the database stays open until the process ends. Its folder is made on first use, so that
  // a worker that reads a setting early never meets a missing folder.
  static RedisDB* const instance = [] {
    PathHelper::createWriteDirectory("data");
    return new RedisDB(PathHelper::getWriteRelative("data/local_cache.leveldb"));
  }();
  return instance;
}

RedisDB::RedisDB(const std::string& databasePath)
    : engine_(nullptr), ownedDatabase_(std::make_unique<storage::LevelDB>(databasePath)) {
  // The members are declared with ownedDatabase_ before ownedEngine_, so the engine is destroyed
  // before the database it points at.
  ownedEngine_ = std::make_unique<storage::KVStorageEngine>(ownedDatabase_.get());
  engine_ = ownedEngine_.get();
}

// Both owning pointers stay empty, and the engine is only borrowed.
RedisDB::RedisDB(storage::KVAbstractStorageEngine* engine) : engine_(engine) {}

RedisDB::~RedisDB() = default;

int RedisDB::set(std::string_view key, std::string_view value) {
  std::lock_guard<std::mutex> lock(mutex_);
  return engine_->Put(key, value);
}

int RedisDB::setAll(const std::vector<std::pair<std::string, std::string>>& values,
                    const std::vector<std::string>& removed) {
  std::lock_guard<std::mutex> lock(mutex_);
  return engine_->WriteAll(values, removed, false);
}

std::string RedisDB::get(std::string_view key) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string value;
  // The engine status is dropped, so a failed read also gives "".
  engine_->Get(key, value);
  return value;
}

int RedisDB::del(std::string_view key) {
  std::lock_guard<std::mutex> lock(mutex_);
  int status = storage::kOk;
  // Length loads the list and counts both sides, and each Pop removes one item. A failed Pop
  // leaves the cache as it was, so later rounds retry the same item. The first failure is the one
  // kept.
  for (int64_t n = Length(key); n > 0; --n) {
    const int popped = Pop(key, true);
    if (status == storage::kOk) status = popped;
  }
  // The plain key is deleted whatever the pops returned, but a pop failure takes precedence in the
  // result.
  const int deleted = engine_->Delete(key);
  return status != storage::kOk ? status : deleted;
}

std::vector<std::string> RedisDB::keys(std::string_view prefix) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> found;
  // The keys are raw, so list-item and hash-field keys match a prefix too; the FindAll status is
  // dropped.
  engine_->FindAll(prefix, found);
  return found;
}

int RedisDB::lpush(std::string_view list, std::string_view value, Write write) {
  std::lock_guard<std::mutex> lock(mutex_);
  return Push(list, true, value, write);
}

int RedisDB::rpush(std::string_view list, std::string_view value, Write write) {
  std::lock_guard<std::mutex> lock(mutex_);
  return Push(list, false, value, write);
}

int RedisDB::replaceList(std::string_view list, const std::vector<std::string>& values, Write write) {
  std::lock_guard<std::mutex> lock(mutex_);
  CachedList& cached = LoadList(list);
  // The values go on the left side from its first index; the keys they do not reuse leave in the same write.
  std::deque<std::string> keys;
  std::vector<std::pair<std::string, std::string>> written;
  // Example: values {"a","b"} on list "L" write "q:L:l:1000000000000000001" = "a" and "...002" =
  // "b". An old key with either name is overwritten in place rather than removed.
  for (size_t i = 0; i < values.size(); ++i) {
    keys.push_back(SidePrefix(list, true) + std::to_string(kFirstIndex + i));
    written.emplace_back(keys.back(), values[i]);
  }
  std::vector<std::string> removed;
  for (const std::deque<std::string>* side : {&cached.left.keys, &cached.right.keys})
    for (const std::string& key : *side)
      if (!key.starts_with(SidePrefix(list, true)) || IndexOf(key) - kFirstIndex >= values.size()) removed.push_back(key);
  const int status = engine_->WriteAll(written, removed, write == Write::synced);
  if (status != storage::kOk) return status;
  // The cache is replaced only after the write succeeds, so a failed write leaves the list
  // unchanged in memory and on disk.
  cached.left.keys = std::move(keys);
  cached.right.keys.clear();
  return status;
}

int RedisDB::lpop(std::string_view list) {
  std::lock_guard<std::mutex> lock(mutex_);
  return Pop(list, true);
}

int RedisDB::rpop(std::string_view list) {
  std::lock_guard<std::mutex> lock(mutex_);
  return Pop(list, false);
}

int RedisDB::rpop(std::string_view list, int64_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  CachedList& cached = LoadList(list);
  std::deque<std::string>& right = cached.right.keys;
  std::deque<std::string>& left = cached.left.keys;
  // The keys are taken in the order repeated rpop calls would remove them: the newest right keys
  // first, then the oldest left keys. Example: with 2 right keys, 3 left keys and count 4, all 2
  // right keys and the first 2 left keys are removed. A negative count removes nothing.
  const size_t fromRight = std::min<size_t>(right.size(), static_cast<size_t>(std::max<int64_t>(count, 0)));
  // fromRight is never more than the clamped count, so this subtraction cannot wrap.
  const size_t fromLeft = std::min<size_t>(left.size(), static_cast<size_t>(std::max<int64_t>(count, 0)) - fromRight);
  std::vector<std::string> keys(right.end() - static_cast<std::ptrdiff_t>(fromRight), right.end());
  keys.insert(keys.end(), left.begin(), left.begin() + static_cast<std::ptrdiff_t>(fromLeft));
  if (keys.empty()) return storage::kOk;
  const int status = engine_->DeleteAll(keys);
  if (status != storage::kOk) return status;
  // The cache is trimmed only after DeleteAll succeeds.
  right.erase(right.end() - static_cast<std::ptrdiff_t>(fromRight), right.end());
  left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(fromLeft));
  return status;
}

int64_t RedisDB::llen(std::string_view list) {
  std::lock_guard<std::mutex> lock(mutex_);
  return Length(list);
}

std::string RedisDB::lindex(std::string_view list, int64_t position) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string value;
  // A negative or too-large position skips the read and gives "", as does a failed read.
  if (const std::string* key = KeyAt(LoadList(list), position)) engine_->Get(*key, value);
  return value;
}

int RedisDB::lset(std::string_view list, int64_t position, std::string_view value, Write write) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string* key = KeyAt(LoadList(list), position);
  // The existing item key is overwritten, so the item keeps its position.
  return key ? Put(*key, value, write) : storage::kRejected;
}

int RedisDB::lrange(std::string_view list, int32_t start, int32_t stop, std::vector<std::string>& values) {
  std::lock_guard<std::mutex> lock(mutex_);
  const CachedList& cached = LoadList(list);
  const auto length = static_cast<int64_t>(cached.left.keys.size() + cached.right.keys.size());
  // A negative start counts from 0, not from the end. Example: length 5 with start -2 and stop 10
  // reads positions 0 to 4; a stop of -1, or an empty list, reads nothing.
  const int64_t last = std::min<int64_t>(stop, length - 1);
  int status = storage::kOk;
  for (int64_t position = std::max<int32_t>(start, 0); position <= last; ++position) {
    std::string value;
    // Each position lies in 0..length-1 here, so KeyAt never returns null. A failed read still
    // appends "", and the first failure is the status returned.
    const int read = engine_->Get(*KeyAt(cached, position), value);
    if (status == storage::kOk) status = read;
    values.push_back(std::move(value));
  }
  return status;
}

int RedisDB::hset(std::string_view hash, std::string_view field, std::string_view value) {
  std::lock_guard<std::mutex> lock(mutex_);
  return engine_->Put(FieldKey(hash, field), value);
}

int RedisDB::hget(std::string_view hash, std::string_view field, std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  return engine_->Get(FieldKey(hash, field), value);
}

int RedisDB::hdel(std::string_view hash, std::string_view field) {
  std::lock_guard<std::mutex> lock(mutex_);
  return engine_->Delete(FieldKey(hash, field));
}

std::vector<std::string> RedisDB::hkeys(std::string_view hash) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> fields = FieldKeys(hash);
  // The prefix "h:" + hash + ":" is hash.size() + 3 bytes long. Example: for hash "cfg",
  // "h:cfg:theme" becomes "theme".
  const size_t skip = hash.size() + 3;
  for (std::string& key : fields) key.erase(0, skip);
  return fields;
}

std::vector<std::string> RedisDB::hvals(std::string_view hash) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> values;
  for (const std::string& key : FieldKeys(hash)) {
    // emplace_back returns the new empty string, which Get fills; a failed read leaves it "".
    engine_->Get(key, values.emplace_back());
  }
  return values;
}

int RedisDB::hlen(std::string_view hash, int64_t& count) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> found;
  const int status = engine_->FindAll(FieldPrefix(hash), found);
  // The count is set even on failure, to the number of keys found before the error.
  count = static_cast<int64_t>(found.size());
  return status;
}

int RedisDB::hincrby(std::string_view hash, std::string_view field, int64_t increment, int64_t& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string key = FieldKey(hash, field);
  std::string text;
  if (const int status = engine_->Get(key, text); status != storage::kOk) return status;
  int64_t current = 0;
  // from_chars takes a leading '-' but no '+', spaces or trailing text. Example: a stored "41"
  // with increment 1 writes "42"; a stored "4x" is rejected.
  if (!text.empty()) {
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), current);
    if (error != std::errc() || stop != text.data() + text.size()) return storage::kRejected;
  }
  int64_t sum = 0;
  // Example: INT64_MAX plus 1 is rejected and nothing is written.
  if (__builtin_add_overflow(current, increment, &sum)) return storage::kRejected;
  const int status = engine_->Put(key, std::to_string(sum));
  if (status == storage::kOk) value = sum;
  return status;
}

int RedisDB::hgetall(std::string_view hash, std::vector<std::pair<std::string, std::string>>& fields) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t skip = hash.size() + 3;
  int status = storage::kOk;
  for (const std::string& key : FieldKeys(hash)) {
    std::string value;
    const int read = engine_->Get(key, value);
    if (status == storage::kOk) status = read;
    fields.emplace_back(key.substr(skip), std::move(value));
  }
  return status;
}

// Callers hold mutex_ from here on.

RedisDB::CachedList& RedisDB::LoadList(std::string_view name) {
  // operator[] makes an empty entry for a new name, and entries are never erased, even by del.
  CachedList& list = lists_[std::string(name)];
  LoadSide(list.left, name, true);
  LoadSide(list.right, name, false);
  return list;
}

void RedisDB::LoadSide(Side& side, std::string_view list, bool left) {
  if (side.loaded) return;
  std::vector<std::string> found;
  // `loaded` is set only when the scan succeeds, so after a failed scan the side is read again on
  // the next call; assign replaces whatever keys were held. Within a side, key order is index
  // order because every index has the same number of digits.
  side.loaded = engine_->FindAll(SidePrefix(list, left), found) == storage::kOk;
  side.keys.assign(std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

int RedisDB::Put(std::string_view key, std::string_view value, Write write) {
  return write == Write::synced ? engine_->SyncPut(key, value) : engine_->Put(key, value);
}

int RedisDB::Push(std::string_view list, bool left, std::string_view value, Write write) {
  CachedList& cached = LoadList(list);
  std::deque<std::string>& keys = left ? cached.left.keys : cached.right.keys;
  std::string key = SidePrefix(list, left);
  // Example: the first push on an empty right side of "L" writes "q:L:r:1000000000000000001", and
  // the next writes "...002".
  key += std::to_string(keys.empty() ? kFirstIndex : IndexOf(keys.back()) + 1);
  const int status = Put(key, value, write);
  if (status == storage::kOk) keys.push_back(std::move(key));
  return status;
}

int RedisDB::Pop(std::string_view list, bool left) {
  CachedList& cached = LoadList(list);
  std::deque<std::string>& near = left ? cached.left.keys : cached.right.keys;
  std::deque<std::string>& far = left ? cached.right.keys : cached.left.keys;
  // The newest key on the near side goes first; only when that side is empty is the oldest key on
  // the far side taken. An empty list returns kOk without a write.
  if (!near.empty()) {
    const int status = engine_->Delete(near.back());
    if (status == storage::kOk) near.pop_back();
    return status;
  }
  if (far.empty()) return storage::kOk;
  const int status = engine_->Delete(far.front());
  if (status == storage::kOk) far.pop_front();
  return status;
}

int64_t RedisDB::Length(std::string_view list) {
  const CachedList& cached = LoadList(list);
  // After the first load the length comes from the cache, with no engine read.
  return static_cast<int64_t>(cached.left.keys.size() + cached.right.keys.size());
}

const std::string* RedisDB::KeyAt(const CachedList& cached, int64_t position) {
  if (position < 0) return nullptr;
  const auto at = static_cast<uint64_t>(position);
  const std::deque<std::string>& left = cached.left.keys;
  const std::deque<std::string>& right = cached.right.keys;
  if (at < left.size()) return &left[at];
  // This subtraction is reached only when at >= left.size(), so it cannot wrap. Example: with 2
  // left keys and 3 right keys, position 3 gives right[1]. The pointer stays valid only until that
  // side's deque changes.
  if (at - left.size() < right.size()) return &right[at - left.size()];
  return nullptr;
}

std::vector<std::string> RedisDB::FieldKeys(std::string_view hash) {
  std::vector<std::string> found;
  // The FindAll status is dropped, so a failed scan gives the keys found so far, or none.
  engine_->FindAll(FieldPrefix(hash), found);
  return found;
}
