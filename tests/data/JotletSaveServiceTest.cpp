#include "services/JotletSaveService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "data/DataSourceDeviceLocal.h"
#include "data/DataTestUtil.h"
#include "thread/NoteThread.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;

class SaveServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    datatest::EnsureUiLoop();
    thread::NoteMainLoop::CreateThreads();
  }
  static void TearDownTestSuite() { thread::NoteMainLoop::StopThreads(); }

  void SetUp() override { root = scope.localRoot(); }

  // Waits until the IO thread has run everything queued before this call.
  static void WaitForIo() {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    ASSERT_TRUE(thread::NoteThread::PostTask(thread::NoteThread::IO, thread::Location("test"), [done] { done->set_value(); }));
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }

  datatest::UserFolderScope scope;
  data::DataSourceDeviceLocal device;
  service::JotletSaveService service;
  std::string root;
};

TEST_F(SaveServiceTest, SavesRunOnTheIoThreadInCallOrder) {
  std::string content = "first";
  const std::string path = "n.jotlet";
  service.addSaveTask(&device, path, content);
  content = "second";  // the task holds its own copy
  service.addSaveTask(&device, path, content);
  content.clear();
  service.addSaveTask(&device, "empty.jotlet", "");
  WaitForIo();
  EXPECT_EQ(ReadFile(root + "/n.jotlet"), "second");
  EXPECT_TRUE(fs::is_regular_file(root + "/empty.jotlet"));
  EXPECT_EQ(fs::file_size(root + "/empty.jotlet"), 0u);
  EXPECT_EQ(device.commitBatch().pending(), (std::set<std::string>{"empty.jotlet", "n.jotlet"}));
}

TEST_F(SaveServiceTest, FailedSaveDoesNotStopLaterOnes) {
  service.addSaveTask(&device, "missing/a.jotlet", "lost");
  service.addSaveTask(&device, "b.jotlet", "kept");
  WaitForIo();
  EXPECT_FALSE(fs::exists(root + "/missing"));
  EXPECT_EQ(ReadFile(root + "/b.jotlet"), "kept");
  EXPECT_EQ(device.commitBatch().pending(), std::set<std::string>{"b.jotlet"});
}

TEST_F(SaveServiceTest, NullDeviceIsRefused) {
  service.addSaveTask(nullptr, "n.jotlet", "text");
  WaitForIo();
  EXPECT_NE(scope.log().find(" WARN "), std::string::npos);
  EXPECT_FALSE(fs::exists(root + "/n.jotlet"));
}

TEST_F(SaveServiceTest, ServiceOperations) {
  EXPECT_TRUE(service.Start());
  EXPECT_EQ(service.GetRouter(), nullptr);
  service.RegisterRouter("note.OnSectionOpen");
  service.OnRouteMessage("note.OnSectionOpen", nlohmann::json::object());
  service.Exit("any reason");  // the process goes on
  service.Stop();
  service.addSaveTask(&device, "after.jotlet", "still saving");
  WaitForIo();
  EXPECT_EQ(ReadFile(root + "/after.jotlet"), "still saving");
}

TEST_F(SaveServiceTest, WithoutTheIoThreadSavesAtOnce) {
  thread::NoteMainLoop::StopThreads();
  service.addSaveTask(&device, "now.jotlet", "written");
  thread::NoteMainLoop::CreateThreads();
  EXPECT_EQ(ReadFile(root + "/now.jotlet"), "written");
}

TEST_F(SaveServiceTest, NoteSavedJustBeforeAnOrderlyExitIsInTheHistoryAfterARestart) {
  const auto result = testsupport::RunProcess({DATA_SAVE_HELPER, "exit", "exit.jotlet", "saved at exit\n"}, scope.outside(),
                                              {"XDG_DATA_HOME=" + scope.xdg()}, std::chrono::seconds(60));
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(ReadFile(root + "/exit.jotlet"), "saved at exit\n");

  data::DataSourceDeviceLocal restarted;
  const auto logs = restarted.getGitLogs("exit.jotlet");
  ASSERT_EQ(logs.size(), 1u) << result.output;
  EXPECT_EQ(logs.front()->summary, "auto commit");
  EXPECT_EQ(restarted.getGitContent("exit.jotlet", logs.front()->id), "saved at exit\n");
}

}  // namespace
