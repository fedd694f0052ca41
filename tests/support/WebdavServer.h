#pragma once
// Real WebDAV servers for the tests, on a loopback port the test holds: lighttpd with mod_webdav, Apache httpd
// with mod_dav (Debian's defaults: mod_dir, setenvif, the "^\.ht" rule) and nginx with its dav modules, every one
// granting write locks (lighttpd's kept in SQLite, nginx's dropped after 15 s),
// each with Basic authentication over plain HTTP, or rclone "serve webdav" over TLS with a certificate
// made at start (or plain HTTP). Apache and nginx run their workers as www-data when started as root.
// Each serves a fresh temporary folder and is stopped, exactly the process it started, on destruction.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace testsupport {

// The path of an installed program (searched in PATH, /usr/sbin and /sbin); "" when missing.
std::string FindProgram(const std::string& name);

// A program running in the background with standard output and error appended to a log file.
class BackgroundProcess {
 public:
  BackgroundProcess() = default;
  ~BackgroundProcess() { stop(); }
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // argv[0] is a program name or path; `env` entries ("NAME=value") add to or replace the inherited
  // environment; `input` is written to the program's standard input, which is then closed.
  // False, with error() saying why, when the program is missing or cannot be started.
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& logFile,
             const std::string& input = {});
  bool running();
  // SIGTERM, then SIGKILL after `grace`; waits for the process to end.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string error_;
};

// True once 127.0.0.1:port accepts a connection; false when `process` ends first or `timeout` passes.
bool WaitForPort(int port, BackgroundProcess& process, std::chrono::milliseconds timeout);

// A loopback port of the test's own for the object's life: a socket bound to it with SO_REUSEADDR that never
// listens. Connections to the port are refused while nothing else listens there, the system hands the port to
// no other socket (neither for a bind to port 0 nor as the local port of a connection), and a server that binds
// it by number with SO_REUSEADDR, as every server of the tests does, may listen on it, stop and start again.
class HeldPort {
 public:
  HeldPort();
  ~HeldPort();
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  // 0 when no port could be bound.
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class WebdavServer {
 public:
  enum class Kind { lighttpd, rcloneTls, apache, nginx, rclone };
  static const char* nameOf(Kind kind);

  explicit WebdavServer(Kind kind = Kind::lighttpd);
  ~WebdavServer() { stop(); }
  WebdavServer(const WebdavServer&) = delete;
  WebdavServer& operator=(const WebdavServer&) = delete;

  // Picks another server before start().
  void setKind(Kind kind) { kind_ = kind; }
  // nginx only, before start(): false serves its plain dav configuration, without a lock zone, which answers LOCK
  // with 405.
  void setLocks(bool granted) { locks_ = granted; }
  // Starts the server and waits until it answers; false with error() when it cannot (a missing
  // program included: the error names it).
  bool start();
  void stop();
  // Starts a stopped server again on the port and with the folder it had; the port stays held meanwhile.
  bool restart();
  // Changes the account's password while the server runs (Apache and nginx read their user file on each
  // request); false for the other servers.
  bool setPassword(const std::string& password);

  const std::string& error() const { return error_; }
  // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>", without a trailing "/".
  std::string url() const;
  int port() const { return port_; }
  // The served folder: the server's "/" is this folder.
  const std::string& root() const { return root_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  // The TLS server's certificate (PEM), to be trusted as a CA file; "" for plain HTTP.
  const std::string& caFile() const { return caFile_; }
  // What the server wrote to its log, for failure messages.
  std::string log() const;
  // Apache's access log: one line per request, "<method> <path> <status> <request body length or ->".
  std::string accessLog() const;

 private:
  // Starts the server of the kind on port_.
  bool launch();
  bool startLighttpd();
  bool startRclone();
  bool startApache();
  bool startNginx();
  bool makeCertificate();
  // The user file with a hashed password, for Apache and nginx.
  bool makePasswordFile(const std::string& file);
  // When running as root: the served folder and `writable` belong to the worker user, and every
  // folder above them can be passed through.
  bool openToWorkers(const std::vector<std::string>& writable);

  Kind kind_;
  bool locks_ = true;
  TempDir dir_;
  std::string root_, user_ = "quorvel", password_ = "dav-secret-1", caFile_, keyFile_, logFile_, error_;
  int port_ = 0;
  std::unique_ptr<HeldPort> heldPort_;
  BackgroundProcess process_;
};

}  // namespace testsupport
