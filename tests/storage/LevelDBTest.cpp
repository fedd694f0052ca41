/*
 * Tests for storage::LevelDB covering prefix scans, leading-integer reads, keys and values with
 * NUL bytes, persistence across reopen, repair of damaged folders, and ending the process when a
 * database cannot be opened. Each test gets a fresh temporary folder: the fixture sends the log
 * into it and opens the database inside it. Many tests open through a temporary (`Open()->...`),
 * so that instance is destroyed at the end of the statement and the next `Open()` sees a closed
 * database.
 */
#include "storage/LevelDB.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>

#include "common/Log.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;

class LevelDBTest : public ::testing::Test {
 protected:
  // The log goes to a file in the test's folder, so the repair and failure tests can search its
  // text.
  void SetUp() override { qlog::Init(logPath_); }

  std::unique_ptr<storage::LevelDB> Open() { return std::make_unique<storage::LevelDB>(path_); }

  TempDir dir_;
  // Members initialize in declaration order, so `dir_` must stay above the two paths built from
  // it.
  const std::string path_ = dir_.file("local_cache.leveldb");
  const std::string logPath_ = dir_.file("test.log");
};

TEST_F(LevelDBTest, FindAllAppendsPrefixRunInKeyOrder) {
  struct Case {
    const char* prefix;
    std::vector<std::string> before;
    std::vector<std::string> after;
  };
  // All cases share one database and run in order. `find_all` appends to the vector rather than
  // replacing it, as the last case shows with "kept". Matches come back in byte order ("a" < "ab"
  // < "b"). The empty prefix matches every key.
  const Case cases[] = {
      {"a", {}, {"a", "ab"}},
      {"", {}, {"a", "ab", "b"}},
      {"z", {}, {}},
      {"a", {"kept"}, {"kept", "a", "ab"}},
  };
  auto db = Open();
  // Keys are inserted out of order, so the sorted result has to come from the store.
  for (const char* key : {"b", "ab", "a"}) ASSERT_EQ(db->put(key, "v"), storage::kOk);
  for (const Case& c : cases) {
    std::vector<std::string> keys = c.before;
    EXPECT_EQ(db->find_all(c.prefix, keys), storage::kOk);
    EXPECT_EQ(keys, c.after) << "prefix '" << c.prefix << "'";
  }
}

TEST_F(LevelDBTest, GetIntReadsLeadingInteger) {
  struct Case {
    const char* key;
    const char* stored;  // nullptr: missing
    int expected;
  };
  // Leading blanks and a sign are accepted, and parsing stops at the first non-digit. Out-of-range
  // numbers clamp to INT_MAX or INT_MIN. Missing, empty and non-numeric values all read as 0.
  const Case cases[] = {
      {"digits-then-letters", "42abc", 42},
      {"letters", "abc", 0},
      {"missing", nullptr, 0},
      {"empty", "", 0},
      {"blanks-and-sign", "  +17 apples", 17},
      {"too-large", "99999999999", INT_MAX},
      {"too-small", "-99999999999", INT_MIN},
  };
  auto db = Open();
  for (const Case& c : cases) {
    if (c.stored) {
      ASSERT_EQ(db->put(c.key, c.stored), storage::kOk);
    }
  }
  // The int64 overload stores decimal text, so a plain `get` returns "-7".
  ASSERT_EQ(db->put("negative", int64_t{-7}), storage::kOk);
  EXPECT_EQ(db->get("negative"), "-7");
  EXPECT_EQ(db->getInt("negative"), -7);
  for (const Case& c : cases) EXPECT_EQ(db->getInt(c.key), c.expected) << c.key;
}

TEST_F(LevelDBTest, KeysAndValuesKeepNulBytes) {
  // The length is passed explicitly, so the embedded NULs stay part of the strings.
  const std::string key("k\0ey", 4);
  const std::string value("va\0lue\0", 7);
  auto db = Open();
  ASSERT_EQ(db->put(key, value), storage::kOk);
  EXPECT_EQ(db->get(key), value);
  // "k" is a different key from the 4-byte one, so the lookup finds nothing.
  EXPECT_EQ(db->get("k"), "");
  std::vector<std::string> keys;
  db->find_all("k", keys);
  EXPECT_EQ(keys, std::vector<std::string>{key});
}

