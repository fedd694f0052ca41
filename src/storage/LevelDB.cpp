/*
 * Opens one LevelDB database and turns its results into kOk or kFailed. The constructor runs a
 * fixed sequence: look for a lost CURRENT file, open, scan every record with checksums, and repair
 * at most once when any of these finds damage. If the database still cannot be opened, it logs
 * whether another process holds the lock and calls ExitFatal. Each operation checks `db_` for null
 * first, and each write passes its LevelDB status through Written, which prints the failure text
 * on error.
 */
#include "storage/LevelDB.h"

#include <dirent.h>
#include <fcntl.h>
#include <leveldb/db.h>
#include <leveldb/write_batch.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>

#include "common/FatalExit.h"
#include "common/Log.h"

namespace storage {
namespace {

// The Slice holds the view's pointer and size, so NUL bytes stay part of the key; it must not
// outlive the viewed text.
leveldb::Slice ToSlice(std::string_view text) { return leveldb::Slice(text.data(), text.size()); }

leveldb::Options OpenOptions() {
  leveldb::Options options;
  options.create_if_missing = true;
  options.compression = leveldb::kNoCompression;
  return options;
}

// The process that holds the database's lock file, or 0 when no other process holds it.
// Closing the probe drops this process's own locks on the file: only used on the way to exit.
pid_t LockHolder(const std::string& path) {
  // No LOCK file means no holder can be named, so 0 is returned and the caller logs the plain open
  // error.
  const int fd = ::open((path + "/LOCK").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct flock query {};
  // F_GETLK asks whether a write lock over the whole file could be placed; the kernel answers
  // F_UNLCK when nothing conflicts, or fills in the type and l_pid of a conflicting lock. Locks
  // held by this same process never conflict.
  query.l_type = F_WRLCK;
  query.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_GETLK, &query) == 0 && query.l_type != F_UNLCK;
  ::close(fd);
  return held ? query.l_pid : 0;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A database whose CURRENT file is gone while its manifest, tables or logs are still there: opening it with
// create-if-missing would start an empty database over them.
bool LostCurrentFile(const std::string& path) {
  if (::access((path + "/CURRENT").c_str(), F_OK) == 0) return false;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return false;
  bool leftovers = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    // rfind(prefix, 0) == 0 is a starts-with test; any one leftover file is enough to answer true.
    if (name.rfind("MANIFEST-", 0) == 0 || EndsWith(name, ".ldb") || EndsWith(name, ".sst") || EndsWith(name, ".log")) {
      leftovers = true;
      break;
    }
  }
  ::closedir(dir);
  return leftovers;
}

// Reads every record with checksums: a damaged table shows here instead of failing later reads one by one.
leveldb::Status CheckAll(leveldb::DB* db) {
  leveldb::ReadOptions options;
  options.verify_checksums = true;
  // Without fill_cache off, the full scan would push the database's blocks through the block
  // cache.
  options.fill_cache = false;
  const std::unique_ptr<leveldb::Iterator> it(db->NewIterator(options));
  // The loop body is empty on purpose: advancing reads every block, and the first checksum failure
  // ends iteration and is reported by status().
  for (it->SeekToFirst(); it->Valid(); it->Next()) {
  }
  return it->status();
}

// Leading blanks, an optional sign and decimal digits; stops at the first other character.
int LeadingInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t magnitude = 0;
  // A negative number may reach 2147483648 so that negating it gives INT_MIN. Example:
  // "-99999999999" stops at that limit and returns -2147483648; " 42px" returns 42; "abc" or "-"
  // return 0.
  const int64_t limit = negative ? -static_cast<int64_t>(INT_MIN) : INT_MAX;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude >= limit) {
      magnitude = limit;
      break;
    }
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}

// The failure text is printed as given, followed only by a flush.
int Written(const leveldb::Status& status, const char* failure) {
  if (status.ok()) return kOk;
  std::fputs(failure, stdout);
  std::fflush(stdout);
  return kFailed;
}

}  // namespace

