/*
 * Tests for RedisDB, a Redis-like store of strings, lists and hashes kept in a LevelDB folder
 * through a key-value engine. The expected raw keys show the layout. A string is stored under its
 * own name. A hash field is stored under "h:<hash>:<field>". A list item is stored under
 * "q:<list>:l:<index>" or "q:<list>:r:<index>", with each side's indices starting at `kFirst`.
 * Several tests drop and recreate the store on the same folder to check that state is rebuilt from
 * disk. Engine subclasses that fail or count writes show that in-memory list state changes only on
 * successful writes, and show which writes are synced.
 */
#include "storage/RedisDB.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <set>
#include <thread>

#include "common/PathHelper.h"
#include "storage/KVStorageEngine.h"
#include "storage/LevelDB.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;
using Strings = std::vector<std::string>;

// The first and second index used on each list side. Equal-length decimal strings sort in numeric
// order, so raw key listings come out in index order.
const std::string kFirst = "1000000000000000001";
const std::string kSecond = "1000000000000000002";

class RedisDBTest : public ::testing::Test {
 protected:
  // A stop of INT32_MAX takes the whole list. The EXPECT only reports a failed status; it still
  // returns whatever was read.
  Strings Items(const char* list) {
    Strings values;
    EXPECT_EQ(store_->lrange(list, 0, INT32_MAX, values), storage::kOk);
    return values;
  }

  TempDir dir_;
  const std::string path_ = dir_.file("local_cache.leveldb");
  // Declared after `path_`, so the store opens on an already-built path.
  std::unique_ptr<RedisDB> store_ = std::make_unique<RedisDB>(path_);
};

// Each step is "lpush v", "rpush v", "lpop", "rpop" or "rpopn n" (n rpops in one write); after it the list
// holds `items` by position.
TEST_F(RedisDBTest, ListOperationsFollowPositionModel) {
  struct Step {
    std::string op;
    Strings items;
  };
  struct Scenario {
    const char* list;
    std::vector<Step> steps;
  };
  // Traces: after "lpush x, lpush y, rpush z" the list reads x,y,z. The first lpop removes y (the
  // newest left item), the next removes x, and a third takes z from the right side. When the right
  // side is empty, rpop takes the oldest left item ("left-only"). "rpopn 3" on a,b,c,d removes c,
  // d and then a. Pops on an empty list and "rpopn 0" still return kOk.
  const Scenario scenarios[] = {
      {"both-sides",
       {{"lpush x", {"x"}},
        {"lpush y", {"x", "y"}},
        {"rpush z", {"x", "y", "z"}},
        {"lpop", {"x", "z"}},
        {"lpop", {"z"}},
        {"lpop", {}},
        {"lpop", {}}}},
      {"right-only", {{"rpush x", {"x"}}, {"rpush y", {"x", "y"}}, {"lpop", {"y"}}, {"rpop", {}}}},
      {"left-only", {{"lpush x", {"x"}}, {"lpush y", {"x", "y"}}, {"rpop", {"y"}}, {"lpush w", {"y", "w"}}}},
      {"several-at-once",
       {{"lpush a", {"a"}},
        {"lpush b", {"a", "b"}},
        {"rpush c", {"a", "b", "c"}},
        {"rpush d", {"a", "b", "c", "d"}},
        {"rpopn 0", {"a", "b", "c", "d"}},
        {"rpopn 3", {"b"}},
        {"lpush e", {"b", "e"}},
        {"rpopn 5", {}}}},
  };
  for (const Scenario& s : scenarios) {
    for (const Step& step : s.steps) {
      SCOPED_TRACE(std::string(s.list) + ": " + step.op);
      // "lpop" and "rpop" have only four characters, so `substr` returns them whole. The argument
      // starts after the space at offset 5.
      const std::string op = step.op.substr(0, 5);
      const std::string arg = step.op.size() > 6 ? step.op.substr(6) : "";
      // Starts at -1, so an unrecognized op fails the kOk check.
      int status = -1;
      if (op == "lpush") status = store_->lpush(s.list, arg);
      if (op == "rpush") status = store_->rpush(s.list, arg);
      if (op == "lpop") status = store_->lpop(s.list);
      if (op == "rpop") status = store_->rpop(s.list);
      if (op == "rpopn") status = store_->rpop(s.list, std::stoll(arg));
      EXPECT_EQ(status, storage::kOk);
      ASSERT_EQ(store_->llen(s.list), static_cast<int64_t>(step.items.size()));
      // `lindex` counts positions across both sides: left items first, then right items.
      for (size_t i = 0; i < step.items.size(); ++i) EXPECT_EQ(store_->lindex(s.list, i), step.items[i]);
      EXPECT_EQ(Items(s.list), step.items);
    }
  }
}

