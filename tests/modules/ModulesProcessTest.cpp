// The real program with an entry script that uses the native modules and ends itself.
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// The script prints one line of module results and leaves an HTTP request pending inside a
// coroutine. After 50 ms a one-shot timer passes the program's own id to system.kill. The test
// then checks that the program still runs its destroy hook, reaches its exit steps and ends with
// status zero.
TEST(ModulesProcess, KillingItsOwnIdEndsTheProgramInOrderWithStatusZero) {
  TempDir dir;
  const std::string work = dir.file("work");
  WriteFile(work + "/resources/scripts/main/entry.lua", R"(
    function OnScriptServiceInit(context, service)
      print('modules ' .. json.encode({a = 1}) .. ' ' .. system.type() .. ' ' .. base64.encode('x') .. ' ' ..
            sha256.encode(''):sub(1, 8) .. ' ' .. type(http.get) .. ' ' .. type(log.info))
      -- A request still in flight when the program ends.
      coroutine.wrap(function() http.get('http://10.255.255.1/', {body = '', connect_timeout = 30}) end)()
      timer.start(50, 0, function(now, handle)
        print('timer fired ' .. math.type(now) .. ' ' .. type(handle))
        print('kill sent ' .. tostring(system.kill(system.getpid())))
      end)
    end
    function OnScriptServiceDestroy() print('destroy hook ran') end
  )");
  // The program runs with work as its directory. The offscreen platform lets it start without a
  // display, and XDG_DATA_HOME keeps its data inside the temporary directory.
  const testsupport::ProcessResult result = testsupport::RunProcess(
      {QUORVEL_PROGRAM}, work, {"QT_QPA_PLATFORM=offscreen", "XDG_DATA_HOME=" + dir.file("data")});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  // Each expected text is searched for anywhere in the combined output, so the order between these
  // lines is not checked.
  for (const char* line : {"modules {\"a\":1} Linux eA== e3b0c442 function function\n", "timer fired integer userdata\n",
                           "kill sent true\n", "destroy hook ran\n", "exit step: stop the HTTP worker"}) {
    EXPECT_NE(result.output.find(line), std::string::npos) << line << "\n" << result.output;
  }
}

}  // namespace
