/*
 * Runs the WebDAV servers the tests talk to, each a child program (lighttpd, rclone, Apache or
 * nginx) kept in the foreground, with its config, logs and served root inside a TempDir.
 * BackgroundProcess spawns a program with posix_spawn, feeds it text on stdin, and later polls,
 * terminates or kills it. WebdavServer writes the chosen server's config and starts it through
 * that class: start() reserves a loopback port with HeldPort, launches, then waits with
 * WaitForPort until a connection succeeds, moving to a fresh port when it does not. Failures are
 * kept as text in error_.
 */
#include "support/WebdavServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

// How many fresh ports start() tries, and how long it waits on each for the server to accept a
// connection.
constexpr int kStartAttempts = 3;
constexpr auto kStartTimeout = std::chrono::seconds(15);

// Inherited entries whose name appears in `extra` are dropped and `extra` is appended, so the
// child sees each redefined name only with its new value.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const std::string& e : extra) replaced = replaced || e.substr(0, e.find('=')) == name;
    if (!replaced) merged.push_back(text);
  }
  merged.insert(merged.end(), extra.begin(), extra.end());
  return merged;
}

// The pointers refer into `texts`, which must stay alive and unchanged until the spawn; the
// trailing nullptr ends the list as exec-style calls expect.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

bool Connects(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// A name with a slash is taken as a path and returned only when executable. Otherwise each PATH
// folder is tried in order, then /usr/sbin and /sbin, so that programs installed there are found
// even when PATH lacks them; empty entries are skipped, and nothing found gives an empty string.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string folders = std::string(path ? path : "") + ":/usr/sbin:/sbin";
  size_t pos = 0;
  // pos may reach folders.size() when the text ends in ':'; that last, empty entry is skipped and
  // the loop ends.
  while (pos <= folders.size()) {
    size_t next = folders.find(':', pos);
    if (next == std::string::npos) next = folders.size();
    const std::string candidate = folders.substr(pos, next - pos) + "/" + name;
    if (next > pos && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    pos = next + 1;
  }
  return {};
}

bool BackgroundProcess::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                              const std::string& logFile, const std::string& input) {
  // Any child this object still runs is stopped first, so one object owns at most one child.
  stop();
  error_.clear();
  // argv.at(0) throws std::out_of_range on an empty argv.
  const std::string program = FindProgram(argv.at(0));
  if (program.empty()) {
    error_ = "program \"" + argv[0] + "\" is not installed (scripts/setup.sh installs it)";
    return false;
  }
  int pipeFds[2];
  // The pipe carries `input` to the child; with O_CLOEXEC the child keeps only the copy that dup2
  // places at descriptor 0.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  // stdout opens the log for appending, created with mode 0600, and stderr becomes a copy of it;
  // file actions run in order, so the open comes first, and a restart adds to the same log.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

  std::vector<std::string> args = argv;
  // args[0] becomes the resolved path, the same one given to posix_spawn, which does not search
  // PATH.
  args[0] = program;
  std::vector<std::string> environment = MergedEnvironment(env);
  std::vector<char*> argPointers = Pointers(args);
  std::vector<char*> envPointers = Pointers(environment);
  const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[0]);
  // posix_spawn returns the error number rather than setting errno; the read end is closed in the
  // parent either way, and the write end too on failure.
  if (rc != 0) {
    ::close(pipeFds[1]);
    pid_ = -1;
    error_ = "cannot start " + program + ": " + std::strerror(rc);
    return false;
  }
  // A program that ends before reading its input must not take the test down with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  // Writes all of `input`, retrying after EINTR and giving up at any other failure, such as EPIPE
  // once the child closed its stdin; closing the write end then gives the child end of file.
  size_t written = 0;
  while (written < input.size()) {
    const ssize_t n = ::write(pipeFds[1], input.data() + written, input.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  ::close(pipeFds[1]);
  return true;
}

// Reaps the child once it has ended and clears pid_, so later calls return false without calling
// waitpid.
bool BackgroundProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

// SIGTERM first, then checks every 10 ms for up to `grace`; a child still alive then gets SIGKILL
// and is reaped by a blocking waitpid.
void BackgroundProcess::stop(std::chrono::milliseconds grace) {
  if (!running()) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!running()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Returns false early when the process has ended, so a server that failed at once is reported
// without waiting out the timeout; checks every 20 ms.
bool WaitForPort(int port, BackgroundProcess& process, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!process.running()) return false;
    if (Connects(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

HeldPort::HeldPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  // With SO_REUSEADDR on both sides and this socket never listening, the system lets a server bind the port
  // by its number; a bind to port 0 elsewhere never shares it.
  const int on = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
      ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port_ = ntohs(address.sin_port);
  }
}

HeldPort::~HeldPort() {
  // Closing the socket releases the port.
  if (fd_ >= 0) ::close(fd_);
}

// root_ is the folder served; every server's config, logs and state files also go in dir_, which
// is removed with the server.
WebdavServer::WebdavServer(Kind kind) : kind_(kind) {
  root_ = dir_.file("root");
  logFile_ = dir_.file("server.log");
  std::filesystem::create_directories(root_);
}

bool WebdavServer::start() {
  error_.clear();
  // The TLS variant makes its certificate once; later starts reuse it through caFile_.
  if (kind_ == Kind::rcloneTls && caFile_.empty() && !makeCertificate()) return false;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    // A port another process got before this server (it fails to bind) is left for a fresh one.
    heldPort_ = std::make_unique<HeldPort>();
    port_ = heldPort_->port();
    // A launch failure, such as a missing program or a failed spawn, ends start() at once; only a
    // server that never answers gets another port.
    if (!launch()) {
      if (error_.empty()) error_ = process_.error();
      return false;
    }
    if (WaitForPort(port_, process_, kStartTimeout)) return true;
    // The old HeldPort is released when the next attempt's make_unique replaces it.
    process_.stop();
  }
  // After kStartAttempts misses the error carries the whole server log.
  error_ = "the WebDAV server did not answer on 127.0.0.1; its log:\n" + log();
  return false;
}

void WebdavServer::stop() { process_.stop(); }

// Writes the config for the current port_ and spawns; it does not wait for the server to answer.
bool WebdavServer::launch() {
  switch (kind_) {
    case Kind::lighttpd: return startLighttpd();
    case Kind::rcloneTls:
    case Kind::rclone: return startRclone();
    case Kind::apache: return startApache();
    case Kind::nginx: return startNginx();
  }
  // Reached only with a value outside the enumeration.
  return false;
}

// Unlike start(), keeps port_ and the held socket, so clients using url() find the server again,
// and makes a single attempt; the TLS variant reuses its certificate.
bool WebdavServer::restart() {
  error_.clear();
  process_.stop();
  if (!launch()) {
    if (error_.empty()) error_ = process_.error();
    return false;
  }
  if (WaitForPort(port_, process_, kStartTimeout)) return true;
  error_ = "the WebDAV server did not answer again on port " + std::to_string(port_) + "; its log:\n" + log();
  return false;
}

bool WebdavServer::setPassword(const std::string& password) {
  // Returns false, leaving password_ unchanged, for lighttpd and rclone, whose password sits in
  // their config or command line.
  if (kind_ != Kind::apache && kind_ != Kind::nginx) return false;
  password_ = password;
  // Replaced whole, so that a request never finds the file half written.
  const std::string file = dir_.file("htpasswd"), next = dir_.file("htpasswd.new");
  // rename replaces the file atomically, both names being in dir_.
  return makePasswordFile(next) && std::rename(next.c_str(), file.c_str()) == 0;
}

// The text name of each kind, empty for a value outside the enumeration.
const char* WebdavServer::nameOf(Kind kind) {
  switch (kind) {
    case Kind::lighttpd: return "lighttpd";
    case Kind::rcloneTls: return "rcloneTls";
    case Kind::rclone: return "rclone";
    case Kind::apache: return "apache";
    case Kind::nginx: return "nginx";
  }
  return "";
}

std::string WebdavServer::url() const {
  // Only rcloneTls serves TLS, with the certificate from makeCertificate.
  return std::string(kind_ == Kind::rcloneTls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// Everything the server wrote to stdout, stderr or its error log.
std::string WebdavServer::log() const { return ReadFile(logFile_); }

// Only Apache's config writes access.log, one line per request with method, path, status and
// request Content-Length; for the other kinds it reads as empty.
std::string WebdavServer::accessLog() const { return ReadFile(dir_.file("access.log")); }

bool WebdavServer::startLighttpd() {
  // lighttpd's plain backend reads user:password in clear text, so no hashing is needed.
  const std::string users = dir_.file("users");
  WriteFile(users, user_ + ":" + password_ + "\n");
  const std::string config = dir_.file("lighttpd.conf");
  // Listens on loopback at port_ only; mod_webdav keeps its database in dir_, uploads are buffered
  // in dir_, and every path requires basic auth by a valid user.
  WriteFile(config,
            "server.document-root = \"" + root_ + "\"\n"
            "server.bind = \"127.0.0.1\"\n"
            "server.port = " + std::to_string(port_) + "\n"
            "server.modules = (\"mod_webdav\", \"mod_auth\", \"mod_authn_file\")\n"
            "server.errorlog = \"" + logFile_ + "\"\n"
            "server.upload-dirs = (\"" + dir_.path() + "\")\n"
            "webdav.activate = \"enable\"\n"
            "webdav.is-readonly = \"disable\"\n"
            "webdav.sqlite-db-name = \"" + dir_.file("webdav.sqlite") + "\"\n"
            "auth.backend = \"plain\"\n"
            "auth.backend.plain.userfile = \"" + users + "\"\n"
            "auth.require = (\"/\" => (\"method\" => \"basic\", \"realm\" => \"webdav\", \"require\" => \"valid-user\"))\n");
  // -D keeps lighttpd in the foreground, so the spawned pid is the server itself and stop() can
  // end it.
  return process_.start({"lighttpd", "-D", "-f", config}, {}, logFile_);
}

bool WebdavServer::startRclone() {
  // HOME, the XDG folders and --config all point into the TempDir, so rclone reads no
  // configuration of the user.
  const std::string home = dir_.file("rclone-home");
  std::filesystem::create_directories(home);
  std::vector<std::string> argv = {"rclone", "serve", "webdav", root_, "--addr", "127.0.0.1:" + std::to_string(port_),
                                   "--user", user_, "--pass", password_, "--config", home + "/rclone.conf",
                                   "-vv"};  // each request in the log
  // The self-signed certificate and its key become the server's identity.
  if (kind_ == Kind::rcloneTls) argv.insert(argv.end(), {"--cert", caFile_, "--key", keyFile_});
  return process_.start(argv,
                        {"HOME=" + home, "XDG_CONFIG_HOME=" + home, "XDG_CACHE_HOME=" + home}, logFile_);
}

bool WebdavServer::makePasswordFile(const std::string& file) {
  // openssl passwd -apr1 prints the password in the Apache MD5 form that both Apache's and nginx's
  // basic auth accept; only its first line is kept.
  const ProcessResult hashed =
      RunProcess({FindProgram("openssl"), "passwd", "-apr1", password_}, dir_.path(), {}, std::chrono::seconds(30));
  if (hashed.exitStatus != 0 || hashed.output.empty()) {
    error_ = "openssl could not hash the password: " + hashed.output;
    return false;
  }
  WriteFile(file, user_ + ":" + hashed.output.substr(0, hashed.output.find('\n')) + "\n");
  return true;
}

bool WebdavServer::openToWorkers(const std::vector<std::string>& writable) {
  // Only as root: the servers then drop their workers to www-data, which must own the served root
  // and the folders it writes, and must be able to pass through every parent folder.
  if (::geteuid() != 0) return true;
  const passwd* worker = ::getpwnam("www-data");
  if (!worker) {
    error_ = "user www-data is missing";
    return false;
  }
  std::vector<std::string> owned = writable;
  owned.push_back(root_);
  for (const std::string& folder : owned) {
    if (::chown(folder.c_str(), worker->pw_uid, worker->pw_gid) != 0) {
      error_ = "cannot hand " + folder + " to www-data: " + std::strerror(errno);
      return false;
    }
    // Adds search permission for others to each ancestor below the root that lacks it, keeping its
    // other mode bits.
    for (std::filesystem::path up = std::filesystem::path(folder).parent_path(); up != up.root_path();
         up = up.parent_path()) {
      struct stat st {};
      if (::stat(up.c_str(), &st) == 0 && !(st.st_mode & S_IXOTH)) ::chmod(up.c_str(), (st.st_mode & 07777) | S_IXOTH);
    }
  }
  return true;
}

bool WebdavServer::startApache() {
  const std::string users = dir_.file("htpasswd"), locks = dir_.file("locks"), run = dir_.file("run");
  std::filesystem::create_directories(locks);
  std::filesystem::create_directories(run);
  if (!makePasswordFile(users) || !openToWorkers({locks})) return false;
  // The config stands alone, loading each module by path instead of through the system's
  // apache2.conf.
  const std::string modules = "/usr/lib/apache2/modules/";
  std::string config = "ServerName 127.0.0.1\n"
                       "Listen 127.0.0.1:" + std::to_string(port_) + "\n"
                       "PidFile " + run + "/apache2.pid\n"
                       "DefaultRuntimeDir " + run + "\n"
                       "ErrorLog " + logFile_ + "\n"
                       "LogLevel warn\n"
                       "CustomLog " + dir_.file("access.log") + " \"%m %U %>s %{Content-Length}i\"\n";
  // As root, Apache needs User and Group to switch its workers to www-data.
  if (::geteuid() == 0) config += "User www-data\nGroup www-data\n";
  for (const char* module : {"mpm_event", "authz_core", "authz_user", "authn_core", "authn_file", "auth_basic", "dir",
                             "setenvif", "mime", "dav", "dav_fs"})
    config += std::string("LoadModule ") + module + "_module " + modules + "mod_" + module + ".so\n";
  // Everything outside root_ is denied; root_ has DAV with basic auth against the htpasswd file,
  // and names beginning with .ht are refused.
  config += "TypesConfig /etc/mime.types\n"
            // Debian's own module settings: DirectoryIndex and the BrowserMatch rules.
            "Include /etc/apache2/mods-available/dir.conf\n"
            "Include /etc/apache2/mods-available/setenvif.conf\n"
            "DAVLockDB " + locks + "/DAVLock\n"
            "DocumentRoot \"" + root_ + "\"\n"
            "<Directory />\n  AllowOverride None\n  Require all denied\n</Directory>\n"
            "<Directory \"" + root_ + "\">\n"
            "  DAV On\n  AuthType Basic\n  AuthName webdav\n  AuthUserFile " + users + "\n  Require valid-user\n"
            "</Directory>\n"
            "<FilesMatch \"^\\.ht\">\n  Require all denied\n</FilesMatch>\n";
  WriteFile(dir_.file("apache2.conf"), config);
  // -DFOREGROUND keeps Apache attached, so the spawned pid is the server.
  return process_.start({"apache2", "-f", dir_.file("apache2.conf"), "-DFOREGROUND"}, {}, logFile_);
}

bool WebdavServer::startNginx() {
  const std::string users = dir_.file("htpasswd"), temp = dir_.file("nginx-temp");
  std::filesystem::create_directories(temp);
  if (!makePasswordFile(users) || !openToWorkers({temp})) return false;
  // daemon off keeps nginx in the foreground; the dav_ext module adds PROPFIND and OPTIONS, plus
  // LOCK and UNLOCK when locks_ is set.
  std::string config = "daemon off;\n"
                       "pid " + dir_.file("nginx.pid") + ";\n"
                       "error_log " + logFile_ + " warn;\n"
                       "load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;\n";
  // As root, nginx runs its workers as www-data.
  if (::geteuid() == 0) config += "user www-data;\n";
  config += "events { worker_connections 256; }\n"
            "http {\n"
            "  access_log off;\n";
  // Locks live in a 1 MB shared zone and expire after 15 s unless refreshed.
  if (locks_) config += "  dav_ext_lock_zone zone=quorvel:1m timeout=15s;\n";
  // Each temporary path nginx may use is placed in dir_ instead of its built-in defaults.
  for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    config += std::string("  ") + kind + "_temp_path " + temp + "/" + kind + ";\n";
  // client_max_body_size 0 removes the upload size limit.
  config += "  server {\n"
            "    listen 127.0.0.1:" + std::to_string(port_) + ";\n"
            "    root " + root_ + ";\n"
            "    client_max_body_size 0;\n"
            "    location / {\n"
            "      dav_methods PUT DELETE MKCOL COPY MOVE;\n";
  config += locks_ ? "      dav_ext_methods PROPFIND OPTIONS LOCK UNLOCK;\n"
                     "      dav_ext_lock zone=quorvel;\n"
                   : "      dav_ext_methods PROPFIND OPTIONS;\n";
  // dav_access sets the mode of files created by PUT.
  config += "      dav_access user:rw group:rw all:r;\n"
            "      auth_basic webdav;\n"
            "      auth_basic_user_file " + users + ";\n"
            "    }\n"
            "  }\n"
            "}\n";
  WriteFile(dir_.file("nginx.conf"), config);
  // -p makes dir_ the prefix, and -e sends errors reported before the config is read to the log
  // file.
  return process_.start({"nginx", "-p", dir_.path(), "-e", logFile_, "-c", dir_.file("nginx.conf")}, {}, logFile_);
}

bool WebdavServer::makeCertificate() {
  const std::string cert = dir_.file("cert.pem");
  const std::string key = dir_.file("key.pem");
  // FindProgram is checked first so that a missing openssl gives the installation hint rather than
  // a failed run.
  if (FindProgram("openssl").empty()) {
    error_ = "program \"openssl\" is not installed (scripts/setup.sh installs it)";
    return false;
  }
  const ProcessResult made =
      RunProcess({FindProgram("openssl"), "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=quorvel-test", "-addext",
                  "subjectAltName=IP:127.0.0.1"},
                 dir_.path(), {}, std::chrono::seconds(30));
  if (made.exitStatus != 0) {
    error_ = "openssl could not make a certificate: " + made.output;
    return false;
  }
  // The certificate is its own authority, so caFile_ names the same file; start() skips making one
  // once it is set.
  caFile_ = cert;
  keyFile_ = key;
  return true;
}

}  // namespace testsupport
