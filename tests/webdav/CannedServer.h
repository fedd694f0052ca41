#pragma once
// A cpp-httplib server on a free loopback port that answers from a table of canned replies, for the
// failing and hostile cases a real WebDAV server never produces. WebDAV methods that the library does not
// route (PROPFIND, MKCOL, MOVE, ...) are answered from its error handler, where the request line is known
// but the headers are not read.
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

class CannedServer {
 public:
  // A stalled reply sends nothing more until the server stops: either nothing at all, or the status line
  // and the first `bytesBeforeStall` bytes of a body announced whole.
  enum class Stall { none, beforeReply, midBody };
  struct Reply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    Stall stall = Stall::none;
    size_t bytesBeforeStall = 0;
    size_t repeat = 1;  // the body is sent this many times over, streamed
  };

  CannedServer();
  ~CannedServer();

  // The reply to `method` on `path` (the request target as sent, escaped); anything else gets 404.
  void on(const std::string& method, const std::string& path, Reply reply);
  // A reply to the next request on `path` only, before the standing one; several queue in order.
  void onceFirst(const std::string& method, const std::string& path, Reply reply);
  std::string url() const;
  // "METHOD target" of every request received, in order.
  std::vector<std::string> requests() const;
  // "METHOD target" followed by the If-Match and If-None-Match lines it carried ("PUT /a If-Match: \"1\""), of
  // every request of a method the library routes (PUT, GET, DELETE, ...), in order.
  std::vector<std::string> conditions() const;
  // "Name: value" of every header line of those requests, as the server read them, in order.
  std::vector<std::string> headerLines() const;
  // Replies stalled mid-body whose status line and first bytes have gone out.
  size_t stalledBodies() const { return stalledBodies_; }

 private:
  void answer(const std::string& method, const std::string& target, void* response);
  void waitForStop();

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::map<std::pair<std::string, std::string>, Reply> replies_;
  std::map<std::pair<std::string, std::string>, std::vector<Reply>> firstReplies_;
  std::vector<std::string> requests_;
  std::vector<std::string> conditions_;
  std::vector<std::string> headerLines_;
  std::atomic<size_t> stalledBodies_{0};
};
