/*
 * Manages the device folders under the writable "devices" folder: it lists the folders named as
 * the local device or starting with the WebDAV prefix, keeps one data source per folder path in
 * devices_, tracks the current device (remembered in the store under the current-device key), adds
 * WebDAV devices once the server has accepted the account, and deletes device folders. Start
 * registers the router topics and then runs init, which opens every device and starts the WebDAV
 * workers only after every device has committed its leftovers. Account checks live in checks_
 * under increasing ids; a check runs on its own thread and finishes on the UI thread through
 * finishCheck. endChecks aborts and joins those threads, and both Stop and the destructor call it.
 */
#include "services/DeviceService.h"

#include <curl/curl.h>
#include <dirent.h>
#include <sys/stat.h>

#include <QDir>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "common/AppConstants.h"
#include "common/FatalExit.h"
#include "common/FileUtil.h"
#include "common/Log.h"
#include "common/PathGuard.h"
#include "common/PathHelper.h"
#include "common/RouterTopics.h"
#include "common/TextCodec.h"
#include "data/DataSourceDeviceLocal.h"
#include "data/DataSourceDeviceWebdav.h"
#include "data/PendingVersions.h"
#include "data/RemoteListingWorker.h"
#include "data/WebdavAccountInfo.h"
#include "router/IRouter.h"
#include "storage/RedisDB.h"
#include "thread/NoteThread.h"
#include "thread/ThreadCheck.h"
#include "webdav/CurlUrl.h"
#include "webdav/WebdavClient.h"

