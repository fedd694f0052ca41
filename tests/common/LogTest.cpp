/*
 * Tests the qlog logger: formatting of record lines, extraction of function names, severity
 * filtering, and writing each record both to a log file and to standard output. The file is opened
 * at the first record after Init, not by Init itself. It starts with a byte-order mark that is
 * written once, even across separate runs and concurrent processes, and it uses LF line endings
 * and mode 0600. When the file can't be used, as with a missing folder or a FIFO, records still
 * reach the console. Every fixture test shuts the logger down in TearDown, so each Init starts
 * fresh. StdoutToFile captures console output, either to compare it or to keep it out of the test
 * log. Death tests cover Qt message routing, fatal exit and failed checks.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDebug>
#include <QtGlobal>
#include <atomic>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "common/FatalExit.h"
#include "common/Log.h"
#include "support/TestSupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

constexpr char kBom[] = "\xEF\xBB\xBF";

// Splits the text on '\n'. A final newline produces no trailing empty line, so the count equals
// the number of records.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Each search restarts one character past the previous hit, so overlapping matches are counted
// too.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Sends standard output to a file while it lives, so that console lines can be read back.
class StdoutToFile {
 public:
  // stdout is flushed before descriptor 1 is swapped, so output already buffered goes to the
  // stream it was written for. The saved duplicate lets the destructor put the original back.
  explicit StdoutToFile(const std::string& path) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~StdoutToFile() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  // Duplicate of the original standard output, restored and closed by the destructor.
  int saved_ = -1;
};

class LogTest : public ::testing::Test {
 protected:
  // Shutting down after every test leaves no logger open when the next test calls Init with its
  // own file.
  void TearDown() override { qlog::Shutdown(); }
  TempDir dir_;
};

// Writes a record from a known function, so the file test can expect "Probe::Write" in the
// location field.
struct Probe {
  static void Write() { LOG_INFO("probe %d", 7); }
};

}  // namespace

namespace outer::inner {
// The template and lambda members show that FunctionName reduces __PRETTY_FUNCTION__ to the
// enclosing qualified name, dropping template arguments and lambda decoration.
struct Widget {
  template <typename T>
  static std::string Name() {
    return qlog::FunctionName(__PRETTY_FUNCTION__);
  }
  std::string Lambda() {
    return [] { return qlog::FunctionName(__PRETTY_FUNCTION__); }();
  }
  bool operator<(const Widget&) const { return false; }
};
}  // namespace outer::inner

TEST(LogFormat, WarnLineAtAGivenTime) {
  // 9:05:07 is 32707 seconds. Multiplied by 1000 and plus 4 ms, that gives 32707004, which formats
  // as "09:05:07.004". Severity 3 is WARN, and the function and line appear in brackets as
  // "A::B@12".
  const int64_t ms = ((9 * 3600 + 5 * 60 + 7) * 1000LL) + 4;
  EXPECT_EQ(qlog::FormatLine(3, ms, "A::B", 12, "x"), "09:05:07.004 WARN [A::B@12] x\n");
}

TEST(LogFormat, TimeIsUtcTimeOfDayWithoutDate) {
  // 2021-03-04 23:59:59.999 UTC
  EXPECT_EQ(qlog::FormatLine(4, 1614902399999LL, "F", 1, "m"), "23:59:59.999 INFO [F@1] m\n");
  // Time 0 gives midnight, and an empty message still leaves the space before it and the newline.
  EXPECT_EQ(qlog::FormatLine(4, 0, "F", 1, ""), "00:00:00.000 INFO [F@1] \n");
}

// Values 0 to 6 map to the seven names in order. Any value outside that range, whether negative or
// 7 and above, prints NONE.
TEST(LogFormat, SeverityNames) {
  const char* names[] = {"NONE", "FATAL", "ERROR", "WARN", "INFO", "DEBUG", "VERB"};
  for (int s = 0; s <= 6; ++s) {
    EXPECT_EQ(qlog::FormatLine(s, 0, "f", 1, "m"), std::string("00:00:00.000 ") + names[s] + " [f@1] m\n");
  }
  EXPECT_EQ(qlog::FormatLine(7, 0, "f", 1, "m"), "00:00:00.000 NONE [f@1] m\n");
  EXPECT_EQ(qlog::FormatLine(-1, 0, "f", 1, "m"), "00:00:00.000 NONE [f@1] m\n");
  EXPECT_EQ(qlog::FormatLine(100, 0, "f", 1, "m"), "00:00:00.000 NONE [f@1] m\n");
}

// The name is taken between the return type and the parameter list. Namespaces and classes are
// kept, "{anonymous}::" is dropped, a lambda suffix is cut off, and operator names keep their
// symbol or conversion type.
TEST(LogFormat, FunctionNameIsTheQualifiedName) {
  EXPECT_EQ(qlog::FunctionName("int MainThread::Start(int, char**)"), "MainThread::Start");
  EXPECT_EQ(qlog::FunctionName("void thread::NoteMainLoop::CreateThreads()"), "thread::NoteMainLoop::CreateThreads");
  EXPECT_EQ(qlog::FunctionName("std::map<int, std::string> a::B::c(const std::vector<int>&) const"), "a::B::c");
  EXPECT_EQ(qlog::FunctionName("void {anonymous}::Worker::Run()"), "Worker::Run");
  EXPECT_EQ(qlog::FunctionName("MainThread::InstallSignalHandlers()::<lambda()>"), "MainThread::InstallSignalHandlers");
  EXPECT_EQ(qlog::FunctionName("bool a::B::operator<(const a::B&) const"), "a::B::operator<");
  EXPECT_EQ(qlog::FunctionName("void a::B::operator()(int)"), "a::B::operator()");
  EXPECT_EQ(qlog::FunctionName("a::B::operator bool() const"), "a::B::operator bool");
  EXPECT_EQ(qlog::FunctionName("main"), "main");
  EXPECT_EQ(outer::inner::Widget::Name<int>(), "outer::inner::Widget::Name");
  EXPECT_EQ(outer::inner::Widget().Lambda(), "outer::inner::Widget::Lambda");
}

// Before Init no severity is enabled and records are dropped. After Init the default maximum is
// debug, so verbose is still off.
TEST_F(LogTest, NothingIsWrittenBeforeInit) {
  qlog::Shutdown();
  EXPECT_FALSE(qlog::Enabled(qlog::Severity::fatal));
  LOG_ERROR("lost");
  qlog::Init(dir_.file("a.log"));
  EXPECT_FALSE(qlog::Enabled(qlog::Severity::verbose));
  EXPECT_TRUE(qlog::Enabled(qlog::Severity::debug));
  // The file is opened at the first record, not at set-up.
  EXPECT_NE(::access(dir_.file("a.log").c_str(), F_OK), 0);
}

// The second record comes from the test body itself, whose function name is the TestBody of the
// generated test class.
TEST_F(LogTest, FileRecordsWithBomLfAndMode0600) {
  const std::string path = dir_.file("jotlet-note.log");
  qlog::Init(path);
  {
    StdoutToFile quiet(dir_.file("console.txt"));
    Probe::Write();
    LOG_WARN("%s and %s", "one", "two");
  }
  const std::string text = ReadFile(path);
  // The mark takes three bytes, so lines are read from offset 3.
  ASSERT_EQ(text.substr(0, 3), kBom);
  const std::vector<std::string> lines = Lines(text.substr(3));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d INFO \[Probe::Write@\d+\] probe 7)")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d WARN \[LogTest_\w+::TestBody@\d+\] one and two)")))
      << lines[1];
  EXPECT_EQ(Count(text, "\r"), 0u);
  EXPECT_EQ(text.back(), '\n');
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The second Init finds the file already non-empty and appends to it without writing another mark.
TEST_F(LogTest, BomWrittenOnceAcrossTwoRuns) {
  const std::string path = dir_.file("jotlet-note.log");
  StdoutToFile quiet(dir_.file("console.txt"));
  qlog::Init(path);
  LOG_INFO("first run");
  qlog::Shutdown();
  qlog::Init(path);
  LOG_INFO("second run");
  qlog::Shutdown();
  const std::string text = ReadFile(path);
  EXPECT_EQ(text.substr(0, 3), kBom);
  EXPECT_EQ(Count(text, kBom), 1u);
  const std::vector<std::string> lines = Lines(text.substr(3));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("first run"), std::string::npos);
  EXPECT_NE(lines[1].find("second run"), std::string::npos);
}

// Eight children block on the pipe until the parent closes both ends, which gives all of them end
// of file at once, so they race to create the file. Exactly one mark and one line per child show
// that the race still writes the mark only once.
TEST_F(LogTest, ProcessesStartingAtOnceWriteOneMark) {
  const std::string path = dir_.file("shared.log");
  StdoutToFile quiet(dir_.file("console.txt"));
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  constexpr int kProcesses = 8;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      char byte;
      (void)!::read(go[0], &byte, 1);  // released all at once when the parent closes its end
      qlog::Init(path);
      LOG_INFO("process %d", i);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string text = ReadFile(path);
  EXPECT_EQ(text.substr(0, 3), kBom);
  EXPECT_EQ(Count(text, kBom), 1u);
  EXPECT_EQ(Lines(text).size(), static_cast<size_t>(kProcesses));
}

// An existing but empty file is treated like a new one and gets the mark.
TEST_F(LogTest, EmptyExistingFileGetsTheBom) {
  const std::string path = dir_.file("empty.log");
  testsupport::WriteFile(path, "");
  StdoutToFile quiet(dir_.file("console.txt"));
  qlog::Init(path);
  LOG_INFO("x");
  EXPECT_EQ(ReadFile(path).substr(0, 3), kBom);
}

// SetMaxSeverity filters direct WriteText calls as well as the macros. The debug maximum is set
// again before the file is read.
TEST_F(LogTest, SeverityFilter) {
  const std::string path = dir_.file("f.log");
  StdoutToFile quiet(dir_.file("console.txt"));
  qlog::Init(path);
  EXPECT_EQ(qlog::MaxSeverity(), qlog::Severity::debug);
  LOG_VERB("verbose line");
  LOG_DEBUG("debug line");
  qlog::SetMaxSeverity(qlog::Severity::warning);
  LOG_INFO("info line");
  LOG_WARN("warn line");
  LOG_ERROR("error line");
  qlog::WriteText(qlog::Severity::debug, "X::y", 1, "direct debug line");
  qlog::SetMaxSeverity(qlog::Severity::debug);
  const std::string text = ReadFile(path);
  EXPECT_EQ(text.find("verbose line"), std::string::npos);
  EXPECT_NE(text.find("DEBUG"), std::string::npos);
  EXPECT_NE(text.find("debug line"), std::string::npos);
  EXPECT_EQ(text.find("info line"), std::string::npos);
  EXPECT_EQ(text.find("direct debug line"), std::string::npos);
  EXPECT_NE(text.find("warn line"), std::string::npos);
  EXPECT_NE(text.find("error line"), std::string::npos);
}

// With stdout redirected to a file it is not a terminal, so console lines carry no escape codes
// and match the file contents after the mark, byte for byte.
TEST_F(LogTest, ConsoleGetsTheSameLinesWithoutColourWhenNotATerminal) {
  const std::string path = dir_.file("c.log");
  const std::string console = dir_.file("console.txt");
  {
    StdoutToFile redirect(console);
    qlog::Init(path);
    LOG_ERROR("to both");
    LOG_DEBUG("also to both");
  }
  const std::string file = ReadFile(path);
  const std::string out = ReadFile(console);
  EXPECT_EQ(file.substr(3), out);
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_NE(out.find("ERROR ["), std::string::npos);
}

// A file in a missing folder cannot be opened, but both records still reach the console.
TEST_F(LogTest, UnwritableFileStillLogsToConsole) {
  const std::string console = dir_.file("console.txt");
  {
    StdoutToFile redirect(console);
    qlog::Init(dir_.file("missing-folder/x.log"));
    LOG_INFO("still here");
    LOG_INFO("and here");
  }
  EXPECT_EQ(Count(ReadFile(console), "here\n"), 2u);
}

// The record is written from a separate thread, so a logger that blocked on opening the FIFO shows
// up as a timeout. The final read then confirms that nothing was written into the FIFO.
TEST_F(LogTest, FifoAsTheFileIsNotWaitedForAndConsoleStillLogs) {
  const std::string fifo = dir_.file("fifo.log");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string console = dir_.file("console.txt");
  std::atomic<bool> done{false};
  {
    StdoutToFile redirect(console);
    qlog::Init(fifo);
    std::thread writer([&] {
      LOG_INFO("after the fifo");
      done = true;
    });
    // A reader that stays gives the FIFO a peer; the logger must still leave it alone.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const bool returned = testsupport::WaitFor([&] { return done.load(); }, std::chrono::seconds(20));
    writer.join();
    EXPECT_TRUE(returned) << "the log waited on a FIFO";
    char buffer[64];
    EXPECT_LE(::read(reader, buffer, sizeof buffer), 0) << "a record went into the FIFO";
    ::close(reader);
  }
  EXPECT_EQ(Count(ReadFile(console), "after the fifo\n"), 1u);
}

// Eight threads wait on the atomic flag so they start together, and each writes 2000 records of
// over 200 bytes. The file must then hold exactly 16000 lines.
TEST_F(LogTest, EightThreadsWriteWholeLines) {
  const std::string path = dir_.file("mt.log");
  constexpr int kThreads = 8;
  constexpr int kLines = 2000;
  const std::string padding(200, 'p');
  {
    StdoutToFile quiet(dir_.file("console.txt"));
    qlog::Init(path);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kLines; ++i) LOG_INFO("thread %d line %d %s end", t, i, padding.c_str());
      });
    }
    go.store(true);
    for (auto& th : threads) th.join();
  }
  const std::string text = ReadFile(path);
  ASSERT_EQ(text.substr(0, 3), kBom);
  const std::vector<std::string> lines = Lines(text.substr(3));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  // The pattern fixes the full shape of a record, so a line mixed with another or cut short fails
  // to match.
  const std::regex shape(R"(\d\d:\d\d:\d\d\.\d\d\d INFO \[[^\]]+@\d+\] thread (\d) line (\d+) p{200} end)");
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    const int t = std::stoi(m[1]);
    // Each thread's lines appear whole and in its own order.
    EXPECT_EQ(std::stoi(m[2]), next[t]++);
  }
}

// After RouteQtMessages, qWarning appears as WARN and qCritical as ERROR in the log file. The
// default handler is restored before the block ends.
TEST_F(LogTest, QtMessagesAreRoutedIn) {
  const std::string path = dir_.file("qt.log");
  {
    StdoutToFile quiet(dir_.file("console.txt"));
    qlog::Init(path);
    qlog::RouteQtMessages();
    qWarning("qt says %d", 42);
    qCritical() << "critical words";
    qInstallMessageHandler(nullptr);
  }
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find(" WARN ["), std::string::npos) << text;
  EXPECT_NE(text.find("] qt says 42\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" ERROR ["), std::string::npos) << text;
  EXPECT_NE(text.find("critical words"), std::string::npos) << text;
}

using LogDeathTest = LogTest;

// The block runs in a child process, and ExitFatal exits with code 255. The parent still finds the
// error record in the file, which shows the record was flushed before the exit.
TEST_F(LogDeathTest, FatalExitFlushesAndExitsWith255) {
  const std::string path = dir_.file("fatal.log");
  EXPECT_EXIT(
      {
        StdoutToFile quiet(dir_.file("console.txt"));
        qlog::Init(path);
        LOG_ERROR("the reason");
        ExitFatal();
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_NE(ReadFile(path).find("ERROR ["), std::string::npos);
  EXPECT_NE(ReadFile(path).find("the reason"), std::string::npos);
}

// A false QCHECK writes a FATAL record holding the message and ends the process. EXPECT_DEATH
// matches the same message on standard error.
TEST_F(LogDeathTest, FailedCheckLogsFatalAndAborts) {
  const std::string path = dir_.file("check.log");
  EXPECT_DEATH(
      {
        StdoutToFile quiet(dir_.file("console.txt"));
        qlog::Init(path);
        QCHECK(1 + 1 == 3, "Check failed: arithmetic. ");
      },
      "Check failed: arithmetic");
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find(" FATAL ["), std::string::npos) << text;
  EXPECT_NE(text.find("Check failed: arithmetic. "), std::string::npos) << text;
}
