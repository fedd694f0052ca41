#pragma once
// The key-value engine over a LevelDB database that it borrows (the RedisDB that makes it owns both). Safe from
// any thread, as the database is.
#include "storage/KVAbstractStorageEngine.h"

namespace storage {

class LevelDB;

// Forwards to a LevelDB wrapper it does not own.
class KVStorageEngine : public KVAbstractStorageEngine {
 public:
  explicit KVStorageEngine(LevelDB* db) : db_(db) {}

  int Put(std::string_view key, std::string_view value) override;
  int SyncPut(std::string_view key, std::string_view value) override;
  int Get(std::string_view key, std::string& value) override;
  int Delete(std::string_view key) override;
  int DeleteAll(const std::vector<std::string>& keys) override;
  int WriteAll(const std::vector<std::pair<std::string, std::string>>& values,
               const std::vector<std::string>& removed, bool sync) override;
  int FindAll(std::string_view prefix, std::vector<std::string>& keys) override;

 private:
  LevelDB* db_;
};

}  // namespace storage
