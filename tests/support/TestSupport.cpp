/*
 * Implements the shared test helpers: scratch folders, whole-file reads and writes, a
 * child-process runner built on posix_spawn that gathers merged stdout and stderr under a
 * time-out, a poller, and a git history writer. WriteGitHistory is built on RunProcess: it runs
 * git, then one git fast-import fed from a stream file written with WriteFile. RunProcess and
 * WaitFor process Qt events only when called on the thread that owns the QCoreApplication, so both
 * also work from worker threads or with no application object.
 */
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {

// The folder is made by mkdtemp under QUORVEL_TEST_ROOT when that is set, else under the system
// temporary directory; mkdtemp fills in the six X's in place, so `pattern` becomes the created
// path.
TempDir::TempDir() {
  const char* root = std::getenv("QUORVEL_TEST_ROOT");
  std::string base = root ? root : std::filesystem::temp_directory_path().string();
  std::string pattern = base + "/tmp-XXXXXX";
  // On failure path_ stays empty and the destructor removes nothing.
  path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // trunc replaces any earlier content; binary keeps bytes such as line ends unchanged.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool WriteSparseFile(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // O_TRUNC drops any old content, so the size set below leaves only a hole.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool sized = false;
  // Sizes are tried largest first, and once one ftruncate succeeds the rest are skipped; a file
  // system that refuses 2 TB but takes 1 TB leaves the file at 1 TB.
  for (const off_t size : {off_t(2) << 40, off_t(1) << 40, off_t(64) << 30, off_t(4) << 30})
    if (!sized) sized = ::ftruncate(fd, size) == 0;
  ::close(fd);
  return sized;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string LastLines(const std::string& text, size_t count) {
  // `from` marks the start of the part already taken; each round moves it back to the newline
  // before the previous line. For "a\nb\nc\n" and count 2: from starts at 5, rfind finds 3, then
  // 1, and substr(2) gives "b\nc\n".
  size_t from = text.size();
  if (from > 0 && text[from - 1] == '\n') --from;  // the last line's own end
  for (size_t lines = 0; lines < count; ++lines) {
    // At from 0 there is nothing left to search, so the whole text is returned; this also covers
    // empty text.
    const size_t at = from == 0 ? std::string::npos : text.rfind('\n', from - 1);
    if (at == std::string::npos) return text;
    from = at;
  }
  return text.substr(from + 1);
}

void PutBigEndian32(const std::string& path, size_t at, uint32_t value) {
  ::chmod(path.c_str(), 0644);
  std::string bytes = ReadFile(path);
  // Byte i takes bits 31-8i down to 24-8i, so 0x01020304 becomes 01 02 03 04; bytes.at throws
  // std::out_of_range before anything is written back when the four bytes do not fit in the file.
  for (size_t i = 0; i < 4; ++i) bytes.at(at + i) = char(value >> (24 - 8 * i));
  WriteFile(path, bytes);
}

// Both expand preprocessor macros of the same name.
std::string SourceDir() { return QUORVEL_SOURCE_DIR; }
std::string BinaryDir() { return QUORVEL_BINARY_DIR; }

std::string UserFolder() {
  // With XDG_DATA_HOME unset the result is "/quorvel-word" at the file system root.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  return std::string(xdg ? xdg : "") + "/quorvel-word";
}

// Started with posix_spawn rather than QProcess: QProcess's vfork-like start runs the child's first steps in the
// caller's memory, which under ThreadSanitizer garbles the calling thread's record of the locks it takes.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& workDir,
                         const std::vector<std::string>& env, std::chrono::milliseconds timeout) {
  // exitStatus stays -1 when nothing could be started: empty argv, a failed pipe or a failed
  // spawn.
  ProcessResult result;
  if (argv.empty()) return result;
  std::vector<std::string> environment;
  // Inherited entries whose name an `env` entry redefines are dropped and the `env` entries
  // appended, so inherited PATH=/bin with env {"PATH=/opt"} leaves only PATH=/opt.
  for (char** entry = environ; *entry; ++entry) {
    const std::string line = *entry;
    const std::string name = line.substr(0, line.find('='));
    const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& e) {
      return e.substr(0, e.find('=')) == name;
    });
    if (!replaced) environment.push_back(line);
  }
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> args, envp;
  // These pointers point into argv and environment, which outlive the spawn call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int out[2];
  // O_CLOEXEC keeps both pipe ends out of the child except where dup2 installs the write end as
  // its stdout and stderr.
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  // A program that reads standard input sees end of file at once instead of waiting.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // The parent's copy of the write end is closed first, so end of file arrives once the child and
  // any descendant holding the pipe have closed theirs.
  if (spawned != 0) {
    ::close(out[0]);
    return result;
  }
  // Reads until the program ends (a daemon it started may keep the pipe open), killing it at the time-out.
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool open = true;  // until every writer of the pipe closed it
  // Reads whatever is there now; a read of 0 means every writer closed the pipe, while -1 with
  // EAGAIN only means nothing more yet.
  const auto drain = [&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, size_t(n));
    if (n == 0) open = false;
  };
  const QCoreApplication* app = QCoreApplication::instance();
  const bool onLoopThread = app && app->thread() == QThread::currentThread();
  int status = 0;
  for (bool killed = false;;) {
    if (onLoopThread) QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (open) {
      // Waits at most 10 ms for output, so the child and the deadline are checked regularly.
      pollfd poll{out[0], POLLIN, 0};
      ::poll(&poll, 1, 10);
      drain();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // WNOHANG returns 0 while the child runs; an error other than EINTR also ends the loop,
    // leaving status at 0.
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) break;
    // SIGKILL is sent once; the loop then continues until waitpid reaps the child.
    if (!killed && std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
  }
  // Collects output written between the last poll and the child's end.
  drain();
  ::close(out[0]);
  // A killed child reports 128 + 9 = 137.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

int CountInFile(const std::string& path, const std::string& text) {
  const std::string content = ReadFile(path);
  int count = 0;
  // The search resumes one byte after each match, so overlapping matches count: "aa" stands twice
  // in "aaa".
  for (size_t at = content.find(text); at != std::string::npos; at = content.find(text, at + 1)) ++count;
  return count;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const QCoreApplication* app = QCoreApplication::instance();
  const bool onLoopThread = app && app->thread() == QThread::currentThread();
  // Looks again soon at first, so that a condition met at once costs no full interval.
  std::chrono::milliseconds interval(1);
  while (!done()) {
    // The deadline is checked only after a failed look, so a condition already true returns true
    // even with a zero timeout.
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (onLoopThread) QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(interval);
    // The waits run 1, 2, 4 and 8 ms, then 10 ms for every later look.
    interval = std::min(interval * 2, std::chrono::milliseconds(10));
  }
  return true;
}

bool WriteGitHistory(const std::string& root, const std::string& path, int versions,
                     const std::function<std::string(int)>& text) {
  // Runs git in the root; a failure is told unless `asked` (a question whose answer may be no).
  const auto git = [&](const std::vector<std::string>& args, bool asked = false) {
    std::vector<std::string> argv = {"git", "-C", root};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult result = RunProcess(argv, root, {}, std::chrono::minutes(5));
    if (result.exitStatus != 0 && !asked)
      std::fprintf(stderr, "git %s failed: %s\n", args[0].c_str(), result.output.c_str());
    return result;
  };
  // An existing repository is reused along with its current branch.
  if (!std::filesystem::exists(root + "/.git") && git({"init", "-q"}).exitStatus != 0) return false;
  // symbolic-ref gives the current branch's full ref, such as refs/heads/main, even before its
  // first commit; a detached HEAD makes it fail.
  const ProcessResult head = git({"symbolic-ref", "HEAD"});
  if (head.exitStatus != 0) return false;
  const std::string branch = head.output.substr(0, head.output.find('\n'));
  // Whether the branch already has a commit; `asked` keeps a no from being logged.
  const bool born = git({"rev-parse", "-q", "--verify", "HEAD"}, true).exitStatus == 0;
  std::string stream;
  for (int i = 0; i < versions; ++i) {
    const std::string bytes = text(i);
    // The committer time grows by one second per version, and "data 11" is the exact length of the
    // message "auto commit".
    stream += "commit " + branch + "\ncommitter jotlet <jotlet@localhost> " + std::to_string(1577836800 + i) +
              " +0000\ndata 11\nauto commit\n";
    // On a branch that already has commits, the first new commit names the current tip as its
    // parent, so the history goes on top of it.
    if (i == 0 && born) stream += "from " + branch + "^0\n";
    // The new content follows as a data block of exactly bytes.size() bytes, so the text may hold
    // any bytes.
    stream += "M 100644 inline " + path + "\ndata " + std::to_string(bytes.size()) + "\n" + bytes + "\n\n";
  }
  const std::string file = root + "/.git/history-stream";
  WriteFile(file, stream);
  // The shell redirects the stream file into fast-import's stdin, which RunProcess would otherwise
  // tie to /dev/null.
  const ProcessResult imported =
      RunProcess({"sh", "-c", "git fast-import --quiet < .git/history-stream"}, root, {}, std::chrono::minutes(5));
  std::remove(file.c_str());
  if (imported.exitStatus != 0) {
    std::fprintf(stderr, "git fast-import failed: %s\n", imported.output.c_str());
    return false;
  }
  // fast-import moves only the branch ref; reset --hard brings the index and working file to the
  // new tip.
  return git({"reset", "-q", "--hard"}).exitStatus == 0;
}

}  // namespace testsupport
