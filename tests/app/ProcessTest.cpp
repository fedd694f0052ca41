// The real program, started as a user would: from a folder, with its own per-user folder, ended by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::ReadFile;

// Both the default of WaitForOutput and the fixed deadline of Wait. Wait only returns -1 when it
// passes; the Program destructor then kills and reaps the child.
constexpr auto kLimit = std::chrono::seconds(60);  // generous: a sanitizer build on a busy machine is slow

// QUORVEL_PROGRAM is the path that is executed, so its parent is the folder the first test expects
// the program to move into when the working directory has no resources.
std::string ProgramFolder() { return fs::path(QUORVEL_PROGRAM).parent_path().string(); }

// Resolves links so that paths compare equal to the /proc cwd link, which the kernel reports
// resolved. A path that cannot be resolved comes back unchanged.
std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// One run of the program with standard output and error sent to a file.
class Program {
 public:
  // Forks at once and returns in the parent with pid_ set. If fork fails, pid_ stays -1 and the
  // destructor does nothing. XDG_DATA_HOME points the per-user folder into the test's temporary
  // folder, and the offscreen platform lets the program run without a display.
  Program(const std::string& workDir, const std::string& dataHome, const std::string& outputFile,
          const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {})
      : output_(outputFile) {
    // The program path is also argv[0]. `args` follow it.
    std::vector<std::string> argv{QUORVEL_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = ::fork();
    // Only the child runs this branch. It never returns: it either becomes the program or leaves
    // by _exit.
    if (pid_ == 0) {
      // O_TRUNC empties the file on each run, so Output shows only this run, even when a test
      // reuses a file name.
      const int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
      ::close(fd);
      // 126 for a failed chdir and 127 for a failed execv keep the two failures apart in what Wait
      // returns.
      if (::chdir(workDir.c_str()) != 0) ::_exit(126);
      ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      // Each entry is split at its first '='. "LC_ALL=" therefore sets LC_ALL to an empty value
      // rather than removing it, which the locale test relies on.
      for (const std::string& entry : env) {
        const size_t equals = entry.find('=');
        ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
      }
      // execv needs mutable char pointers and a null end. They point into `argv`, which lives
      // until execv replaces the process.
      std::vector<char*> raw;
      for (std::string& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      ::execv(raw[0], raw.data());
      ::_exit(127);
    }
  }
  // A child not yet reaped, such as one left running after an ASSERT, is killed and reaped, so no
  // program outlives its test or stays a zombie.
  ~Program() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  // Rereads the whole file on each call. The child writes to it while it runs, so each call is a
  // snapshot of output that keeps growing.
  std::string Output() const { return ReadFile(output_); }

  // Waits until the output holds `text`; false when the program ended or the limit passed first.
  bool WaitForOutput(const std::string& text, std::chrono::seconds limit = kLimit) {
    // Polls every 10 ms. It returns as soon as the text shows, without waiting for the program to
    // end.
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (Output().find(text) != std::string::npos) return true;
      // Once reaped, status_ keeps the child's status for Wait. reaped_ stops a second waitpid on
      // a pid the system may have given to another process.
      if (!reaped_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
      // After the program ended, one last read decides, so text written just before the exit still
      // counts.
      if (reaped_) return Output().find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // The exit code, or 128 + the signal that ended it; -1 (and the program is killed) past the limit.
  int Wait() {
    // Also returns at once when WaitForOutput has already reaped the child.
    const auto deadline = Clock::now() + kLimit;
    while (!reaped_ && Clock::now() < deadline) {
      if (::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!reaped_) return -1;
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    // For example, a child ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
    // A status that is neither an exit nor a signal.
    return -2;
  }

  std::string WorkingDirectory() const {
    std::error_code ec;
    // Linux's link to the child's current folder. The error code makes a failed read return ""
    // instead of throwing.
    return fs::read_symlink("/proc/" + std::to_string(pid_) + "/cwd", ec).string();
  }

 private:
  std::string output_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
};

// Positions of `texts` in `haystack`, each searched after the previous; npos where one is missing.
std::vector<size_t> InOrder(const std::string& haystack, const std::vector<std::string>& texts) {
  // Each search starts at the previous match, not after it. For "a b c" with {"b", "a"} the result
  // is {2, npos}.
  std::vector<size_t> out;
  size_t at = 0;
  for (const std::string& t : texts) {
    // Once one text is missing, every later one reports npos too, so each later check in the loop
    // fails along with it.
    const size_t found = at == std::string::npos ? std::string::npos : haystack.find(t, at);
    out.push_back(found);
    at = found;
  }
  return out;
}

// Each test gets a fresh temporary folder. work_ is created as the program's working directory.
// data_ is left for the program to create as its XDG_DATA_HOME.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resolved so that comparisons with the working directory and with logged paths see no link.
    work_ = RealPath(dir_.path()) + "/work";
    data_ = RealPath(dir_.path()) + "/xdg";
    fs::create_directories(work_);
  }
  std::string LogFile() const { return data_ + "/quorvel-word/jotlet-note.log"; }

  testsupport::TempDir dir_;
  std::string work_;
  std::string data_;
};

// Threads stop from 7 down to 1. The tests check this order, not only that the lines are present.
const std::vector<std::string> kStopLines = {
    "stopping thread 7\n", "stopping thread 6\n", "stopping thread 5\n", "stopping thread 4\n",
    "stopping thread 3\n", "stopping thread 2\n", "stopping thread 1\n"};

}  // namespace

TEST_F(ProcessTest, WithoutResourcesItUsesItsOwnFolderAndEndsInOrderOnSigterm) {
  Program program(work_, data_, dir_.file("out.txt"));
  // Start-up has finished here. A signal that comes earlier is covered by
  // SigtermDuringStartUpStillEndsInOrder.
  ASSERT_TRUE(program.WaitForOutput("init threads end")) << program.Output();
  // Resources now resolve against the program's own folder, which has them (the build links them there).
  const std::string folder = RealPath(ProgramFolder());
  EXPECT_EQ(program.WorkingDirectory(), folder);
  EXPECT_TRUE(fs::is_directory(folder + "/resources"));
  ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
  EXPECT_EQ(program.Wait(), 0) << program.Output();

  const std::string out = program.Output();
  EXPECT_NE(out.find("DEBUG [MainThread::Start@"), std::string::npos) << out;
  // The logged path is work_ with a trailing "/".
  EXPECT_NE(out.find("] current path:" + work_ + "/\n"), std::string::npos) << out;
  EXPECT_NE(out.find("] resources directory not exist, use exe path as current path:" + folder + "/\n"),
            std::string::npos)
      << out;
  std::vector<std::string> expected = {"INFO [MainThread::Start@", "] main thread start\n",
                                       "init threads begin\n", "init threads end\n",
                                       "termination signal received"};
  expected.insert(expected.end(), kStopLines.begin(), kStopLines.end());
  // Every line is present and in this order, from start through the signal to the seven stop
  // lines.
  for (size_t pos : InOrder(out, expected)) EXPECT_NE(pos, std::string::npos) << out;
  EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;
  // The start-up script was found below the program's folder.
  EXPECT_NE(out.find("script service started"), std::string::npos) << out;

  // The log file has the same lines, after a byte order mark, with owner-only access.
  const std::string log = ReadFile(LogFile());
  // Makes sure the substr below compares three real bytes.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.substr(0, 3), "\xEF\xBB\xBF");
  for (size_t pos : InOrder(log, expected)) EXPECT_NE(pos, std::string::npos) << log;
  // Lines end in LF only.
  EXPECT_EQ(log.find('\r'), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(LogFile().c_str(), &st), 0);
  // Only the permission bits are compared; the file-type bits are masked off.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((data_ + "/quorvel-word").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_directory(data_ + "/quorvel-word/cache_image"));
  EXPECT_TRUE(fs::is_directory(data_ + "/quorvel-word/data"));
}

// The working directory holds a resources folder, through a link to the source tree, so the
// program keeps it. The extra arguments must not disturb start-up.
TEST_F(ProcessTest, WithResourcesItStaysInItsWorkingDirectory) {
  // The project's own resource tree, seen from the working directory.
  fs::create_directory_symlink(testsupport::SourceDir() + "/resources", work_ + "/resources");
  Program program(work_, data_, dir_.file("out.txt"), {"--some", "argument"});
  ASSERT_TRUE(program.WaitForOutput("init threads end")) << program.Output();
  EXPECT_EQ(program.WorkingDirectory(), work_);
  ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
  const std::string out = program.Output();
  EXPECT_EQ(out.find("resources directory not exist"), std::string::npos) << out;
  EXPECT_NE(out.find("main thread start"), std::string::npos) << out;
}

// Each signal gets its own output file, and SCOPED_TRACE names the signal in failures.
TEST_F(ProcessTest, SigintAndSighupEndInOrderToo) {
  for (int signal : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    Program program(work_, data_, dir_.file("out" + std::to_string(signal) + ".txt"));
    ASSERT_TRUE(program.WaitForOutput("init threads end")) << program.Output();
    ASSERT_EQ(::kill(program.pid(), signal), 0);
    EXPECT_EQ(program.Wait(), 0) << program.Output();
    for (size_t pos : InOrder(program.Output(), kStopLines)) EXPECT_NE(pos, std::string::npos) << program.Output();
  }
}

// An entry script with a hook that never returns; the exit must still reach its later steps.
struct LoopingScript {
  const char* name;
  const char* entry;
  const char* looping;      // printed when the loop begins
  const char* interrupted;  // the error line of the interrupted call
  bool signalBeforeLoop;    // the loop runs only once the exit has begun
};

// Each endless inner loop runs in pcall inside another endless loop, so an interruption that pcall
// caught would only start the loop again. The second script also hides its loop in a coroutine
// while start-up is still running.
const LoopingScript kLoopingScripts[] = {
    {"InDestroyHook",
     "function OnScriptServiceInit() print('script ready') end\n"
     "function OnScriptServiceDestroy() print('destroy looping') io.stdout:flush()\n"
     "  while true do pcall(function() while true do end end) end end\n",
     "destroy looping", "] script service stop error:resources/scripts/main/entry.lua:3: interrupted", true},
    {"InInitHook",
     "function OnScriptServiceInit() print('init looping') io.stdout:flush()\n"
     "  local co = coroutine.wrap(function() while true do pcall(function() while true do end end) end end)\n"
     "  while true do pcall(co) end end\n"
     "function OnScriptServiceDestroy() print('destroy hook ran') end\n",
     "init looping", "] [ScriptExtention] load script error:resources/scripts/main/entry.lua:", false},
};

// How the running exit script is ended: by a second SIGTERM, or by QUORVEL_EXIT_SCRIPT_LIMIT_MS
// running out.
enum class Ending { kSecondSignal, kTimeLimit };

class LoopingScriptTest : public ProcessTest,
                          public ::testing::WithParamInterface<std::tuple<LoopingScript, Ending>> {};

TEST_P(LoopingScriptTest, EndsWithStatusZeroAndTheExitStepsAfterTheScriptStillRun) {
  const auto& [script, ending] = GetParam();
  // Written below work_/resources, where it is run as the entry script. This also gives work_ a
  // resources folder, so the program stays there.
  testsupport::WriteFile(work_ + "/resources/scripts/main/entry.lua", script.entry);
  // Without the second signal only the limit can end the script, and the other way round.
  const std::string limit = ending == Ending::kTimeLimit ? "1000" : "600000";
  Program program(work_, data_, dir_.file("out.txt"), {}, {"QUORVEL_EXIT_SCRIPT_LIMIT_MS=" + limit});
  // The destroy hook loops only after SIGTERM, so the signal comes once the script is ready. The
  // init hook loops by itself, so the signal comes after the loop has begun.
  if (script.signalBeforeLoop) {
    ASSERT_TRUE(program.WaitForOutput("script ready")) << program.Output();
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    ASSERT_TRUE(program.WaitForOutput(script.looping)) << program.Output();
  } else {
    ASSERT_TRUE(program.WaitForOutput(script.looping)) << program.Output();
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
  }
  if (ending == Ending::kSecondSignal) {
    // The first request has been taken (two signals sent at once could merge into one).
    ASSERT_TRUE(program.WaitForOutput("termination requested; a running script has")) << program.Output();
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
  }
  EXPECT_EQ(program.Wait(), 0) << program.Output();

  const std::string out = program.Output();
  // When the loop was in the init hook, start-up is cut short, and the destroy hook must still run
  // afterwards.
  std::vector<std::string> expected = {script.looping, script.interrupted};
  if (!script.signalBeforeLoop)
    expected.insert(expected.end(), {"start-up ended by a termination request", "termination signal received",
                                     "destroy hook ran"});
  expected.insert(expected.end(), {"stopping thread 6\n", "stopping thread 1\n", "exit step: commit pending history",
                                   "main thread cleanup done"});
  for (size_t pos : InOrder(out, expected)) EXPECT_NE(pos, std::string::npos) << out;
  EXPECT_NE(out.find("interrupted: the program is ending\n"), std::string::npos) << out;
  // The "a script still runs" line appears exactly when the time limit, not a second signal, ended
  // the script.
  EXPECT_EQ(out.find("a script still runs") != std::string::npos, ending == Ending::kTimeLimit) << out;
  EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;
}

// Two scripts times two endings give four tests, named for example "InDestroyHookTimeLimit".
INSTANTIATE_TEST_SUITE_P(
    Hooks, LoopingScriptTest,
    ::testing::Combine(::testing::ValuesIn(kLoopingScripts),
                       ::testing::Values(Ending::kSecondSignal, Ending::kTimeLimit)),
    [](const ::testing::TestParamInfo<LoopingScriptTest::ParamType>& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == Ending::kSecondSignal ? "SecondSignal" : "TimeLimit");
    });

TEST_F(ProcessTest, SigtermDuringStartUpStillEndsInOrder) {
  // The signal is taken as soon as the program runs and waits for the loop.
  Program program(work_, data_, dir_.file("out.txt"));
  // "current path:" comes before "init threads end", so the signal arrives during start-up.
  ASSERT_TRUE(program.WaitForOutput("current path:")) << program.Output();
  ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
  for (size_t pos : InOrder(program.Output(), kStopLines)) EXPECT_NE(pos, std::string::npos) << program.Output();
}

// Saves a killed run left in no commit are committed beside the window, in batches. SIGTERM during them ends the
// program in order with status 0 and every note as it was; the next start commits the rest: every note is a
// version.
TEST_F(ProcessTest, SigtermDuringTheLeftoversBatchesLosesNoNote) {
  // The notes are written straight into the device folder before any start, as saves that no
  // commit holds.
  const std::string device = data_ + "/quorvel-word/devices/local";
  constexpr int kNotes = 6000;
  // 100 notes per folder. Note 1234 becomes "Folder 12/Note 1234.jotlet", and all 6000 fill
  // Folders 0 to 59.
  const auto path = [](int i) {
    return "Folder " + std::to_string(i / 100) + "/Note " + std::to_string(i) + ".jotlet";
  };
  const auto text = [](int i) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tf version=\"1\">\n<p><r>Note " + std::to_string(i) +
           "</r></p>\n</tf>\n";
  };
  for (int i = 0; i < kNotes; ++i) testsupport::WriteFile(device + "/" + path(i), text(i));
  const auto git = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"git", "-C", device};
    argv.insert(argv.end(), args.begin(), args.end());
    // Runs git on the device repository and returns its output.
    return testsupport::RunProcess(argv, device).output;
  };
  {
    Program program(work_, data_, dir_.file("first.txt"));
    // The first progress line of the batches. 300 s allows for 6000 notes on a slow build; SIGTERM
    // then cuts the batches short.
    ASSERT_TRUE(program.WaitForOutput(" notes looked at, ", std::chrono::seconds(300))) << program.Output();
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    EXPECT_EQ(program.Wait(), 0) << program.Output();
    const std::string out = program.Output();
    EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;
    EXPECT_NE(out.find("not looked at for saves left uncommitted: the next start does"), std::string::npos) << out;
  }
  int intact = 0;
  // Each bool adds 0 or 1, so the count reaches kNotes only when every note's bytes are unchanged.
  for (int i = 0; i < kNotes; ++i) intact += ReadFile(device + "/" + path(i)) == text(i);
  EXPECT_EQ(intact, kNotes);
  const auto committed = [&] {
    // The leading "\n" lets the first line match too. Only paths that start with "Folder " count,
    // so other files in the repository are left out.
    const std::string files = "\n" + git({"ls-tree", "-r", "--name-only", "HEAD"});
    int notes = 0;
    for (size_t at = files.find("\nFolder "); at != std::string::npos; at = files.find("\nFolder ", at + 1)) ++notes;
    return notes;
  };
  // If all notes were already committed, the signal came too late to test a cut.
  EXPECT_LT(committed(), kNotes) << "the batches were not cut short";

  {
    Program program(work_, data_, dir_.file("second.txt"));
    // With 6000 notes this reads "6000 of 6000 notes looked at".
    const std::string all = std::to_string(kNotes) + " of " + std::to_string(kNotes) + " notes looked at";
    ASSERT_TRUE(program.WaitForOutput(all, std::chrono::seconds(300))) << program.Output();
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    EXPECT_EQ(program.Wait(), 0) << program.Output();
  }
  EXPECT_EQ(committed(), kNotes);
  // Empty porcelain output means nothing is modified or untracked.
  EXPECT_EQ(git({"status", "--porcelain"}), "") << "every note is a version";
  // Spot-checks every 997th note: 0, 997, … 5982, seven notes in all.
  for (int i = 0; i < kNotes; i += 997) EXPECT_EQ(git({"show", "HEAD:" + path(i)}), text(i)) << path(i);
}

