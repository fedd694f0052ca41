#pragma once
// The key-value engine behind RedisDB: whole byte-string keys and values, keys in bytewise order.
// Each operation returns kOk or a non-zero status (storage/KVStatus.h).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/KVStatus.h"

namespace storage {

class KVAbstractStorageEngine {
 public:
  virtual ~KVAbstractStorageEngine() = default;
  virtual int Put(std::string_view key, std::string_view value) = 0;
  // As Put, on disk before it returns (with every write made before it).
  virtual int SyncPut(std::string_view key, std::string_view value) = 0;
  // `value` becomes the stored value, or "" when the key is missing or the read failed.
  virtual int Get(std::string_view key, std::string& value) = 0;
  virtual int Delete(std::string_view key) = 0;
  // Removes every one of `keys` in one write: all or none.
  virtual int DeleteAll(const std::vector<std::string>& keys) = 0;
  // Stores `values` and removes `removed` in one write: all or none; with `sync`, on disk before it returns.
  virtual int WriteAll(const std::vector<std::pair<std::string, std::string>>& values,
                       const std::vector<std::string>& removed, bool sync) = 0;
  // Appends the keys that begin with `prefix`, in key order.
  virtual int FindAll(std::string_view prefix, std::vector<std::string>& keys) = 0;
};

}  // namespace storage
