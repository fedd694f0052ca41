#include "webdav/WebdavClient.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/FileUtil.h"
#include "common/Log.h"
#include "common/TextCodec.h"
#include "webdav/Multistatus.h"
#include "webdav/RemotePath.h"
#include "webdav/WebdavRequest.h"

namespace WebDAV {
namespace {

constexpr const char* kKeys[] = {"webdav_hostname", "webdav_root",    "webdav_username", "webdav_password",
                                 "proxy_hostname",  "proxy_username", "proxy_password",  "cert_path",
                                 "key_path",        "ca_path"};

// A 207 reply to MOVE or DELETE lists the members that failed: the request was not carried out whole.
Result withoutPartialSuccess(Result result) {
  if (result.status == 207) result.ok = false;
  return result;
}

bool refused(const std::string& path) {
  if (RemotePath::isRequestable(path)) return false;
  LOG_WARN("refused remote path \"%s\"", SanitizeUtf8(path).c_str());
  return true;
}

// The decoded path part of a URL ("http://h:1/dav" gives "/dav"); "" when there is none.
std::string serverPathOf(const std::string& hostname) {
  std::string path;
  if (CURLU* url = curl_url()) {
    char* part = nullptr;
    if (curl_url_set(url, CURLUPART_URL, hostname.c_str(), 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_PATH, &part, CURLU_URLDECODE) == CURLUE_OK) {
      path = part;
    }
    curl_free(part);
    curl_url_cleanup(url);
  }
  return path;
}

}  // namespace

Client::Client(const Options& options, Limits limits) : limits_(std::move(limits)) {
  for (const char* key : kKeys) {
    const auto it = options.find(key);
    options_[key] = it == options.end() ? std::string() : it->second;
  }
}

Options Client::options() const { return options_; }

const std::string& Client::option(const char* key) const { return options_.at(key); }

std::string Client::resourcePath(const std::string& path) const {
  return RemotePath::normalize(RemotePath::normalize(option("webdav_root"), RemotePath::Form::folder) + path,
                               RemotePath::Form::file);
}

std::string Client::folderPath(const std::string& path) const {
  return RemotePath::normalize(resourcePath(path), RemotePath::Form::folder);
}

Request Client::request(const char* method, const std::string& normalized) const {
  const std::string path = RemotePath::escape(normalized);
  return Request(options_, limits_, method, option("webdav_hostname") + path, path);
}

Result Client::exists(const std::string& path) const {
  if (refused(path)) return {};
  const std::string target = resourcePath(path);
  Request request = this->request("PROPFIND", target);
  request.addHeader("Accept: */*");
  request.addHeader("Depth: 1");
  return request.perform();
}

std::vector<WebdavEntry> Client::list(const std::string& folder) const {
  if (!exists(folder)) return {};
  const std::string target = folderPath(folder);
  Request request = this->request("PROPFIND", target);
  request.addHeader("Accept: */*");
  request.addHeader("Depth: 1");
  if (!request.perform()) return {};
  auto entries = parseMultistatus(request.reply(), serverPathOf(option("webdav_hostname")) + target);
  return entries ? std::move(*entries) : std::vector<WebdavEntry>();
}

Result Client::download(const std::string& remote, const std::string& local) const {
  const Result found = exists(remote);
  if (!found) return found;
  // The download replaces the local file only when complete.
  AtomicFile file(local);
  if (file.fd() < 0) return {false, found.status};
  const std::string target = resourcePath(remote);
  Request request = this->request("GET", target);
  request.receiveInto(file.fd());
  Result result = request.perform();
  if (result) result.ok = file.Commit();
  return result;
}

Result Client::upload(const std::string& remote, const std::string& local) const {
  if (refused(remote)) return {};
  const int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    LOG_WARN("cannot upload %s: not a readable file", local.c_str());
    if (fd >= 0) ::close(fd);
    return {};
  }
  const std::string target = resourcePath(remote);
  Request request = this->request("PUT", target);
  request.sendFile(fd, static_cast<curl_off_t>(st.st_size));
  const Result result = request.perform();
  ::close(fd);
  return result;
}

Result Client::makeFolder(const std::string& path, bool recursive) const {
  if (refused(path)) return {};
  const Result found = exists(path);
  if (found) return found;
  if (recursive) {
    const std::string folder = RemotePath::normalize(path, RemotePath::Form::folder);
    std::string parent = RemotePath::root;
    const size_t slash = folder.size() > 1 ? folder.rfind('/', folder.size() - 2) : 0;
    if (slash != 0) parent = RemotePath::normalize(folder.substr(0, slash + 1), RemotePath::Form::file);
    if (parent == path) return {false, found.status};
    const Result made = makeFolder(parent, true);
    if (!made) return made;
  }
  const std::string target = folderPath(path);
  Request request = this->request("MKCOL", target);
  request.addHeader("Accept: */*");
  request.addHeader("Connection: Keep-Alive");
  return request.perform();
}

Result Client::move(const std::string& from, const std::string& to) const {
  if (refused(to)) return {};
  const Result found = exists(from);
  if (!found) return found;
  Request request = this->request("MOVE", resourcePath(from));
  request.addHeader("Accept: */*");
  request.addHeader("Destination: " + option("webdav_hostname") + RemotePath::escape(resourcePath(to)));
  request.addHeader("Overwrite: T");  // a rename replaces its target in one step
  return withoutPartialSuccess(request.perform());
}

Result Client::remove(const std::string& path) const {
  const Result found = exists(path);
  // Only a server that says the resource is not there makes a remove needless.
  if (!found) return {found.status == 404 || found.status == 410, found.status};
  const std::string target = resourcePath(path);
  Request request = this->request("DELETE", target);
  request.addHeader("Accept: */*");
  request.addHeader("Connection: Keep-Alive");
  return withoutPartialSuccess(request.perform());
}

}  // namespace WebDAV
