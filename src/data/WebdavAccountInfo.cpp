/*
 * Reads and writes a device's WebDAV account file, a JSON object with account, path, url, password
 * and an optional ca_path, and keeps the password in the Secret Service when one takes it.
 * WriteWebdavAccount first tries StorePassword and writes the file with an empty password when
 * that succeeds; ReadWebdavAccount checks every member with AccountMemberFault and, finding an
 * empty password, asks the Secret Service by the same three attributes. The account object also
 * builds request URLs and the WebDAV client's options.
 */
#include "data/WebdavAccountInfo.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <atomic>

#include <QString>
#include <QUrl>
#include <nlohmann/json.hpp>

#include "common/AppConstants.h"
#include "common/FileUtil.h"
#include "common/Log.h"
#include "common/PathHelper.h"
#include "common/TextNesting.h"

namespace data {
namespace {

// Counts calls of WriteWebdavAccount, failed writes included; WebdavAccountWrites reads it.
std::atomic<uint64_t> accountWrites{0};

// The largest account file read: a real one is a few hundred bytes.
constexpr size_t kMaxAccountFile = size_t(1) << 20;

// Passwords in the Secret Service are found by the account's user name, server URL and local folder.
const SecretSchema* PasswordSchema() {
  // Built once on first use; the three attribute names must match the ones passed to store and
  // look up, or a stored password is never found again.
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.quorvel.WebdavPassword";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"url", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {"path", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// False, with the reason, when no Secret Service took the password.
bool StorePassword(const WebdavAccountInfo& info, std::string& reason) {
  GError* error = nullptr;
  const std::string label = "Quorvel WebDAV " + info.account + " at " + info.url;
  const gboolean stored = secret_password_store_sync(
      PasswordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), info.password.c_str(), nullptr, &error, "account",
      info.account.c_str(), "url", info.url.c_str(), "path", info.path.c_str(), nullptr);
  // The reason is filled only when the library reported an error; the returned flag alone decides
  // success.
  if (error) {
    reason = error->message;
    g_error_free(error);
  }
  return stored;
}

void LookUpPassword(WebdavAccountInfo& info) {
  GError* error = nullptr;
  gchar* password = secret_password_lookup_sync(PasswordSchema(), nullptr, &error, "account", info.account.c_str(),
                                                "url", info.url.c_str(), "path", info.path.c_str(), nullptr);
  if (error) {
    LOG_WARN("cannot read the WebDAV password of %s from the Secret Service: %s", info.account.c_str(),
             error->message);
    g_error_free(error);
  }
  // No matching secret leaves password null and the empty password as read from the file.
  if (password) {
    info.password = password;
    secret_password_free(password);
  }
}

// Each member must be a string within the limits of AccountMemberFault; one failure makes the
// whole file unreadable.
bool ReadString(const nlohmann::json& json, const char* key, std::string& out, const std::string& file) {
  const auto it = json.find(key);
  if (it == json.end() || !it->is_string()) {
    LOG_WARN("%s: member \"%s\" is missing or not a string", file.c_str(), key);
    return false;
  }
  out = it->get<std::string>();
  const std::string fault = AccountMemberFault(key, out);
  if (!fault.empty()) {
    LOG_WARN("%s: member \"%s\" %s", file.c_str(), key, fault.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string AccountMemberFault(std::string_view member, std::string_view value) {
  // The transfer library and the Secret Service take texts up to their first NUL: what is read is not what
  // would be used.
  if (value.find('\0') != std::string_view::npos) return "holds a NUL character";
  // Longer values are no real account's; they would only hold up the readers and every request.
  size_t longest = size_t(4) << 10;  // a path
  // A url may hold 8192 bytes, account and password 1024, any other member such as path or ca_path
  // 4096: a 5000-byte path fails with "is longer than 4096 bytes".
  if (member == "url") longest = size_t(8) << 10;
  else if (member == "account" || member == "password") longest = size_t(1) << 10;
  if (value.size() > longest) return "is longer than " + std::to_string(longest) + " bytes";
  return "";
}

WebdavAccountInfo::WebdavAccountInfo(std::string account, std::string path, std::string url, std::string password,
                                     std::string caPath)
    : account(std::move(account)),
      path(std::move(path)),
      url(std::move(url)),
      password(std::move(password)),
      caPath(std::move(caPath)) {}

std::string WebdavAccountInfo::getHostUrl() const {
  // Keeps the scheme and the decoded host only, without port, user or path; getEntryUrl appends an
  // entry's href to this.
  const QUrl parsed(QString::fromStdString(url), QUrl::TolerantMode);
  return parsed.scheme().toStdString() + "://" + parsed.host(QUrl::FullyDecoded).toStdString();
}

std::string WebdavAccountInfo::getFileUrl(const std::string& relative) const { return url + "/" + relative; }

std::string WebdavAccountInfo::getEntryUrl(const WebdavEntry& entry) const { return getHostUrl() + entry.href; }

std::string WebdavAccountInfo::toJson() const {
  nlohmann::json json = {{"account", account}, {"path", path}, {"url", url}, {"password", password}};
  if (!caPath.empty()) json["ca_path"] = caPath;
  // Compact output; bytes that are not valid UTF-8 are replaced instead of making dump throw.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

WebDAV::Options WebdavAccountInfo::clientOptions() const {
  WebDAV::Options options{{"webdav_hostname", url}, {"webdav_username", account}, {"webdav_password", password}};
  if (!caPath.empty()) options["ca_path"] = caPath;
  return options;
}

std::optional<WebdavAccountInfo> ReadWebdavAccount(const std::string& folder) {
  const std::string file = PathHelper::concatPath(folder, AppConstants::kDeviceConfigFile);
  ReadFailure failure = ReadFailure::kNone;
  // At most kMaxAccountFile bytes, 1 MiB, are read; any failed read is logged with its reason.
  const std::optional<std::string> text = ReadFileBytes(file, kMaxAccountFile, &failure);
  if (!text) {
    LOG_WARN("cannot read the WebDAV account file %s: %s", file.c_str(), ReadFailureText(failure));
    return std::nullopt;
  }
  // The nesting depth is checked before parsing, and parse without exceptions yields a discarded
  // value on malformed text, so every bad file ends in the same warning.
  const nlohmann::json json = JsonNestingWithin(*text) ? nlohmann::json::parse(*text, nullptr, false)
                                                       : nlohmann::json(nlohmann::json::value_t::discarded);
  if (json.is_discarded() || !json.is_object()) {
    LOG_WARN("%s is not a JSON object", file.c_str());
    return std::nullopt;
  }
  WebdavAccountInfo info;
  // The members are checked in this order and the first bad one ends the read.
  if (!ReadString(json, "account", info.account, file) || !ReadString(json, "path", info.path, file) ||
      !ReadString(json, "url", info.url, file) || !ReadString(json, "password", info.password, file)) {
    return std::nullopt;
  }
  // ca_path may be absent, but when present it must pass the same checks.
  if (json.contains("ca_path") && !ReadString(json, "ca_path", info.caPath, file)) return std::nullopt;
  // An empty password is what WriteWebdavAccount writes after the Secret Service took it.
  if (info.password.empty()) LookUpPassword(info);
  return info;
}

bool WriteWebdavAccount(const std::string& folder, const WebdavAccountInfo& account) {
  const std::string file = PathHelper::concatPath(folder, AppConstants::kDeviceConfigFile);
  WebdavAccountInfo stored = account;
  std::string reason;
  // The password leaves the file only when the Secret Service stored it; otherwise the file keeps
  // it, readable by its owner only.
  if (StorePassword(account, reason)) {
    stored.password.clear();
  } else {
    LOG_WARN("no Secret Service (%s): the WebDAV password of %s is kept in %s", reason.c_str(),
             account.account.c_str(), file.c_str());
  }
  // An earlier file keeps its mode through the rewrite; make sure it is private first.
  ::chmod(file.c_str(), 0600);
  const bool written = WriteFileAtomic(file, stored.toJson(), 0600);
  accountWrites.fetch_add(1);
  return written;
}

uint64_t WebdavAccountWrites() { return accountWrites.load(); }

}  // namespace data
