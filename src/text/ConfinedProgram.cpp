#include "text/ConfinedProgram.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <thread>

#include "common/ExitHooks.h"
#include "common/Log.h"

namespace text {
namespace {

// How often a running program's wait looks whether the orderly exit has begun.
constexpr std::chrono::milliseconds kExitCheck{100};
// How long a killed program is waited for before it is left to the system.
constexpr std::chrono::seconds kKilledWait{5};

// The largest file a render may write (the log, the DVI, the SVG); a program that writes more is ended by
// SIGXFSZ.
constexpr rlim_t kMaxWrittenFile = rlim_t(8) << 20;

// System folders the programs read: their libraries, TeX's tree and configuration, the fonts.
constexpr const char* kSystemFolders[] = {"/usr", "/etc", "/lib", "/lib32", "/lib64", "/bin", "/sbin", "/opt",
                                          "/var/lib/texmf", "/var/cache/fontconfig", "/dev", "/proc"};

// A Landlock rule set under which files are read only below `folders`: a formula's \font or \XeTeXpicfile
// that names another path fails. -1 where the kernel has no Landlock (WARN once): the other guards then stand
// alone.
int ReadOnlyBelow(const std::vector<std::string>& folders) {
  landlock_ruleset_attr attributes{};
  attributes.handled_access_fs = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
  const int ruleset = int(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
  if (ruleset < 0) {
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
      LOG_WARN("formulas are rendered without Landlock (%s): their programs may read files outside TeX's folders",
               std::strerror(errno));
    return -1;
  }
  for (const std::string& folder : folders) {
    const int fd = ::open(folder.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) continue;  // a folder this system does not have
    landlock_path_beneath_attr rule{};
    rule.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
    rule.parent_fd = fd;
    ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    ::close(fd);
  }
  return ruleset;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

// This process's environment, where TeX may read and write only below the working folder (no absolute paths,
// no "..", no dot files).
std::vector<std::string> ProgramEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (name != "openin_any" && name != "openout_any" && name != "shell_escape" && name != "TEXMFOUTPUT")
      entries.emplace_back(text);
  }
  entries.insert(entries.end(), {"openin_any=p", "openout_any=p", "shell_escape=f"});
  return entries;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The child, between fork and exec: async-signal-safe calls only. A step that fails writes its errno to
// `report` (closed on exec, so the parent reads nothing once the program runs).
[[noreturn]] void BecomeProgram(const char* path, char* const* argv, char* const* envp, const char* folder,
                                int ruleset, int report) {
  ::setpgid(0, 0);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &standard, nullptr);
  ::sigaction(SIGXFSZ, &standard, nullptr);  // the program ends at the limit rather than writing on in vain
  const rlimit written{kMaxWrittenFile, kMaxWrittenFile};
  const int null = ::open("/dev/null", O_RDWR);
  bool ready = null >= 0 && ::dup2(null, STDIN_FILENO) >= 0 && ::dup2(null, STDOUT_FILENO) >= 0 &&
               ::dup2(null, STDERR_FILENO) >= 0 && ::chdir(folder) == 0 && ::setrlimit(RLIMIT_FSIZE, &written) == 0;
  if (null > STDERR_FILENO) ::close(null);
  if (ready && ruleset >= 0)
    ready = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  if (ready) ::execve(path, argv, envp);
  const int error = errno;
  [[maybe_unused]] const ssize_t sent = ::write(report, &error, sizeof error);
  ::_exit(126);
}

// Waits up to `wait` for the child to end; its wait status, or nothing while it runs.
std::optional<int> WaitExit(pid_t pid, int pidfd, std::chrono::milliseconds wait) {
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) == pid) return status;
  if (pidfd >= 0) {
    pollfd ended{pidfd, POLLIN, 0};
    ::poll(&ended, 1, int(wait.count()));
  } else {
    std::this_thread::sleep_for(std::min(wait, std::chrono::milliseconds(10)));
  }
  if (::waitpid(pid, &status, WNOHANG) == pid) return status;
  return std::nullopt;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Started with fork and exec rather than QProcess: Qt starts programs with clone(CLONE_VM | CLONE_VFORK), whose
// child runs on this thread's memory where ThreadSanitizer cannot follow it.
bool RunConfined(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
                 std::chrono::milliseconds timeout) {
  if (OrderlyExitBegun()) return false;
  std::vector<std::string> readable(std::begin(kSystemFolders), std::end(kSystemFolders));
  readable.push_back(FolderOf(program));
  readable.push_back(folder);
  const Fd ruleset{ReadOnlyBelow(readable)};
  std::vector<std::string> argumentTexts{program};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment = ProgramEnvironment();
  const std::vector<char*> argv = Pointers(argumentTexts), envp = Pointers(environment);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    LOG_WARN("cannot start %s: %s", program.c_str(), std::strerror(errno));
    return false;
  }
  const pid_t pid = ::fork();
  if (pid == 0) BecomeProgram(program.c_str(), argv.data(), envp.data(), folder.c_str(), ruleset.fd, report[1]);
  ::close(report[1]);
  const Fd reportRead{report[0]};
  if (pid < 0) {
    LOG_WARN("cannot start %s: %s", program.c_str(), std::strerror(errno));
    return false;
  }
  int error = 0;
  ssize_t got;
  do got = ::read(reportRead.fd, &error, sizeof error);
  while (got < 0 && errno == EINTR);
  if (got > 0) {
    ::waitpid(pid, nullptr, 0);
    LOG_WARN("cannot start %s: %s", program.c_str(), std::strerror(error));
    return false;
  }
  const Fd pidfd{int(::syscall(SYS_pidfd_open, pid, 0))};
  // Waited for in short steps: the orderly exit does not wait for a formula.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::optional<int> status;
  while (!(status = WaitExit(pid, pidfd.fd, kExitCheck))) {
    if (OrderlyExitBegun()) {
      LOG_INFO("%s stopped: the program is exiting", program.c_str());
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      LOG_WARN("%s ran longer than %lld ms; stopped", program.c_str(), (long long)timeout.count());
      break;
    }
  }
  if (!status) {
    ::kill(-pid, SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    while (!WaitExit(pid, pidfd.fd, kExitCheck) && std::chrono::steady_clock::now() - killed < kKilledWait) {
    }
    return false;
  }
  return WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

}  // namespace text
