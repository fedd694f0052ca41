/*
 * A loopback TCP proxy that passes connections to an upstream port and fails a chosen share of
 * them, for tests. The constructor binds the held port and starts an accepting thread. That thread
 * opens or closes the listener to follow offline_, accepts clients, draws a fate for each one and
 * serves it on its own thread. A forwarded connection relays bytes both ways, but the rules
 * registered under mutex_ (fail, break, cut, slow, hold) are first matched against the request
 * line of the client's first chunk. The destructor sets stopping_, wakes held requests and joins
 * every thread.
 */
#include "FlakyProxy.h"

#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <cstring>

namespace {

// A connection with no traffic for this long is closed: long enough for a server on a loaded machine to answer.
constexpr auto kIdle = std::chrono::minutes(10);

int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Loops until every byte is sent and retries after EINTR. MSG_NOSIGNAL makes a closed peer return
// an error instead of raising SIGPIPE. Returns false on any error or zero-byte send.
bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

FlakyProxy::FlakyProxy(int upstreamPort, double failureRate, uint32_t seed)
    : upstreamPort_(upstreamPort), failureRate_(failureRate), random_(seed) {
  // The accepting thread starts only when the first bind succeeds; otherwise listening() stays
  // false and the proxy does nothing.
  port_ = heldPort_.port();
  if (openListener()) acceptThread_ = std::thread([this] { acceptLoop(); });
}

// SO_REUSEADDR lets the bind succeed again when the listener is reopened after going offline.
// getsockname reads back the bound port, so a port_ of 0 becomes the port the kernel chose. Any
// failed step closes the socket and leaves listenFd_ at -1.
bool FlakyProxy::openListener() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listenFd_ < 0 || ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  port_ = ntohs(address.sin_port);
  return true;
}

// Without an accepting thread this returns true at once; otherwise it waits until the thread's
// listeningNow_ reflects the switch.
bool FlakyProxy::setOffline(bool offline) {
  offline_ = offline;
  // The accepting thread closes or opens the port within its poll interval.
  return !acceptThread_.joinable() ||
         testsupport::WaitFor([&] { return listeningNow_ != offline; }, std::chrono::seconds(10));
}

// stopping_ comes first so every loop and wait can end. releaseRequests then wakes held
// connections, whose wait predicate also checks stopping_. The accepting thread is joined before
// open_ is walked because only that thread changes open_.
FlakyProxy::~FlakyProxy() {
  stopping_ = true;
  releaseRequests();
  if (acceptThread_.joinable()) acceptThread_.join();
  for (auto& connection : open_) connection->thread.join();
  if (listenFd_ >= 0) ::close(listenFd_);
}

void FlakyProxy::failRequests(const std::string& fragment, int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  failing_.emplace_back(fragment, status);
}

void FlakyProxy::breakRequests(const std::string& fragment, Break how) {
  std::lock_guard<std::mutex> lock(mutex_);
  breaking_.emplace_back(fragment, how);
}

void FlakyProxy::cutReplies(const std::string& fragment) {
  std::lock_guard<std::mutex> lock(mutex_);
  cutting_.push_back(fragment);
}

void FlakyProxy::slowBodies(const std::string& fragment, std::chrono::milliseconds duration) {
  std::lock_guard<std::mutex> lock(mutex_);
  slowing_.emplace_back(fragment, duration);
}

void FlakyProxy::holdRequests(const std::string& fragment) {
  std::lock_guard<std::mutex> lock(mutex_);
  holding_.push_back(fragment);
}

void FlakyProxy::releaseRequests() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_.clear();
  }
  released_.notify_all();
}

void FlakyProxy::releaseRequests(const std::string& fragment) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_.erase(std::remove(holding_.begin(), holding_.end(), fragment), holding_.end());
  }
  released_.notify_all();
}

void FlakyProxy::clearFailures() {
  std::lock_guard<std::mutex> lock(mutex_);
  failing_.clear();
  breaking_.clear();
  cutting_.clear();
  slowing_.clear();
}

std::vector<std::string> FlakyProxy::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// With failureRate 0.3, a roll of 0.05 gives share 0.17 (close), 0.15 gives 0.5 (unavailable),
// 0.25 gives 0.83 (cutReply), and any roll from 0.3 up forwards. With a rate of 0 every roll
// forwards before the division is reached.
FlakyProxy::Fate FlakyProxy::pickFate() {
  const double roll = std::uniform_real_distribution<double>(0.0, 1.0)(random_);
  if (roll >= failureRate_) return Fate::forward;
  // The failures in three equal shares.
  const double share = roll / failureRate_;
  return share < 1.0 / 3 ? Fate::close : share < 2.0 / 3 ? Fate::unavailable : Fate::cutReply;
}

