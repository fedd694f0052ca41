#include "webdav/WebdavRequest.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/Log.h"

namespace WebDAV {
namespace {

const std::string& option(const Options& options, const char* key) {
  static const std::string kNone;
  const auto it = options.find(key);
  return it == options.end() ? kNone : it->second;
}

bool isReadableFile(const std::string& path) { return !path.empty() && std::ifstream(path).good(); }

}  // namespace

Request::Request(const Options& options, const Limits& limits, const char* method, const std::string& url,
                 const std::string& shownUrl)
    : owned_(curl_easy_init()), maxBody_(limits.maxBody), method_(method), shownUrl_(shownUrl), abort_(limits.abort) {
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
  // A configured CA file replaces libcurl's bundle; the system's hashed certificate folder stays in use.
  const std::string& caPath = option(options, "ca_path");
  if (!caPath.empty()) curl_easy_setopt(handle_, CURLOPT_CAINFO, caPath.c_str());

  const std::string& certPath = option(options, "cert_path");
  const std::string& keyPath = option(options, "key_path");
  if (isReadableFile(certPath) && isReadableFile(keyPath)) {
    curl_easy_setopt(handle_, CURLOPT_SSLCERTTYPE, "PEM");
    curl_easy_setopt(handle_, CURLOPT_SSLKEYTYPE, "PEM");
    curl_easy_setopt(handle_, CURLOPT_SSLCERT, certPath.c_str());
    curl_easy_setopt(handle_, CURLOPT_SSLKEY, keyPath.c_str());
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
  if (abort_) {
    curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &Request::checkAbort);
    curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, abort_.get());
  }

  if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "PUT") != 0) {
    curl_easy_setopt(handle_, CURLOPT_CUSTOMREQUEST, method);
  }
  curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &Request::appendToBuffer);
  curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
}

Request::~Request() { curl_slist_free_all(headers_); }

void Request::addHeader(const std::string& line) {
  if (curl_slist* grown = curl_slist_append(headers_, line.c_str())) headers_ = grown;
}

void Request::sendFile(int fd, curl_off_t size) {
  if (!handle_) return;
  curl_easy_setopt(handle_, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(handle_, CURLOPT_READFUNCTION, &Request::readFromFile);
  curl_easy_setopt(handle_, CURLOPT_READDATA, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  curl_easy_setopt(handle_, CURLOPT_INFILESIZE_LARGE, size);
}

void Request::receiveInto(int fd) {
  if (!handle_) return;
  replyFd_ = fd;
  curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &Request::writeToFile);
  curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
}

std::string Request::location() const {
  struct curl_header* header = nullptr;
  if (handle_ && curl_easy_header(handle_, "Location", 0, CURLH_HEADER, -1, &header) == CURLHE_OK && header)
    return header->value;
  return {};
}

Result Request::perform() {
  Result result;
  if (!handle_) {
    LOG_WARN("%s %s: no transfer handle", method_, shownUrl_.c_str());
    return result;
  }
  if (abort_ && abort_->load()) {
    result.aborted = true;
    return result;
  }
  if (headers_) curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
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
               code == CURLE_COULDNT_CONNECT || (code == CURLE_OPERATION_TIMEDOUT && !connected)) {
      result.unreachable = true;
    } else if (!localFailure_) {
      result.interrupted = true;
    }
    const std::string reason = replyTooLarge_   ? "reply larger than " + std::to_string(maxBody_) + " bytes"
                               : localFailure_ ? std::string("cannot write the reply: ") + std::strerror(errno)
                               : error_[0]     ? std::string(error_)
                                               : std::string(curl_easy_strerror(code));
    LOG_WARN("%s %s failed: %s", method_, shownUrl_.c_str(), reason.c_str());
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

size_t Request::readFromFile(char* data, size_t size, size_t count, void* fd) {
  const int file = static_cast<int>(reinterpret_cast<intptr_t>(fd));
  for (;;) {
    const ssize_t n = ::read(file, data, size * count);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return CURL_READFUNC_ABORT;
  }
}

int Request::checkAbort(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

}  // namespace WebDAV
