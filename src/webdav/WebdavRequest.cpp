#include "webdav/WebdavRequest.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "common/FileUtil.h"
#include "common/Log.h"

namespace WebDAV {
namespace {

const std::string& option(const Options& options, const char* key) {
  static const std::string kNone;
  const auto it = options.find(key);
  return it == options.end() ? kNone : it->second;
}

// The bytes of a certificate, key or CA file a setting names, read as every file named from outside is (a
// FIFO there holds nothing up); nothing when it is not set or cannot be read (WARN).
std::optional<std::string> settingFile(const std::string& path, const char* what) {
  if (path.empty()) return std::nullopt;
  ReadFailure failure = ReadFailure::kNone;
  std::optional<std::string> bytes = ReadFileBytes(path, kMaxCertificateFileRead, &failure);
  if (!bytes) LOG_WARN("cannot read the %s %s: %s", what, path.c_str(), ReadFailureText(failure));
  return bytes;
}

void setBlob(CURL* handle, CURLoption option, const std::string& bytes) {
  curl_blob blob{const_cast<char*>(bytes.data()), bytes.size(), CURL_BLOB_COPY};
  curl_easy_setopt(handle, option, &blob);
}

}  // namespace

Request::Request(const Options& options, const Limits& limits, const char* method, const std::string& url,
                 const std::string& shownUrl)
    : owned_(curl_easy_init()),
      maxBody_(limits.maxBody),
      method_(method),
      shownUrl_(shownUrl),
      abort_(limits.abort),
      tryTime_(limits.tryTime),
      minAverageBytes_(std::max(limits.minAverageBytes, 1L)) {
  handle_ = owned_.get();
  if (!handle_) return;
  curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, error_);
  curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle_, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 0L);
  // HTTP/1.1 even where TLS could agree on HTTP/2: an HTTP/2 server that answers an upload early (409 for a
  // missing folder) and resets the stream makes the transfer fail without its status, so the folder is never made.
  curl_easy_setopt(handle_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 2L);
  // A configured CA file replaces libcurl's bundle; the system's hashed certificate folder stays in use. The
  // files are read here and handed over as bytes: libcurl would open a FIFO at the path and wait on it.
  if (const auto ca = settingFile(option(options, "ca_path"), "CA file")) setBlob(handle_, CURLOPT_CAINFO_BLOB, *ca);
  const auto cert = settingFile(option(options, "cert_path"), "client certificate");
  const auto key = cert ? settingFile(option(options, "key_path"), "client key") : std::nullopt;
  if (cert && key) {
    curl_easy_setopt(handle_, CURLOPT_SSLCERTTYPE, "PEM");
    curl_easy_setopt(handle_, CURLOPT_SSLKEYTYPE, "PEM");
    setBlob(handle_, CURLOPT_SSLCERT_BLOB, *cert);
    setBlob(handle_, CURLOPT_SSLKEY_BLOB, *key);
  }

  curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle_, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  curl_easy_setopt(handle_, CURLOPT_USERNAME, option(options, "webdav_username").c_str());
  curl_easy_setopt(handle_, CURLOPT_PASSWORD, option(options, "webdav_password").c_str());

  const std::string& proxy = option(options, "proxy_hostname");
  const std::string& proxyUser = option(options, "proxy_username");
  const std::string& proxyPassword = option(options, "proxy_password");
  if (!proxy.empty() && !(proxyUser.empty() && !proxyPassword.empty())) {
    curl_easy_setopt(handle_, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(handle_, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    if (!proxyUser.empty()) curl_easy_setopt(handle_, CURLOPT_PROXYUSERNAME, proxyUser.c_str());
    if (!proxyPassword.empty()) curl_easy_setopt(handle_, CURLOPT_PROXYPASSWORD, proxyPassword.c_str());
  }

  curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
  curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
  curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedTime.count()));
  if (limits.totalTime.count() > 0) curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTime.count()));
  if (abort_ || tryTime_.count() > 0) {
    curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &Request::checkProgress);
    curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, this);
  }

  if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "PUT") != 0) {
    curl_easy_setopt(handle_, CURLOPT_CUSTOMREQUEST, method);
  }
  curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &Request::appendToBuffer);
  curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
}

Request::~Request() { curl_slist_free_all(headers_); }

void Request::addHeader(const std::string& line) {
  // A CR or LF would end the line early and start another header of the sender's choosing.
  const bool control = std::any_of(line.begin(), line.end(), [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; });
  if (control) {
    unsendable_ = "a header line of the request holds a control character";
    return;
  }
  if (curl_slist* grown = curl_slist_append(headers_, line.c_str())) headers_ = grown;
  else unsendable_ = "out of memory for a header line";
}

void Request::sendFile(int fd, curl_off_t size) {
  sendFd_ = fd;
  sendLeft_ = static_cast<uint64_t>(size);
  upload(&Request::readFromFile, size);
}

void Request::sendBytes(std::string_view body) {
  body_ = body;
  upload(&Request::readFromBody, static_cast<curl_off_t>(body.size()));
}

void Request::upload(curl_read_callback read, curl_off_t size) {
  if (!handle_) return;
  curl_easy_setopt(handle_, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(handle_, CURLOPT_READFUNCTION, read);
  curl_easy_setopt(handle_, CURLOPT_READDATA, this);
  curl_easy_setopt(handle_, CURLOPT_INFILESIZE_LARGE, size);
}

void Request::receiveInto(int fd) {
  if (!handle_) return;
  replyFd_ = fd;
  curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &Request::writeToFile);
  curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
}

