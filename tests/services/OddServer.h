#pragma once
// A small WebDAV server in memory (PUT, GET, DELETE, a Depth 0 PROPFIND) with one of the odd ways real servers
// and proxies answer, for the sync tests. Its clock is simulated: every write is half a minute after the one
// before, so a short run stands for minutes of saves.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

class OddServer {
 public:
  enum class Quirk {
    everyPut412,     // every PUT is refused with 412, whatever it asks
    weakEtags,       // ETags are weak (W/"..."), and If-Match compares strongly: it never matches
    etagPerAnswer,   // the ETag changes at every answer, the copy staying the same
    lookNamesOther,  // a Depth 0 PROPFIND answers with another file's entry
    overtakenPut,    // a PUT's reply names no ETag, and another machine's write may land right after it
  };

  explicit OddServer(Quirk quirk);
  ~OddServer();

  std::string url() const;
  // Another machine writes `text` to `path`, as the server would take it.
  void write(const std::string& path, const std::string& text);
  // Another machine writes `text` over the next PUT right after it is taken, before anyone looks (overtakenPut).
  void overtakeNextPut(const std::string& text);
  // What the server holds: path -> text.
  std::map<std::string, std::string> files() const;
  // "METHOD target" of every request, in order, with the conditions of a PUT.
  std::vector<std::string> requests() const;

 private:
  struct File {
    std::string text;
    int version = 0;
    long long modified = 0;
  };
  // The ETag of `file` as this answer gives it; under the lock.
  std::string etagOf(const File& file);
  void store(const std::string& path, const std::string& text);  // under the lock
  std::string propfind(const std::string& target);               // under the lock; "" when absent

  Quirk quirk_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, File> files_;
  std::vector<std::string> requests_;
  std::string overtaking_;
  long long clock_ = 1796000000;  // seconds; each write is 30 s later
  int answers_ = 0;
};
