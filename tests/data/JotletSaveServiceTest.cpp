/*
 * Tests JotletSaveService, which queues note saves for a device onto the IO thread. The fixture
 * starts the note threads once per suite and gives each test its own user folder, device and
 * service; WaitForIo posts a marker task to the IO thread and waits for it, so every save queued
 * earlier has run. Results are read from the files and from the device's pending commit batch. A
 * derived fixture sends the save-failure topic to a recorder and pumps the UI loop so
 * announcements arrive, and further tests lower the file-size limit, fill a tiny tmpfs in a child
 * process, and save from a helper process that exits in order.
 */
#include "services/JotletSaveService.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <future>

#include "data/DataSourceDeviceLocal.h"
#include "data/DataTestUtil.h"
#include "router/Router.h"
#include "thread/NoteThread.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;

class SaveServiceTest : public ::testing::Test {
 protected:
  // Threads are made once for the suite; a test that stops them must create them again before it
  // returns.
  static void SetUpTestSuite() {
    datatest::EnsureUiLoop();
    thread::NoteMainLoop::CreateThreads();
  }
  static void TearDownTestSuite() { thread::NoteMainLoop::StopThreads(); }

  void SetUp() override { root = scope.localRoot(); }

  // Waits until the IO thread has run everything queued before this call.
  static void WaitForIo() {
    // The promise lives in a shared_ptr the task owns, so it outlives this call even when the wait
    // times out and the test has moved on.
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    // This works as a barrier only if the IO thread runs its tasks in the order they were posted,
    // as the call-order test expects.
    ASSERT_TRUE(thread::NoteThread::PostTask(thread::NoteThread::IO, thread::Location("test"), [done] { done->set_value(); }));
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }

  // Declared first, so it is constructed before the device and service and destroyed after them,
  // and the user folder exists for their whole life.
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
  // Empty content still makes a zero-byte file and puts the path in the pending batch.
  service.addSaveTask(&device, "empty.jotlet", "");
  WaitForIo();
  EXPECT_EQ(ReadFile(root + "/n.jotlet"), "second");
  EXPECT_TRUE(fs::is_regular_file(root + "/empty.jotlet"));
  EXPECT_EQ(fs::file_size(root + "/empty.jotlet"), 0u);
  // n.jotlet was saved twice but appears once, since pending is a set of paths.
  EXPECT_EQ(device.commitBatch().pending(), (std::set<std::string>{"empty.jotlet", "n.jotlet"}));
}

TEST_F(SaveServiceTest, FailedSaveDoesNotStopLaterOnes) {
  // The missing folder is not created, and the failure does not keep b.jotlet from being saved or
  // from entering the batch.
  service.addSaveTask(&device, "missing/a.jotlet", "lost");
  service.addSaveTask(&device, "b.jotlet", "kept");
  WaitForIo();
  EXPECT_FALSE(fs::exists(root + "/missing"));
  EXPECT_EQ(ReadFile(root + "/b.jotlet"), "kept");
  EXPECT_EQ(device.commitBatch().pending(), std::set<std::string>{"b.jotlet"});
}

TEST_F(SaveServiceTest, NullDeviceIsRefused) {
  // A null device only logs a WARN line; nothing reaches the disk.
  service.addSaveTask(nullptr, "n.jotlet", "text");
  WaitForIo();
  EXPECT_NE(scope.log().find(" WARN "), std::string::npos);
  EXPECT_FALSE(fs::exists(root + "/n.jotlet"));
}

TEST_F(SaveServiceTest, ServiceOperations) {
  EXPECT_TRUE(service.Start());
  EXPECT_EQ(service.GetRouter(), nullptr);  // made without a router: failures are only logged
  service.RegisterRouter("note.OnSectionOpen");
  service.OnRouteMessage("note.OnSectionOpen", nlohmann::json::object());
  service.Exit("any reason");  // the process goes on
  service.Stop();
  // After Stop the service still queues saves on the IO thread.
  service.addSaveTask(&device, "after.jotlet", "still saving");
  WaitForIo();
  EXPECT_EQ(ReadFile(root + "/after.jotlet"), "still saving");
}

