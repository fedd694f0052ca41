// The real program started from folders holding fixture entry scripts.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <string>

#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// Appended to the work folder path, which has no trailing slash, hence the leading one.
constexpr char kEntry[] = "/resources/scripts/main/entry.lua";
// The program runs with leak checks on: its services live until the process ends, reachable from a static.
const std::vector<std::string> kEnv = {"QT_QPA_PLATFORM=offscreen"};

// A folder with a resource tree; `entry` is the entry script, or none when null.
std::string MakeWorkFolder(const TempDir& dir, const char* entry) {
  const std::string work = dir.file("work");
  // Written even when entry is null, so the NoEntryFile case still finds the resource folders but
  // no entry.lua.
  WriteFile(work + "/resources/scripts/main/.keep", "");
  if (entry) WriteFile(work + kEntry, entry);
  return work;
}

struct StartFailure {
  const char* name;
  const char* entry;
  const char* logged;
};

class ScriptStartFailureTest : public ::testing::TestWithParam<StartFailure> {};

TEST_P(ScriptStartFailureTest, LogsItsErrorAndExitsWith255) {
  TempDir dir;
  const std::string work = MakeWorkFolder(dir, GetParam().entry);
  std::vector<std::string> env = kEnv;
  env.push_back("XDG_DATA_HOME=" + dir.file("data"));
  // Each case gets its own data folder under the temp dir through XDG_DATA_HOME, and runs with the
  // work folder as its current directory.
  const testsupport::ProcessResult result = testsupport::RunProcess({QUORVEL_PROGRAM}, work, env);
  EXPECT_EQ(result.exitStatus, 255) << result.output;
  const std::string line = std::string("ERROR [service::ScriptService::Start@");
  // The expected text is searched only from the Start error line onward, so it must appear on that
  // line or after it.
  const size_t at = result.output.find(line);
  ASSERT_NE(at, std::string::npos) << result.output;
  EXPECT_NE(result.output.find(GetParam().logged, at), std::string::npos) << result.output;
  // A failed start must never reach the started message.
  EXPECT_EQ(result.output.find("script service started"), std::string::npos) << result.output;
}

// The numbers after lua_type are Lua's type codes: 0 for nil and 5 for table.
INSTANTIATE_TEST_SUITE_P(
    Entries, ScriptStartFailureTest,
    ::testing::Values(
        StartFailure{"NoEntryFile", nullptr, "] load entry.lua error:cannot open resources/scripts/main/entry.lua"},
        StartFailure{"SyntaxError", "function OnScriptServiceInit(", "] load entry.lua error:resources/scripts/main/"
                                                                     "entry.lua:1: <name> or '...' expected near <eof>"},
        StartFailure{"InitMissing", "x = 1", "] [ScriptExtention] activate not exist, lua_type 0\n"},
        StartFailure{"InitIsATable", "OnScriptServiceInit = {}", "] [ScriptExtention] activate not exist, lua_type 5\n"},
        StartFailure{"InitRaises", "function OnScriptServiceInit() error('cannot start') end",
                     "] [ScriptExtention] load script error:resources/scripts/main/entry.lua:1: cannot start\n"}),
    [](const ::testing::TestParamInfo<StartFailure>& info) { return std::string(info.param.name); });

TEST(ScriptProcessTest, GoodEntryRunsUntilSigtermAfterItsDestroyHook) {
  TempDir dir;
  // The entry prints true only when the service found by name, cast to IScriptService, is the same
  // box as the service passed to init.
  const std::string work = MakeWorkFolder(dir, R"(
    function OnScriptServiceInit(context, service)
      local found = context:GetServiceByName('class service::ScriptService')
      print('init ' .. tolua.type(context) .. ' ' .. tostring(rawequal(tolua.cast(found, 'IScriptService'), service)))
    end
    function OnScriptServiceDestroy() print('destroy hook ran') end
  )");
  // QProcess is driven directly because the test must read output while the program runs and then
  // send it a signal.
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("XDG_DATA_HOME", QString::fromStdString(dir.file("data")));
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(QString::fromStdString(work));
  // Merged channels put stdout and stderr into one stream, so the positions compared below come
  // from one string.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QUORVEL_PROGRAM, {});
  ASSERT_TRUE(process.waitForStarted(10000));

  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Reads in 100 ms waits until the init line appears, the program exits, or 60 s pass.
  while (output.find("init ISandboxContext true") == std::string::npos &&
         process.state() == QProcess::Running && std::chrono::steady_clock::now() < deadline) {
    process.waitForReadyRead(100);
    output += process.readAll().toStdString();
  }
  ASSERT_NE(output.find("init ISandboxContext true"), std::string::npos) << output;
  process.terminate();  // SIGTERM
  // Gives the program up to 60 s to end on SIGTERM before it is killed.
  if (!process.waitForFinished(60000)) process.kill();
  // Picks up output written during shutdown, such as the destroy hook's line.
  output += process.readAll().toStdString();

  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << output;
  EXPECT_EQ(process.exitCode(), 0) << output;
  const size_t started = output.find("] script service started\n");
  const size_t signalled = output.find("termination signal received");
  const size_t destroyed = output.find("destroy hook ran");
  ASSERT_NE(started, std::string::npos) << output;
  ASSERT_NE(signalled, std::string::npos) << output;
  ASSERT_NE(destroyed, std::string::npos) << output;
  // The order is checked: started comes before the signal, and the destroy hook runs only after
  // the signal arrived.
  EXPECT_LT(started, signalled);
  EXPECT_LT(signalled, destroyed);
  EXPECT_EQ(output.find("ERROR [service::ScriptService"), std::string::npos) << output;
}

}  // namespace