LevelDB::LevelDB(const std::string& path) {
  const leveldb::Options options = OpenOptions();
  bool repaired = false;
  // One repair per open; what it brings back (records deleted since the last compaction included) is kept.
  const auto repair = [&](const std::string& why) {
    if (repaired) return false;
    repaired = true;
    LOG_WARN("level db %s is damaged (%s), repairing", path.c_str(), why.c_str());
    const leveldb::Status status = leveldb::RepairDB(path, options);
    if (!status.ok()) LOG_ERROR("level db %s repair failed: %s", path.c_str(), status.ToString().c_str());
    return status.ok();
  };
  // The result is not checked here; the open below runs whether or not the repair worked.
  if (LostCurrentFile(path)) repair("its CURRENT file is missing");
  leveldb::DB* db = nullptr;
  leveldb::Status status = leveldb::DB::Open(options, path, &db);
  // Only a corruption status leads to a repair; other errors, such as a held lock, go straight to
  // the failure branch below.
  if (status.IsCorruption() && repair(status.ToString())) {
    status = leveldb::DB::Open(options, path, &db);
    LOG_WARN("level db %s repaired, reopen: %s", path.c_str(), status.ToString().c_str());
  }
  if (status.ok()) {
    const leveldb::Status check = CheckAll(db);
    // After a successful repair the open handle is dropped and the database is opened and scanned
    // again; a second failed scan is only logged, and the database is kept open.
    if (!check.ok() && repair(check.ToString())) {
      delete db;
      db = nullptr;
      status = leveldb::DB::Open(options, path, &db);
      LOG_WARN("level db %s repaired, reopen: %s", path.c_str(), status.ToString().c_str());
      if (status.ok() && !CheckAll(db).ok()) LOG_ERROR("level db %s is still damaged after the repair", path.c_str());
    } else if (!check.ok()) {
      LOG_ERROR("level db %s is still damaged after the repair: %s", path.c_str(), check.ToString().c_str());
    }
  }
  if (!status.ok()) {
    // The lock probe runs only on this path, because closing it drops this process's own locks and
    // the process is about to exit.
    if (const pid_t holder = LockHolder(path)) {
      LOG_ERROR("level db %s is in use by another running instance (process %d)", path.c_str(),
                static_cast<int>(holder));
    } else {
      LOG_ERROR("level db %s open failed: %s", path.c_str(), status.ToString().c_str());
    }
    LOG_ERROR("level db %s init failed, exit!", path.c_str());
    ExitFatal();
  }
  // `db_` takes ownership only after every check is done.
  db_.reset(db);
}

LevelDB::~LevelDB() = default;

int LevelDB::put(std::string_view key, std::string_view value) {
  if (!db_) return kFailed;
  return Written(db_->Put(leveldb::WriteOptions(), ToSlice(key), ToSlice(value)), "leveldb error put!");
}

// Example: -42 is stored as the text "-42".
int LevelDB::put(std::string_view key, int64_t value) { return put(key, std::to_string(value)); }

int LevelDB::sync_put(std::string_view key, std::string_view value) {
  if (!db_) return kFailed;
  leveldb::WriteOptions options;
  options.sync = true;
  return Written(db_->Put(options, ToSlice(key), ToSlice(value)), "leveldb error sync_put!");
}

int LevelDB::del(std::string_view key) {
  if (!db_) return kFailed;
  return Written(db_->Delete(leveldb::WriteOptions(), ToSlice(key)), "leveldb error del!");
}

int LevelDB::del_all(const std::vector<std::string>& keys) {
  if (!db_) return kFailed;
  leveldb::WriteBatch batch;
  for (const std::string& key : keys) batch.Delete(ToSlice(key));
  // The batch is applied whole or not at all; an empty `keys` still makes one empty write.
  return Written(db_->Write(leveldb::WriteOptions(), &batch), "leveldb error del!");
}

int LevelDB::write_all(const std::vector<std::pair<std::string, std::string>>& values,
                       const std::vector<std::string>& removed, bool sync) {
  if (!db_) return kFailed;
  leveldb::WriteBatch batch;
  for (const auto& [key, value] : values) batch.Put(ToSlice(key), ToSlice(value));
  // Deletes come after puts in the batch, and later entries win, so a key in both lists ends up
  // removed.
  for (const std::string& key : removed) batch.Delete(ToSlice(key));
  leveldb::WriteOptions options;
  options.sync = sync;
  return Written(db_->Write(options, &batch), "leveldb error write!");
}

std::string LevelDB::get(std::string_view key) {
  std::string value;
  get(key, value);
  return value;
}

int LevelDB::get(std::string_view key, std::string& value) {
  value.clear();
  if (!db_) return kFailed;
  const leveldb::Status status = db_->Get(leveldb::ReadOptions(), ToSlice(key), &value);
  // NotFound counts as success, leaving `value` empty.
  if (status.ok() || status.IsNotFound()) return kOk;
  value.clear();
  std::printf("leveldb get error:%s\n", status.ToString().c_str());
  std::fflush(stdout);
  return kFailed;
}

int LevelDB::getInt(std::string_view key) { return LeadingInt(get(key)); }

int LevelDB::find_all(std::string_view prefix, std::vector<std::string>& keys) {
  if (!db_) return kFailed;
  const std::unique_ptr<leveldb::Iterator> it(db_->NewIterator(leveldb::ReadOptions()));
  const leveldb::Slice wanted = ToSlice(prefix);
  // Seek lands on the first key not below `prefix`; keys sharing a prefix are contiguous in
  // bytewise order, so the loop can stop at the first key without it. An empty prefix lists every
  // key.
  for (it->Seek(wanted); it->Valid() && it->key().starts_with(wanted); it->Next()) {
    keys.push_back(it->key().ToString());
  }
  // On an iteration error the keys already appended stay in `keys`.
  if (it->status().ok()) return kOk;
  LOG_WARN("leveldb find_all error:%s", it->status().ToString().c_str());
  return kFailed;
}

}  // namespace storage