const char* FlakyProxy::nameOf(Break how) {
  switch (how) {
    case Break::drip: return "drip";
    case Break::truncate: return "truncate";
    case Break::reset: return "reset";
    case Break::stall: return "stall";
  }
  return "";
}

// For reset, SO_LINGER {1, 0} makes the later close in serve send a reset instead of an orderly
// shutdown, right after a bare status line.
void FlakyProxy::BreakReply(int client, Break how) {
  static const char kHead[] = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
  if (how == Break::reset) {
    SendAll(client, "HTTP/1.1 200 OK\r\n", 17);
    ++brokenReplies_;
    const linger reset{1, 0};
    ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    return;  // the close resets the connection
  }
  if (how == Break::stall) {
    ++brokenReplies_;
    // Nothing at all until the client gives up or the proxy stops.
    pollfd hangUp{client, POLLIN, 0};
    // poll returns non-zero once the client sends, hangs up or errors, and any of these ends the
    // stall.
    while (!stopping_ && ::poll(&hangUp, 1, 200) == 0) {
    }
    return;
  }
  SendAll(client, kHead, sizeof kHead - 1);
  SendAll(client, "<partial", 8);
  ++brokenReplies_;
  if (how == Break::truncate) return;
  // 400 bytes a second (80 every 200 ms), never reaching the length announced, until the client gives up or
  // the proxy stops.
  const std::string drop(80, '<');
  // 600 rounds of 200 ms cap the drip at two minutes. 8 + 600 × 80 = 48008 bytes, still short of
  // the 100000 announced.
  for (int i = 0; i < 600 && !stopping_; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!SendAll(client, drop.data(), drop.size())) return;
  }
}

void FlakyProxy::acceptLoop() {
  while (!stopping_) {
    // Join what has finished, so that threads do not pile up over thousands of connections.
    open_.remove_if([](const std::unique_ptr<Connection>& connection) {
      if (!connection->done) return false;
      connection->thread.join();
      return true;
    });
    if (offline_ && listenFd_ >= 0) {
      // Connections not yet taken are refused with the port.
      ::close(listenFd_);
      listenFd_ = -1;
    } else if (!offline_ && listenFd_ < 0 && !openListener()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the port is not free yet: try again shortly
      continue;
    }
    // Published only after the listener has actually been closed or reopened, which is what
    // setOffline waits for.
    listeningNow_ = listenFd_ >= 0;
    if (listenFd_ < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // offline: looks at the switch now and then
      continue;
    }
    pollfd waiting{listenFd_, POLLIN, 0};
    // The 20 ms timeout rechecks stopping_ and offline_ and reaps finished threads even when no
    // client connects.
    if (::poll(&waiting, 1, 20) <= 0) continue;
    const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++connections_;
    // pickFate is called only on this thread, the only user of random_.
    const Fate fate = pickFate();
    if (fate != Fate::forward) ++failures_;
    auto connection = std::make_unique<Connection>();
    // The Connection lives on the heap, so its address stays valid after the unique_ptr moves into
    // open_. The thread sets done through it once serve returns.
    Connection* raw = connection.get();
    connection->thread = std::thread([this, client, fate, raw] {
      serve(client, fate);
      raw->done = true;
    });
    open_.push_back(std::move(connection));
  }
}

