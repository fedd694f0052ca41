#pragma once
// A loopback server that never finishes a reply: silent (takes the connection and sends nothing) or
// dripping (sends a status line and a long body a few bytes a second). Connections end when the
// server is destroyed.
#include <atomic>
#include <list>
#include <string>
#include <thread>

class StallServer {
 public:
  enum class Mode { silent, drip };
  explicit StallServer(Mode mode);
  ~StallServer();
  StallServer(const StallServer&) = delete;
  StallServer& operator=(const StallServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  size_t connections() const { return connections_; }
  // Connections whose request has begun to arrive.
  size_t requests() const { return requests_; }

 private:
  void acceptLoop();
  void serve(int client);

  Mode mode_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> connections_{0};
  std::atomic<size_t> requests_{0};
  std::thread acceptThread_;
  std::list<std::thread> served_;  // only the accepting thread adds
};
