/*
 * Runs a cpp-httplib server on its own thread and sends every request, whichever handler receives
 * it, through answer(). answer() logs the request and picks its reply in this order: first a reply
 * queued by onceFirst() for that exact method and target, then the standing reply set by on(), and
 * otherwise a bare 404. mutex_ guards the reply tables and the logs, because the server answers
 * from its own threads while the test reads the logs. A stalled reply parks its handler thread in
 * waitForStop(). Only the destructor, or kMaxStall running out, wakes it.
 */
#include "CannedServer.h"

#include <httplib.h>

#include <chrono>
#include <set>

#include "support/TestSupport.h"

namespace {

// The longest a stalled reply waits for the server to stop.
constexpr auto kMaxStall = std::chrono::seconds(30);

// For a method in this set, the pre-routing handler has already answered through answer(). The
// error handler checks this set so that it does not answer or log such a request a second time.
bool IsRoutedMethod(const std::string& method) {
  static const std::set<std::string> routed{"GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE",
                                            "PATCH", "PRI"};
  return routed.count(method) > 0;
}

}  // namespace

CannedServer::CannedServer() : server_(std::make_unique<httplib::Server>()) {
  server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    // Builds one log entry, such as "PUT /a If-Match: \"1\"". Condition headers the request lacks
    // are simply left out.
    std::string line = request.method + " " + request.target;
    for (const char* name : {"If-Match", "If-None-Match"})
      if (request.has_header(name)) line += std::string(" ") + name + ": " + request.get_header_value(name);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      conditions_.push_back(line);
      // Both logs are written under the same lock, so a test reading them sees both updated
      // together.
      for (const auto& [name, value] : request.headers) headerLines_.push_back(name + ": " + value);
    }
    // Called without holding mutex_: answer() takes the lock itself and may block in a stall.
    answer(request.method, request.target, &response);
    return httplib::Server::HandlerResponse::Handled;
  });
  server_->set_error_handler(
      httplib::Server::HandlerWithResponse([this](const httplib::Request& request, httplib::Response& response) {
        // A body left unread behind a canned reply is read as a broken request line; it is no request.
        if (IsRoutedMethod(request.method) || !request.target.starts_with('/')) {
          // Returning Unhandled leaves the response the server already holds untouched.
          return httplib::Server::HandlerResponse::Unhandled;
        }
        answer(request.method, request.target, &response);
        return httplib::Server::HandlerResponse::Handled;
      }));
  // Binding before listening makes port_ known, so url() is valid by the time the constructor
  // returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a server that runs, so wait for the accept loop.
  testsupport::WaitFor([this] { return server_->is_running(); }, std::chrono::seconds(5));
}

// stopping_ is set and waiters are woken before stop() and join(). Otherwise a handler stalled in
// waitForStop() would hold up shutdown for up to kMaxStall.
CannedServer::~CannedServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  server_->stop();
  thread_.join();
}

void CannedServer::on(const std::string& method, const std::string& path, Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second call for the same method and path replaces the earlier standing reply.
  replies_[{method, path}] = std::move(reply);
}

void CannedServer::onceFirst(const std::string& method, const std::string& path, Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replies queue in call order, and answer() takes them from the front.
  firstReplies_[{method, path}].push_back(std::move(reply));
}

std::string CannedServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> CannedServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<std::string> CannedServer::conditions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return conditions_;
}

std::vector<std::string> CannedServer::headerLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return headerLines_;
}

void CannedServer::waitForStop() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate guards against spurious wakeups. The timeout frees a stalled handler even if the
  // server is never destroyed.
  stopped_.wait_for(lock, kMaxStall, [this] { return stopping_; });
}

void CannedServer::answer(const std::string& method, const std::string& target, void* out) {
  httplib::Response& response = *static_cast<httplib::Response*>(out);
  Reply reply;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(method + " " + target);
    std::vector<Reply>& first = firstReplies_[{method, target}];
    const auto it = replies_.find({method, target});
    // Queued one-shot replies win over the standing one. Erasing the front keeps them first-in,
    // first-out.
    if (!first.empty()) {
      reply = std::move(first.front());
      first.erase(first.begin());
    } else if (it == replies_.end()) {
      // No body is set, and the stall settings play no part in this path.
      response.status = 404;
      return;
    } else {
      // Copied rather than moved, so the standing reply serves every later request too.
      reply = it->second;
    }
  }
  // The handler blocks before any status is set, so the client receives nothing at all.
  if (reply.stall == Stall::beforeReply) waitForStop();
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.set_header(name, value);
  // Only a reply with no mid-body stall and a single copy of its body is sent as plain content.
  if (reply.stall != Stall::midBody && reply.repeat == 1) {
    response.set_content(reply.body, "application/xml");
    return;
  }
  // total is the announced length. For example, body "abc" with repeat 4 gives total 12. limit is
  // total, unless the reply stalls mid-body, in which case it is bytesBeforeStall (say 5).
  const size_t total = reply.body.size() * reply.repeat;
  const size_t limit = reply.stall == Stall::midBody ? reply.bytesBeforeStall : total;
  response.set_content_provider(
      total, "application/xml", [this, body = reply.body, limit](size_t offset, size_t, httplib::DataSink& sink) {
        // With limit 5, once offset reaches 5 the provider counts the stall and blocks until stop.
        // Returning false then ends the transfer short of the announced 12 bytes.
        if (offset >= limit) {
          ++stalledBodies_;
          waitForStop();
          return false;
        }
        // The offset wraps around the body. With body "abc" and offset 4, start is 1, so the
        // provider writes "bc", capped at limit minus offset (1 byte when limit is 5).
        const size_t start = offset % body.size();
        return sink.write(body.data() + start, std::min(body.size() - start, limit - offset));
      });
}
