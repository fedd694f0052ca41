/*
 * Sends WebDAV requests to one server: a caller's path is placed below webdav_root, normalised,
 * escaped and appended to the hostname URL, and each Request's Result is read back. Paths with a
 * ".." segment or a NUL byte are refused before a request is built, either directly or through
 * exists(). Most operations first call exists(), a Depth 0 PROPFIND through probe(), to learn
 * whether the target is a folder and its ETag, time and length. ETags and lock tokens are checked
 * for syntax before they are stored or sent, and a PUT whose reply names no ETag is followed by a
 * look.
 */
#include "webdav/WebdavClient.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/FileUtil.h"
#include "common/Log.h"
#include "common/TextCodec.h"
#include "webdav/CurlUrl.h"
#include "webdav/Multistatus.h"
#include "webdav/RemotePath.h"
#include "webdav/WebdavRequest.h"

namespace WebDAV {
namespace {

// The option keys the client copies; any key missing from the given options becomes an empty
// string, so option() finds each of these.
constexpr const char* kKeys[] = {"webdav_hostname", "webdav_root",    "webdav_username", "webdav_password",
                                 "proxy_hostname",  "proxy_username", "proxy_password",  "cert_path",
                                 "key_path",        "ca_path"};

// A 207 reply to MOVE or DELETE lists the members that failed: the request was not carried out whole.
Result withoutPartialSuccess(Result result) {
  // The status stays 207 but the result counts as failed, so a partly done MOVE or DELETE is not
  // taken for done.
  if (result.status == 207) result.ok = false;
  return result;
}

bool refused(const std::string& path) {
  if (RemotePath::isRequestable(path)) return false;
  LOG_WARN("refused remote path \"%s\"", SanitizeUtf8(path).c_str());
  return true;
}

// The outcome of a request that was not sent.
Result notSent(std::string reason) {
  Result result;
  // local marks that no request reached the server, so the failure tells nothing about the remote
  // copy.
  result.local = true;
  result.reason = std::move(reason);
  return result;
}

Result refusedPath() {
  Result result;
  result.reason = "the path holds a \"..\" segment or a NUL byte";
  return result;
}

// The decoded path part of a URL ("http://h:1/dav" gives "/dav"); "" when there is none.
std::string serverPathOf(const std::string& hostname) {
  // An unreadable hostname gives "", and hrefs are then compared from the root.
  return CurlUrl(hostname).part(CURLUPART_PATH, CURLU_URLDECODE).value_or("");
}

std::string withoutTrailingSeparators(std::string url) {
  while (RemotePath::endsWithSeparator(url)) url.pop_back();
  return url;
}

Result localFailure(long status, std::string reason) {
  Result result = notSent(std::move(reason));
  result.status = status;
  return result;
}

std::string_view strongPart(std::string_view etag) {
  // A weak tag W/"x" is compared and sent as "x".
  return etag.starts_with("W/") ? etag.substr(2) : etag;
}

// A lock token as a Coded-URL: "<", visible characters without "<" or ">", ">"; at most kMaxEtagLength bytes.
bool IsCodedUrl(std::string_view token) {
  // At least three bytes, so the brackets hold something.
  if (token.size() < 3 || token.size() > kMaxEtagLength || token.front() != '<' || token.back() != '>') return false;
  return std::all_of(token.begin() + 1, token.end() - 1,
                     [](unsigned char c) { return c > 0x20 && c < 0x7F && c != '<' && c != '>'; });
}

constexpr char kLockInfo[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/></D:lockscope><D:locktype><D:write/></D:locktype>"
    "<D:owner>quorvel</D:owner></D:lockinfo>";

// A condition that can go into a request: no ETag, or an entity-tag.
bool sendable(const Condition& condition) {
  // A value with a space, a control byte or a bracket never reaches an If-Match or If header.
  return (condition.ifMatch.empty() || IsEntityTag(condition.ifMatch)) &&
         (condition.lockToken.empty() || IsCodedUrl(condition.lockToken));
}

// The last segment of a normalised path; "" for the root.
std::string LastSegment(std::string_view path) {
  const std::vector<std::string> segments = RemotePath::split(path);
  // probe uses this to accept a lone entry whose href differs only before its last segment.
  return segments.empty() ? std::string() : segments.back();
}

// The ETag header of a reply when it is an entity-tag; "" otherwise (WARN).
std::string etagHeader(const Request& request, const std::string& shownUrl) {
  std::string etag = request.header("ETag");
  // An absent header and a valid tag both come back as they are; only a malformed one is dropped,
  // and it is logged by length, not content.
  if (etag.empty() || IsEntityTag(etag)) return etag;
  LOG_WARN("the ETag of %s is no entity-tag (%zu bytes): the copy is told by its time and length",
           shownUrl.c_str(), etag.size());
  return {};
}

}  // namespace

bool SameEtag(const std::string& a, const std::string& b) {
  // Empty tags never match, not even each other; the weak prefix is ignored on both sides, so
  // W/"1" equals "1".
  return !a.empty() && !b.empty() && strongPart(a) == strongPart(b);
}

bool IsEntityTag(std::string_view etag) {
  // The length limit counts the whole text, any W/ prefix included.
  if (etag.size() > kMaxEtagLength) return false;
  const std::string_view opaque = strongPart(etag);
  // Both quotes are needed: "" (two quote characters) is a valid empty tag, a bare x is not.
  if (opaque.size() < 2 || opaque.front() != '"' || opaque.back() != '"') return false;
  // etagc: "!", "#" to "~", and bytes from 0x80 on.
  return std::all_of(opaque.begin() + 1, opaque.end() - 1,
                     [](unsigned char c) { return c == 0x21 || (c >= 0x23 && c != 0x7F); });
}

Limits boundedLimits(std::shared_ptr<const std::atomic<bool>> abort) {
  // Fixed bounds: 10 s to connect, 30 s in all, and a floor of 256 bytes over 10 s; the abort flag
  // stays shared with the caller.
  Limits limits;
  limits.connectTimeout = std::chrono::seconds(10);
  limits.lowSpeedTime = std::chrono::seconds(10);
  limits.lowSpeedBytes = 256;
  limits.totalTime = std::chrono::seconds(30);
  limits.abort = std::move(abort);
  return limits;
}

// base_ serves requests, logBase_ (without credentials) serves logs, and origin_ is matched
// against hrefs given as full URLs; an unreadable URL gives an empty origin.
Client::Client(const Options& options, Limits limits) : limits_(std::move(limits)) {
  for (const char* key : kKeys) {
    const auto it = options.find(key);
    options_[key] = it == options.end() ? std::string() : it->second;
  }
  base_ = withoutTrailingSeparators(option("webdav_hostname"));
  logBase_ = CurlUrl(base_).withoutCredentials().value_or("(unreadable server URL)");
  // Stripped again so that logBase_ plus an escaped path also gets a single separator.
  logBase_ = withoutTrailingSeparators(logBase_);
  origin_ = CurlUrl(base_).origin().value_or("");
}

Options Client::options() const { return options_; }

std::string Client::urlForLog(const std::string& path) const {
  return logBase_ + RemotePath::escape(resourcePath(path));
}

const std::string& Client::option(const char* key) const { return options_.at(key); }

// The root goes in folder form before the path: "docs" under root "dav" gives "/dav/docs", an
// empty root gives "/docs", and a trailing "/" on the path is kept.
std::string Client::resourcePath(const std::string& path) const {
  return RemotePath::normalize(RemotePath::normalize(option("webdav_root"), RemotePath::Form::folder) + path,
                               RemotePath::Form::file);
}

std::string Client::folderPath(const std::string& path) const {
  return RemotePath::normalize(resourcePath(path), RemotePath::Form::folder);
}

Request Client::request(const char* method, const std::string& normalized) const {
  // The one escaped path serves both the real URL and the credential-free URL used in logs.
  const std::string path = RemotePath::escape(normalized);
  return Request(options_, limits_, method, base_ + path, logBase_ + path);
}

Result Client::probe(const std::string& target) const {
  std::string path = target;
  for (int redirects = 0;; ++redirects) {
    Request request = this->request("PROPFIND", path);
    request.addHeader("Accept: */*");
    request.addHeader("Depth: 0");
    Result result = request.perform();
    // Only for a path without a trailing "/", and only on the first pass, so at most one redirect
    // is followed and it cannot loop.
    if ((result.status == 301 || result.status == 308) && redirects == 0 && !RemotePath::endsWithSeparator(path)) {
      // A folder named without its "/" (mod_dir); only a redirect to that very folder is taken.
      const std::string location = request.location();
      // A Location starting with "/" is used as a path, otherwise its URL path part; either way it
      // is decoded and must equal the server path plus the requested one in folder form, e.g.
      // "/dav/Notes/" for "/Notes" under server path "/dav".
      const std::string redirected = RemotePath::percentDecode(
          location.empty() || location[0] == '/' ? location : CurlUrl(location).part(CURLUPART_PATH).value_or(""));
      if (redirected == RemotePath::normalize(serverPathOf(base_) + path, RemotePath::Form::folder)) {
        path += "/";
        continue;
      }
    }
    // Any other redirect or failure is returned as it is.
    if (!result) return result;
    // keepFolder because a Depth 0 reply describes the target itself, so the empty folder path is
    // never compared.
    const auto entries = parseMultistatus(request.reply(), "", origin_, /*keepFolder=*/true);
    // A 2xx reply whose body is no multistatus still counts as found, with no properties filled.
    if (entries) {
      // Entry hrefs are server paths, so the hostname's own path part is put in front.
      const std::string served = RemotePath::normalize(serverPathOf(base_) + path, RemotePath::Form::file);
      bool named = false;
      for (const WebdavEntry& entry : *entries) {
        const std::string href = RemotePath::normalize(entry.href, RemotePath::Form::file);
        // A lone entry may carry the path as a proxy in front of the server sees it, but not another name.
        if (RemotePath::sameResource(href, served) ||
            (entries->size() == 1 && LastSegment(href) == LastSegment(served))) {
          named = true;
          // Any matching entry that is a folder makes the result a folder; the ETag, time and size
          // come from the last matching entry.
          result.collection = result.collection || entry.isDir;
          result.etag = entry.etag;
          result.modified = entry.modified;
          result.size = entry.size;
        }
      }
      // An empty multistatus leaves the result ok with no properties.
      if (!named && !entries->empty()) {
        LOG_WARN("the server answered a look at %s%s with another item", logBase_.c_str(), path.c_str());
        result.ok = false;  // an answer about another item tells nothing of this one
      }
    }
    return result;
  }
}

Result Client::exists(const std::string& path) const {
  if (refused(path)) return refusedPath();
  return probe(resourcePath(path));
}

std::vector<WebdavEntry> Client::list(const std::string& folder) const {
  std::vector<WebdavEntry> entries;
  list(folder, entries);
  return entries;
}

Result Client::list(const std::string& folder, std::vector<WebdavEntry>& entries) const {
  // Cleared first, so every failure leaves no entries.
  entries.clear();
  const Result found = exists(folder);
  if (!found) return found;
  // The folder form of the same path, with the server's path prefix, tells parseMultistatus which
  // response is the folder itself.
  const std::string target = folderPath(folder);
  Request request = this->request("PROPFIND", target);
  request.addHeader("Accept: */*");
  request.addHeader("Depth: 1");
  Result result = request.perform();
  if (!result) return result;
  auto parsed = parseMultistatus(request.reply(), serverPathOf(base_) + target, origin_);
  if (!parsed) {
    result.ok = false;  // a 2xx reply that is no listing
    return result;
  }
  entries = std::move(*parsed);
  return result;
}

Result Client::download(const std::string& remote, const std::string& local) const {
  // The look gives the copy's time and length; one answered about another item gives nothing, and the GET's own
  // ETag names the copy.
  Result found = exists(remote);
  // Stops on a look that failed with a non-2xx status; a 2xx look about another item goes on, with
  // its properties dropped.
  if (!found && !(found.status >= 200 && found.status < 300)) return found;
  if (!found) found = Result{};
  // The download replaces the local file only when complete.
  AtomicFile file(local);
  if (file.fd() < 0) return localFailure(found.status, "cannot write " + local + ": " + std::strerror(errno));
  const std::string target = resourcePath(remote);
  Request request = this->request("GET", target);
  request.receiveInto(file.fd());
  Result result = request.perform();
  // Commit is attempted only after a successful transfer; a failed one there turns the result into
  // a local failure.
  if (result && !file.Commit()) {
    result.ok = false;
    result.local = true;
    result.reason = "cannot write " + local + ": " + std::strerror(errno);
  }
  if (result) {
    const std::string etag = etagHeader(request, urlForLog(remote));
    // The GET's own ETag wins; when absent or malformed the look's is used, while the time and
    // length always come from the look.
    result.etag = etag.empty() ? found.etag : etag;
    result.modified = found.modified;
    result.size = found.size;
  }
  return result;
}

Result Client::upload(const std::string& remote, const std::string& local, const Condition& condition,
                      struct ::stat* sent) const {
  if (refused(remote)) return refusedPath();
  if (!sendable(condition)) return unsendable(remote);
  // O_NONBLOCK keeps the open from waiting on a FIFO; the S_ISREG test then rejects anything that
  // is not a regular file.
  const int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    LOG_WARN("cannot upload %s: not a readable file", local.c_str());
    if (fd >= 0) ::close(fd);
    return localFailure(0, "cannot read " + local);
  }
  // Taken from the open descriptor, so it describes the very file that is sent.
  if (sent) *sent = st;
  const Result result = put(remote, condition, static_cast<uint64_t>(st.st_size),
                            [&](Request& request) { request.sendFile(fd, static_cast<curl_off_t>(st.st_size)); });
  ::close(fd);
  return result;
}

Result Client::uploadBytes(const std::string& remote, std::string_view body, const Condition& condition) const {
  if (refused(remote)) return refusedPath();
  if (!sendable(condition)) return unsendable(remote);
  // body is captured by reference and is read while put performs the request, before it returns.
  return put(remote, condition, body.size(), [&](Request& request) { request.sendBytes(body); });
}

Result Client::unsendable(const std::string& remote) const {
  LOG_WARN("PUT %s not sent: the ETag or lock token it names is malformed", urlForLog(remote).c_str());
  return notSent("the server copy's ETag or lock token is malformed");
}

Result Client::put(const std::string& remote, const Condition& condition, uint64_t size,
                   const std::function<void(Request&)>& attachBody) const {
  const std::string target = resourcePath(remote);
  Request request = this->request("PUT", target);
  // A weak ETag never matches If-Match, which compares strongly: the copy is named by its strong form.
  if (!condition.ifMatch.empty()) request.addHeader("If-Match: " + std::string(strongPart(condition.ifMatch)));
  else if (condition.ifNoneMatch) request.addHeader("If-None-Match: *");
  // If-Match takes precedence over If-None-Match: *, so a PUT either replaces a known copy or
  // writes only where nothing exists; a lock token goes alongside either as an untagged If list
  // "(<token>)".
  if (!condition.lockToken.empty()) request.addHeader("If: (" + condition.lockToken + ")");
  attachBody(request);
  Result result = request.perform();
  if (!result) return result;
  // The reply's ETag names the copy just written; without one, a look tells it (and its time).
  result.etag = etagHeader(request, urlForLog(remote));
  result.replyTagged = !result.etag.empty();
  result.size = size;
  if (result.etag.empty()) {
    // The look takes the already normalised target; a folder or a failed look leaves only the size
    // that was sent.
    const Result look = probe(target);
    if (look && !look.collection) {
      result.etag = look.etag;
      result.modified = look.modified;
      result.size = look.size;
    }
  }
  return result;
}

Result Client::makeFolder(const std::string& path, bool recursive) const {
  if (refused(path)) return refusedPath();
  const Result found = exists(path);
  if (found && found.collection) return found;
  if (recursive) {
    const std::string folder = RemotePath::normalize(path, RemotePath::Form::folder);
    std::string parent = RemotePath::root;
    // Finds the "/" before the last segment: "/a/b/" gives index 2 and parent "/a/"; for "/a/" it
    // gives 0, so the parent stays the root.
    const size_t slash = folder.size() > 1 ? folder.rfind('/', folder.size() - 2) : 0;
    if (slash != 0) parent = RemotePath::normalize(folder.substr(0, slash + 1), RemotePath::Form::file);
    // Making the root gives parent == path; recursing would not end, so the look's result returns
    // as a failure.
    if (parent == path) {
      Result result = found;  // keeps "unreachable", as remove does
      result.ok = false;
      return result;
    }
    // Parents are made first, nearest the root first, each after its own look.
    const Result made = makeFolder(parent, true);
    if (!made) return made;
  }
  const std::string target = folderPath(path);
  Request request = this->request("MKCOL", target);
  request.addHeader("Accept: */*");
  request.addHeader("Connection: Keep-Alive");
  Result made = request.perform();
  if (made.status == 405) {
    // Not allowed where something exists already: fine when that is a folder. A look that got no clear answer
    // (none, or a failure such as 503) tells nothing yet: its failure (which may pass) is the outcome, not the 405.
    const Result now = exists(path);
    if (now && now.collection) return now;
    // A 404 or 410 means nothing is there, so the 405 stands.
    if (!now && now.status != 404 && now.status != 410) return now;
  }
  return made;
}

Result Client::move(const std::string& from, const std::string& to) const {
  if (refused(to)) return refusedPath();
  const Result found = exists(from);
  if (!found) return found;
  // The form the look found gives a folder its trailing "/" in both the source URL and the
  // Destination.
  const RemotePath::Form form = found.collection ? RemotePath::Form::folder : RemotePath::Form::file;
  Request request = this->request("MOVE", RemotePath::normalize(resourcePath(from), form));
  request.addHeader("Accept: */*");
  request.addHeader("Destination: " + base_ + RemotePath::escape(RemotePath::normalize(resourcePath(to), form)));
  request.addHeader("Overwrite: T");  // a rename replaces its target in one step
  return withoutPartialSuccess(request.perform());
}

Result Client::lock(const std::string& remote, std::chrono::seconds timeout, std::string& token) const {
  // Cleared at once, so every failure leaves no token.
  token.clear();
  if (refused(remote)) return refusedPath();
  Request request = this->request("LOCK", resourcePath(remote));
  request.addHeader("Accept: */*");
  request.addHeader("Content-Type: application/xml; charset=utf-8");
  request.addHeader("Depth: 0");
  // Whole seconds: a 600 s timeout sends "Timeout: Second-600".
  request.addHeader("Timeout: Second-" + std::to_string(timeout.count()));
  request.sendBytes(kLockInfo);
  Result result = request.perform();
  if (!result) return result;
  const std::string granted = request.header("Lock-Token");
  // A token that cannot go into later If or Lock-Token headers leaves the lock unusable, so the
  // result counts as failed.
  if (!IsCodedUrl(granted)) {
    LOG_WARN("the server granted a lock on %s without a usable Lock-Token (%zu bytes): taken as no lock",
             urlForLog(remote).c_str(), granted.size());
    result.ok = false;
    return result;
  }
  token = granted;
  return result;
}

Result Client::refreshLock(const std::string& remote, std::chrono::seconds timeout, const std::string& token) const {
  if (refused(remote)) return refusedPath();
  if (!IsCodedUrl(token)) return notSent("the lock token is malformed");
  Request request = this->request("LOCK", resourcePath(remote));
  request.addHeader("Accept: */*");
  request.addHeader("If: (" + token + ")");
  request.addHeader("Timeout: Second-" + std::to_string(timeout.count()));
  // An empty body with the token in If asks for a refresh of the lock, not a new one.
  request.sendBytes({});
  return request.perform();
}

Result Client::unlock(const std::string& remote, const std::string& token) const {
  if (refused(remote)) return refusedPath();
  if (!IsCodedUrl(token)) return notSent("the lock token is malformed");
  Request request = this->request("UNLOCK", resourcePath(remote));
  request.addHeader("Accept: */*");
  request.addHeader("Lock-Token: " + token);
  return request.perform();
}

Result Client::remove(const std::string& path) const {
  const Result found = exists(path);
  // Only a server that says the resource is not there makes a remove needless; being offline is kept.
  if (!found) {
    Result result = found;
    // Only a 404 or 410 counts as done; any other failure, including one without a reply, stays a
    // failure with its status.
    result.ok = found.status == 404 || found.status == 410;
    return result;
  }
  const RemotePath::Form form = found.collection ? RemotePath::Form::folder : RemotePath::Form::file;
  // DELETE takes the form the look found, so a folder is addressed with its trailing "/".
  Request request = this->request("DELETE", RemotePath::normalize(resourcePath(path), form));
  request.addHeader("Accept: */*");
  request.addHeader("Connection: Keep-Alive");
  return withoutPartialSuccess(request.perform());
}

}  // namespace WebDAV
