#pragma once
// The one HTTP worker of the process: a thread with its own libuv loop that runs every queued request
// concurrently through a libcurl multi handle. Finished requests go back to the inbox they name, which
// hands them to the thread that owns it. TLS peers are verified against the system store and the
// configured CA file; only http and https are spoken.
#include <curl/curl.h>

#include <uv.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace modules {

class HttpInbox;

struct HttpRequest {
  enum Method : uint8_t { kGet = 0, kPost = 1 };

  Method method = kGet;
  std::string url;
  std::string body;
  std::string responseBody;
  std::vector<std::string> headers;
  int32_t timeout = 0;         // seconds for the whole transfer; 0 is 30
  int32_t connectTimeout = 0;  // seconds; 0 is 10
  int32_t responseCode = 0;    // 0 when no response arrived
  std::string errorText;
  std::shared_ptr<HttpInbox> inbox;  // where the finished request goes
  int coroutine = 0;                 // the waiting coroutine's registry reference (owner thread only)

  // Worker only.
  std::string caFile;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  bool tooLarge = false;
};

// Limits every transfer observes.
inline constexpr size_t kHttpMaxBody = 64 * 1024 * 1024;
inline constexpr long kHttpLowSpeedBytes = 1;   // a transfer slower than this ...
inline constexpr long kHttpLowSpeedSeconds = 20;  // ... for this long is ended

// Where finished requests of one owner wait: the worker hands them in, a wake-up on the owner's loop
// hands them out on the owner's thread. After Close nothing more is handed out and late requests are
// dropped. The wake-up keeps the owner's loop running only while requests are out.
class HttpInbox {
 public:
  // `ready` runs on the loop's thread when requests have arrived.
  HttpInbox(uv_loop_t* loop, std::function<void(HttpInbox&)> ready);
  ~HttpInbox();
  HttpInbox(const HttpInbox&) = delete;
  HttpInbox& operator=(const HttpInbox&) = delete;

  // Owner thread.
  void Expect();  // one more request is out
  std::deque<std::unique_ptr<HttpRequest>> Take();  // the arrived ones; each counts as back
  void Close();

  // Any thread.
  void Deliver(std::unique_ptr<HttpRequest> request);

 private:
  static void OnWake(uv_async_t* async);

  std::mutex mutex_;
  bool closed_ = false;
  std::deque<std::unique_ptr<HttpRequest>> arrived_;
  uv_async_t* wake_;
  std::function<void(HttpInbox&)> ready_;
  int out_ = 0;  // owner thread only
};

namespace http_worker {

// Starts the worker once; later calls do nothing while it runs. False when it cannot start.
bool Start();
// Ends every transfer without delivering it, stops the loop and joins the thread. The worker may be
// started again afterwards.
void Stop();
bool Running();
// Queues a request; false (the request is handed back untouched) when the worker is not running.
bool Submit(std::unique_ptr<HttpRequest>& request);
// A CA file trusted besides the system store, for every later transfer; "" for none.
void SetCaFile(const std::string& path);

}  // namespace http_worker
}  // namespace modules
