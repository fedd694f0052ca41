/*
 * Checks that storing a WebDAV account keeps its password out of the account's config.json and out
 * of the log, and that reading the account back returns the password. Each test writes accounts
 * with data::WriteWebdavAccount into device folders under a temporary directory, then reads them
 * with data::ReadWebdavAccount. The Secret Service on the private session bus is the only store of
 * those passwords outside the file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "SessionBus.h"
#include "common/Log.h"
#include "data/WebdavAccountInfo.h"
#include "support/TestSupport.h"
#include "support/WebdavServer.h"
#include "webdav/WebdavClient.h"

namespace {

using data::WebdavAccountInfo;
using testsupport::ReadFile;
using testsupport::TempDir;

// gnome-keyring's Secret Service on a private session bus, its login keyring unlocked.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SessionBusEnvironment(true));

class Keyring : public ::testing::Test {
 protected:
  void SetUp() override { qlog::Init(log_); }
  void TearDown() override { qlog::Shutdown(); }

  TempDir dir_;
  // Declared after dir_ so the temporary directory exists before its path is taken.
  std::string log_ = dir_.file("test.log");
};

TEST_F(Keyring, PasswordLivesInTheSecretServiceAndSignsIn) {
  testsupport::WebdavServer server;
  ASSERT_TRUE(server.start()) << server.error();
  const std::string device = dir_.file("webdav#1");
  std::filesystem::create_directories(device);
  const WebdavAccountInfo info(server.user(), device, server.url() + "/", server.password());

  ASSERT_TRUE(data::WriteWebdavAccount(device, info));
  const std::string file = ReadFile(device + "/config.json");
  // The field is kept but emptied, so the password must come from elsewhere on read.
  EXPECT_EQ(nlohmann::json::parse(file).at("password"), "");
  EXPECT_EQ(file.find(server.password()), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((device + "/config.json").c_str(), &st), 0);
  // Masking with 07777 compares the permission, setuid and sticky bits, requiring exactly owner
  // read and write.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(log_).find(server.password()), std::string::npos) << "a password in the log";

  const auto read = data::ReadWebdavAccount(device);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->password, server.password());
  // A client built from the read options must reach the live server's root, proving the recovered
  // password works.
  EXPECT_TRUE(WebDAV::Client(read->clientOptions()).exists(""));
}

TEST_F(Keyring, EachDeviceKeepsItsOwnPasswordAndFilePasswordsStillCount) {
  struct Device {
    std::string folder;
    std::string password;
  };
  // Distinct passwords catch a store that keys secrets by user and URL alone, since both devices
  // share those.
  const Device devices[] = {{dir_.file("webdav#a"), "first-pass"}, {dir_.file("webdav#b"), "second-pass"}};
  for (const Device& d : devices) {
    std::filesystem::create_directories(d.folder);
    ASSERT_TRUE(data::WriteWebdavAccount(d.folder, WebdavAccountInfo("anna", d.folder, "http://127.0.0.1/dav", d.password)));
  }
  for (const Device& d : devices) {
    const auto read = data::ReadWebdavAccount(d.folder);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->password, d.password);
  }

  const std::string older = dir_.file("webdav#c");
  // Written directly rather than through WriteWebdavAccount, so the password stays in the file and
  // no secret is stored for this folder.
  testsupport::WriteFile(older + "/config.json", WebdavAccountInfo("anna", older, "http://127.0.0.1/dav", "in-file").toJson());
  const auto read = data::ReadWebdavAccount(older);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->password, "in-file");
}

}  // namespace
