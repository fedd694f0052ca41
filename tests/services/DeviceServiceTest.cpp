#include "services/DeviceService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>

#include "StallServer.h"
#include "SyncTestSupport.h"
#include "common/FileUtil.h"
#include "common/PathHelper.h"
#include "data/PendingVersions.h"
#include "data/RemoteListingWorker.h"
#include "data/WebdavAccountInfo.h"

namespace {

namespace fs = std::filesystem;
using synctest::Tree;
using testsupport::ReadFile;
using testsupport::WriteFile;

class DeviceServiceTest : public synctest::SyncTest {
 protected:
  void SetUp() override {
    SyncTest::SetUp();
    devices = MakeService();
  }

  // A device service as a new run makes it, over the same folders and store.
  std::unique_ptr<service::DeviceService> MakeService() {
    service::DeviceService::Settings settings;
    settings.store = store.get();
    auto made = std::make_unique<service::DeviceService>(&router, webdav.get(), settings);
    EXPECT_TRUE(made->Start());
    return made;
  }

  static std::string DevicesFolder() { return PathHelper::getWriteRelative("devices"); }
  static std::string FolderOf(const std::string& url) { return DevicesFolder() + "/webdav#" + Md5Hex(url); }

  // Waits until the listing thread has run what was posted to it so far: it runs its tasks in order.
  static bool ListingsDone() {
    auto done = std::make_shared<std::atomic<bool>>(false);
    if (!data::RemoteListingWorker::Post([done](const WebDAV::Limits&) { *done = true; })) return false;
    return datatest::PumpUntil([&] { return done->load(); }, std::chrono::seconds(60));
  }

  data::IDataSourceDevice* WebdavDevice() {
    for (data::IDataSourceDevice* device : devices->enumDevices())
      if (!device->isLocal()) return device;
    return nullptr;
  }

  std::unique_ptr<service::DeviceService> devices;
};

// The device flow on each server the tests start.
class DeviceFlowTest : public DeviceServiceTest, public ::testing::WithParamInterface<testsupport::WebdavServer::Kind> {
 protected:
  void SetUp() override {
    server.setKind(GetParam());
    DeviceServiceTest::SetUp();
  }
};

TEST_P(DeviceFlowTest, DeviceChangesReachTheServer) {
  const std::string url = server.url() + "/";
  ASSERT_TRUE(devices->createWebdavDevice(server.user(), url, server.password()));
  data::IDataSourceDevice* device = WebdavDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->getLocalPath(), FolderOf(server.url() + "/"));
  EXPECT_EQ(device->getDesc(), server.user());
  // A new device compares its folder with the server in the background; the changes come after that, so
  // that it queues no upload of its own for a note the changes then move.
  ASSERT_TRUE(ListingsDone());

  device->createFolder(".", "Work");
  ASSERT_NE(device->createJotlet("Work", "Plan"), nullptr);
  device->saveJotlet("Work/Plan.jotlet", "plan text\n");
  ASSERT_NE(device->createJotlet(".", "Scratch"), nullptr);
  device->saveJotlet("Scratch.jotlet", "scratch");
  EXPECT_TRUE(device->renameJotlet("Work/Plan.jotlet", "Trip plan"));
  EXPECT_TRUE(device->renameFolder("Work", "Trips"));
  ASSERT_NE(device->createJotlet(".quicknote", "Quick"), nullptr);
  device->saveJotlet(".quicknote/Quick.jotlet", "Übersicht");
  EXPECT_TRUE(device->removeJotlet("Scratch.jotlet"));
  device->createFolder(".", "Old");
  ASSERT_NE(device->createJotlet("Old", "Inside"), nullptr);
  EXPECT_TRUE(device->removeJotlet("Old"));
  // A note whose folders the server lacks: they are made, then the note is sent again.
  WriteFile(device->getLocalPath() + "/New/Sub/n.jotlet", "deep");
  webdav->addUploadFile(device->getLocalPath(), "New/Sub/n.jotlet");
  ASSERT_TRUE(Drain(12));

