/*
 * Tests the system and log Lua modules through a LuaHost that opens both into one Lua state. Each
 * test evaluates chunks and compares their results as text; several results come back joined by
 * "|", as the pcall case shows. The cases cover platform and clock answers, sleep with input that
 * is not a whole positive number, file reads limited to regular files and to a size cap, pid
 * checks and signals against a spawned child, and log records written to a file.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "common/FileUtil.h"
#include "common/Log.h"
#include "modules/LuaHost.h"
#include "modules/SmallModules.h"
#include "support/TestSupport.h"

// Declared so that the spawned sleeper inherits this test's environment.
extern char** environ;

namespace {

using moduletest::LuaHost;
using testsupport::TempDir;

class System : public ::testing::Test {
 protected:
  System() {
    host_.Open("system", modules::OpenSystem);
    host_.Open("log", modules::OpenLog);
  }
  // Returns the chunk's results as text, through the host.
  std::string Eval(const std::string& chunk) { return host_.Eval(chunk); }
  LuaHost host_;
};

TEST_F(System, PlainAnswers) {
  EXPECT_EQ(Eval("return system.type()"), "Linux");
  EXPECT_EQ(Eval("return system.getpid()"), std::to_string(getpid()));
  EXPECT_EQ(Eval("return math.type(system.time())"), "integer");
  const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  // system.time gives milliseconds since the epoch. It is compared with the host clock within a
  // one-minute window, which allows for scheduling delay.
  EXPECT_LT(std::llabs(std::stoll(Eval("return system.time()")) - now), 60000);
  // hide_console returns no values, and select('#') counts them, giving "0".
  EXPECT_EQ(Eval("return select('#', system.hide_console())"), "0");
}

TEST_F(System, SleepOfNoWholePositiveNumberReturnsAtOnce) {
  // None of these is a whole positive number: a fraction, negatives, a huge negative, a string,
  // nil and zero. Each call must return no values rather than block.
  for (const char* seconds : {"1.5", "-3", "-1e300", "'x'", "nil", "0"}) {
    EXPECT_EQ(Eval(std::string("return select('#', system.sleep(") + seconds + "))"), "0") << seconds;
  }
}

TEST_F(System, FileReadsRegularFilesOnly) {
  TempDir dir;
  // The embedded NUL bytes and the length above 4000 bytes check that the read keeps the full byte
  // count instead of stopping at the first NUL.
  testsupport::WriteFile(dir.file("bytes.bin"), std::string("a\0b\0", 4) + std::string(5000, 'z'));
  testsupport::WriteFile(dir.file("n\xc3\xa4me.txt"), "utf-8 name");
  // A FIFO is not a regular file; the case table expects no value for it.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {dir.file("bytes.bin"), std::string("a\0b\0", 4) + std::string(5000, 'z')},
      {dir.file("n\xc3\xa4me.txt"), "utf-8 name"},
      {dir.file("missing"), "nothing"},
      {dir.path(), "nothing"},
      {dir.file("fifo"), "nothing"},
  };
  for (const Case& c : cases) {
    // The path and the expected bytes go in through globals; lua_pushlstring keeps the NUL bytes
    // that chunk source text could not carry.
    lua_pushstring(host_.L(), c.path.c_str());
    lua_setglobal(host_.L(), "path");
    lua_pushlstring(host_.L(), c.expected.data(), c.expected.size());
    lua_setglobal(host_.L(), "want");
    // A missing path, a directory and the FIFO give zero results, which the chunk maps to
    // 'nothing'. Readable files are compared byte for byte with want.
    EXPECT_EQ(Eval("local n = select('#', system.file(path)) if n == 0 then return 'nothing' end "
                   "return system.file(path) == want"),
              c.expected == "nothing" ? "nothing" : "true")
        << c.path;
  }
}

TEST_F(System, FileOverTheReadLimitRaisesNamingIt) {
  TempDir dir;
  const std::string path = dir.file("sparse");
  // The sparse file is large enough to exceed kMaxFileRead without taking that much disk.
  ASSERT_TRUE(testsupport::WriteSparseFile(path));
  lua_pushstring(host_.L(), path.c_str());
  lua_setglobal(host_.L(), "path");
  EXPECT_EQ(Eval("return pcall(system.file, path)"),
            "false|system.file: " + path + " is larger than " + std::to_string(kMaxFileRead) + " bytes");
  // The raised error leaves nothing behind on the Lua stack.
  EXPECT_EQ(lua_gettop(host_.L()), 0);
}

// Starts `sleep 60` through a PATH lookup, giving a child that stays alive until it is signalled.
// If spawning fails, pid stays 0 and the caller's ASSERT_GT stops the test.
pid_t SpawnSleeper() {
  pid_t pid = 0;
  char sleep[] = "sleep";
  char seconds[] = "60";
  char* argv[] = {sleep, seconds, nullptr};
  EXPECT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
  return pid;
}

TEST_F(System, KillAndIsPidValid) {
  const pid_t child = SpawnSleeper();
  ASSERT_GT(child, 0);
  struct Case {
    std::string pid;
    const char* valid;
    const char* killed;
  };
  // Zero, -1, the negated process group of this process, a fraction, 2^40 (beyond the pid range)
  // and a string are all refused. Both functions answer false and send no signal.
  const Case cases[] = {
      {"0", "false", "false"},
      {"-1", "false", "false"},
      {"-" + std::to_string(getpgrp()), "false", "false"},
      {"1.5", "false", "false"},
      {"2^40", "false", "false"},
      {"'x'", "false", "false"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eval("return system.is_pid_valid(" + c.pid + ")"), c.valid) << c.pid;
    EXPECT_EQ(Eval("return system.kill(" + c.pid + ")"), c.killed) << c.pid;
  }
  EXPECT_EQ(Eval("return system.is_pid_valid(system.getpid())"), "true");
  const std::string id = std::to_string(child);
  EXPECT_EQ(Eval("return system.is_pid_valid(" + id + ")"), "true");
  // The default signal is SIGTERM, as the waitpid check below confirms.
  EXPECT_EQ(Eval("return system.kill(" + id + ")"), "true");
  int status = 0;
  // Until it is reaped, the child remains a zombie whose id still exists, so the wait must come
  // before the final checks.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  // The reaped child's id names no process any more.
  EXPECT_EQ(Eval("return system.is_pid_valid(" + id + ")"), "false");
  EXPECT_EQ(Eval("return system.kill(" + id + ")"), "false");
}

TEST_F(System, LogWritesOneRecordPerCall) {
  TempDir dir;
  // Sends log records to a file in the temporary directory. Flush writes out buffered records
  // before the file is read, and Shutdown ends logging afterwards.
  qlog::Init(dir.file("test.log"));
  // A number is accepted and written as text. '%s%n' must be written literally, not used as a
  // format string.
  EXPECT_EQ(Eval("log.debug('d1') log.info(12) log.warn('w1') log.error('%s%n') return 'ok'"), "ok");
  // A table argument raises a standard Lua argument error, which Eval reports with an "error: "
  // prefix.
  EXPECT_EQ(Eval("return log.info({})"), "error: [string \"return log.info({})\"]:1: bad argument #1 to 'info' (string expected, got table)");
  qlog::Flush();
  const std::string text = testsupport::ReadFile(dir.file("test.log"));
  qlog::Shutdown();
  // Each record carries its level and then, in brackets, the name of the binding function that
  // wrote it.
  for (const char* record : {"DEBUG [log_debug@", "INFO [log_info@", "WARN [log_warn@", "ERROR [log_error@"}) {
    EXPECT_NE(text.find(record), std::string::npos) << record << "\n" << text;
  }
  EXPECT_NE(text.find("] 12\n"), std::string::npos) << text;
  EXPECT_NE(text.find("] %s%n\n"), std::string::npos) << text;
}

}  // namespace