TEST_F(SaveServiceTest, WithoutTheIoThreadSavesAtOnce) {
  // With the threads stopped the save is written on the calling thread, so the file is there once
  // threads are back, without WaitForIo.
  thread::NoteMainLoop::StopThreads();
  service.addSaveTask(&device, "now.jotlet", "written");
  thread::NoteMainLoop::CreateThreads();
  EXPECT_EQ(ReadFile(root + "/now.jotlet"), "written");
}

TEST_F(SaveServiceTest, NoteSavedJustBeforeAnOrderlyExitIsInTheHistoryAfterARestart) {
  // The helper runs in its own process with XDG_DATA_HOME set to this scope's folder; a zero exit
  // and the file's text show the save landed, and a device opened afterwards must find exactly one
  // "auto commit" version holding that text.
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

// Keeps the topic messages it is sent.
class TopicRecorder : public service::IService {
 public:
  bool Start() override { return true; }
  void Stop() override {}
  void Exit(std::string) override {}
  void OnRouteMessage(std::string topic, nlohmann::json value) override {
    // Announcements must be delivered on the UI thread.
    EXPECT_TRUE(thread::NoteThread::CurrentlyOn(thread::NoteThread::UI)) << topic;
    messages.push_back({std::move(topic), std::move(value)});
  }
  router::IRouter* GetRouter() override { return nullptr; }
  void RegisterRouter(std::string) override {}

  std::vector<std::pair<std::string, nlohmann::json>> messages;
};

class SaveFailureTest : public SaveServiceTest {
 protected:
  void SetUp() override {
    SaveServiceTest::SetUp();
    // Only this fixture's service is built with the router, so only its failures reach the
    // recorder; the base fixture's service has none.
    router.Register(service::JotletSaveTopics::kSaveFailed, &recorder);
  }

  // Saves, then runs the UI loop until everything the save posted there has been delivered.
  void SaveAndDeliver(const std::string& path, const std::string& content) {
    announcing.addSaveTask(&device, path, content);
    WaitForIo();
    bool delivered = false;
    // Posted after WaitForIo, so once this marker runs, UI tasks the save posted earlier have been
    // delivered.
    thread::NoteThread::PostTask(thread::NoteThread::UI, thread::Location("test"), [&] { delivered = true; });
    ASSERT_TRUE(datatest::PumpUntil([&] { return delivered; }));
  }

  router::Router router;
  TopicRecorder recorder;
  service::JotletSaveService announcing{&router};
};

// Lowers the file-size limit of the whole process for its lifetime; past it a write fails with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // SIGXFSZ is ignored so writing past the limit fails with EFBIG instead of ending the process;
    // the destructor restores both the limit and the handler.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lowered = old_;
    lowered.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  struct rlimit old_ {};
  void (*previousHandler_)(int) = nullptr;
};