// A second start on the same per-user folder ends at once and says why, in the language the locale names:
// Chinese when the first of LC_ALL, LC_MESSAGES and LANG that is set (not empty) starts with zh_CN.
TEST_F(ProcessTest, ASecondStartSaysWhyInTheLocalesLanguage) {
  // Holds the per-user folder while each second start is tried.
  Program first(work_, data_, dir_.file("first.txt"));
  ASSERT_TRUE(first.WaitForOutput("init threads end")) << first.Output();
  const std::string folder = data_ + "/quorvel-word/", process = std::to_string(first.pid());
  const std::string english = "Quorvel is already running for the per-user folder " + folder + " (process " + process +
                              "). Use its window, or close it before starting Quorvel again.\n";
  const std::string chinese =
      "Quorvel 已在运行，用户文件夹为 " + folder + "（进程 " + process + "）。请使用它的窗口，或先关闭它再启动 Quorvel。\n";
  // Every case sets all three variables. An empty one counts as not set, so the first non-empty
  // one decides.
  const struct {
    std::vector<std::string> env;
    // Refers to the strings above, which outlive the array.
    const std::string& expected;
  } cases[] = {
      {{"LC_ALL=", "LC_MESSAGES=", "LANG=en_US.UTF-8"}, english},
      {{"LC_ALL=", "LC_MESSAGES=", "LANG=zh_CN.UTF-8"}, chinese},
      {{"LC_ALL=", "LC_MESSAGES=zh_CN.UTF-8", "LANG=en_US.UTF-8"}, chinese},
      {{"LC_ALL=C", "LC_MESSAGES=", "LANG=zh_CN.UTF-8"}, english},
  };
  int run = 0;
  for (const auto& c : cases) {
    Program second(work_, data_, dir_.file("second" + std::to_string(++run) + ".txt"), {}, c.env);
    // The second start exits with 1 and prints only the message.
    EXPECT_EQ(second.Wait(), 1);
    // The last variable, LANG, names the case in a failure message.
    EXPECT_EQ(second.Output(), c.expected) << c.env.back();
  }
  ASSERT_EQ(::kill(first.pid(), SIGTERM), 0);
  EXPECT_EQ(first.Wait(), 0) << first.Output();
}