void FlakyProxy::serve(int client, Fate fate) {
  if (fate == Fate::close) {
    ::close(client);
    return;
  }
  if (fate == Fate::unavailable) {
    // Read the request head first, so the client is not cut off while it still sends.
    std::string head;
    char buffer[4096];
    pollfd readable{client, POLLIN, 0};
    // Ends at the blank line after the head, after kIdle without data, or when the client closes.
    while (head.find("\r\n\r\n") == std::string::npos &&
           ::poll(&readable, 1, int(std::chrono::milliseconds(kIdle).count())) > 0) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head.append(buffer, static_cast<size_t>(n));
    }
    static const char kReply[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    SendAll(client, kReply, sizeof kReply - 1);
    ::close(client);
    return;
  }
  // Each forwarded client gets its own upstream connection; if it cannot connect, the client is
  // just closed.
  const int upstream = ConnectLoopback(upstreamPort_);
  if (upstream < 0) {
    ::close(client);
    return;
  }
  // Index 0 is the client and 1 the upstream, so 1 - side names the peer to forward to.
  pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
  char buffer[65536];
  // seen makes the rules look only at the first chunk read from the client; a request line split
  // across reads is matched in part.
  bool open = true, seen = false;
  auto lastTraffic = std::chrono::steady_clock::now();
  // A slowed body: the bytes of it still to come from the client, and when its last byte goes on.
  bool slowed = false;
  auto slowUntil = lastTraffic;
  long long bodyLeft = 0;
  // Ends when either side closes, the proxy stops, or nothing moves for kIdle.
  while (open && !stopping_ && std::chrono::steady_clock::now() - lastTraffic < kIdle) {
    if (::poll(fds, 2, 200) <= 0) continue;
    lastTraffic = std::chrono::steady_clock::now();
    for (int side = 0; side < 2 && open; ++side) {
      if (!(fds[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::recv(fds[side].fd, buffer, sizeof buffer, 0);
      if (side == 0 && n > 0 && !seen) {
        seen = true;
        const std::string head(buffer, static_cast<size_t>(n));
        const std::string line = head.substr(0, head.find("\r\n"));
        int status = 0;
        std::optional<Break> broken;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          const auto isHeld = [&] {
            for (const std::string& fragment : holding_)
              if (line.find(fragment) != std::string::npos) return true;
            return false;
          };
          if (isHeld()) {
            ++held_;
            // The wait releases mutex_ while blocked; held_ counts the blocked connections for
            // heldRequests().
            released_.wait(lock, [&] { return stopping_ || !isHeld(); });
            --held_;
          }
          // Recorded for every inspected request, including ones then failed or broken.
          requests_.push_back(line);
          // When several rules match, the last registered one decides the status and the break.
          for (const auto& [fragment, failWith] : failing_)
            if (line.find(fragment) != std::string::npos) status = failWith;
          for (const auto& [fragment, how] : breaking_)
            if (line.find(fragment) != std::string::npos) broken = how;
          // Only a forwarded fate turns into cutReply, so brokenReplies_ rises once even if
          // several fragments match.
          for (const std::string& fragment : cutting_)
            if (line.find(fragment) != std::string::npos && fate == Fate::forward) {
              fate = Fate::cutReply;
              ++brokenReplies_;
            }
          // "Content-Length: " is 16 characters, hence at + 16. bodyLeft counts the whole request:
          // a head ending at 100 with length 50 gives 50 + 104 = 154 bytes.
          const size_t end = head.find("\r\n\r\n"), at = head.find("Content-Length: ");
          for (const auto& [fragment, duration] : slowing_)
            if (line.find(fragment) != std::string::npos && end != std::string::npos && at != std::string::npos &&
                at < end) {
              slowed = true;
              slowUntil = std::chrono::steady_clock::now() + duration;
              bodyLeft = std::stoll(head.substr(at + 16)) + static_cast<long long>(end + 4);
            }
        }
        if (status != 0 || broken) {
          // Take the whole request first, so the client reads the answer rather than a broken pipe.
          std::string request = head;
          pollfd readable{client, POLLIN, 0};
          // Reads until the head plus Content-Length bytes have arrived, or the client is silent
          // for a second or closes.
          for (;;) {
            const size_t end = request.find("\r\n\r\n");
            size_t length = 0;
            const size_t at = request.find("Content-Length: ");
            if (at != std::string::npos) length = std::stoul(request.substr(at + 16));
            if (end != std::string::npos && request.size() >= end + 4 + length) break;
            if (::poll(&readable, 1, 1000) <= 0) break;
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, static_cast<size_t>(got));
          }
          if (broken) {
            BreakReply(client, *broken);
          } else {
            const std::string reply = "HTTP/1.1 " + std::to_string(status) +
                                      " Failed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            SendAll(client, reply.data(), reply.size());
          }
          // The request never reaches upstream; leaving the side loop ends the connection.
          open = false;
          break;
        }
      }
      // The server has acted on the request; its answer never arrives.
      if (n <= 0 || (side == 1 && fate == Fate::cutReply)) {
        // A zero or negative read means a side closed or failed. For cutReply the first upstream
        // data is dropped and both sockets close.
        open = false;
      } else if (side == 0 && slowed && bodyLeft > 0 && n >= bodyLeft) {
        // The chunk that ends a slowed body: all but its last byte now, that byte at its time.
        open = SendAll(upstream, buffer, static_cast<size_t>(n - 1));
        // If a whole 154-byte request arrives in one chunk, 153 bytes go now and the last one at
        // slowUntil.
        ++slowed_;
        // Sleeps in 50 ms steps so a stopping proxy does not wait out the full duration.
        while (open && !stopping_ && std::chrono::steady_clock::now() < slowUntil)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        --slowed_;
        open = open && SendAll(upstream, buffer + n - 1, 1);
        // Later chunks, such as a reply or another request, pass through unchanged.
        slowed = false;
      } else {
        // Client chunks that do not finish the body count down bodyLeft, so the chunk that does
        // finish it is the one held back.
        if (side == 0 && slowed) bodyLeft -= n;
        open = SendAll(fds[1 - side].fd, buffer, static_cast<size_t>(n));
      }
    }
  }
  ::close(upstream);
  ::close(client);
}
