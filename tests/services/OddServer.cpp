/*
 * An in-memory WebDAV server for tests, whose behaviour is bent by the one Quirk chosen at
 * construction. PUT, GET and DELETE are routed for every path, and PROPFIND is answered from the
 * error handler. Every handler takes mutex_, appends a line to requests_, and reads or changes
 * files_ through store, etagOf and propfind, so the quirk shapes ETags, refusals and PROPFIND
 * entries alike. The constructor binds a free loopback port, runs the listener on thread_ and
 * waits up to five seconds for it. The test-side methods share the same lock.
 */
#include "OddServer.h"

#include <httplib.h>

#include <chrono>
#include <ctime>

#include "support/TestSupport.h"

namespace {

// Formats seconds since the epoch as an HTTP date in UTC, as getlastmodified carries it; for
// example 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
std::string HttpDate(long long seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&time, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

// An If-Match value as the server compares it: strongly, so a weak tag matches nothing.
bool StrongMatch(const std::string& condition, const std::string& etag) {
  return !etag.starts_with("W/") && condition == etag;
}

}  // namespace

OddServer::OddServer(Quirk quirk) : quirk_(quirk), server_(std::make_unique<httplib::Server>()) {
  server_->Put(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The line is logged before any decision, so refused PUTs also show in requests(), with their
    // condition headers.
    std::string line = "PUT " + request.target;
    for (const char* name : {"If-Match", "If-None-Match"})
      if (request.has_header(name)) line += std::string(" ") + name + ": " + request.get_header_value(name);
    requests_.push_back(line);
    const auto found = files_.find(request.target);
    const bool exists = found != files_.end();
    // Under everyPut412 the PUT is refused whatever its headers say. Under etagPerAnswer, the tag
    // compared against is drawn fresh here, so an If-Match copied from any earlier answer can
    // never equal it.
    bool refused = quirk_ == Quirk::everyPut412;
    if (request.has_header("If-Match"))
      refused = refused || !exists || !StrongMatch(request.get_header_value("If-Match"), etagOf(found->second));
    // Only the presence of If-None-Match counts; its value is never read, and any existing file
    // refuses the PUT.
    if (request.has_header("If-None-Match")) refused = refused || exists;
    if (refused) {
      response.status = 412;
      return;
    }
    store(request.target, request.body);
    // 204 when an existing file is overwritten, 201 when it is created.
    response.status = exists ? 204 : 201;
    // Under overtakenPut the reply carries no ETag, and a text queued by overtakeNextPut is stored
    // straight after as a further version; clearing it makes each queued text land only once.
    if (quirk_ != Quirk::overtakenPut) {
      // Read after store, so the tag names the new version.
      response.set_header("ETag", etagOf(files_[request.target]));
    } else if (!overtaking_.empty()) {
      store(request.target, overtaking_);
      overtaking_.clear();
    }
  });
  server_->Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back("GET " + request.target);
    const auto found = files_.find(request.target);
    if (found == files_.end()) {
      response.status = 404;
      return;
    }
    // Under etagPerAnswer every GET hands out a new tag for the same copy.
    response.set_header("ETag", etagOf(found->second));
    response.set_content(found->second.text, "application/octet-stream");
  });
  server_->Delete(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back("DELETE " + request.target);
    // Erasing drops the version too, so a file created again starts over at "v1".
    response.status = files_.erase(request.target) > 0 ? 204 : 404;
  });
  server_->set_error_handler(
      httplib::Server::HandlerWithResponse([this](const httplib::Request& request, httplib::Response& response) {
        // Only PROPFIND is answered here; any other method reaching this handler is returned
        // Unhandled.
        if (request.method != "PROPFIND") return httplib::Server::HandlerResponse::Unhandled;
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back("PROPFIND " + request.target);
        const std::string body = propfind(request.target);
        // propfind gives "" when there is no entry to report, which becomes 404; otherwise the
        // reply is 207 Multi-Status.
        response.status = body.empty() ? 404 : 207;
        response.set_content(body, "application/xml");
        return httplib::Server::HandlerResponse::Handled;
      }));
  // bind_to_any_port picks a free port, and listen_after_bind blocks on thread_ until stop(); the
  // wait keeps the first request from racing the start.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  testsupport::WaitFor([this] { return server_->is_running(); }, std::chrono::seconds(5));
}

OddServer::~OddServer() {
  // stop() makes listen_after_bind return, so the join can finish.
  server_->stop();
  thread_.join();
}

std::string OddServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void OddServer::write(const std::string& path, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  store(path, text);
}

void OddServer::overtakeNextPut(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  overtaking_ = text;
}

// Only the texts are copied out, leaving versions and times behind.
std::map<std::string, std::string> OddServer::files() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::map<std::string, std::string> files;
  for (const auto& [path, file] : files_) files[path] = file.text;
  return files;
}

std::vector<std::string> OddServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// For a file at version 3 this gives "v3" in quotes by default, W/"v3" for weakEtags, and "v3-7"
// for etagPerAnswer when it is the seventh tag drawn. It is non-const because each call advances
// answers_.
std::string OddServer::etagOf(const File& file) {
  const std::string tag = "v" + std::to_string(file.version);
  switch (quirk_) {
    case Quirk::weakEtags:
      return "W/\"" + tag + "\"";
    case Quirk::etagPerAnswer:
      return "\"" + tag + "-" + std::to_string(++answers_) + "\"";
    default:
      return "\"" + tag + "\"";
  }
}

void OddServer::store(const std::string& path, const std::string& text) {
  // A new path starts at version 0, so its first store makes it version 1.
  File& file = files_[path];
  file.text = text;
  ++file.version;
  // The clock advances before it is assigned, so each write is stamped 30 s after the previous
  // one.
  file.modified = clock_ += 30;
}

std::string OddServer::propfind(const std::string& target) {
  std::string path = target;
  // Of the other paths, the last in map order wins. A target that is missing but has neighbours
  // still gets a neighbour's entry.
  if (quirk_ == Quirk::lookNamesOther) {
    // The entry of some other file the server holds.
    for (const auto& [other, file] : files_)
      if (other != target) path = other;
    // When the target is the only file, or there are none, no other entry exists and the answer is
    // "".
    if (path == target) return {};
  }
  const auto found = files_.find(path);
  if (found == files_.end()) return {};
  // One Depth 0 response: href, ETag, modification time and byte length. The etagOf call counts as
  // an answer under etagPerAnswer.
  return "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" + path +
         "</D:href><D:propstat><D:prop><D:resourcetype/><D:getetag>" + etagOf(found->second) +
         "</D:getetag><D:getlastmodified>" + HttpDate(found->second.modified) +
         "</D:getlastmodified><D:getcontentlength>" + std::to_string(found->second.text.size()) +
         "</D:getcontentlength></D:prop></D:propstat></D:response></D:multistatus>";
}