namespace service {
namespace {

// Matches the local device name exactly, or any name that begins with kWebdavPrefix. compare(0, n,
// prefix) on a name shorter than the prefix just compares unequal.
bool IsDeviceFolderName(const std::string& name) {
  return name == AppConstants::kLocalDeviceName ||
         name.compare(0, std::strlen(DeviceService::kWebdavPrefix), DeviceService::kWebdavPrefix) == 0;
}

// The names of the device folders in `folder`, in name order. Only folders count, not links to them.
std::vector<std::string> DeviceFolderNames(const std::string& folder) {
  std::vector<std::string> names;
  // A folder that cannot be opened yields an empty list, and enumDevices then creates the local
  // device folder.
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat st {};
    // lstat, not stat, so a symbolic link to a folder is not S_ISDIR and is skipped.
    if (IsDeviceFolderName(name) && ::lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      names.push_back(name);
  }
  ::closedir(dir);
  // readdir gives no fixed order; sorting makes the first device, which getCurrentDevice falls
  // back to, the same on every call.
  std::sort(names.begin(), names.end());
  return names;
}

// An http or https URL that names a host.
bool IsServerUrl(const std::string& url) {
  const WebDAV::CurlUrl parsed(url);
  const std::optional<std::string> scheme = parsed.part(CURLUPART_SCHEME), host = parsed.part(CURLUPART_HOST);
  return scheme && host && !host->empty() && (*scheme == "http" || *scheme == "https");
}

// Returns false when some entry could not be removed.
bool RemoveFolder(const std::string& path) { return QDir(QString::fromStdString(path)).removeRecursively(); }

}  // namespace

DeviceService::DeviceService(router::IRouter* router, IWebdavService* webdav)
    : DeviceService(router, webdav, Settings()) {}

// With no store in the settings, the RedisDB singleton is used, after the "data" write folder is
// created for it.
DeviceService::DeviceService(router::IRouter* router, IWebdavService* webdav, Settings settings)
    : router_(router), webdav_(webdav), settings_(settings), store_(settings.store) {
  if (!store_) {
    PathHelper::createWriteDirectory("data");
    store_ = RedisDB::GetInstance();
  }
}

// Joins every check thread, since destroying a joinable std::thread ends the process.
DeviceService::~DeviceService() { endChecks(); }

bool DeviceService::Start() {
  QUORVEL_ASSERT_UI_THREAD();
  for (const char* topic : {RouterTopics::kLoginTokenSuccess, RouterTopics::kNoteSectionOpen,
                            RouterTopics::kNoteSectionClose, RouterTopics::kNoteSectionContentChanged,
                            RouterTopics::kNoteDiskDataLoaded, RouterTopics::kNoteServiceLaunched})
    RegisterRouter(topic);
  init();
  return true;
}

void DeviceService::Stop() { endChecks(); }

// Logs the reason as an error, then ends the process through ExitFatal.
void DeviceService::Exit(std::string reason) {
  LOG_ERROR("%s", reason.c_str());
  ExitFatal();
}

// The registered topics carry nothing this service acts on here.
void DeviceService::OnRouteMessage(std::string /*topic*/, nlohmann::json /*value*/) {}

router::IRouter* DeviceService::GetRouter() { return router_; }

void DeviceService::RegisterRouter(std::string topic) {
  if (router_) router_->Register(std::move(topic), this);
}

void DeviceService::init() {
  QUORVEL_ASSERT_UI_THREAD();
  PathHelper::createWriteDirectory("devices");
  const std::vector<data::IDataSourceDevice*> devices = enumDevices();
  // Without a WebDAV service the devices are still opened, but there are no workers to start.
  if (!webdav_) return;
  // WebDAV actions may change the notes once every device folder is open and what a killed run left uncommitted
  // in them is a version; that is committed in the background, and the last device to finish starts them.
  auto left = std::make_shared<std::atomic<size_t>>(devices.size() + 1);
  const auto finished = [left, webdav = webdav_] {
    if (--*left == 0) webdav->startWorkers();
  };
  for (data::IDataSourceDevice* device : devices) {
    // A device that is not a DataSourceDeviceBase has nothing to wait for and counts at once.
    if (auto* base = dynamic_cast<data::DataSourceDeviceBase*>(device)) base->whenLeftoversCommitted(finished);
    else finished();
  }
  finished();
}

std::vector<data::IDataSourceDevice*> DeviceService::enumDevices() {
  QUORVEL_ASSERT_UI_THREAD();
  const std::string folder = PathHelper::getWriteRelative("devices");
  std::vector<std::string> names = DeviceFolderNames(folder);
  // With no device folder at all, the local device and its quick-note folder are created and the
  // folder is read again.
  if (names.empty()) {
    PathHelper::createDirectory(folder + "/" + AppConstants::kLocalDeviceName);
    PathHelper::createDirectory(folder + "/" + AppConstants::kLocalDeviceName + "/" + AppConstants::kQuickNoteFolder);
    names = DeviceFolderNames(folder);
  }
  std::vector<data::IDataSourceDevice*> devices;
  for (const std::string& name : names) devices.push_back(deviceFor(folder, name));
  return devices;
}

data::IDataSourceDevice* DeviceService::deviceFor(const std::string& folder, const std::string& name) {
  const std::string path = PathHelper::concatPath(folder, name);
  // operator[] inserts an empty slot for a new path, so repeated enumDevices calls return the same
  // objects for known paths.
  std::unique_ptr<data::IDataSourceDevice>& device = devices_[path];
  if (device) return device.get();
  std::unique_ptr<data::DataSourceDeviceBase> made;
  if (name == AppConstants::kLocalDeviceName) {
    made = std::make_unique<data::DataSourceDeviceLocal>(settings_.commitDelay);
  } else {
    auto webdav = std::make_unique<data::DataSourceDeviceWebdav>(webdav_, name, path, settings_.commitDelay);
    if (settings_.compareMirrors) webdav->queueLostUploads();
    made = std::move(webdav);
  }
  // A failed history commit is told to the scripts like a failed save.
  made->setHistoryProblemHandler([router = router_, name](const std::string& problem) {
    if (!router) return;
    nlohmann::json payload = {{"device", SanitizeUtf8(name)}, {"reason", SanitizeUtf8(problem)}};
    const bool posted = thread::NoteThread::PostTask(
        thread::NoteThread::UI, thread::Location("data::CommitBatch::CommitPending"),
        [router, payload = std::move(payload)] { router->Post(DeviceTopics::kHistoryFailed, payload); });
    if (!posted) LOG_DEBUG("UI loop not running; the history failure of %s not announced", name.c_str());
  });
  device = std::move(made);
  return device.get();
}

// The device is moved to forgotten_ rather than destroyed, so pointers already handed out stay
// valid. If it was current, the current device and its remembered name are cleared.
void DeviceService::forget(const std::string& path) {
  const auto it = devices_.find(path);
  if (it == devices_.end()) return;
  if (current_ == it->second.get()) {
    current_ = nullptr;
    store_->del(AppConstants::kCurrentDeviceKey);
  }
  forgotten_.push_back(std::move(it->second));
  devices_.erase(it);
}

// Falls back to the first device in name order when the stored name matches none.
data::IDataSourceDevice* DeviceService::getCurrentDevice() {
  QUORVEL_ASSERT_UI_THREAD();
  if (current_) return current_;
  const std::vector<data::IDataSourceDevice*> devices = enumDevices();
  if (devices.empty()) return nullptr;
  current_ = devices.front();
  const std::string remembered = store_->get(AppConstants::kCurrentDeviceKey);
  for (data::IDataSourceDevice* device : devices) {
    if (device->getName() == remembered) {
      current_ = device;
      break;
    }
  }
  return current_;
}

void DeviceService::switchDevice(data::IDataSourceDevice* device) {
  QUORVEL_ASSERT_UI_THREAD();
  if (!device) {
    LOG_WARN("no device to switch to");
    return;
  }
  current_ = device;
  const std::string name = device->getName();
  LOG_DEBUG("save device %s", name.c_str());
  // Stored so that a later getCurrentDevice with current_ unset picks this device again.
  store_->set(AppConstants::kCurrentDeviceKey, name);
}

// Returns "" and fills info when the account can be added, and "invalid" or "exists" otherwise.
// The folder name is kWebdavPrefix plus the MD5 of the URL, so one URL always maps to one folder.
// "exists" depends on the config file, not the folder, so a leftover folder without one is reused.
std::string DeviceService::accountFault(const std::string& account, const std::string& url,
                                        const std::string& password, data::WebdavAccountInfo* info) {
  // What the account file could not hold is refused before the server is asked.
  const std::pair<const char*, const std::string*> members[] = {{"account", &account}, {"url", &url},
                                                                 {"password", &password}};
  for (const auto& [member, text] : members) {
    const std::string fault = data::AccountMemberFault(member, *text);
    if (!fault.empty()) {
      LOG_WARN("createWebdavDevice: the %s %s", member, fault.c_str());
      return "invalid";
    }
  }
  if (!IsServerUrl(url)) {
    LOG_WARN("createWebdavDevice: the server address is not an http or https URL with a host");
    return "invalid";
  }
  const std::string name = kWebdavPrefix + Md5Hex(url);
  const std::string folder = PathHelper::concatPath(PathHelper::getWriteRelative("devices"), name);
  if (PathHelper::Exist(PathHelper::concatPath(folder, AppConstants::kDeviceConfigFile))) {
    LOG_WARN("createWebdavDevice: a device for that address exists already (%s)", name.c_str());
    return "exists";
  }
  *info = data::WebdavAccountInfo(account, folder, url, password);
  return "";
}

bool DeviceService::makeWebdavDevice(const data::WebdavAccountInfo& info) {
  const std::string& folder = info.path;
  if (PathHelper::Exist(folder)) LOG_DEBUG("createWebdavDevice device exist:${deviceDir.path}");
  else if (!PathHelper::createDirectory(folder)) return false;
  // Removes both the cached device and the folder, even when the folder was there before.
  auto giveUp = [&] {
    forget(folder);
    if (!RemoveFolder(folder)) LOG_WARN("cannot remove %s", folder.c_str());
    return false;
  };
  if (!data::WriteWebdavAccount(folder, info)) return giveUp();
  data::IDataSourceDevice* device =
      deviceFor(PathHelper::getWriteRelative("devices"), folder.substr(folder.find_last_of('/') + 1));
  if (!device->makeSureQuickFolder()) return giveUp();
  device->createFolder(AppConstants::kDeviceRootFolder, AppConstants::kQuickNoteFolder);
  return true;
}

bool DeviceService::createWebdavDevice(const std::string& account, const std::string& url,
                                       const std::string& password) {
  QUORVEL_ASSERT_UI_THREAD();
  LOG_DEBUG("createWebdavDevice $url $password $name");
  data::WebdavAccountInfo info;
  if (!accountFault(account, url, password, &info).empty()) return false;
  // Nothing is made before the server has accepted the account.
  // The answer comes within the bounded limits: the caller waits for it.
  const WebDAV::Result answer = WebDAV::Client(info.clientOptions(), WebDAV::boundedLimits()).exists("");
  if (!answer) {
    LOG_WARN("createWebdavDevice: the server did not accept the account (status %ld)", answer.status);
    return false;
  }
  return makeWebdavDevice(info);
}

int DeviceService::addWebdavDevice(const std::string& account, const std::string& url, const std::string& password,
                                   std::function<void(const std::string& outcome)> done) {
  QUORVEL_ASSERT_UI_THREAD();
  // Ids start at 1 and are never reused while the service lives.
  const int id = ++lastCheck_;
  AccountCheck check;
  check.abort = std::make_shared<std::atomic<bool>>(false);
  check.fault = accountFault(account, url, password, &check.info);
  if (!check.fault.empty()) {
    // Told as the server's answer is: later, on the UI thread, unless cancelled first.
    const bool posted = thread::NoteThread::PostTask(
        thread::NoteThread::UI, thread::Location("service::DeviceService::addWebdavDevice"),
        [self = std::weak_ptr<DeviceService*>(self_), id] {
          if (const std::shared_ptr<DeviceService*> service = self.lock()) (*service)->finishCheck(id, false, 0);
        });
    if (!posted) {
      done(check.fault);
      return id;
    }
    check.done = std::move(done);
    checks_.emplace(id, std::move(check));
    return id;
  }
  check.done = std::move(done);
  // The thread owns copies of what it needs; the answer finds the service, while it lives, on the UI thread.
  check.thread = std::thread([options = check.info.clientOptions(), abort = check.abort,
                              self = std::weak_ptr<DeviceService*>(self_), id] {
    const WebDAV::Result answer = WebDAV::Client(options, WebDAV::boundedLimits(abort)).exists("");
    const bool accepted = answer.ok;
    const long status = answer.status;
    const bool posted = thread::NoteThread::PostTask(
        thread::NoteThread::UI, thread::Location("service::DeviceService::addWebdavDevice"),
        [self, id, accepted, status] {
          if (const std::shared_ptr<DeviceService*> service = self.lock()) (*service)->finishCheck(id, accepted, status);
        });
    if (!posted) LOG_DEBUG("UI loop not running; the check of an account is dropped");
  });
  checks_.emplace(id, std::move(check));
  return id;
}

void DeviceService::finishCheck(int id, bool accepted, long status) {
  QUORVEL_ASSERT_UI_THREAD();
  const auto it = checks_.find(id);
  if (it == checks_.end()) return;
  // The entry is moved out and erased before done runs, so done may start or cancel checks without
  // touching it.
  AccountCheck check = std::move(it->second);
  checks_.erase(it);
  // It posted this as its last step.
  if (check.thread.joinable()) check.thread.join();
  // A null done means cancelWebdavCheck ran; the thread is still joined above.
  if (!check.done) {
    LOG_INFO("the check of an account was cancelled: nothing added");
    return;
  }
  std::string outcome = "added";
  if (!check.fault.empty()) {
    outcome = check.fault;
  } else if (!accepted) {
    LOG_WARN("createWebdavDevice: the server did not accept the account (status %ld)", status);
    outcome = "refused";
  } else {
    // Another check of the same address may have added it meanwhile.
    data::WebdavAccountInfo info;
    // Checked again because another check of the same URL may have made the folder meanwhile,
    // which yields "exists".
    outcome = accountFault(check.info.account, check.info.url, check.info.password, &info);
    if (outcome.empty()) outcome = makeWebdavDevice(info) ? "added" : "failed";
  }
  check.done(outcome);
}

void DeviceService::cancelWebdavCheck(int id) {
  QUORVEL_ASSERT_UI_THREAD();
  const auto it = checks_.find(id);
  if (it == checks_.end()) return;
  // Its thread ends soon and its answer is dropped then.
  it->second.abort->store(true);
  // The entry stays so that finishCheck can still join its thread.
  it->second.done = nullptr;
}

void DeviceService::endChecks() {
  // All flags are set before any join, so the threads wind down together rather than one after
  // another.
  for (auto& [id, check] : checks_) check.abort->store(true);
  for (auto& [id, check] : checks_)
    if (check.thread.joinable()) check.thread.join();
  checks_.clear();
}

bool DeviceService::deleteDevice(const std::string& folderPath) {
  QUORVEL_ASSERT_UI_THREAD();
  const std::string devices = PathHelper::getWriteRelative("devices");
  // The path is normalized and trailing slashes are stripped (a lone "/" is kept). For
  // "<devices>/X/", parent is the devices folder and name is "X". Any other parent, an unsafe name
  // or the local device is refused.
  std::string path = folderPath.empty() ? std::string() : PathHelper::normalize(folderPath);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.find_last_of('/');
  const std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? std::string() : path.substr(slash + 1);
  if (parent != devices || !pathguard::IsSafeName(name) || name == AppConstants::kLocalDeviceName) {
    LOG_WARN("refused to delete \"%s\": not a device folder", SanitizeUtf8(folderPath).c_str());
    return false;
  }
  struct stat st {};
  // Nothing on disk: queued uploads and the cached device are still dropped, and the call
  // succeeds.
  if (::lstat(path.c_str(), &st) != 0) {
    if (webdav_) webdav_->dropDevice(path);
    forget(path);
    return true;  // nothing there
  }
  // Because lstat is used, a symbolic link is refused here too.
  if (!S_ISDIR(st.st_mode)) {
    LOG_WARN("refused to delete \"%s\": not a folder", path.c_str());
    return false;
  }
  // What the copy had not sent yet goes with it: nothing more reaches the server from this device.
  if (webdav_) webdav_->dropDevice(path);
  if (!RemoveFolder(path)) {
    LOG_WARN("cannot remove all of %s", path.c_str());
    return false;
  }
  // Texts kept for versions of its notes go with the history they were kept for.
  const std::string pending = data::PendingVersions::FolderOf(path);
  // Failing to remove the pending-versions folder is only logged, and the delete still reports
  // success.
  if (PathHelper::Exist(pending) && !RemoveFolder(pending)) LOG_WARN("cannot remove %s", pending.c_str());
  forget(path);
  return true;
}

// Stops the shared RemoteListingWorker, not just this service's listings.
void DeviceService::StopListings() { data::RemoteListingWorker::Stop(); }

}  // namespace service