TEST_F(ProcessTest, SecondRunAppendsToTheLogWithoutASecondMark) {
  for (int run = 0; run < 2; ++run) {
    Program program(work_, data_, dir_.file("out" + std::to_string(run) + ".txt"));
    ASSERT_TRUE(program.WaitForOutput("init threads end")) << program.Output();
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    ASSERT_EQ(program.Wait(), 0) << program.Output();
  }
  const std::string log = ReadFile(LogFile());
  EXPECT_EQ(log.substr(0, 3), "\xEF\xBB\xBF");
  // The mark appears only at the start of the log, not again where the second run appends.
  EXPECT_EQ(log.find("\xEF\xBB\xBF", 3), std::string::npos);
  // Both runs' start and stop lines appear, one run after the other.
  const std::vector<size_t> starts = InOrder(log, {"main thread start", "stopping thread 1\n", "main thread start",
                                                   "stopping thread 1\n"});
  for (size_t pos : starts) EXPECT_NE(pos, std::string::npos) << log;
}

// A device repository that libgit2 would wait on for ever, or read past its memory in: the program starts, the
// exit's batch commit (of the welcome note, written again) fails with the reason, and the program ends in order.
TEST_F(ProcessTest, ADamagedRepositoryStartsAndEndsInOrder) {
  const auto fifo = [](const std::string& path) {
    // Removed first so the FIFO can take the place of an existing file. An ASSERT failure here
    // only returns from this lambda and is caught by ASSERT_NO_FATAL_FAILURE below.
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  };
  // A folder of the git folder moved out, with a FIFO in it, and linked to.
  const auto linkOut = [&](const std::string& folder, const std::string& inside) {
    // Moves one folder out of the git folder, puts a FIFO at `inside`, and links the old place to
    // the new folder.
    return [=](const std::string& git, const std::string& elsewhere) {
      fs::rename(git + "/" + folder, elsewhere);
      fifo(elsewhere + "/" + inside);
      fs::create_directory_symlink(elsewhere, git + "/" + folder);
    };
  };
  // The git folder moved out, and `.git` a file naming it, `size` bytes long (0: as written).
  const auto gitlink = [&](off_t size, const std::string& fifoInside) {
    return [=](const std::string& git, const std::string& elsewhere) {
      // Moves the whole git folder out and leaves a gitlink file in its place.
      fs::rename(git, elsewhere);
      if (!fifoInside.empty()) fifo(elsewhere + "/" + fifoInside);
      testsupport::WriteFile(git, "gitdir: " + elsewhere + "\n");
      if (size) {
        // truncate to a larger size pads the file with zero bytes: 2 GB gives the 2147483648 bytes
        // and 100 KB the 102400 bytes in the expected reasons.
        ASSERT_EQ(::truncate(git.c_str(), size), 0);
      }
    };
  };
  const struct {
    const char* name;
    std::function<void(const std::string& git, const std::string& elsewhere)> damage;
    const char* reason;
  } cases[] = {
      {"config a FIFO",
       [&](const std::string& git, const std::string&) { fifo(git + "/config"); },
       "/.git/config is a FIFO, not a regular file or folder"},
      {"pack index claiming 2^31 objects",
       [](const std::string& git, const std::string&) {
         // gc packs the objects so that an .idx file exists to damage. It runs in the device
         // folder, the parent of .git.
         const auto gc = testsupport::RunProcess({"git", "-C", git + "/..", "gc", "-q"}, git);
         ASSERT_EQ(gc.exitStatus, 0) << gc.output;
         for (const auto& entry : fs::directory_iterator(git + "/objects/pack"))
           if (entry.path().extension() == ".idx")
             testsupport::PutBigEndian32(entry.path().string(), 8 + 255 * 4, 0x7fffffff);
       },
       "is damaged: its size does not fit its object count"},
      {"refs a link to an outside folder holding a FIFO", linkOut("refs", "heads/master"),
       "/.git/refs is a link to "},
      {"logs a link to an outside folder holding a FIFO", linkOut("logs", "HEAD"), "/.git/logs is a link to "},
      {".git a file naming a git folder with a FIFO config", gitlink(0, "config"),
       "/elsewhere/config is a FIFO, not a regular file or folder"},
      {".git a file of 2 GB", gitlink(off_t(2) << 30, ""), "/.git is a file of 2147483648 bytes, too large"},
      {".git a file of 100 KB", gitlink(100 << 10, ""), "/.git is a file of 102400 bytes, too large"},
  };
  // Each case gets its own data folder, xdg-0, xdg-1 and so on, from the element's index, so
  // damage never carries over between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    data_ = RealPath(dir_.path()) + "/xdg-" + std::to_string(&c - cases);
    const std::string device = data_ + "/quorvel-word/devices/local", welcome = device + "/Welcome.jotlet";
    {
      Program first(work_, data_, dir_.file("first.txt"));
      // The first run creates the repository and the welcome note; the note's presence shows the
      // run got that far.
      ASSERT_TRUE(testsupport::WaitFor([&] { return fs::exists(welcome); }, kLimit)) << first.Output();
      ASSERT_EQ(::kill(first.pid(), SIGTERM), 0);
      ASSERT_EQ(first.Wait(), 0) << first.Output();
    }
    // Stops this case when an ASSERT inside the damage lambda failed.
    ASSERT_NO_FATAL_FAILURE(c.damage(device + "/.git", data_ + "/elsewhere"));
    // Removed so the next run writes the welcome note again, which gives the exit's batch commit
    // something to commit.
    fs::remove(welcome);

    Program program(work_, data_, dir_.file("out.txt"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return fs::exists(welcome); }, kLimit)) << program.Output();
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    EXPECT_EQ(program.Wait(), 0) << program.Output();
    const std::string out = program.Output();
    // The reason must come after the commit step, within the orderly exit.
    for (size_t pos : InOrder(out, {"termination signal received", "exit step: commit pending history", c.reason}))
      EXPECT_NE(pos, std::string::npos) << out;
    EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;
  }
}

