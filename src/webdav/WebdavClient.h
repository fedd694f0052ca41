#pragma once
// A blocking WebDAV client over libcurl's easy interface. Every operation makes its own handle and
// connection and waits for the reply on the calling thread; one client may serve several threads.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "webdav/WebdavEntry.h"

namespace WebDAV {

class Request;

// Option keys: "webdav_hostname" (the text every request URL begins with: scheme, host, optional port
// and path), "webdav_root", "webdav_username", "webdav_password", "proxy_hostname", "proxy_username",
// "proxy_password", "cert_path", "key_path" (a client certificate and its key, PEM) and "ca_path"
// (a CA file trusted besides the system store). A missing key reads as "".
using Options = std::map<std::string, std::string>;

struct Limits {
  std::chrono::milliseconds connectTimeout{15000};
  // A transfer slower than lowSpeedBytes per second for lowSpeedTime is given up; there is no total limit.
  std::chrono::seconds lowSpeedTime{60};
  long lowSpeedBytes = 1;
  // Once it holds true, requests in progress end with a failure and no new request is sent.
  std::shared_ptr<const std::atomic<bool>> abort;
};

// The outcome of one operation: ok when it did what was asked; status is the HTTP status of the
// last request it sent (0 when none was answered).
struct Result {
  bool ok = false;
  long status = 0;
  explicit operator bool() const { return ok; }
};

class Client {
 public:
  explicit Client(const Options& options, Limits limits = {});

  // All option keys with this client's texts.
  Options options() const;

  // Remote paths are taken below "webdav_root"; "." segments are dropped and a path with a ".."
  // segment is refused without a request. Name a folder with a trailing "/" when moving it: some
  // servers redirect a collection's MOVE otherwise, and a redirect counts as a failure.
  Result exists(const std::string& path) const;
  // The entries of a folder without the folder itself; empty on any failure.
  std::vector<WebdavEntry> list(const std::string& folder) const;
  // The body replaces `local` only after a 2xx reply; on failure `local` is left as it was.
  Result download(const std::string& remote, const std::string& local) const;
  Result upload(const std::string& remote, const std::string& local) const;
  // True when the folder exists afterwards; `recursive` creates missing parents first.
  Result makeFolder(const std::string& path, bool recursive) const;
  Result move(const std::string& from, const std::string& to) const;
  // True when the resource is gone afterwards, also when it never existed.
  Result remove(const std::string& path) const;

 private:
  const std::string& option(const char* key) const;
  std::string resourcePath(const std::string& path) const;
  std::string folderPath(const std::string& path) const;
  // A request to the normalised path, which the URL carries escaped.
  Request request(const char* method, const std::string& normalized) const;

  Options options_;  // every key
  Limits limits_;
};

}  // namespace WebDAV