TEST_F(LevelDBTest, DataSurvivesCloseAndReopen) {
  {
    auto db = Open();
    ASSERT_EQ(db->put("plain", "1"), storage::kOk);
    ASSERT_EQ(db->sync_put("synced", "2"), storage::kOk);
    ASSERT_EQ(db->put("gone", "3"), storage::kOk);
    ASSERT_EQ(db->del("gone"), storage::kOk);
    // Deleting a key that was never stored still reports kOk.
    EXPECT_EQ(db->del("never-there"), storage::kOk);
  }
  auto db = Open();
  std::string value = "stale";
  // A missing key still returns kOk and overwrites the out-parameter with "".
  EXPECT_EQ(db->get("gone", value), storage::kOk);
  EXPECT_EQ(value, "");
  EXPECT_EQ(db->get("plain"), "1");
  EXPECT_EQ(db->get("synced"), "2");
}

TEST_F(LevelDBTest, DamagedDatabaseIsRepairedOnOpen) {
  Open()->sync_put("note", "kept");
  // Replacing CURRENT with text that names no manifest damages the folder; opening it must repair
  // the folder and keep the record.
  testsupport::WriteFile(path_ + "/CURRENT", "not a manifest name");
  auto db = Open();
  EXPECT_EQ(db->get("note"), "kept");
  EXPECT_NE(testsupport::ReadFile(logPath_).find("repairing"), std::string::npos);
}

// The database's files whose names end with `suffix`.
std::vector<std::string> FilesEndingWith(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      files.push_back(entry.path().string());
  }
  return files;
}

TEST_F(LevelDBTest, TruncatedTableIsFoundAndRepairedOnOpen) {
  // Each reopen turns the log into a table of its own: "kept" and "cut" end up in two tables.
  Open()->sync_put("kept", "1");
  // The large value gives the second table enough bytes that halving the file cuts into its
  // contents.
  Open()->sync_put("cut", std::string(20000, 'x'));
  Open();
  const auto before = FilesEndingWith(path_, ".ldb");
  ASSERT_EQ(before.size(), 2u);
  // LevelDB table names are zero-padded file numbers, so the larger path is the table written
  // later.
  const std::string newest = std::max(before[0], before[1]);
  std::filesystem::resize_file(newest, std::filesystem::file_size(newest) / 2);

  // Stdout is captured to show that no read hits the damaged table after the repair done at open.
  testing::internal::CaptureStdout();
  auto db = Open();
  std::vector<std::string> keys;
  EXPECT_EQ(db->find_all("", keys), storage::kOk);
  EXPECT_EQ(db->get("kept"), "1");
  EXPECT_EQ(db->put("new", "2"), storage::kOk);
  EXPECT_EQ(db->get("new"), "2");
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.find("leveldb get error"), std::string::npos) << printed;
  const std::string log = testsupport::ReadFile(logPath_);
  EXPECT_NE(log.find("is damaged"), std::string::npos) << log;
  EXPECT_NE(log.find("repaired, reopen: OK"), std::string::npos) << log;
}

TEST_F(LevelDBTest, LostCurrentFileIsRepairedNotReplaced) {
  Open()->sync_put("note", "kept");
  Open();  // the record now sits in a table
  ASSERT_FALSE(FilesEndingWith(path_, ".ldb").empty());
  // CURRENT is gone, but a table is still present, so opening must repair the folder rather than
  // start an empty database.
  std::filesystem::remove(path_ + "/CURRENT");
  auto db = Open();
  EXPECT_EQ(db->get("note"), "kept");
  EXPECT_NE(testsupport::ReadFile(logPath_).find("CURRENT file is missing"), std::string::npos);
  // A fresh, empty folder is still a new database, without a repair.
  const std::string fresh = dir_.file("fresh.leveldb");
  std::filesystem::create_directory(fresh);
  storage::LevelDB created(fresh);
  EXPECT_EQ(created.put("a", "b"), storage::kOk);
  EXPECT_EQ(testsupport::ReadFile(logPath_).find("fresh.leveldb is damaged"), std::string::npos);
}

TEST_F(LevelDBTest, UnopenableDatabaseEndsProcess) {
  ::testing::FLAGS_gtest_death_test_style = "fast";
  struct Case {
    const char* name;
    bool lockedByUs;
    std::string path;
    const char* message;
  };
  const Case cases[] = {
      {"missing parent folder", false, dir_.file("no-such-folder/db"), "open failed"},
      {"held by a running instance", true, path_, "in use by another running instance"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // `holder` keeps the lock for the whole EXPECT_EXIT; in the first case it is null.
    std::unique_ptr<storage::LevelDB> holder = c.lockedByUs ? Open() : nullptr;
    // The child is a fork of this process, so it sees the lock held by another process.
    EXPECT_EXIT(storage::LevelDB{c.path}, ::testing::ExitedWithCode(255), "");
    const std::string log = testsupport::ReadFile(logPath_);
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR [storage::LevelDB::LevelDB@"), std::string::npos) << log;
    EXPECT_NE(log.find("level db " + c.path + " init failed, exit!"), std::string::npos) << log;
  }
}

}  // namespace