namespace {

// The UI thread stuck in C at the exit (here opening a FIFO that no one writes, which no interrupt can reach):
// the save queued before is finished, a FATAL line names what was stuck, and the process ends.
class StuckExitTest : public ProcessTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(StuckExitTest, FinishesTheQueuedSavesAndEnds) {
  // The init hook looks up the save service and the current device; the destroy hook queues a save
  // and then blocks opening a FIFO for reading.
  testsupport::WriteFile(
      work_ + "/resources/scripts/main/entry.lua",
      "local saver, device\n"
      "function OnScriptServiceInit(context)\n"
      "  saver = tolua.cast(context:GetServiceByName('class service::JotletSaveService'), 'IJotletSaveService')\n"
      "  local devices = tolua.cast(context:GetServiceByName('class service::DeviceService'), 'IDeviceService')\n"
      "  device = devices:getCurrentDevice()\n"
      "  print('script ready', saver ~= nil, device ~= nil) io.stdout:flush()\n"
      "end\n"
      "function OnScriptServiceDestroy()\n"
      "  saver:addSaveTask(device, 'stuck.jotlet', 'saved at the exit')\n"
      "  print('destroy stuck') io.stdout:flush()\n"
      "  return io.open('never-written.fifo', 'r')\n"
      "end\n");
  // The relative name in the script resolves against work_, the working directory the program
  // keeps because resources exist there.
  ASSERT_EQ(::mkfifo((work_ + "/never-written.fifo").c_str(), 0600), 0);
  const std::string limit = GetParam() == Ending::kTimeLimit ? "1000" : "600000";
  Program program(work_, data_, dir_.file("out.txt"), {}, {"QUORVEL_EXIT_SCRIPT_LIMIT_MS=" + limit});
  // Lua's print separates values with tabs, so this shows that both lookups returned non-nil.
  ASSERT_TRUE(program.WaitForOutput("script ready\ttrue\ttrue")) << program.Output();
  ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
  ASSERT_TRUE(program.WaitForOutput("destroy stuck")) << program.Output();
  if (GetParam() == Ending::kSecondSignal) {
    ASSERT_TRUE(program.WaitForOutput("termination requested; a running script has")) << program.Output();
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
  }
  // Not the 0 of an orderly end: the stuck exit ends with status 255.
  EXPECT_EQ(program.Wait(), 255) << program.Output();
  const std::string out = program.Output();
  // The save queued before the stuck call is finished after the FATAL line and the thread stops.
  for (size_t pos : InOrder(out, {"destroy stuck", "FATAL", "stuck in the script function OnScriptServiceDestroy",
                                  "stopping thread 6\n", "queued saves finished"}))
    EXPECT_NE(pos, std::string::npos) << out;
  std::string saved;
  // Searches the whole data folder, since this test does not fix the device path. The note's
  // content must be exactly the text the script saved.
  for (const auto& entry : fs::recursive_directory_iterator(data_))
    if (entry.path().filename() == "stuck.jotlet") saved = ReadFile(entry.path().string());
  EXPECT_EQ(saved, "saved at the exit");
}

INSTANTIATE_TEST_SUITE_P(Endings, StuckExitTest, ::testing::Values(Ending::kSecondSignal, Ending::kTimeLimit),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                           return info.param == Ending::kSecondSignal ? "SecondSignal" : "TimeLimit";
                         });

}  // namespace
