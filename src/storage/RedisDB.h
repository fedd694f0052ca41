#pragma once
// Strings, lists and hashes over the key-value engine, under Redis command names. All structure
// lives in the key names (a stored format):
//   string      key
//   list item   "q:" + list + ":l:" + index   (left side)   "q:" + list + ":r:" + index   (right side)
//   hash field  "h:" + hash + ":" + field
// An index is the 19-digit decimal text of a number counting up from 10^18 + 1 on each side, so a
// side's keys sort oldest first. Names are not escaped. A list's positions run over its left-side
// keys, then its right-side keys, each in key order.
// Every operation runs under one internal lock; any thread may use the store.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "storage/KVAbstractStorageEngine.h"

namespace storage {
class LevelDB;
}

class RedisDB {
 public:
  // How a list write reaches the disk: left to the database's log, or on disk before the call returns.
  enum class Write { buffered, synced };

  // The process-wide store over "data/local_cache.leveldb" in the per-user folder, opened on the
  // first call (making "data" when missing). A store that cannot be opened ends the process.
  static RedisDB* GetInstance();

  // A store over its own database at `databasePath` (ends the process when it cannot be opened).
  explicit RedisDB(const std::string& databasePath);
  // A store over an engine that outlives it.
  explicit RedisDB(storage::KVAbstractStorageEngine* engine);
  ~RedisDB();
  RedisDB(const RedisDB&) = delete;
  RedisDB& operator=(const RedisDB&) = delete;

  int set(std::string_view key, std::string_view value);
  // Sets the string keys of `values` and removes the string keys `removed` (not lists) in one write: all or none.
  int setAll(const std::vector<std::pair<std::string, std::string>>& values, const std::vector<std::string>& removed = {});
  std::string get(std::string_view key);  // "" when missing
  // Removes every item of the list named `key`, then the key itself. Hash fields stay.
  int del(std::string_view key);
  std::vector<std::string> keys(std::string_view prefix);  // raw keys, in key order

  int lpush(std::string_view list, std::string_view value, Write write = Write::buffered);
  int rpush(std::string_view list, std::string_view value, Write write = Write::buffered);
  // Makes `values` the whole list named `list`, oldest first, in one write: all or none.
  int replaceList(std::string_view list, const std::vector<std::string>& values, Write write = Write::buffered);
  // Remove without returning the value: lpop takes the newest left-side item, or else the oldest
  // right-side item; rpop the newest right-side item, or else the oldest left-side item.
  int lpop(std::string_view list);
  int rpop(std::string_view list);
  // Removes what `count` rpop calls would (fewer when the list is shorter), in one write.
  int rpop(std::string_view list, int64_t count);
  int64_t llen(std::string_view list);
  std::string lindex(std::string_view list, int64_t position);  // "" outside the list
  // kRejected outside the list.
  int lset(std::string_view list, int64_t position, std::string_view value, Write write = Write::buffered);
  // Appends the values at positions start..stop (inclusive) that lie within the list.
  int lrange(std::string_view list, int32_t start, int32_t stop, std::vector<std::string>& values);

  int hset(std::string_view hash, std::string_view field, std::string_view value);
  int hget(std::string_view hash, std::string_view field, std::string& value);  // "" when missing
  int hdel(std::string_view hash, std::string_view field);
  std::vector<std::string> hkeys(std::string_view hash);  // field names, in key order
  std::vector<std::string> hvals(std::string_view hash);  // values, in the order of hkeys
  int hlen(std::string_view hash, int64_t& count);
  // Adds `increment` to the field's integer (a missing or empty field counts as 0); `value` gets the
  // result. kRejected, with nothing written, when the field holds no integer or the sum overflows.
  int hincrby(std::string_view hash, std::string_view field, int64_t increment, int64_t& value);
  // Appends (field, value) pairs in key order.
  int hgetall(std::string_view hash, std::vector<std::pair<std::string, std::string>>& fields);

 private:
  // A list's keys, each side in ascending order. A side is read from the engine on its first use;
  // from then on every push and pop on it goes through here and keeps it current.
  struct Side {
    bool loaded = false;
    std::deque<std::string> keys;
  };
  struct CachedList {
    Side left;
    Side right;
  };

  CachedList& LoadList(std::string_view list);
  void LoadSide(Side& side, std::string_view list, bool left);
  int Push(std::string_view list, bool left, std::string_view value, Write write);
  int Put(std::string_view key, std::string_view value, Write write);
  int Pop(std::string_view list, bool left);
  int64_t Length(std::string_view list);
  static const std::string* KeyAt(const CachedList& list, int64_t position);  // null outside the list
  std::vector<std::string> FieldKeys(std::string_view hash);

  storage::KVAbstractStorageEngine* engine_;
  std::unique_ptr<storage::LevelDB> ownedDatabase_;
  std::unique_ptr<storage::KVAbstractStorageEngine> ownedEngine_;
  std::mutex mutex_;
  std::unordered_map<std::string, CachedList> lists_;  // by list name
};
