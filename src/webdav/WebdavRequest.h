#pragma once
// One prepared WebDAV transfer: its libcurl handle, header lines and reply buffer, released together.
#include <curl/curl.h>

#include <string>

#include "webdav/WebdavClient.h"

namespace WebDAV {

class Request {
 public:
  // `path` is the escaped request path; it names the request in log lines (the URL may carry credentials).
  Request(const Options& options, const Limits& limits, const char* method, const std::string& url,
          const std::string& path);
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  void addHeader(const std::string& line);
  // The request body: `size` bytes read from `fd`.
  void sendFile(int fd, curl_off_t size);
  // The reply body goes to `fd` instead of the reply buffer.
  void receiveInto(int fd);

  // Sends the request; ok for a status from 200 to 299.
  Result perform();
  const std::string& reply() const { return reply_; }

  // Reply bodies held in memory are capped at this size.
  static constexpr size_t kMaxReply = 64u << 20;

 private:
  static size_t appendToBuffer(char* data, size_t size, size_t count, void* self);
  static size_t writeToFile(char* data, size_t size, size_t count, void* fd);
  static size_t readFromFile(char* data, size_t size, size_t count, void* fd);
  static int checkAbort(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  CURL* handle_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::string reply_;
  bool replyTooLarge_ = false;
  const char* method_;
  std::string path_;
  std::shared_ptr<const std::atomic<bool>> abort_;
  char error_[CURL_ERROR_SIZE] = {};
};

}  // namespace WebDAV
