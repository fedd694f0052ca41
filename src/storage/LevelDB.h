#pragma once
// The one LevelDB database of the process: opened with create-if-missing and no compression.
// Keys and values are whole byte strings (NUL bytes included). Safe to call from several threads.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/KVStatus.h"

namespace leveldb {
class DB;
}

namespace storage {

class LevelDB {
 public:
  // Opens the database folder, creating it (not its parents) when missing, and reads it whole with
  // checksums. A damaged database (any failed read, or a lost CURRENT file beside its other files) gets one
  // repair attempt. When it still cannot be opened the process ends with status 255.
  explicit LevelDB(const std::string& path);
  ~LevelDB();
  LevelDB(const LevelDB&) = delete;
  LevelDB& operator=(const LevelDB&) = delete;

  // Writes return kOk, or kFailed after printing "leveldb error <op>!" to standard output.
  int put(std::string_view key, std::string_view value);
  int put(std::string_view key, int64_t value);  // the decimal text
  int sync_put(std::string_view key, std::string_view value);  // flushed to disk before returning
  int del(std::string_view key);  // a missing key is no failure
  int del_all(const std::vector<std::string>& keys);  // in one write: all or none
  // Stores `values` and removes `removed` in one write: all or none; with `sync`, flushed to disk before returning.
  int write_all(const std::vector<std::pair<std::string, std::string>>& values, const std::vector<std::string>& removed,
                bool sync = false);

  // The stored value; "" when missing or unreadable.
  std::string get(std::string_view key);
  // kOk with the value ("" when missing), or kFailed after printing "leveldb get error:<status>".
  int get(std::string_view key, std::string& value);
  // The integer the value begins with (leading blanks, sign, digits), clamped to 32 bits; 0 without digits.
  int getInt(std::string_view key);
  // Appends every key that begins with `prefix`, in key order, to `keys`.
  int find_all(std::string_view prefix, std::vector<std::string>& keys);

 private:
  std::unique_ptr<leveldb::DB> db_;
};

}  // namespace storage
