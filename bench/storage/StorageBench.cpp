// RedisDB against raw leveldb::DB Put/Get of the same keys and values, each side in a fresh database.
#include <leveldb/db.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/RedisDB.h"
#include "support/BenchReport.h"

namespace {

// Each measurement writes all kItems items, then reads all of them back in the same order.
constexpr int kItems = 20000;
// For each kind, both sides are measured kRuns times, each time in a fresh database, and only the
// smallest time of each phase is kept.
constexpr int kRuns = 7;
// Ours may take up to this multiple of the baseline's time per operation before Report returns
// false.
constexpr double kTarget = 1.3;

// Both fields start at 1e300, so the first std::min in main takes the first run's time.
struct Timing {
  double write = 1e300;
  double read = 1e300;
};

// One kind of data: the name RedisDB gets for item i (key, field), how it writes and reads the
// item, and the raw key the item lands under.
struct Kind {
  // The write and read labels become the report names, for example "redisdb set" and "redisdb
  // get".
  const char* write;
  const char* read;
  std::function<std::string(int)> name;
  std::function<void(RedisDB&, const std::string&, const std::string&)> put;
  // The index is passed so that a kind reading by position, such as lindex, can address item i.
  std::function<void(RedisDB&, const std::string&, int)> get;
  std::function<std::string(int)> rawKey;
};

// For example, i = 7 gives "value 7" followed by 56 'v', 63 bytes in all.
std::string Value(int i) { return "value " + std::to_string(i) + std::string(56, 'v'); }

class Folder {
 public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench_storage.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the pattern's own buffer; when it fails, path_ stays empty.
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  // remove_all takes an error_code, so a failed removal cannot throw out of the destructor.
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A database declared after its Folder is destroyed first, so it is closed before its directory is
// removed; the values that are read back are discarded.
Timing MeasureOurs(const Kind& kind, const std::vector<std::string>& names, const std::vector<std::string>& values) {
  Folder folder;
  RedisDB store(folder.path() + "/db");
  Timing t;
  t.write = bench::Seconds([&] {
    // For the list kind every name is "bench", so all kItems pushes go to one list.
    for (int i = 0; i < kItems; ++i) kind.put(store, names[i], values[i]);
  });
  t.read = bench::Seconds([&] {
    for (int i = 0; i < kItems; ++i) kind.get(store, names[i], i);
  });
  return t;
}

// The baseline runs with compression off; the status of each Put and Get is ignored.
Timing MeasureBaseline(const std::vector<std::string>& keys, const std::vector<std::string>& values) {
  Folder folder;
  leveldb::Options options;
  options.create_if_missing = true;
  options.compression = leveldb::kNoCompression;
  leveldb::DB* raw = nullptr;
  if (!leveldb::DB::Open(options, folder.path() + "/db", &raw).ok()) {
    std::fprintf(stderr, "cannot open baseline database\n");
    // Exit code 2 keeps a setup failure apart from the code 1 that main returns for a missed
    // target.
    std::exit(2);
  }
  // The unique_ptr owns the handle that Open returned and closes it before the Folder removes the
  // directory.
  const std::unique_ptr<leveldb::DB> db(raw);
  Timing t;
  t.write = bench::Seconds([&] {
    for (int i = 0; i < kItems; ++i) db->Put(leveldb::WriteOptions(), keys[i], values[i]);
  });
  t.read = bench::Seconds([&] {
    for (int i = 0; i < kItems; ++i) {
      std::string value;
      db->Get(leveldb::ReadOptions(), keys[i], &value);
    }
  });
  return t;
}

}  // namespace

int main() {
  const Kind kinds[] = {
      {"set", "get", [](int i) { return "key-" + std::to_string(i); },
       [](RedisDB& s, const std::string& key, const std::string& v) { s.set(key, v); },
       [](RedisDB& s, const std::string& key, int) { s.get(key); },
       [](int i) { return "key-" + std::to_string(i); }},
      {"lpush", "lindex", [](int) { return std::string("bench"); },
       [](RedisDB& s, const std::string& list, const std::string& v) { s.lpush(list, v); },
       [](RedisDB& s, const std::string& list, int i) { s.lindex(list, i); },
       [](int i) { return "q:bench:l:" + std::to_string(1000000000000000001LL + i); }},
      {"hset", "hget", [](int i) { return "field-" + std::to_string(i); },
       [](RedisDB& s, const std::string& field, const std::string& v) { s.hset("bench", field, v); },
       [](RedisDB& s, const std::string& field, int) {
         std::string value;
         s.hget("bench", field, value);
       },
       [](int i) { return "h:bench:field-" + std::to_string(i); }},
  };
  // The values are built once and shared by every kind and by both sides, so both store identical
  // bytes.
  std::vector<std::string> values;
  for (int i = 0; i < kItems; ++i) values.push_back(Value(i));

  bool met = true;
  for (const Kind& kind : kinds) {
    std::vector<std::string> names, keys;
    for (int i = 0; i < kItems; ++i) {
      names.push_back(kind.name(i));
      keys.push_back(kind.rawKey(i));
    }
    Timing ours, baseline;
    // Each run measures ours and then the baseline, so a change in the machine's load falls on
    // both.
    for (int run = 0; run < kRuns; ++run) {
      const Timing o = MeasureOurs(kind, names, values);
      const Timing b = MeasureBaseline(keys, values);
      // Write and read minima are kept separately, so the best write and the best read may come
      // from different runs.
      ours = {std::min(ours.write, o.write), std::min(ours.read, o.read)};
      baseline = {std::min(baseline.write, b.write), std::min(baseline.read, b.read)};
    }
    // Multiplying seconds by 1e6 / kItems gives microseconds per operation: 0.04 s over 20000
    // items is 2 us/op.
    const double perOp = 1e6 / kItems;
    // With &=, one missed target makes the exit code 1, yet every kind is still measured and
    // printed.
    met &= bench::Report(std::string("redisdb ") + kind.write, ours.write * perOp, baseline.write * perOp, "us/op",
                         kTarget);
    met &= bench::Report(std::string("redisdb ") + kind.read, ours.read * perOp, baseline.read * perOp, "us/op",
                         kTarget);
  }
  return met ? 0 : 1;
}
