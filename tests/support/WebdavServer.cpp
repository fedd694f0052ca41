#include "support/WebdavServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

constexpr int kStartAttempts = 3;
constexpr auto kStartTimeout = std::chrono::seconds(15);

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

std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string folders = std::string(path ? path : "") + ":/usr/sbin:/sbin";
  size_t pos = 0;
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
  stop();
  error_.clear();
  const std::string program = FindProgram(argv.at(0));
  if (program.empty()) {
    error_ = "program \"" + argv[0] + "\" is not installed (scripts/setup.sh installs it)";
    return false;
  }
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

  std::vector<std::string> args = argv;
  args[0] = program;
  std::vector<std::string> environment = MergedEnvironment(env);
  std::vector<char*> argPointers = Pointers(args);
  std::vector<char*> envPointers = Pointers(environment);
  const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[0]);
  if (rc != 0) {
    ::close(pipeFds[1]);
    pid_ = -1;
    error_ = "cannot start " + program + ": " + std::strerror(rc);
    return false;
  }
  // A program that ends before reading its input must not take the test down with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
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

bool BackgroundProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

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

bool WaitForPort(int port, BackgroundProcess& process, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!process.running()) return false;
    if (Connects(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

WebdavServer::WebdavServer(Kind kind) : kind_(kind) {
  root_ = dir_.file("root");
  logFile_ = dir_.file("server.log");
  std::filesystem::create_directories(root_);
}

bool WebdavServer::start() {
  error_.clear();
  if (kind_ == Kind::rcloneTls && caFile_.empty() && !makeCertificate()) return false;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    port_ = FreePort();
    const bool started = kind_ == Kind::lighttpd ? startLighttpd() : startRclone();
    if (!started) {
      error_ = process_.error();
      return false;
    }
    if (WaitForPort(port_, process_, kStartTimeout)) return true;
    process_.stop();
  }
  error_ = "the WebDAV server did not answer on 127.0.0.1; its log:\n" + log();
  return false;
}

void WebdavServer::stop() { process_.stop(); }

std::string WebdavServer::url() const {
  return std::string(kind_ == Kind::lighttpd ? "http" : "https") + "://127.0.0.1:" + std::to_string(port_);
}

std::string WebdavServer::log() const { return ReadFile(logFile_); }

bool WebdavServer::startLighttpd() {
  const std::string users = dir_.file("users");
  WriteFile(users, user_ + ":" + password_ + "\n");
  const std::string config = dir_.file("lighttpd.conf");
  WriteFile(config,
            "server.document-root = \"" + root_ + "\"\n"
            "server.bind = \"127.0.0.1\"\n"
            "server.port = " + std::to_string(port_) + "\n"
            "server.modules = (\"mod_webdav\", \"mod_auth\", \"mod_authn_file\")\n"
            "server.errorlog = \"" + logFile_ + "\"\n"
            "server.upload-dirs = (\"" + dir_.path() + "\")\n"
            "webdav.activate = \"enable\"\n"
            "webdav.is-readonly = \"disable\"\n"
            "auth.backend = \"plain\"\n"
            "auth.backend.plain.userfile = \"" + users + "\"\n"
            "auth.require = (\"/\" => (\"method\" => \"basic\", \"realm\" => \"webdav\", \"require\" => \"valid-user\"))\n");
  return process_.start({"lighttpd", "-D", "-f", config}, {}, logFile_);
}

bool WebdavServer::startRclone() {
  const std::string home = dir_.file("rclone-home");
  std::filesystem::create_directories(home);
  return process_.start({"rclone", "serve", "webdav", root_, "--addr", "127.0.0.1:" + std::to_string(port_),
                         "--cert", caFile_, "--key", keyFile_, "--user", user_, "--pass", password_, "--config",
                         home + "/rclone.conf"},
                        {"HOME=" + home, "XDG_CONFIG_HOME=" + home, "XDG_CACHE_HOME=" + home}, logFile_);
}

bool WebdavServer::makeCertificate() {
  const std::string cert = dir_.file("cert.pem");
  const std::string key = dir_.file("key.pem");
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
  caFile_ = cert;
  keyFile_ = key;
  return true;
}

}  // namespace testsupport