TEST_F(SaveFailureTest, FailedSavesAreAnnouncedInWordsAndLeaveTheNote) {
  const std::string large(256 * 1024, 'x');
  struct Case {
    const char* what;
    std::string path;
    std::function<void()> prepare;
    std::string content;
    const char* reasonHas;  // nullptr: the save works and nothing is announced
  };
  // Each prepare sets up the disk before its save; reasonHas is a phrase the announced reason must
  // contain.
  const std::vector<Case> cases = {
      {"good save", "good.jotlet", [] {}, "new", nullptr},
      {"read-only note", "ro.jotlet",
       [&] {
         testsupport::WriteFile(root + "/ro.jotlet", "old");
         fs::permissions(root + "/ro.jotlet", fs::perms::owner_read | fs::perms::group_read);
       },
       "new", "read-only"},
      {"read-only folder", "Locked/n.jotlet",
       [&] {
         fs::create_directory(root + "/Locked");
         testsupport::WriteFile(root + "/Locked/n.jotlet", "old");
         // Owner read and exec only, so the folder's entries cannot be changed; it is opened again
         // after the loop so the folder can be cleaned up.
         fs::permissions(root + "/Locked", fs::perms::owner_read | fs::perms::owner_exec);
       },
       "new", "read-only"},
      {"missing folder", "Missing/n.jotlet", [] {}, "new", "does not exist"},
      {"path outside the device", "../outside.jotlet", [] {}, "new", "outside the device"},
      {"path into the repository", ".git/config", [] {}, "new", "not allowed"},
      {"the device folder itself", ".", [] {}, "new", "device folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder.messages.clear();
    c.prepare();
    const std::string target = root + "/" + c.path;
    // The kind and text of the target are taken before the save, so a failed save must leave both
    // as they were.
    const bool isFile = fs::is_regular_file(target);
    const std::string before = isFile ? ReadFile(target) : std::string();
    SaveAndDeliver(c.path, c.content);
    if (!c.reasonHas) {
      EXPECT_TRUE(recorder.messages.empty());
      EXPECT_EQ(ReadFile(root + "/" + c.path), c.content);
      continue;
    }
    ASSERT_EQ(recorder.messages.size(), 1u);
    // The payload carries device "local", the relative path as given, and the reason in words.
    const auto& [topic, payload] = recorder.messages.front();
    EXPECT_EQ(topic, "JotletSave_EventSaveFailed");
    EXPECT_EQ(payload.value("device", ""), "local");
    EXPECT_EQ(payload.value("relativePath", ""), c.path);
    EXPECT_NE(payload.value("reason", "").find(c.reasonHas), std::string::npos) << payload.dump();
    EXPECT_EQ(fs::is_regular_file(target), isFile);
    EXPECT_EQ(isFile ? ReadFile(target) : std::string(), before);
  }
  fs::permissions(root + "/Locked", fs::perms::owner_all);
  // The "../" case must not have written beside the folder above the device.
  EXPECT_FALSE(fs::exists(scope.outside() + "/../outside.jotlet"));
  // Only the save that worked enters the pending batch.
  EXPECT_EQ(device.commitBatch().pending(), std::set<std::string>{"good.jotlet"});
}

TEST_F(SaveFailureTest, WriteCutShortByTheFileSizeLimitIsAnnounced) {
  testsupport::WriteFile(root + "/big.jotlet", "old");
  {
    // A 256 KiB write against a 64 KiB limit; the block ends the limit before the checks below.
    FileSizeLimit limit(64 * 1024);
    SaveAndDeliver("big.jotlet", std::string(256 * 1024, 'x'));
  }
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_NE(recorder.messages.front().second.value("reason", "").find("larger than the file system allows"),
            std::string::npos)
      << recorder.messages.front().second.dump();
  // The cut-short write leaves the old text, and nothing is queued for a commit.
  EXPECT_EQ(ReadFile(root + "/big.jotlet"), "old");
  EXPECT_TRUE(device.commitBatch().pending().empty());
}

// Runs inside a private mount namespace on a tiny tmpfs (see FullDiskIsAnnounced): the per-user folder, the
// device and its repository all live on it.
TEST_F(SaveFailureTest, DISABLED_OnATinyFilesystem) {
  testsupport::WriteFile(root + "/n.jotlet", "old");
  // 1 MiB cannot fit on the 512 KiB tmpfs.
  SaveAndDeliver("n.jotlet", std::string(1024 * 1024, 'x'));
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_NE(recorder.messages.front().second.value("reason", "").find("the disk is full"), std::string::npos)
      << recorder.messages.front().second.dump();
  EXPECT_EQ(ReadFile(root + "/n.jotlet"), "old");
  // Nothing is left behind to fill the disk further.
  for (const auto& entry : fs::directory_iterator(root))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST(SaveOnAFullDisk, FullDiskIsAnnounced) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  testsupport::TempDir mountPoint;
  // The test binary runs itself again inside the child.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // The mount lives in the child's own namespace and goes with it.
  const auto result = testsupport::RunProcess(
      {"unshare", "--mount", "--propagation", "private", "sh", "-c",
       "mount -t tmpfs -o size=512k tmpfs \"$0\" || exit 77; QUORVEL_TEST_ROOT=\"$0\" exec \"$1\" "
       "--gtest_also_run_disabled_tests --gtest_filter=SaveFailureTest.DISABLED_OnATinyFilesystem",
       mountPoint.path(), self},
      mountPoint.path(), {}, std::chrono::seconds(120));
  // sh -c takes the mount point as $0 and the binary as $1, and exits 77 when the mount fails,
  // telling "cannot mount here" apart from a failed test.
  if (result.exitStatus == 77) GTEST_SKIP() << "cannot mount a tmpfs here: " << result.output;
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  // A zero exit could also come from running no test, so the output must show that exactly the one
  // test passed.
  EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
}

}  // namespace
