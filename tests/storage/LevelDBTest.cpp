#include "storage/LevelDB.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "common/Log.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;

class LevelDBTest : public ::testing::Test {
 protected:
  void SetUp() override { qlog::Init(logPath_); }

  std::unique_ptr<storage::LevelDB> Open() { return std::make_unique<storage::LevelDB>(path_); }

  TempDir dir_;
  const std::string path_ = dir_.file("local_cache.leveldb");
  const std::string logPath_ = dir_.file("test.log");
};

TEST_F(LevelDBTest, FindAllAppendsPrefixRunInKeyOrder) {
  struct Case {
    const char* prefix;
    std::vector<std::string> before;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"a", {}, {"a", "ab"}},
      {"", {}, {"a", "ab", "b"}},
      {"z", {}, {}},
      {"a", {"kept"}, {"kept", "a", "ab"}},
  };
  auto db = Open();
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
  ASSERT_EQ(db->put("negative", int64_t{-7}), storage::kOk);
  EXPECT_EQ(db->get("negative"), "-7");
  EXPECT_EQ(db->getInt("negative"), -7);
  for (const Case& c : cases) EXPECT_EQ(db->getInt(c.key), c.expected) << c.key;
}

TEST_F(LevelDBTest, KeysAndValuesKeepNulBytes) {
  const std::string key("k\0ey", 4);
  const std::string value("va\0lue\0", 7);
  auto db = Open();
  ASSERT_EQ(db->put(key, value), storage::kOk);
  EXPECT_EQ(db->get(key), value);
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
    EXPECT_EQ(db->del("never-there"), storage::kOk);
  }
  auto db = Open();
  std::string value = "stale";
  EXPECT_EQ(db->get("gone", value), storage::kOk);
  EXPECT_EQ(value, "");
  EXPECT_EQ(db->get("plain"), "1");
  EXPECT_EQ(db->get("synced"), "2");
}

TEST_F(LevelDBTest, DamagedDatabaseIsRepairedOnOpen) {
  Open()->sync_put("note", "kept");
  testsupport::WriteFile(path_ + "/CURRENT", "not a manifest name");
  auto db = Open();
  EXPECT_EQ(db->get("note"), "kept");
  EXPECT_NE(testsupport::ReadFile(logPath_).find("repairing"), std::string::npos);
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
