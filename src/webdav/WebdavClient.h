#pragma once
// A blocking WebDAV client over libcurl's easy interface. Every operation makes its own handle and
// connection and waits for the reply on the calling thread; one client may serve several threads.
#include <atomic>
#include <cstdint>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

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
  // A transfer slower than lowSpeedBytes per second for lowSpeedTime is given up.
  std::chrono::seconds lowSpeedTime{30};
  long lowSpeedBytes = 256;
  // Each request is given up after this long; zero for no limit.
  std::chrono::milliseconds totalTime{0};
  // Each request is given up once it has run longer than tryTime plus the time its bytes so far (sent and
  // received) take at minAverageBytes per second: a slow but steady transfer of a large file goes on, while
  // a reply that drips or stalls ends within about tryTime. Zero tryTime: no such limit.
  std::chrono::milliseconds tryTime{25000};
  long minAverageBytes = 4096;
  // Reply bodies, kept in memory or downloaded, end the request once larger.
  uint64_t maxBody = 64u << 20;
  // Once it holds true, requests in progress end with a failure and no new request is sent.
  std::shared_ptr<const std::atomic<bool>> abort;
};

// The limits of requests that someone waits for (listings, the check of a new account): short
// time-outs and an overall limit.
Limits boundedLimits(std::shared_ptr<const std::atomic<bool>> abort = nullptr);

// The outcome of one operation: ok when it did what was asked; status is the HTTP status of the
// last request it sent (0 when none was answered); local when it failed on this machine (a file that
// cannot be read or written, a request that cannot be sent) rather than on the way or at the server.
struct Result {
  bool ok = false;
  long status = 0;
  bool local = false;
  // No connection could be made (the name did not resolve, the connection was refused or timed out):
  // being offline, which passes.
  bool unreachable = false;
  // Connected, but no complete reply came: cut off, reset, or timed out after connecting. `status` is
  // that of the status line, when one came.
  bool interrupted = false;
  bool aborted = false;  // ended by the abort flag: not an answer of the server
  bool collection = false;   // exists: the resource is a folder
  // The server's copy the operation saw or left: its ETag (as the server wrote it; "" when it gave none or one
  // that is no entity-tag),
  // last modification (seconds) and length. Set by exists, by a download and by an upload that succeeded.
  std::string etag;
  int64_t modified = 0;
  uint64_t size = 0;
  // Why no answer came, in words, when the request was not sent or not answered ("" otherwise).
  std::string reason;
  // An upload whose reply named the new copy by an ETag header (no look was needed).
  bool replyTagged = false;
  explicit operator bool() const { return ok; }
};

// What an upload requires of the server's copy: If-Match with `ifMatch` when it is set, else
// If-None-Match: * with `ifNoneMatch` (the copy must not exist); neither sends a plain PUT. A server that
// honours them answers 412 when the copy is not the one named.
// `lockToken`, when set, goes in the If header: the upload of a resource this client holds locked.
struct Condition {
  std::string ifMatch;
  bool ifNoneMatch = false;
  std::string lockToken;
};

// ETags compared as the weak comparison of HTTP does: the "W/" prefix is left out.
bool SameEtag(const std::string& a, const std::string& b);

// The longest ETag taken from a server.
constexpr size_t kMaxEtagLength = 256;
// An entity-tag of HTTP: an optional "W/" and a quoted string of visible characters (no control character,
// space or inner quote), at most kMaxEtagLength bytes. Only such a tag is kept and sent back in If-Match.
bool IsEntityTag(std::string_view etag);

class Client {
 public:
  explicit Client(const Options& options, Limits limits = {});

  // All option keys with this client's texts.
  Options options() const;
  // The URL a request for `path` goes to, without user name and password: for log lines.
  std::string urlForLog(const std::string& path) const;

  // Remote paths are taken below "webdav_root"; "." segments are dropped and a path with a ".."
  // segment is refused without a request. Folders may be named with or without a trailing "/": the
  // client asks the server what a path is and sends DELETE and MOVE of a folder with the "/".
  // A "/" at the end of "webdav_hostname" is dropped when requests are built.
  Result exists(const std::string& path) const;
  // The entries of a folder without the folder itself; empty on any failure. Entries whose href names
  // another scheme, host or port than the request's are left out (WARN).
  std::vector<WebdavEntry> list(const std::string& folder) const;
  // The same, with the outcome: a failure leaves `entries` empty.
  Result list(const std::string& folder, std::vector<WebdavEntry>& entries) const;
  // The body replaces `local` only after a 2xx reply; on failure `local` is left as it was.
  Result download(const std::string& remote, const std::string& local) const;
  // On success `etag`, `modified` and `size` describe the copy now on the server: the ETag of the reply, or
  // else of a look (a Depth 0 PROPFIND) after it. `sent`, when given, receives the state of the file sent. A file
  // cut short while it is sent ends the request at once (interrupted, with the reason).
  Result upload(const std::string& remote, const std::string& local, const Condition& condition = {},
                struct ::stat* sent = nullptr) const;
  // The same, sending `body` as the file's content.
  Result uploadBytes(const std::string& remote, std::string_view body, const Condition& condition = {}) const;
  // True when the folder exists afterwards (405 counts when the path then shows as a folder);
  // `recursive` creates missing parents first.
  Result makeFolder(const std::string& path, bool recursive) const;
  Result move(const std::string& from, const std::string& to) const;
  // An exclusive write lock on the file `remote` (Depth 0) that the server drops after `timeout`: ok with its
  // token (a Coded-URL, "<...>") in `token`; 423 while another holds one. A 2xx without a usable Lock-Token
  // header is no lock (WARN).
  Result lock(const std::string& remote, std::chrono::seconds timeout, std::string& token) const;
  // Asks the server to keep the lock `token` on `remote` for another `timeout` (a LOCK without a body, naming the
  // token in the If header): ok while the server still holds it; a 412 or 423 when it dropped it.
  Result refreshLock(const std::string& remote, std::chrono::seconds timeout, const std::string& token) const;
  Result unlock(const std::string& remote, const std::string& token) const;
  // True when the resource is gone afterwards, also when it never existed.
  Result remove(const std::string& path) const;

 private:
  const std::string& option(const char* key) const;
  std::string resourcePath(const std::string& path) const;
  std::string folderPath(const std::string& path) const;
  // A request to the normalised path, which the URL carries escaped.
  Request request(const char* method, const std::string& normalized) const;
  // A Depth 0 PROPFIND of the normalised path; a redirect to the folder form is followed once.
  Result probe(const std::string& target) const;
  // The outcome of a PUT whose condition cannot be sent (WARN).
  Result unsendable(const std::string& remote) const;
  // A PUT of `size` bytes that `attachBody` hands to the request; its condition is sendable.
  Result put(const std::string& remote, const Condition& condition, uint64_t size,
             const std::function<void(Request&)>& attachBody) const;

  Options options_;  // every key
  Limits limits_;
  std::string base_;     // "webdav_hostname" without a trailing "/"
  std::string logBase_;  // base_ without user name and password, for log lines
  std::string origin_;   // "scheme://host:port" of base_
};

}  // namespace WebDAV
