/*
 * Support code for the WebDAV sync tests. A global gtest environment initialises libcurl once for
 * the whole run, and Recorder keeps every completion on the five WebDAV topics, noting whether it
 * arrived on the UI thread. Tree and the payload helpers build what tests compare against.
 * SyncTest creates the UI loop and worker threads once per suite. Each test starts the server,
 * opens a fresh store and a service with short retry delays, and StopService tears the service
 * down before flushing the UI queue so late completions are still recorded.
 */
#include "SyncTestSupport.h"

#include <curl/curl.h>

#include <QCoreApplication>
#include <filesystem>

#include "common/PathHelper.h"
#include "data/WebdavAccountInfo.h"
#include "thread/NoteThread.h"

namespace synctest {

namespace fs = std::filesystem;

namespace {

// The sync tests make transfers on several threads: libcurl is set up once, first, as main does it.
class CurlEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { curl_global_init(CURL_GLOBAL_ALL); }
  void TearDown() override { curl_global_cleanup(); }
};

// gtest takes ownership of the environment, and registering it during static initialisation runs
// SetUp before any test.
[[maybe_unused]] const ::testing::Environment* const kCurl = ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

}  // namespace

Recorder::Recorder(router::IRouter* router) : router_(router) {
  for (const char* topic : {service::WebdavTopics::kUploadComplete, service::WebdavTopics::kDeleteComplete,
                            service::WebdavTopics::kRenameComplete, service::WebdavTopics::kDownloadComplete,
                            service::WebdavTopics::kFolderUpdate})
    RegisterRouter(topic);
}

void Recorder::OnRouteMessage(std::string topic, nlohmann::json value) {
  // onUiThread lets tests check that completions are delivered on the UI thread.
  messages.push_back({std::move(topic), std::move(value), thread::NoteThread::CurrentlyOn(thread::NoteThread::UI)});
}

void Recorder::RegisterRouter(std::string topic) { router_->Register(std::move(topic), this); }

std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = fs::relative(it->path(), root).string();
    // The device's own hidden folders: its history, and the server copies it is keeping.
    if (it->path().filename() == ".git" || it->path().filename() == service::WebdavService::kHeldCopyFolder) {
      // Disabling recursion skips the hidden folder's contents, and continue leaves out the folder
      // itself.
      it.disable_recursion_pending();
      continue;
    }
    // The map sorts the entries, so the directory iterator's unspecified order does not matter.
    tree[relative] = it->is_directory() ? "/" : testsupport::ReadFile(it->path().string());
  }
  return tree;
}

nlohmann::json Payload(const std::string& relativePath, bool success, long status) {
  return {{"relativePath", relativePath}, {"success", success}, {"status", status}};
}

nlohmann::json ConflictPayload(const std::string& relativePath) {
  // For example, this gives relativePath, success false, status 412 and conflict true.
  nlohmann::json payload = Payload(relativePath, false, 412);
  payload["conflict"] = true;
  return payload;
}

void SyncTest::SetUpTestSuite() {
  datatest::EnsureUiLoop();
  thread::NoteMainLoop::CreateThreads();
}

void SyncTest::TearDownTestSuite() { thread::NoteMainLoop::StopThreads(); }

void SyncTest::SetUp() {
  // If the server fails to start, the test stops before a store or service exists; TearDown then
  // finds webdav null and does nothing.
  ASSERT_TRUE(server.start()) << server.error();
  store = std::make_unique<RedisDB>(storeDir.file("store.leveldb"));
  StartService();
}

void SyncTest::TearDown() { StopService(); }

void SyncTest::StartService(const std::function<void(service::WebdavService::Settings&)>& adjust) {
  service::WebdavService::Settings settings;
  settings.store = store.get();
  settings.firstRetryDelay = std::chrono::milliseconds(10);
  settings.maxRetryDelay = std::chrono::milliseconds(100);
  settings.accountCheckInterval = std::chrono::milliseconds(50);
  // adjust runs after the defaults, so it can override any of them.
  if (adjust) adjust(settings);
  // The router is passed in so completions reach recorder.
  webdav = std::make_unique<service::WebdavService>(nullptr, &router, settings);
}

void SyncTest::StopService() {
  if (!webdav) return;
  // The worker is stopped before the service is destroyed.
  webdav->StopWorker();
  webdav.reset();
  // Completions already posted run before this marker.
  bool flushed = false;
  thread::NoteThread::PostTask(thread::NoteThread::UI, thread::Location("test"), [&flushed] { flushed = true; });
  datatest::PumpUntil([&] { return flushed; });
}

std::string SyncTest::MakeDeviceFolder(const std::string& name, const std::string& password, const std::string& url) {
  const std::string folder = PathHelper::getWriteRelative("devices/" + name);
  fs::create_directories(folder);
  // An empty password or url falls back to the server's own.
  const data::WebdavAccountInfo account(server.user(), folder, url.empty() ? server.url() : url,
                                        password.empty() ? server.password() : password);
  EXPECT_TRUE(data::WriteWebdavAccount(folder, account));
  return folder;
}

bool SyncTest::Drain(size_t count) {
  // messages is never cleared, so count is a total for the whole test. The call gives false if 60
  // s pass first.
  return datatest::PumpUntil([&] { return webdav->pendingActions() == 0 && recorder.messages.size() >= count; },
                             std::chrono::seconds(60));
}

std::vector<std::string> SyncTest::Records() {
  std::vector<std::string> records;
  const int64_t count = store->llen(service::WebdavService::kActionList);
  // lrange's end index is inclusive, so 3 records are read as 0..2; an empty or missing list is
  // not read at all.
  if (count > 0) store->lrange(service::WebdavService::kActionList, 0, static_cast<int32_t>(count - 1), records);
  return records;
}

}  // namespace synctest
