/*
 * Tests the WebDAV account record: its JSON form, the host, file and entry URLs derived from it,
 * and reading and writing the account file config.json in a folder. A global environment puts a
 * session bus without a Secret Service under the whole binary, so a written password ends up in
 * the file. The AccountFile fixture gives each test a temporary folder and points the log at a
 * file in it. Tests record the log's size before a call and then search only the text written
 * after that offset, so a warning left by an earlier case cannot satisfy a later one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "SessionBus.h"
#include "common/Log.h"
#include "data/WebdavAccountInfo.h"
#include "support/TestSupport.h"

namespace {

using data::WebdavAccountInfo;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// A session bus without a Secret Service on it: passwords stay in the file.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SessionBusEnvironment(false));

// Returns the permission bits, including the setuid, setgid and sticky bits kept by the 07777
// mask, or 0 when stat fails, so a missing file never matches an expected mode such as 0600.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Each test gets its own folder, and a log that is opened in SetUp and closed in TearDown, before
// dir_ is destroyed with the file in it.
class AccountFile : public ::testing::Test {
 protected:
  void SetUp() override { qlog::Init(log_); }
  void TearDown() override { qlog::Shutdown(); }
  std::string logText() const { return ReadFile(log_); }

  TempDir dir_;
  // This is initialised after dir_ because members are initialised in declaration order, and it
  // needs dir_ to exist.
  std::string log_ = dir_.file("test.log");
};

// The expected JSON has its members in alphabetical order and no spaces. The constructor's order
// is account, path, url, password and an optional ca_path, as the second case shows.
TEST(WebdavAccountInfo, ToJsonBytes) {
  struct Case {
    WebdavAccountInfo info;
    std::string json;
  };
  const Case cases[] = {
      {{}, R"({"account":"","password":"","path":"","url":""})"},
      {{"anna", "/home/anna/devices/webdav#0123456789abcdef0123456789abcdef", "http://127.0.0.1:8080/dav/",
        "pa\"ss\\word"},
       R"({"account":"anna","password":"pa\"ss\\word","path":"/home/anna/devices/webdav#0123456789abcdef0123456789abcdef","url":"http://127.0.0.1:8080/dav/"})"},
      {{"\b\t\n\f\r\x01\x1f\x7f", "", "", ""}, "{\"account\":\"\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\",\"password\":\"\","
                                               "\"path\":\"\",\"url\":\"\"}"},
      {{"Jürgen ✓", "/Übersicht", "", "日本"}, R"({"account":"Jürgen ✓","password":"日本","path":"/Übersicht","url":""})"},
      {{"a", "", "", "", "/etc/quorvel/ca.pem"},
       R"({"account":"a","ca_path":"/etc/quorvel/ca.pem","password":"","path":"","url":""})"},
      {{"a\xff" "b", "", "", ""}, "{\"account\":\"a\xEF\xBF\xBD" "b\",\"password\":\"\",\"path\":\"\",\"url\":\"\"}"},
  };
  // toJson is compared byte for byte, so a change in member order or spacing fails these cases
  // too.
  for (const Case& c : cases) EXPECT_EQ(c.info.toJson(), c.json);
}

// getHostUrl keeps only the scheme and the host. It lowercases both, drops user info, port, path,
// query and fragment, decodes percent escapes in the host and strips IPv6 brackets. An empty URL
// gives "://".
TEST(WebdavAccountInfo, Urls) {
  struct Case {
    const char* url;
    const char* host;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/dav/", "http://127.0.0.1"},
      {"https://anna:pw@Dav.Example.ORG:8443/x?y#z", "https://dav.example.org"},
      {"HTTPS://DAV.EXAMPLE.ORG/", "https://dav.example.org"},
      {"http://%64av.example.org/", "http://dav.example.org"},
      {"http://[::1]:8080/dav", "http://::1"},
      {"", "://"},
  };
  for (const Case& c : cases) EXPECT_EQ(WebdavAccountInfo("", "", c.url, "").getHostUrl(), c.host) << c.url;

  // getFileUrl adds exactly one "/" between the URL and the relative path without normalising it:
  // a leading "/" gives a double slash and "." stays as it is.
  const WebdavAccountInfo info("", "", "http://127.0.0.1:8080/dav", "");
  EXPECT_EQ(info.getFileUrl("Notes/a b.jotlet"), "http://127.0.0.1:8080/dav/Notes/a b.jotlet");
  EXPECT_EQ(info.getFileUrl("/x"), "http://127.0.0.1:8080/dav//x");
  EXPECT_EQ(info.getFileUrl("."), "http://127.0.0.1:8080/dav/.");
  WebdavEntry entry;
  entry.href = "/dav/Trip plan.jotlet";
  EXPECT_EQ(info.getEntryUrl(entry), "http://127.0.0.1/dav/Trip plan.jotlet");
}

// The reader accepts a leading byte-order mark, spaces and tabs around tokens and members in any
// order. Unknown members such as theme are ignored, as the toJson comparison shows.
TEST_F(AccountFile, ReadersTolerateLayout) {
  WriteFile(dir_.file("config.json"),
            "\xEF\xBB\xBF{\n  \"url\" : \"http://127.0.0.1:8080/dav/\",\n  \"theme\": {\"dark\": true},\n"
            "  \"password\": \"pw\", \"path\": \"/devices/webdav#1\",\t\"account\": \"anna\",\n"
            "  \"ca_path\": \"/etc/ca.pem\"\n}\n");
  const auto info = data::ReadWebdavAccount(dir_.path());
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->toJson(), WebdavAccountInfo("anna", "/devices/webdav#1", "http://127.0.0.1:8080/dav/", "pw",
                                              "/etc/ca.pem")
                                .toJson());
}

TEST_F(AccountFile, MalformedFilesGiveNothingAndAreLogged) {
  const std::string members = R"("account":"a","path":"p","url":"u")";
  // A case is either no file at all (nullopt) or file text that must give no account. These cover
  // a file that is not an object, a truncated file, a missing password, a wrongly typed or null
  // password or ca_path, text after the object, or a password that is not valid UTF-8.
  const std::optional<std::string> cases[] = {
      std::nullopt,
      "",
      "null",
      "[]",
      "\"text\"",
      "{",
      "{" + members + "}",
      "{" + members + R"(,"password":7})",
      "{" + members + R"(,"password":null})",
      "{" + members + R"(,"password":"x","ca_path":5})",
      "{" + members + R"(,"password":"x"} trailing)",
      "{" + members + ",\"password\":\"\xff\"}",
  };
  for (const auto& text : cases) {
    // The file is removed first because earlier cases leave one behind, and the nullopt case must
    // run with no file at all.
    std::filesystem::remove(dir_.file("config.json"));
    if (text) WriteFile(dir_.file("config.json"), *text);
    const size_t logged = logText().size();
    // Each case must both give nothing and log a WARN after the recorded offset, so a silent
    // refusal also fails.
    EXPECT_FALSE(data::ReadWebdavAccount(dir_.path()).has_value()) << text.value_or("(no file)");
    EXPECT_NE(logText().find("WARN", logged), std::string::npos) << text.value_or("(no file)");
  }
}

// The values that adding an account refuses are refused in a file written by hand too: a NUL character, or a
// value longer than any real one; a value at the limit is read as it is.
TEST_F(AccountFile, AMemberHoldingANulOrAnOversizedValueIsRefused) {
  const auto withMember = [](const std::string& member, const std::string& value) {
    nlohmann::json json = {{"account", "anna"}, {"password", "pw"}, {"path", "/d"}, {"url", "http://h/"}};
    json[member] = value;
    return json.dump();
  };
  const struct {
    std::string member, value, fault;  // no fault: read
  } cases[] = {
      {"account", std::string("n\0x", 3), "holds a NUL character"},
      {"password", std::string("pw\0", 3), "holds a NUL character"},
      {"url", std::string("http://h/\0x", 11), "holds a NUL character"},
      {"path", std::string("/d\0/e", 5), "holds a NUL character"},
      {"ca_path", std::string(1, '\0'), "holds a NUL character"},
      {"account", std::string(1025, 'a'), "is longer than 1024 bytes"},
      {"password", std::string(1025, 'p'), "is longer than 1024 bytes"},
      {"url", "http://h/" + std::string(8192 - 8, 'u'), "is longer than 8192 bytes"},
      {"path", "/" + std::string(4096, 'd'), "is longer than 4096 bytes"},
      {"ca_path", "/" + std::string(4096, 'c'), "is longer than 4096 bytes"},
      {"account", std::string(1024, 'a'), ""},
      {"password", std::string(1024, 'p'), ""},
      {"url", "http://h/" + std::string(8192 - 9, 'u'), ""},
      {"path", "/" + std::string(4095, 'd'), ""},
      {"ca_path", "/" + std::string(4095, 'c'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member + " of " + std::to_string(c.value.size()) + " bytes");
    WriteFile(dir_.file("config.json"), withMember(c.member, c.value));
    // The log size is taken before the read, so the checks below only see what this case wrote.
    const size_t logged = logText().size();
    const std::optional<WebdavAccountInfo> info = data::ReadWebdavAccount(dir_.path());
    if (c.fault.empty()) {
      ASSERT_TRUE(info.has_value());
      // The read value's toJson must equal the file text exactly. This works because dump also
      // sorts the keys and writes no spaces, so every member, including the one at its limit, came
      // back unchanged.
      EXPECT_EQ(info->toJson(), withMember(c.member, c.value)) << "every member as written";
      continue;
    }
    EXPECT_FALSE(info.has_value());
    EXPECT_NE(logText().find("WARN", logged), std::string::npos);
    // The message names the file, then the member in quotes, then the fault, for example
    // …/config.json: member "url" is longer than 8192 bytes.
    EXPECT_NE(logText().find(dir_.file("config.json") + ": member \"" + c.member + "\" " + c.fault, logged),
              std::string::npos);
  }

  // A file over 1 MB is not read, whatever its members.
  std::string large = withMember("notes", std::string(size_t(1) << 20, 'n'));
  // The members are valid and only the unknown member's 1 MiB of text makes the file too large.
  // The refusal must say "too large" for the file's path.
  WriteFile(dir_.file("config.json"), large);
  const size_t logged = logText().size();
  EXPECT_FALSE(data::ReadWebdavAccount(dir_.path()).has_value());
  EXPECT_NE(logText().find("cannot read the WebDAV account file " + dir_.file("config.json") + ": too large", logged),
            std::string::npos);
}

// The file is created first and opened to 0644, so the test shows that writing narrows an existing
// file's mode to 0600 rather than only creating new files that way.
TEST_F(AccountFile, WithoutSecretServiceThePasswordStaysInAPrivateFile) {
  const WebdavAccountInfo info("anna", dir_.path(), "http://127.0.0.1:8080/dav/", "file-kept-secret-9");
  const std::string file = dir_.file("config.json");
  WriteFile(file, "{}");
  ::chmod(file.c_str(), 0644);

  ASSERT_TRUE(data::WriteWebdavAccount(dir_.path(), info));
  // The file holds exactly toJson of the account, password included, because no Secret Service is
  // on the bus.
  EXPECT_EQ(ReadFile(file), info.toJson());
  EXPECT_EQ(ModeOf(file), 0600u);
  // A warning is expected about the password being kept in the file, but the password itself must
  // appear nowhere in the log.
  EXPECT_NE(logText().find("WARN"), std::string::npos);
  EXPECT_EQ(logText().find("file-kept-secret-9"), std::string::npos) << "a password in the log";

  // Reading the file back gives the password that was written.
  const auto read = data::ReadWebdavAccount(dir_.path());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->password, "file-kept-secret-9");
}

}  // namespace