TEST_F(RedisDBTest, LrangeTakesPositionsInsideList) {
  struct Case {
    int32_t start;
    int32_t stop;
    Strings values;
  };
  // A stop past the end is cut to the last item. A range that is empty or starts past the end
  // yields nothing. Start -3 with stop 0 yields only "x".
  const Case cases[] = {
      {0, 2, {"x", "y", "z"}}, {1, 1, {"y"}},  {2, 5, {"z"}},
      {-3, 0, {"x"}},          {3, 9, {}},     {2, 1, {}},
  };
  store_->lpush("l", "x");
  store_->lpush("l", "y");
  store_->rpush("l", "z");
  for (const Case& c : cases) {
    // `lrange` appends, so "kept" must stay at the front.
    Strings values = {"kept"};
    Strings expected = values;
    expected.insert(expected.end(), c.values.begin(), c.values.end());
    EXPECT_EQ(store_->lrange("l", c.start, c.stop, values), storage::kOk);
    EXPECT_EQ(values, expected) << c.start << ".." << c.stop;
  }
}

TEST_F(RedisDBTest, PositionsOutsideListReadAndWriteNothing) {
  store_->rpush("l", "only");
  // Unlike Redis, a negative position does not count from the end; it reads "" and is rejected,
  // just like positions past the end.
  for (int64_t position : {int64_t{-1}, int64_t{1}, INT64_MIN, INT64_MAX}) {
    EXPECT_EQ(store_->lindex("l", position), "") << position;
    EXPECT_EQ(store_->lset("l", position, "new"), storage::kRejected) << position;
  }
  EXPECT_EQ(store_->lset("l", 0, "changed"), storage::kOk);
  // A successful `lset` rewrites the existing key and adds none.
  EXPECT_EQ(store_->keys(""), Strings{"q:l:r:" + kFirst});
  EXPECT_EQ(store_->lindex("l", 0), "changed");
}

TEST_F(RedisDBTest, KeysFollowStoredEncoding) {
  store_->set("plain", "s");
  store_->lpush("notes", "a");
  store_->lpush("notes", "b");
  store_->rpush("notes", "c");
  store_->hset("latex_cache", "x:y", "svg");
  // `keys` returns raw stored keys sorted, filtered by a plain string prefix.
  EXPECT_EQ(store_->keys(""), (Strings{"h:latex_cache:x:y", "plain", "q:notes:l:" + kFirst, "q:notes:l:" + kSecond,
                                       "q:notes:r:" + kFirst}));
  EXPECT_EQ(store_->keys("q:"), (Strings{"q:notes:l:" + kFirst, "q:notes:l:" + kSecond, "q:notes:r:" + kFirst}));
  EXPECT_EQ(store_->keys("h:"), Strings{"h:latex_cache:x:y"});

  // A side emptied by pops starts again at the first index.
  store_->lpop("notes");
  store_->lpop("notes");
  store_->lpush("notes", "d");
  EXPECT_EQ(store_->keys("q:notes:l:"), Strings{"q:notes:l:" + kFirst});
}

TEST_F(RedisDBTest, ListsSurviveReopen) {
  store_->lpush("webdav_actions", "first");
  store_->lpush("webdav_actions", "second");
  store_->set("current_device_path", "local");
  store_.reset();
  store_ = std::make_unique<RedisDB>(path_);
  EXPECT_EQ(Items("webdav_actions"), (Strings{"first", "second"}));
  EXPECT_EQ(store_->get("current_device_path"), "local");
  store_->lpush("webdav_actions", "third");
  // After the reopen, the next left index continues from the two stored ones, giving index 3.
  EXPECT_EQ(store_->keys("q:webdav_actions:l:").back(), "q:webdav_actions:l:1000000000000000003");
  // `lpop` removes the newest left item, "third", so the list returns to its state before the
  // push.
  EXPECT_EQ(store_->lpop("webdav_actions"), storage::kOk);
  EXPECT_EQ(Items("webdav_actions"), (Strings{"first", "second"}));
}

