#include "text/ConfinedProgram.h"

#include <dirent.h>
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
#include <climits>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <thread>

#include "common/ExitHooks.h"
#include "common/Log.h"

namespace text {
namespace {

// What the supervisor may take from the kernel (all of it, but in tests).
KernelFeatures g_features;

// How often a running program's wait looks whether the orderly exit has begun.
constexpr std::chrono::milliseconds kExitCheck{100};
// How long the processes of a stopped render are waited for before they are left to the system.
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
  if (!g_features.landlock) return -1;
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

// Between fork and exec, and in the supervisor: async-signal-safe calls only.

// Ends this fork with `code` through the system call itself. A sanitizer's _exit first runs its at-exit checks,
// which are not async-signal-safe and in a fork of a threaded process report that process's threads (as left
// unjoined), replacing the status the parent reads with the sanitizer's own.
[[noreturn]] void ExitFork(int code) {
  ::syscall(SYS_exit_group, code);
  __builtin_unreachable();
}

// Writes errno to `report` (read by the parent as a failed start) and ends the process.
[[noreturn]] void FailStart(int report) {
  const int error = errno;
  [[maybe_unused]] const ssize_t sent = ::write(report, &error, sizeof error);
  ExitFork(126);
}

// A name that is a decimal number (a descriptor, a process id); -1 for any other name.
long Number(const char* name) {
  long number = 0;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || number > INT_MAX / 10) return -1;
    number = number * 10 + (*c - '0');
  }
  return name[0] == '\0' ? -1 : number;
}

// Calls `visit` with each name in the open folder `dir`; false when the folder cannot be read.
template <typename Visit>
bool EachName(int dir, Visit visit) {
  alignas(dirent64) char buffer[4096];
  ssize_t got;
  while ((got = ::getdents64(dir, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      visit(entry->d_name);
    }
  }
  return got == 0;
}

// Closes each descriptor from `first` up that /proc lists; false without /proc.
bool CloseListed(int first) {
  if (!g_features.procFds) return false;
  const int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  // Closing while the list is read may move names past the reader: it is read again until nothing is closed.
  bool closed = true, listed = true;
  while (closed && listed) {
    closed = false;
    listed = ::lseek(dir, 0, SEEK_SET) == 0 && EachName(dir, [&](const char* name) {
      const long fd = Number(name);
      if (fd < first || fd == dir) return;
      // EBADF: not one this process may close (valgrind keeps its own there); it stays listed.
      if (::close(int(fd)) == 0 || errno != EBADF) closed = true;
    });
  }
  ::close(dir);
  return listed;
}

// Closes every descriptor from `first` up: at once with close_range, else those /proc lists, else each one up to
// the limit on open descriptors.
void CloseFrom(int first) {
  if (g_features.closeRange && ::syscall(SYS_close_range, first, ~0U, 0) == 0) return;
  if (CloseListed(first)) return;
  rlimit limit{};
  rlim_t last = rlim_t(1) << 20;  // the kernel's usual ceiling, where no limit is set
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) last = limit.rlim_cur;
  for (rlim_t fd = rlim_t(first); fd < std::min<rlim_t>(last, INT_MAX); ++fd) ::close(int(fd));
}

// Moves each of `fds` that is open to 3, 4, ... (in that order, closed on exec) and closes every other descriptor
// from 3 up, the slots of those that are not open included.
template <size_t N>
bool KeepOnly(int* const (&fds)[N]) {
  constexpr int kFirstFree = int(3 + N);
  int copies[N];
  for (size_t i = 0; i < N; ++i) copies[i] = *fds[i] < 0 ? -1 : ::fcntl(*fds[i], F_DUPFD_CLOEXEC, kFirstFree);
  for (size_t i = 0; i < N; ++i) {
    if (*fds[i] < 0) continue;
    if (copies[i] < 0 || ::dup3(copies[i], int(3 + i), O_CLOEXEC) < 0) return false;
    *fds[i] = int(3 + i);
  }
  for (size_t i = 0; i < N; ++i)
    if (*fds[i] < 0) ::close(int(3 + i));
  CloseFrom(kFirstFree);
  return true;
}

// The parent's process id in /proc/<pid>/stat, the name of `pid` in the open folder `proc`; -1 when unreadable.
long ParentOf(int proc, const char* pid) {
  char path[32];
  size_t length = 0;
  for (const char* c = pid; *c != '\0' && length < sizeof path - 6; ++c) path[length++] = *c;
  for (const char* c = "/stat"; *c != '\0'; ++c) path[length++] = *c;
  path[length] = '\0';
  const int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char stat[512];
  const ssize_t got = ::read(fd, stat, sizeof stat - 1);
  ::close(fd);
  if (got <= 0) return -1;
  stat[got] = '\0';
  // "<pid> (<name>) <state> <ppid> ...": the name may hold anything, so the last ')' ends it.
  const char* end = nullptr;
  for (const char* c = stat; *c != '\0'; ++c)
    if (*c == ')') end = c;
  if (!end || end[1] != ' ' || end[2] == '\0' || end[3] != ' ') return -1;
  long parent = 0;
  for (const char* c = end + 4; *c >= '0' && *c <= '9'; ++c) parent = parent * 10 + (*c - '0');
  return parent;
}

// Sends SIGKILL to each process whose parent is this one, as their stat files in /proc tell: how many there were,
// or -1 without /proc.
int KillChildrenByParent() {
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return -1;
  const pid_t self = ::getpid();
  int count = 0;
  const bool listed = EachName(proc, [&](const char* name) {
    const long pid = Number(name);
    if (pid <= 0 || ParentOf(proc, name) != self) return;
    ::kill(pid_t(pid), SIGKILL);
    ++count;
  });
  ::close(proc);
  return listed ? count : -1;
}

