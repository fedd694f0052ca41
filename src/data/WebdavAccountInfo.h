#pragma once
// The account of a WebDAV device and its file "config.json" in the device folder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "webdav/WebdavClient.h"
#include "webdav/WebdavEntry.h"

namespace data {

class WebdavAccountInfo {
 public:
  WebdavAccountInfo() = default;
  WebdavAccountInfo(std::string account, std::string path, std::string url, std::string password,
                    std::string caPath = {});

  // "scheme://host" of url, both in lower case and the host decoded; no port, user, path or query.
  std::string getHostUrl() const;
  // url + "/" + relative, joined unchanged.
  std::string getFileUrl(const std::string& relative) const;
  // getHostUrl() followed by the entry's href.
  std::string getEntryUrl(const WebdavEntry& entry) const;
  // The text of "config.json": compact JSON, members sorted by name, "ca_path" only when set,
  // non-ASCII text as UTF-8 (invalid bytes become U+FFFD).
  std::string toJson() const;
  // The options of a WebDAV::Client for this account.
  WebDAV::Options clientOptions() const;

  std::string account;   // user name on the server
  std::string path;      // the device's local folder, absolute
  std::string url;       // the server URL of the device's remote root
  std::string password;  // for Basic authentication
  std::string caPath;    // a CA file trusted besides the system store, or ""
};

// Why `value` cannot be the account member `member`: "holds a NUL character", or "is longer than N bytes"
// (N: 8 KB for "url", 1 KB for "account" and "password", 4 KB for "path", "ca_path" and any other); "" when
// it can.
std::string AccountMemberFault(std::string_view member, std::string_view value);

// The account in folder/"config.json". Nothing, with a WARN line, when the file is missing, larger than 1 MB
// or is not a JSON object with the string members "account", "path", "url" and "password" (an optional
// "ca_path" must be a string too), or when a member has a fault (AccountMemberFault; the WARN names the file
// and the member); further members are ignored. An empty password is looked up in the Secret Service.
std::optional<WebdavAccountInfo> ReadWebdavAccount(const std::string& folder);

// Writes folder/"config.json" with mode 0600, replacing it whole. The password goes to the Secret Service
// when one is running and is then written as ""; otherwise it stays in the file, with a WARN line.
bool WriteWebdavAccount(const std::string& folder, const WebdavAccountInfo& account);

// How many account files this process has written (or tried to): a reader that kept an account can tell
// that one may have changed without looking at the file.
uint64_t WebdavAccountWrites();

}  // namespace data