// A list replaced whole holds the new values on its left side from the first index, also across a reopen; keys on
// either side that the values do not reuse are gone, and pushes go on after them.
TEST_F(RedisDBTest, ReplaceListMakesTheValuesTheWholeList) {
  const struct {
    const char* what;
    Strings before;  // lpush'ed
    Strings after;   // rpush'ed on top, then the list is replaced by `values`
    Strings values;
  } cases[] = {
      {"shorter", {"a", "b", "c"}, {"r"}, {"x"}},
      {"longer", {"a"}, {}, {"x", "y", "z"}},
      {"emptied", {"a", "b"}, {"r"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // `del` clears the previous case's list, so each case starts empty.
    store_->del("l");
    for (const std::string& value : c.before) store_->lpush("l", value);
    for (const std::string& value : c.after) store_->rpush("l", value);
    EXPECT_EQ(store_->replaceList("l", c.values, RedisDB::Write::synced), storage::kOk);
    EXPECT_EQ(Items("l"), c.values);
    store_.reset();
    store_ = std::make_unique<RedisDB>(path_);
    EXPECT_EQ(Items("l"), c.values);
    // No leftover item keys remain: there is exactly one key per new value, and none for
    // "emptied".
    EXPECT_EQ(store_->keys("q:l:").size(), c.values.size());
    store_->lpush("l", "pushed");
    Strings expected = c.values;
    expected.push_back("pushed");
    EXPECT_EQ(Items("l"), expected);
  }
}

TEST_F(RedisDBTest, DelRemovesStringAndListButNotHash) {
  store_->set("both", "text");
  store_->lpush("both", "x");
  store_->rpush("both", "y");
  store_->hset("both", "field", "kept");
  // `del` removes the string and both list sides but not hash fields, which live under "h:".
  EXPECT_EQ(store_->del("both"), storage::kOk);
  EXPECT_EQ(store_->get("both"), "");
  EXPECT_EQ(store_->llen("both"), 0);
  EXPECT_EQ(store_->keys(""), Strings{"h:both:field"});
  EXPECT_EQ(store_->del("never-there"), storage::kOk);
}

TEST_F(RedisDBTest, SetAllSetsAndRemovesStringKeysTogether) {
  store_->set("old", "gone soon");
  store_->set("kept", "as it was");
  store_->lpush("old", "list item");
  // Missing names in the delete set do not fail the call.
  EXPECT_EQ(store_->setAll({{"a", "1"}, {"kept", "new"}}, {"old", "never-there"}), storage::kOk);
  EXPECT_EQ(store_->get("a"), "1");
  EXPECT_EQ(store_->get("kept"), "new");
  EXPECT_EQ(store_->get("old"), "");
  // Only the string key goes: the list of the same name stays.
  EXPECT_EQ(Items("old"), Strings{"list item"});
  // An empty batch is accepted.
  EXPECT_EQ(store_->setAll({}, {}), storage::kOk);
}

TEST_F(RedisDBTest, HashesWithColonsInNames) {
  store_->hset("notes", "a", "1");
  store_->hset("notes:b", "c", "2");
  store_->hset("notes", "z", "3");
  store_->hset("other", "a", "4");
  // Fields are found by the prefix "h:notes:", so the field "c" of hash "notes:b" (key
  // "h:notes:b:c") shows up in "notes" as "b:c". Results are sorted by field.
  EXPECT_EQ(store_->hkeys("notes"), (Strings{"a", "b:c", "z"}));
  EXPECT_EQ(store_->hvals("notes"), (Strings{"1", "2", "3"}));
  EXPECT_EQ(store_->hkeys("notes:b"), Strings{"c"});
  int64_t count = -1;
  EXPECT_EQ(store_->hlen("notes", count), storage::kOk);
  EXPECT_EQ(count, 3);
  std::vector<std::pair<std::string, std::string>> all = {{"kept", "0"}};
  // `hgetall` appends pairs after the existing ones.
  EXPECT_EQ(store_->hgetall("notes:b", all), storage::kOk);
  EXPECT_EQ(all, (std::vector<std::pair<std::string, std::string>>{{"kept", "0"}, {"c", "2"}}));

  std::string value = "stale";
  EXPECT_EQ(store_->hget("notes", "b:c", value), storage::kOk);
  EXPECT_EQ(value, "2");
  EXPECT_EQ(store_->hget("notes", "missing", value), storage::kOk);
  EXPECT_EQ(value, "");
  // A list whose name is the field's key is another thing and stays.
  store_->rpush("h:notes:a", "item");
  EXPECT_EQ(store_->hdel("notes", "a"), storage::kOk);
  EXPECT_EQ(store_->hkeys("notes"), (Strings{"b:c", "z"}));
  EXPECT_EQ(store_->lindex("h:notes:a", 0), "item");
  EXPECT_EQ(store_->hlen("empty", count), storage::kOk);
  EXPECT_EQ(count, 0);
}

TEST_F(RedisDBTest, HincrbyAddsToFieldInteger) {
  struct Case {
    const char* stored;  // nullptr: missing
    int64_t increment;
    int status;
    std::string after;
  };
  // A missing or empty field counts as 0. A non-numeric value, or a result beyond the int64 range,
  // is rejected and leaves both the stored text and the out-parameter unchanged.
  const Case cases[] = {
      {nullptr, 5, storage::kOk, "5"},
      {"10", -3, storage::kOk, "7"},
      {"", 2, storage::kOk, "2"},
      {"12abc", 1, storage::kRejected, "12abc"},
      {"9223372036854775807", 1, storage::kRejected, "9223372036854775807"},
      {"-9223372036854775808", -1, storage::kRejected, "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    // Each case starts without the field, so the cases do not depend on each other.
    store_->hdel("counters", "n");
    if (c.stored) store_->hset("counters", "n", c.stored);
    // 42 is a marker that shows whether a rejected call left `value` untouched.
    int64_t value = 42;
    EXPECT_EQ(store_->hincrby("counters", "n", c.increment, value), c.status) << c.after;
    std::string stored;
    store_->hget("counters", "n", stored);
    EXPECT_EQ(stored, c.after);
    EXPECT_EQ(value, c.status == storage::kOk ? std::stoll(c.after) : 42);
  }
}

TEST_F(RedisDBTest, ValuesKeepNulBytes) {
  const std::string value("a\0b", 3);
  store_->set("k", value);
  store_->rpush("l", value);
  store_->hset("h", "f", value);
  std::string field;
  store_->hget("h", "f", field);
  EXPECT_EQ(store_->get("k"), value);
  EXPECT_EQ(store_->lindex("l", 0), value);
  EXPECT_EQ(field, value);
}

// An engine whose writes or deletes can be made to fail.
class FailingEngine : public storage::KVStorageEngine {
 public:
  using storage::KVStorageEngine::KVStorageEngine;
  // When the flag is set, fails without calling the real engine, so nothing reaches LevelDB.
  int Put(std::string_view key, std::string_view value) override {
    return failPuts ? storage::kFailed : KVStorageEngine::Put(key, value);
  }
  int Delete(std::string_view key) override { return failDeletes ? storage::kFailed : KVStorageEngine::Delete(key); }
  bool failPuts = false;
  bool failDeletes = false;
};

TEST(RedisDBFailureTest, CacheFollowsOnlySuccessfulWrites) {
  TempDir dir;
  storage::LevelDB db(dir.file("db"));
  FailingEngine engine(&db);
  RedisDB store(&engine);

  engine.failPuts = true;
  EXPECT_EQ(store.lpush("l", "lost"), storage::kFailed);
  EXPECT_EQ(store.rpush("l", "lost"), storage::kFailed);
  // The length stays 0, so the failed pushes left no trace in the store's list state.
  EXPECT_EQ(store.llen("l"), 0);
  engine.failPuts = false;
  EXPECT_EQ(store.lpush("l", "x"), storage::kOk);
  // The failed pushes used up no index: the first successful push still gets `kFirst`.
  EXPECT_EQ(store.keys("q:"), Strings{"q:l:l:" + kFirst});

  engine.failDeletes = true;
  EXPECT_EQ(store.lpop("l"), storage::kFailed);
  // A failed delete leaves the popped item in place.
  EXPECT_EQ(store.llen("l"), 1);
  EXPECT_EQ(store.lindex("l", 0), "x");
  engine.failDeletes = false;
  EXPECT_EQ(store.lpop("l"), storage::kOk);
  EXPECT_EQ(store.llen("l"), 0);
}

// Counts which list writes are made durable before they return.
class SyncCountingEngine : public storage::KVStorageEngine {
 public:
  using storage::KVStorageEngine::KVStorageEngine;
  // Counts only SyncPut. Plain Put goes to the base class uncounted.
  int SyncPut(std::string_view key, std::string_view value) override {
    ++synced;
    return KVStorageEngine::SyncPut(key, value);
  }
  int synced = 0;
};

TEST(RedisDBDurabilityTest, SyncedListWritesGoToDiskBeforeTheyReturn) {
  TempDir dir;
  storage::LevelDB db(dir.file("db"));
  SyncCountingEngine engine(&db);
  RedisDB store(&engine);
  using Write = RedisDB::Write;
  const struct {
    const char* what;
    std::function<int()> write;
    int synced;
  } cases[] = {
      {"lpush", [&] { return store.lpush("l", "a"); }, 0},
      {"lpush synced", [&] { return store.lpush("l", "b", Write::synced); }, 1},
      {"rpush synced", [&] { return store.rpush("l", "c", Write::synced); }, 1},
      {"lset", [&] { return store.lset("l", 0, "d"); }, 0},
      {"lset synced", [&] { return store.lset("l", 1, "e", Write::synced); }, 1},
  };
  for (const auto& c : cases) {
    const int before = engine.synced;
    EXPECT_EQ(c.write(), storage::kOk) << c.what;
    EXPECT_EQ(engine.synced - before, c.synced) << c.what;
  }
  std::vector<std::string> values;
  store.lrange("l", 0, 9, values);
  EXPECT_EQ(values, (Strings{"d", "e", "c"}));
}

TEST_F(RedisDBTest, ConcurrentPushesKeepEveryItem) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string value = std::to_string(t) + "-" + std::to_string(i);
        // Even threads push left and odd threads push right, so both sides are filled at once.
        t % 2 ? store_->rpush("shared", value) : store_->lpush("shared", value);
        // Each value is also recorded as a hash field, giving an independent record of what was
        // pushed.
        store_->hset("seen", value, "1");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(store_->llen("shared"), kThreads * kPerThread);
  const Strings keys = store_->keys("q:shared:");
  // No two pushes shared an index: every raw key is distinct, and the count matches all 1000
  // pushes.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
  EXPECT_EQ(keys.size(), static_cast<size_t>(kThreads * kPerThread));
  Strings items = Items("shared");
  Strings fields = store_->hkeys("seen");
  std::sort(items.begin(), items.end());
  // `hkeys` returns fields sorted, so after sorting the list items the two must be equal if no
  // item was lost.
  EXPECT_EQ(items, fields);
}

TEST(RedisDBInstanceTest, OneStoreInPerUserFolder) {
  // The data folder is created first, because GetInstance opens its database there.
  ASSERT_TRUE(PathHelper::createWriteDirectory("data"));
  RedisDB* seen[4] = {};
  std::vector<std::thread> threads;
  // Four threads call GetInstance at once; all must receive the same store.
  for (RedisDB*& slot : seen) threads.emplace_back([&slot] { slot = RedisDB::GetInstance(); });
  for (std::thread& thread : threads) thread.join();
  for (RedisDB* store : seen) EXPECT_EQ(store, seen[0]);
  ASSERT_EQ(seen[0]->set("current_device_path", "local"), storage::kOk);
  EXPECT_EQ(RedisDB::GetInstance()->get("current_device_path"), "local");
  // The shared store lives at data/local_cache.leveldb inside the user folder.
  EXPECT_TRUE(PathHelper::isDir(testsupport::UserFolder() + "/data/local_cache.leveldb"));
}

}  // namespace