// Sends SIGKILL to each child of this single-threaded process: how many there were, or -1 when the kernel does
// not tell them.
int KillChildren() {
  const int fd = g_features.childrenList ? ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return KillChildrenByParent();
  int count = 0;
  pid_t pid = 0;
  char buffer[512];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] >= '0' && buffer[i] <= '9') {
        pid = pid * 10 + (buffer[i] - '0');
        continue;
      }
      if (pid > 0) {  // each number is followed by a space
        ::kill(pid, SIGKILL);
        ++count;
      }
      pid = 0;
    }
  }
  ::close(fd);
  return got < 0 ? -1 : count;
}

// Waits for `program` to end, or for the parent to hang up `control`; then ends and reaps everything left of the
// render. As the subreaper, this process inherits every descendant whose parent ends, whatever session or
// process group it moved to. The program's wait status.
int EndRender(pid_t program, int control) {
  const int pidfd = int(::syscall(SYS_pidfd_open, program, 0));
  int status = 0;
  bool ended = false;
  while (!ended) {
    pollfd watched[2] = {{control, POLLIN, 0}, {pidfd, POLLIN, 0}};
    const int ready = ::poll(watched, pidfd >= 0 ? 2 : 1, pidfd >= 0 ? -1 : 10);
    ended = ::waitpid(program, &status, WNOHANG) == program;
    if (ready > 0 && watched[0].revents != 0) break;  // nothing is written there: the parent hung up
  }
  for (;;) {
    const int killed = KillChildren();
    if (killed < 0) {  // no list of children: the program's process group, as far as it goes
      ::kill(-program, SIGKILL);
      if (!ended) {
        ::kill(program, SIGKILL);  // in case it had no group of its own yet
        ::waitpid(program, &status, 0);
      }
      return status;
    }
    int childStatus = 0;
    // A child that was not listed yet (re-parented just now) is listed on the next round.
    const pid_t pid = ::waitpid(-1, &childStatus, killed > 0 ? 0 : WNOHANG);
    if (pid < 0 && errno == EINTR) continue;
    if (pid < 0) return status;  // ECHILD: nothing of the render is left
    if (pid == program && !ended) {
      status = childStatus;
      ended = true;
    }
  }
}

// The child of RunConfined. It sets up what the program inherits (no input, output dropped, `folder` as working
// folder, the cap on written files, Landlock, no descriptor but the standard three), starts the program in a
// process group of its own, and as a child subreaper ends and reaps everything the program started once it
// ended or the parent hung up `control` (at the time-out, at the exit, or because it is gone). It ends with the
// program's exit status.
[[noreturn]] void Supervise(const char* path, char* const* argv, char* const* envp, const char* folder, int ruleset,
                            int report, int control) {
  sigset_t all;
  ::sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);  // only the parent's hang-up ends it early
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ::sigaction(SIGCHLD, &standard, nullptr);  // its children are waited for, not discarded
  ::sigaction(SIGPIPE, &standard, nullptr);
  ::sigaction(SIGXFSZ, &standard, nullptr);  // the program ends at the limit rather than writing on in vain
  int* const kept[] = {&report, &control, &ruleset};
  if (!KeepOnly(kept)) FailStart(report);
  const rlimit written{kMaxWrittenFile, kMaxWrittenFile};
  const int null = ::open("/dev/null", O_RDWR);
  bool ready = null >= 0 && ::dup2(null, STDIN_FILENO) >= 0 && ::dup2(null, STDOUT_FILENO) >= 0 &&
               ::dup2(null, STDERR_FILENO) >= 0 && ::chdir(folder) == 0 &&
               ::setrlimit(RLIMIT_FSIZE, &written) == 0 && ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
  if (null > STDERR_FILENO) ::close(null);
  if (ready && ruleset >= 0)
    ready = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  if (ruleset >= 0) ::close(ruleset);
  if (!ready) FailStart(report);
  const pid_t program = ::fork();
  if (program < 0) FailStart(report);
  if (program == 0) {
    ::close(control);
    ::setpgid(0, 0);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(path, argv, envp);
    FailStart(report);
  }
  ::close(report);
  const int status = EndRender(program, control);
  ExitFork(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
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
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

bool MakePipe(Fd& read, Fd& write) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  read.fd = ends[0];
  write.fd = ends[1];
  return true;
}

}  // namespace

void SetKernelFeaturesForTests(const KernelFeatures& features) { g_features = features; }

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
  Fd reportRead, reportWrite, controlRead, controlWrite;
  if (!MakePipe(reportRead, reportWrite) || !MakePipe(controlRead, controlWrite)) {
    LOG_WARN("cannot start %s: %s", program.c_str(), std::strerror(errno));
    return false;
  }
  const pid_t pid = ::fork();
  if (pid == 0)
    Supervise(program.c_str(), argv.data(), envp.data(), folder.c_str(), ruleset.fd, reportWrite.fd, controlRead.fd);
  reportWrite.reset();
  controlRead.reset();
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
    controlWrite.reset();  // the hang-up: the supervisor ends the program and all it started, then itself
    const auto stopped = std::chrono::steady_clock::now();
    std::optional<int> ended;
    while (!(ended = WaitExit(pid, pidfd.fd, kExitCheck)) && std::chrono::steady_clock::now() - stopped < kKilledWait) {
    }
    if (!ended) {  // a process of the render that even SIGKILL does not end yet: it is left to the system
      LOG_WARN("%s: a process it started did not end; left", program.c_str());
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    return false;
  }
  return WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

}  // namespace text