std::string Request::location() const { return header("Location"); }

std::string Request::header(const char* name) const {
  struct curl_header* found = nullptr;
  if (handle_ && curl_easy_header(handle_, name, 0, CURLH_HEADER, -1, &found) == CURLHE_OK && found)
    return found->value;
  return {};
}

Result Request::perform() {
  Result result;
  if (!handle_) unsendable_ = "no transfer handle";
  if (!unsendable_.empty()) {
    LOG_WARN("%s %s not sent: %s", method_, shownUrl_.c_str(), unsendable_.c_str());
    result.local = true;
    result.reason = unsendable_;
    return result;
  }
  if (abort_ && abort_->load()) {
    result.aborted = true;
    result.reason = "stopped";
    return result;
  }
  if (headers_) curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
  started_ = std::chrono::steady_clock::now();
  const CURLcode code = curl_easy_perform(handle_);
  curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &result.status);
  if (code != CURLE_OK) {
    if (result.status < 200) result.status = 0;  // an interim reply (100 Continue) is no answer
    result.local = localFailure_;
    // A connect time of 0 means no connection was made: a time-out then is one of connecting.
    curl_off_t connectTime = 0;
    curl_easy_getinfo(handle_, CURLINFO_CONNECT_TIME_T, &connectTime);
    const bool connected = connectTime > 0;
    if (code == CURLE_ABORTED_BY_CALLBACK && abort_ && abort_->load()) {
      result.aborted = true;
    } else if (code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_RESOLVE_HOST ||
               code == CURLE_COULDNT_CONNECT || ((code == CURLE_OPERATION_TIMEDOUT || tooSlow_) && !connected)) {
      result.unreachable = true;
    } else if (!localFailure_) {
      result.interrupted = true;
    }
    const std::string reason = !sendFailure_.empty() ? sendFailure_
                               : replyTooLarge_      ? "reply larger than " + std::to_string(maxBody_) + " bytes"
                               : tooSlow_            ? "less than " + std::to_string(minAverageBytes_) +
                                                  " bytes a second on average after " +
                                                  std::to_string(tryTime_.count()) + " ms"
                               : localFailure_       ? std::string("cannot write the reply: ") + std::strerror(errno)
                               : error_[0]           ? std::string(error_)
                                                     : std::string(curl_easy_strerror(code));
    LOG_WARN("%s %s failed: %s", method_, shownUrl_.c_str(), reason.c_str());
    result.reason = reason;
    return result;
  }
  result.ok = result.status >= 200 && result.status <= 299;
  return result;
}

size_t Request::appendToBuffer(char* data, size_t size, size_t count, void* self) {
  Request* request = static_cast<Request*>(self);
  const size_t n = size * count;
  if (request->reply_.size() + n > request->maxBody_) {
    request->replyTooLarge_ = true;
    return 0;
  }
  request->reply_.append(data, n);
  return n;
}

size_t Request::writeToFile(char* data, size_t size, size_t count, void* self) {
  Request* request = static_cast<Request*>(self);
  const size_t n = size * count;
  if (request->received_ + n > request->maxBody_) {
    request->replyTooLarge_ = true;
    return 0;
  }
  request->received_ += n;
  size_t written = 0;
  while (written < n) {
    const ssize_t step = ::write(request->replyFd_, data + written, n - written);
    if (step < 0 && errno == EINTR) continue;
    if (step <= 0) {
      request->localFailure_ = true;
      return 0;
    }
    written += static_cast<size_t>(step);
  }
  return n;
}

// Exactly the bytes announced go out. A file that ends early (it was cut short while sent) ends the transfer at
// once: libcurl would otherwise stop sending and wait for a reply while the server waits for the rest of the
// body, holding the request (and, on some servers, a lock on the path) until a time limit ends it.
size_t Request::readFromFile(char* data, size_t size, size_t count, void* self) {
  Request* request = static_cast<Request*>(self);
  if (request->sendLeft_ == 0) return 0;
  for (;;) {
    const ssize_t n = ::read(request->sendFd_, data, std::min<uint64_t>(size * count, request->sendLeft_));
    if (n > 0) {
      request->sendLeft_ -= static_cast<uint64_t>(n);
      return static_cast<size_t>(n);
    }
    if (n < 0 && errno == EINTR) continue;
    request->sendFailure_ = n == 0 ? "the file ended " + std::to_string(request->sendLeft_) +
                                         " bytes before the length sent: it changed while it was sent"
                                   : std::string("cannot read the file: ") + std::strerror(errno);
    return CURL_READFUNC_ABORT;
  }
}

size_t Request::readFromBody(char* data, size_t size, size_t count, void* self) {
  std::string_view& body = static_cast<Request*>(self)->body_;
  const size_t n = std::min(size * count, body.size());
  std::memcpy(data, body.data(), n);
  body.remove_prefix(n);
  return n;
}

int Request::checkProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  Request* request = static_cast<Request*>(self);
  if (request->abort_ && request->abort_->load()) return 1;
  if (request->tryTime_.count() <= 0) return 0;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                             request->started_);
  const long long bytes = static_cast<long long>(received) + static_cast<long long>(sent);
  if (elapsed.count() <= request->tryTime_.count() + bytes * 1000 / request->minAverageBytes_) return 0;
  request->tooSlow_ = true;
  return 1;
}

}  // namespace WebDAV
