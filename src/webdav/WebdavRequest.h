#pragma once
// One prepared WebDAV transfer: its libcurl handle, header lines and reply buffer, released together.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "webdav/WebdavClient.h"

namespace WebDAV {

class Request {
 public:
  // `shownUrl` names the request in log lines: the URL as sent, without credentials.
  Request(const Options& options, const Limits& limits, const char* method, const std::string& url,
          const std::string& shownUrl);
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // A line with a control character is not added, and the request is then not sent.
  void addHeader(const std::string& line);
  // The request body: `size` bytes read from `fd`.
  void sendFile(int fd, curl_off_t size);
  // The request body: `body`, which must outlive the request.
  void sendBytes(std::string_view body);
  // The reply body goes to `fd` instead of the reply buffer.
  void receiveInto(int fd);

  // Sends the request; ok for a status from 200 to 299.
  Result perform();
  const std::string& reply() const { return reply_; }
  // The Location header of the reply; "" when none.
  std::string location() const;
  // A header of the reply by name; "" when none.
  std::string header(const char* name) const;

 private:
  static size_t appendToBuffer(char* data, size_t size, size_t count, void* self);
  static size_t writeToFile(char* data, size_t size, size_t count, void* self);
  static size_t readFromFile(char* data, size_t size, size_t count, void* self);
  static size_t readFromBody(char* data, size_t size, size_t count, void* self);
  // Makes the request an upload of `size` bytes, handed over by `read` (given this request).
  void upload(curl_read_callback read, curl_off_t size);
  // Ends the transfer when the abort flag is set or the transfer is too slow on average.
  static int checkProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent);

  struct ReleaseHandle {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };
  std::unique_ptr<CURL, ReleaseHandle> owned_;
  CURL* handle_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::string reply_;
  int replyFd_ = -1;  // the body goes here when set
  std::string_view body_;  // what sendBytes has not handed over yet
  int sendFd_ = -1;  // the file sendFile reads
  uint64_t sendLeft_ = 0;  // its bytes not handed over yet
  std::string sendFailure_;  // why the body could not be sent whole; "" while it could
  uint64_t received_ = 0;
  uint64_t maxBody_;
  bool replyTooLarge_ = false;
  bool localFailure_ = false;
  std::string unsendable_;  // why the request cannot be sent; "" when it can
  const char* method_;
  std::string shownUrl_;
  std::shared_ptr<const std::atomic<bool>> abort_;
  std::chrono::milliseconds tryTime_;
  long minAverageBytes_;
  std::chrono::steady_clock::time_point started_;
  bool tooSlow_ = false;
  char error_[CURL_ERROR_SIZE] = {};
};

}  // namespace WebDAV