  EXPECT_EQ(Tree(server.root()), (std::map<std::string, std::string>{{".image", "/"},
                                                                     {".quicknote", "/"},
                                                                     {".quicknote/Quick.jotlet", "Übersicht"},
                                                                     {"New", "/"},
                                                                     {"New/Sub", "/"},
                                                                     {"New/Sub/n.jotlet", "deep"},
                                                                     {"Trips", "/"},
                                                                     {"Trips/Trip plan.jotlet", "plan text\n"}}));
  for (const synctest::Message& message : recorder.messages) {
    EXPECT_TRUE(message.onUiThread);
    // An upload of a note removed before it was sent has nothing to send.
    const bool removedLater = message.payload["relativePath"] == "Scratch.jotlet" ||
                              message.payload["relativePath"] == "Old/Inside.jotlet";
    if (!removedLater) {
      EXPECT_EQ(message.payload["success"], true) << message.payload;
    }
  }
  EXPECT_TRUE(Records().empty());
  // The listing of a subfolder comes back whole, and the account keeps the URL as given.
  const size_t before = recorder.messages.size();
  fs::remove(device->getLocalPath() + "/Trips/Trip plan.jotlet");
  device->syncRemoteJotletFiles("Trips");
  ASSERT_TRUE(datatest::PumpUntil(
      [&] {
        for (size_t i = before; i < recorder.messages.size(); ++i)
          if (recorder.messages[i].topic == service::WebdavTopics::kFolderUpdate) return true;
        return false;
      },
      std::chrono::seconds(30)));
  EXPECT_TRUE(fs::exists(device->getLocalPath() + "/Trips/Trip plan.jotlet"));
  EXPECT_NE(ReadFile(device->getLocalPath() + "/config.json").find(nlohmann::json(url).dump()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Servers, DeviceFlowTest,
                         ::testing::Values(testsupport::WebdavServer::Kind::lighttpd,
                                           testsupport::WebdavServer::Kind::rclone,
                                           testsupport::WebdavServer::Kind::apache,
                                           testsupport::WebdavServer::Kind::nginx),
                         [](const auto& info) { return std::string(testsupport::WebdavServer::nameOf(info.param)); });

TEST_F(DeviceServiceTest, CreateWebdavDeviceNeedsAServerThatAcceptsTheAccount) {
  const std::string port = std::to_string(server.port());
  const testsupport::HeldPort nothingListens;
  const std::string idle = std::to_string(nothingListens.port());
  struct Case {
    std::string url, password;
  } refused[] = {
      {std::string("ftp://127.0.0.1:").append(port), server.password()},
      {"file:///tmp", server.password()},
      {std::string("127.0.0.1:").append(port), server.password()},
      {"http://", server.password()},
      {"not a url", server.password()},
      {server.url(), "wrong password"},
      {std::string("http://127.0.0.1:").append(idle), server.password()},  // nothing listens there
      // The transfer library would send the text up to the NUL, which the server accepts.
      {server.url(), server.password() + std::string("\0tail", 5)},
      {server.url() + std::string("\0tail", 5), server.password()},
  };
  const auto before = Tree(DevicesFolder());
  for (const Case& c : refused) {
    SCOPED_TRACE(c.url);
    EXPECT_FALSE(devices->createWebdavDevice(server.user(), c.url, c.password));
    EXPECT_EQ(Tree(DevicesFolder()), before);
  }
  EXPECT_EQ(devices->enumDevices().size(), 1u);
  EXPECT_TRUE(Tree(server.root()).empty());

  // A folder left by an earlier attempt is taken over; a device that exists is not made again.
  fs::create_directories(FolderOf(server.url()));
  ASSERT_TRUE(devices->createWebdavDevice(server.user(), server.url(), server.password()));
  const std::string account = ReadFile(FolderOf(server.url()) + "/config.json");
  EXPECT_FALSE(devices->createWebdavDevice("someone else", server.url(), "other"));
  EXPECT_EQ(ReadFile(FolderOf(server.url()) + "/config.json"), account);
  EXPECT_EQ(fs::status(FolderOf(server.url()) + "/config.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(devices->enumDevices().size(), 2u);
}

TEST_F(DeviceServiceTest, CreateWebdavDeviceAnswersWithinItsBoundOnAStalledServer) {
  for (const StallServer::Mode mode : {StallServer::Mode::drip, StallServer::Mode::silent}) {
    StallServer stall(mode);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(devices->createWebdavDevice(server.user(), stall.url(), server.password()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
    EXPECT_FALSE(fs::exists(FolderOf(stall.url())));
  }
}

// Adding an account without waiting for the server: the call returns at once and the outcome comes later on the UI
// thread, in words the dialog tells apart; only "added" makes a device.
TEST_F(DeviceServiceTest, AddWebdavDeviceAnswersLaterWithItsOutcome) {
  const auto add = [&](const std::string& url, const std::string& password) {
    auto outcome = std::make_shared<std::string>();
    devices->addWebdavDevice(server.user(), url, password, [outcome](const std::string& said) { *outcome = said; });
    EXPECT_TRUE(datatest::PumpUntil([&] { return !outcome->empty(); }, std::chrono::seconds(60)));
    return *outcome;
  };
  const auto before = Tree(DevicesFolder());
  EXPECT_EQ(add("ftp://127.0.0.1/", server.password()), "invalid");
  EXPECT_EQ(add(server.url(), "wrong password"), "refused");
  EXPECT_EQ(Tree(DevicesFolder()), before);
  EXPECT_EQ(add(server.url(), server.password()), "added");
  EXPECT_TRUE(fs::exists(FolderOf(server.url()) + "/config.json"));
  const std::string account = ReadFile(FolderOf(server.url()) + "/config.json");
  // The same address again, whatever the account: it is there already, and the server is not asked.
  EXPECT_EQ(add(server.url(), server.password()), "exists");
  EXPECT_EQ(add(server.url(), "wrong password"), "exists");
  EXPECT_EQ(ReadFile(FolderOf(server.url()) + "/config.json"), account);
  EXPECT_EQ(devices->enumDevices().size(), 2u);
}

// A server that does not answer holds neither the caller nor the UI thread; a cancelled check adds nothing and says
// nothing, also once its request has ended.
TEST_F(DeviceServiceTest, ACheckOfAStalledServerCanBeCancelled) {
  StallServer stall(StallServer::Mode::silent);
  bool answered = false;
  const int id = devices->addWebdavDevice(server.user(), stall.url(), server.password(),
                                          [&](const std::string&) { answered = true; });
  // The UI thread goes on: its loop runs while the server holds the request.
  ASSERT_TRUE(datatest::PumpUntil([&] { return stall.requests() > 0; }, std::chrono::seconds(30)));
  EXPECT_FALSE(answered);
  devices->cancelWebdavCheck(id);
  // Another check meanwhile is answered as ever.
  auto outcome = std::make_shared<std::string>();
  devices->addWebdavDevice(server.user(), "http://", server.password(),
                           [outcome](const std::string& said) { *outcome = said; });
  ASSERT_TRUE(datatest::PumpUntil([&] { return !outcome->empty(); }, std::chrono::seconds(30)));
  EXPECT_EQ(*outcome, "invalid");
  devices->Stop();  // waits for the cancelled check's thread
  datatest::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_FALSE(answered);
  EXPECT_FALSE(fs::exists(FolderOf(stall.url())));
  EXPECT_EQ(devices->enumDevices().size(), 1u);
}

TEST_F(DeviceServiceTest, EveryScanHandsOutTheSameDevices) {
  // The first scan of an empty devices folder made the local device.
  EXPECT_TRUE(fs::is_directory(DevicesFolder() + "/local/.quicknote"));
  ASSERT_TRUE(devices->createWebdavDevice(server.user(), server.url(), server.password()));
  // Only folders named "local" or "webdav#..." are devices.
  WriteFile(DevicesFolder() + "/webdav#file", "");
  for (const char* other : {"WEBDAV#upper", "localx", "other"}) fs::create_directories(DevicesFolder() + "/" + other);

  const auto first = devices->enumDevices();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0]->getName(), "local");
  EXPECT_EQ(first[1]->getName(), "webdav#" + Md5Hex(server.url()));
  EXPECT_EQ(devices->enumDevices(), first);
  EXPECT_EQ(devices->getCurrentDevice(), first[0]);

  devices->switchDevice(first[1]);
  EXPECT_EQ(devices->getCurrentDevice(), first[1]);
  EXPECT_EQ(devices->enumDevices(), first);
  // The next run starts on the device switched to.
  auto next = MakeService();
  ASSERT_NE(next->getCurrentDevice(), nullptr);
  EXPECT_EQ(next->getCurrentDevice()->getName(), first[1]->getName());
}

TEST_F(DeviceServiceTest, DeleteDeviceRemovesOnlyWebdavDeviceFolders) {
  ASSERT_TRUE(devices->createWebdavDevice(server.user(), server.url(), server.password()));
  data::IDataSourceDevice* device = WebdavDevice();
  ASSERT_NE(device, nullptr);
  devices->switchDevice(device);
  testsupport::TempDir outside;
  WriteFile(outside.file("precious"), "keep");
  fs::create_directory_symlink(outside.path(), DevicesFolder() + "/webdav#link");

  const std::string webdavFolder = FolderOf(server.url());
  const struct Case {
    std::string path;
    bool removed;
  } cases[] = {
      {"", false},
      {"/", false},
      {"..", false},
      {DevicesFolder(), false},
      {DevicesFolder() + "/", false},
      {DevicesFolder() + "/local", false},
      {"local", false},
      {webdavFolder + "/..", false},
      {webdavFolder + "/.quicknote", false},
      {DevicesFolder() + "/webdav#link", false},
      {webdavFolder, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(devices->deleteDevice(c.path), c.removed);
    EXPECT_EQ(fs::exists(webdavFolder), !c.removed);
    EXPECT_TRUE(fs::is_directory(DevicesFolder() + "/local"));
  }
  EXPECT_EQ(ReadFile(outside.file("precious")), "keep");
  // The deleted device is forgotten, also as the current one, while its object stays usable.
  EXPECT_EQ(device->getName(), "webdav#" + Md5Hex(server.url()));
  ASSERT_NE(devices->getCurrentDevice(), nullptr);
  EXPECT_TRUE(devices->getCurrentDevice()->isLocal());
  EXPECT_EQ(devices->enumDevices().size(), 1u);
  EXPECT_EQ(store->get("current_device_path"), "");
}

TEST_F(DeviceServiceTest, DeleteDeviceDropsWhatItsCopyHadNotSentYet) {
  // Parked actions are looked at again only when the device's worker wakes for a new action.
  devices.reset();
  StopService();
  StartService([](service::WebdavService::Settings& s) { s.accountCheckInterval = std::chrono::hours(1); });
  devices = MakeService();
  ASSERT_TRUE(devices->createWebdavDevice(server.user(), server.url(), server.password()));
  data::IDataSourceDevice* device = WebdavDevice();
  ASSERT_NE(device, nullptr);
  const std::string root = device->getLocalPath();
  ASSERT_NE(device->createJotlet(".", "Kept"), nullptr);
  device->saveJotlet("Kept.jotlet", "on the server\n");
  ASSERT_TRUE(Drain(0));
  ASSERT_EQ(ReadFile(server.root() + "/Kept.jotlet"), "on the server\n");

  // The server's password changed: a delete and a new note are refused and wait, parked.
  ASSERT_TRUE(data::WriteWebdavAccount(root, data::WebdavAccountInfo(server.user(), root, server.url(), "old")));
  EXPECT_TRUE(device->removeJotlet("Kept.jotlet"));
  ASSERT_NE(device->createJotlet(".", "Draft"), nullptr);
  ASSERT_TRUE(Drain(0));
  ASSERT_GT(store->llen(service::WebdavService::kFailedList), 0);

  // Removed, then the same account added again: nothing of the removed copy reaches the server.
  ASSERT_TRUE(devices->deleteDevice(root));
  EXPECT_FALSE(fs::exists(root));
  EXPECT_FALSE(fs::exists(data::PendingVersions::FolderOf(root))) << "the texts kept for its history went with it";
  ASSERT_TRUE(devices->createWebdavDevice(server.user(), server.url(), server.password()));
  // Parked actions that were kept would be tried with the new account now and leave the failed list.
  datatest::PumpUntil([&] { return store->llen(service::WebdavService::kFailedList) == 0; }, std::chrono::seconds(10));
  ASSERT_TRUE(Drain(0));
  EXPECT_EQ(ReadFile(server.root() + "/Kept.jotlet"), "on the server\n");
  EXPECT_FALSE(fs::exists(server.root() + "/Draft.jotlet"));
  EXPECT_EQ(store->llen(service::WebdavService::kFailedList), 0);
  EXPECT_TRUE(Records().empty());
}

// A download queued before the device folders open waits for them: the save a killed run left in no commit is a
// version before the server's copy goes over it.
TEST_F(DeviceServiceTest, ADownloadWaitsUntilTheSaveAKillLeftIsAVersion) {
  ASSERT_TRUE(devices->createWebdavDevice(server.user(), server.url(), server.password()));
  const std::string root = WebdavDevice()->getLocalPath();
  ASSERT_TRUE(ListingsDone());
  ASSERT_TRUE(Drain(0));
  devices.reset();
  StopService();
  WriteFile(root + "/n.jotlet", "saved here, then killed");
  WriteFile(server.root() + "/n.jotlet", "the server's copy");

  // The next run: the WebDAV service starts first, with a download on its queue.
  StartService([](service::WebdavService::Settings& s) { s.holdWorkers = true; });
  webdav->downloadFile(root, "n.jotlet", false);
  devices = MakeService();
  ASSERT_TRUE(Drain(0));
  EXPECT_EQ(ReadFile(root + "/n.jotlet"), "the server's copy");
  EXPECT_EQ(datatest::Git(root, {"log", "-1", "--format=%B", "--", "n.jotlet"}), "auto commit");
  EXPECT_EQ(datatest::Git(root, {"show", "HEAD:n.jotlet"}), "saved here, then killed");
}

// A batch commit into a damaged repository is told to the scripts with the reason, like a failed save; the
// first batch that commits again clears it.
TEST_F(DeviceServiceTest, AFailedHistoryCommitIsAnnounced) {
  service::DeviceService::Settings settings;
  settings.store = store.get();
  settings.commitDelay = std::chrono::milliseconds(20);
  service::DeviceService quick(&router, webdav.get(), settings);
  ASSERT_TRUE(quick.Start());
  recorder.RegisterRouter(service::DeviceTopics::kHistoryFailed);
  data::IDataSourceDevice* device = quick.getCurrentDevice();
  ASSERT_NE(device, nullptr);
  const auto announced = [&](size_t count) {
    return datatest::PumpUntil([&] { return recorder.messages.size() >= count; }, std::chrono::seconds(30));
  };
  fs::create_directory(device->getLocalPath() + "/.git/index.lock");
  ASSERT_TRUE(device->saveJotlet("n.jotlet", "one").saved());
  ASSERT_TRUE(announced(1));
  EXPECT_TRUE(recorder.messages[0].onUiThread);
  EXPECT_EQ(recorder.messages[0].topic, service::DeviceTopics::kHistoryFailed);
  EXPECT_EQ(recorder.messages[0].payload["device"], device->getName());
  EXPECT_NE(recorder.messages[0].payload["reason"].get<std::string>().find("index.lock is in the way"),
            std::string::npos);

  fs::remove(device->getLocalPath() + "/.git/index.lock");
  ASSERT_TRUE(device->saveJotlet("n.jotlet", "two").saved());
  ASSERT_TRUE(announced(2));
  EXPECT_EQ(recorder.messages[1].payload["reason"], "");
  EXPECT_EQ(device->getGitLogs("n.jotlet").size(), 1u);
}

}  // namespace
