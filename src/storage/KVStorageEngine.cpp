/*
 * Forwards each engine call unchanged to the borrowed LevelDB wrapper, so its statuses (kOk or
 * kFailed) and its handling of missing keys pass straight through to RedisDB. No call adds
 * locking, retries or checks of its own; `db_` must outlive this object.
 */
#include "storage/KVStorageEngine.h"

#include "storage/LevelDB.h"

namespace storage {

int KVStorageEngine::Put(std::string_view key, std::string_view value) { return db_->put(key, value); }

int KVStorageEngine::SyncPut(std::string_view key, std::string_view value) { return db_->sync_put(key, value); }

// LevelDB::get clears `value` first and returns kOk for a missing key, so a missing key and a
// stored empty value look the same here.
int KVStorageEngine::Get(std::string_view key, std::string& value) { return db_->get(key, value); }

int KVStorageEngine::Delete(std::string_view key) { return db_->del(key); }

int KVStorageEngine::DeleteAll(const std::vector<std::string>& keys) { return db_->del_all(keys); }

int KVStorageEngine::WriteAll(const std::vector<std::pair<std::string, std::string>>& values,
                              const std::vector<std::string>& removed, bool sync) {
  return db_->write_all(values, removed, sync);
}

int KVStorageEngine::FindAll(std::string_view prefix, std::vector<std::string>& keys) {
  return db_->find_all(prefix, keys);
}

}  // namespace storage
