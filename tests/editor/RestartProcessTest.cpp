// The sandbox restarted three times in a process with the real services and the shipped scripts: each restart
// destroys the old context once and starts four fresh services in order, the main window comes back, and notes
// saved before and after the restarts reach the disk and the WebDAV server. The probe ends in order, so a leak or
// a use after free under the sanitizers fails its exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "data/WebdavAccountInfo.h"
#include "services/FlakyProxy.h"
#include "support/TestSupport.h"
#include "support/WebdavServer.h"
#include "webdav/RemotePath.h"

namespace {

namespace fs = std::filesystem;

constexpr char kDestroyed[] = "[EditorSandboxContext] ~EditorSandboxContext";
constexpr char kStarting[] = "starting class service::";

// The output's destructor lines ("~") and service starts (the class name), in order.
std::vector<std::string> ContainerEvents(const std::string& output) {
  std::vector<std::string> events;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line == kDestroyed) events.push_back("~");
    else if (const size_t at = line.find(kStarting); at != std::string::npos)
      events.push_back(line.substr(at + std::string(kStarting).size()));
  }
  return events;
}

TEST(RestartProcessTest, ThreeRestartsLeaveAWorkingProgram) {
  testsupport::WebdavServer server;
  ASSERT_TRUE(server.start()) << server.error();
  FlakyProxy proxy(server.port(), 0.0, 1);  // fails nothing; counts the requests
  ASSERT_TRUE(proxy.listening());

  const std::string device = testsupport::UserFolder() + "/devices/webdav#restart";
  fs::create_directories(device);
  ASSERT_TRUE(
      data::WriteWebdavAccount(device, data::WebdavAccountInfo(server.user(), device, proxy.url(), server.password())));
  testsupport::TempDir work;
  fs::create_directory_symlink(testsupport::SourceDir() + "/resources", work.file("resources"));

  const testsupport::ProcessResult result =
      testsupport::RunProcess({RESTART_PROBE, server.root()}, work.path(), {}, std::chrono::seconds(240));
  const std::string& output = result.output;
  ASSERT_EQ(result.exitStatus, 0) << output;
  ASSERT_NE(output.find("probe: notes arrived\n"), std::string::npos) << output;

  // Each restart destroys the old context once, between the starts of the four services of two contexts.
  const std::vector<std::string> four = {"WebdavService", "DeviceService", "JotletSaveService", "ScriptService"};
  std::vector<std::string> expected = four;
  for (int restart = 1; restart <= 3; ++restart) {
    expected.push_back("~");
    expected.insert(expected.end(), four.begin(), four.end());
    // The scripts' main window is the one window open after each restart.
    EXPECT_NE(output.find("probe: restart " + std::to_string(restart) + " windows 1\n"), std::string::npos) << output;
  }
  EXPECT_NE(output.find("probe: started windows 1\n"), std::string::npos) << output;
  EXPECT_EQ(ContainerEvents(output), expected) << output;

  for (const std::string& folder : {device, server.root()}) {
    EXPECT_EQ(testsupport::ReadFile(folder + "/before.jotlet"), "written before the restarts") << folder;
    EXPECT_EQ(testsupport::ReadFile(folder + "/after.jotlet"), "written after the last restart") << folder;
  }
  // The note saved after the last restart went to the server once.
  int puts = 0;
  const std::string put =
      "PUT " + RemotePath::escape(RemotePath::normalize("after.jotlet", RemotePath::Form::file)) + " ";
  for (const std::string& request : proxy.requests()) puts += request.rfind(put, 0) == 0;
  EXPECT_EQ(puts, 1) << output;
}

}  // namespace
