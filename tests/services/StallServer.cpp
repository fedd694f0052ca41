/*
 * A raw-socket server on loopback whose replies never end. The constructor binds port 0, so the
 * kernel picks a port, reads the port back and starts acceptLoop. acceptLoop polls in 50 ms steps
 * so it notices stopping_, and gives each accepted connection its own serve thread. serve drains
 * the request and then stays silent or drips bytes until stopping_ is set. The destructor sets
 * stopping_, joins the accept thread and then every serve thread, and only then closes the
 * listening socket.
 */
#include "StallServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

StallServer::StallServer(Mode mode) : mode_(mode) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // On any failure the constructor returns with port_ still 0 and no accept thread; the destructor
  // copes because the thread is not joinable.
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 64) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return;
  port_ = ntohs(address.sin_port);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

StallServer::~StallServer() {
  stopping_ = true;
  if (acceptThread_.joinable()) acceptThread_.join();
  // served_ is read only after the accept thread has been joined, so no thread can still be added
  // to it.
  for (std::thread& thread : served_) thread.join();
  if (listenFd_ >= 0) ::close(listenFd_);
}

void StallServer::acceptLoop() {
  while (!stopping_) {
    pollfd waiting{listenFd_, POLLIN, 0};
    // The 50 ms timeout limits how long the loop takes to see stopping_.
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++connections_;
    served_.emplace_back([this, client] { serve(client); });
  }
}

void StallServer::serve(int client) {
  char buffer[4096];
  bool requested = false;
  // Read what the client sends, so it is never cut off while sending.
  const auto drain = [&] {
    pollfd readable{client, POLLIN, 0};
    // With a zero timeout the poll never blocks, and recv returning 0 or an error ends the drain.
    // requests_ grows once per connection, on its first bytes.
    while (::poll(&readable, 1, 0) > 0 && ::recv(client, buffer, sizeof buffer, 0) > 0) {
      if (!requested) ++requests_;
      requested = true;
    }
  };
  bool headSent = false;
  while (!stopping_) {
    drain();
    if (mode_ == Mode::drip) {
      if (!headSent) {
        // The Content-Length promises far more than is ever sent, so the client keeps waiting for
        // the body.
        static const char kHead[] =
            "HTTP/1.1 207 Multi-Status\r\nContent-Type: text/xml\r\nContent-Length: 1000000\r\n\r\n";
        ::send(client, kHead, sizeof kHead - 1, MSG_NOSIGNAL);
        headSent = true;
      }
      ::send(client, "<", 1, MSG_NOSIGNAL);
    }
    // The server's slowness is the point. Dripping: 2.5 bytes a second, five bytes every two seconds, in
    // steps. Silent: nothing ever.
    for (int i = 0; i < (mode_ == Mode::drip ? 8 : 1) && !stopping_; ++i) {
      // Sleeping in 50 ms steps lets a connection end within about 50 ms of stopping_ being set,
      // while draining keeps the client's send from stalling.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      drain();
    }
  }
  ::close(client);
}
