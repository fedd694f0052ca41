#pragma once
// A loopback TCP proxy in front of a test server that fails a share of the connections it gets:
// some it closes at once, some it answers with 503, and some it forwards but then cuts off before
// the reply, after the server has acted. Every request of the WebDAV client has its own connection,
// so the proxy also sees which requests were sent.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/WebdavServer.h"

class FlakyProxy {
 public:
  FlakyProxy(int upstreamPort, double failureRate, uint32_t seed);
  ~FlakyProxy();
  FlakyProxy(const FlakyProxy&) = delete;
  FlakyProxy& operator=(const FlakyProxy&) = delete;

  bool listening() const { return listenFd_ >= 0; }
  // Requests whose request line holds `fragment` are answered with `status` and never forwarded.
  void failRequests(const std::string& fragment, int status);
  // Replies that never complete: a body dripping at 400 bytes a second, a body cut short and a connection
  // reset (each after the status line), and no reply at all while the connection stays open.
  enum class Break { drip, truncate, reset, stall };
  void breakRequests(const std::string& fragment, Break how);
  static const char* nameOf(Break how);
  // Requests whose request line holds `fragment` are forwarded, and the server's reply never reaches the client:
  // the server has acted, the client cannot tell. Counted with the broken replies.
  void cutReplies(const std::string& fragment);
  // Requests whose request line holds `fragment` wait at the proxy, unsent, until releaseRequests().
  void holdRequests(const std::string& fragment);
  void releaseRequests();
  // Releases only the requests held for `fragment` (as given to holdRequests).
  void releaseRequests(const std::string& fragment);
  // Requests whose request line holds `fragment` are forwarded at once but for the last byte of their body, which
  // follows `duration` after their head: a body sent over a slow link, which the server takes whole only then.
  void slowBodies(const std::string& fragment, std::chrono::milliseconds duration);
  // Requests waiting at the proxy now.
  size_t heldRequests() const { return held_; }
  // Slowed bodies (slowBodies) the client has sent whole, waiting at the proxy for their last byte's time.
  size_t slowedBodies() const { return slowed_; }
  // Forwards everything again.
  void clearFailures();
  // Broken replies begun.
  size_t brokenReplies() const { return brokenReplies_; }
  // While offline the port takes no connection, as when the network is gone; returns once that holds,
  // false when it did not within 10 s.
  [[nodiscard]] bool setOffline(bool offline);
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  size_t connections() const { return connections_; }
  size_t failures() const { return failures_; }
  // The request lines ("PROPFIND /dav/ HTTP/1.1") of the connections forwarded so far.
  std::vector<std::string> requests() const;

 private:
  enum class Fate { forward, close, unavailable, cutReply };
  struct Connection {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void acceptLoop();
  // Binds and listens on port_, the held port (any free port when none could be held); false when that fails.
  bool openListener();
  void serve(int client, Fate fate);
  Fate pickFate();
  void BreakReply(int client, Break how);

  int upstreamPort_;
  double failureRate_;
  std::mt19937 random_;
  int listenFd_ = -1;
  testsupport::HeldPort heldPort_;  // keeps the port while the listener is closed
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> offline_{false};
  std::atomic<bool> listeningNow_{true};  // what the accepting thread made of offline_
  std::atomic<size_t> connections_{0}, failures_{0};
  std::thread acceptThread_;
  std::list<std::unique_ptr<Connection>> open_;  // only the accepting thread touches it
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<std::pair<std::string, int>> failing_;
  std::vector<std::pair<std::string, Break>> breaking_;
  std::vector<std::string> holding_;
  std::vector<std::string> cutting_;
  std::vector<std::pair<std::string, std::chrono::milliseconds>> slowing_;
  std::condition_variable released_;
  std::atomic<size_t> held_{0};
  std::atomic<size_t> slowed_{0};
  std::atomic<size_t> brokenReplies_{0};
};
