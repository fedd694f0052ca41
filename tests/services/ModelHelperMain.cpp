// Runs random note operations on a WebDAV device in a process of its own, for the model test:
//   services_model_helper <seed> <steps> <store> <device folder> <progress file> <completions file> <online file>
// Takes up where the progress file says an earlier run stopped, performs the remaining steps (ending itself with
// SIGKILL between some of them, and between queueing a step's action and making its local change), says "model
// helper draining", compares the device with its server once the online file exists (as a start does when the
// server can be reached), then drains the queue and ends with status 0. Every completion is appended to the
// completions file as one JSON line {"topic", "payload"}.
#include <curl/curl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <random>
#include <string>
#include <vector>

#include "common/FileUtil.h"
#include "common/Log.h"
#include "data/DataSourceDeviceWebdav.h"
#include "data/RemoteListingWorker.h"
#include "router/Router.h"
#include "services/WebdavService.h"
#include "storage/RedisDB.h"
#include "support/TestSupport.h"
#include "thread/NoteThread.h"

namespace {

namespace fs = std::filesystem;

class CompletionLog : public service::IService {
 public:
  CompletionLog(router::IRouter* router, std::string file) : router_(router), file_(std::move(file)) {
    for (const char* topic : {service::WebdavTopics::kUploadComplete, service::WebdavTopics::kDeleteComplete,
                              service::WebdavTopics::kRenameComplete, service::WebdavTopics::kDownloadComplete})
      RegisterRouter(topic);
  }
  bool Start() override { return true; }
  void Stop() override {}
  void Exit(std::string) override {}
  void OnRouteMessage(std::string topic, nlohmann::json value) override {
    std::ofstream out(file_, std::ios::app);
    out << nlohmann::json{{"topic", topic}, {"payload", value}}.dump() << "\n";
  }
  router::IRouter* GetRouter() override { return router_; }
  void RegisterRouter(std::string topic) override { router_->Register(std::move(topic), this); }

 private:
  router::IRouter* router_;
  std::string file_;
};

// The service as the device sees it, ending the process now and then right after an action is queued,
// before the device has made its local change. A rename ended so is given up (as a person who does something
// else after the restart): the progress file moves past its step.
class KillingWebdav : public service::IWebdavService {
 public:
  KillingWebdav(service::WebdavService& real, uint32_t seed, std::string progress, const int& step)
      : real_(real), random_(seed), progress_(std::move(progress)), step_(step) {}
  bool Start() override { return real_.Start(); }
  void Stop() override { real_.Stop(); }
  void Exit(std::string reason) override { real_.Exit(std::move(reason)); }
  void OnRouteMessage(std::string topic, nlohmann::json value) override { real_.OnRouteMessage(topic, value); }
  router::IRouter* GetRouter() override { return real_.GetRouter(); }
  void RegisterRouter(std::string topic) override { real_.RegisterRouter(std::move(topic)); }
  void init() override { real_.init(); }
  void createFolder(const std::string& root, const std::string& path) override { real_.createFolder(root, path); }
  void addUploadFile(const std::string& root, const std::string& path) override { real_.addUploadFile(root, path); }
  void deleteRemoteFile(const std::string& root, const std::string& path) override {
    real_.deleteRemoteFile(root, path);
  }
  void renameRemoteFile(const std::string& root, const std::string& path, const std::string& to) override {
    real_.renameRemoteFile(root, path, to);
  }
  void downloadFile(const std::string& root, const std::string& path, bool notify) override {
    real_.downloadFile(root, path, notify);
  }
  void updateRemoteModifyTime(const std::string& root, const std::string& path, int64_t time) override {
    real_.updateRemoteModifyTime(root, path, time);
  }
  uint64_t queryRemoteModifyTime(const std::string& root, const std::string& path) override {
    return real_.queryRemoteModifyTime(root, path);
  }
  void updateListedCopy(const std::string& root, const std::string& path, const std::string& etag, int64_t modified,
                        uint64_t size) override {
    real_.updateListedCopy(root, path, etag, modified, size);
  }
  void notePlaceholder(const std::string& root, const std::string& path) override { real_.notePlaceholder(root, path); }
  std::string remoteState(const std::string& root, const std::string& path) override {
    return real_.remoteState(root, path);
  }
  std::vector<std::string> conflictedNotes(const std::string& root) override { return real_.conflictedNotes(root); }
  void holdServerCopy(const std::string& root, const std::string& path) override { real_.holdServerCopy(root, path); }
  std::string heldCopyText(const std::string& root, const std::string& path) override {
    return real_.heldCopyText(root, path);
  }
  bool takeServerCopy(const std::string& root, const std::string& path) override {
    return real_.takeServerCopy(root, path);
  }
  uint64_t prepareAction(Remote action, const std::string& root, const std::string& path,
                         const std::string& to) override {
    const uint64_t ticket = real_.prepareAction(action, root, path, to);
    // Renames more often: no later run may carry out a rename whose local change never happened.
    const int odds = action == Remote::rename ? 5 : 40;
    if (std::uniform_int_distribution<int>(0, odds - 1)(random_) != 0) return ticket;
    if (action == Remote::rename) WriteFileAtomic(progress_, std::to_string(step_ + 1));
    ::raise(SIGKILL);
    return ticket;
  }
  void settleAction(uint64_t ticket, bool changed) override { real_.settleAction(ticket, changed); }
  void dropDevice(const std::string& root) override { real_.dropDevice(root); }
  void startWorkers() override { real_.startWorkers(); }

 private:
  service::WebdavService& real_;
  std::mt19937 random_;
  std::string progress_;
  const int& step_;
};

// The device's notes and folders (relative paths), in name order; internal and hidden entries left out.
void Scan(const std::string& root, std::vector<std::string>& notes, std::vector<std::string>& folders) {
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (name[0] == '.') {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    const std::string relative = fs::relative(it->path(), root).string();
    if (it->is_directory()) folders.push_back(relative);
    else if (name.size() > 7 && name.ends_with(".jotlet")) notes.push_back(relative);
  }
  std::sort(notes.begin(), notes.end());
  std::sort(folders.begin(), folders.end());
}

// One random step, decided by the seed, the step number and the device's state.
void Step(data::DataSourceDeviceWebdav& device, const std::string& root, uint32_t seed, int step) {
  std::mt19937 random(seed * 100003u + static_cast<uint32_t>(step));
  const auto pick = [&](size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random); };
  static const char* kNames[] = {"a", "b", "c", "d", "e"};
  static const char* kFolders[] = {"F", "G", "H"};
  std::vector<std::string> notes, folders;
  Scan(root, notes, folders);
  std::vector<std::string> places = folders;
  places.insert(places.begin(), ".");
  const std::string text = "step " + std::to_string(step) + " " + std::string(pick(40), 'x') + "\n";
  std::string what;
  switch (pick(10)) {
    case 0:
    case 1: {
      const std::string place = places[pick(places.size())], name = kNames[pick(std::size(kNames))];
      what = "create " + place + "/" + name + (device.createJotlet(place, name) ? "" : " (refused)");
      break;
    }
    case 2:
    case 3:
      if (notes.empty()) break;
      what = "save " + notes[pick(notes.size())];
      device.saveJotlet(what.substr(5), text);
      break;
    case 4:
    case 5: {
      if (notes.empty()) break;
      const std::string note = notes[pick(notes.size())], name = kNames[pick(std::size(kNames))];
      what = "rename " + note + " to " + name + (device.renameJotlet(note, name) ? "" : " (refused)");
      break;
    }
    case 6:
      if (notes.empty()) break;
      what = "remove " + notes[pick(notes.size())];
      if (!device.removeJotlet(what.substr(7))) what += " (refused)";
      break;
    case 7: {
      if (folders.size() >= 6) break;
      const std::string place = places[pick(places.size())], name = kFolders[pick(std::size(kFolders))];
      what = "folder " + place + "/" + name;
      device.createFolder(place, name);
      break;
    }
    case 8: {
      if (folders.empty()) break;
      const std::string folder = folders[pick(folders.size())], name = kFolders[pick(std::size(kFolders))];
      what = "rename folder " + folder + " to " + name + (device.renameFolder(folder, name) ? "" : " (refused)");
      break;
    }
    case 9:
      if (folders.empty() || pick(3) != 0) break;
      what = "remove folder " + folders[pick(folders.size())];
      if (!device.removeJotlet(what.substr(14))) what += " (refused)";
      break;
  }
  LOG_INFO("model step %d: %s", step, what.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr,
                 "usage: %s <seed> <steps> <store> <device folder> <progress file> <completions file> <online file>\n",
                 argv[0]);
    return 2;
  }
  const uint32_t seed = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const int steps = std::atoi(argv[2]);
  const std::string device = argv[4], progress = argv[5], completions = argv[6], online = argv[7];
  curl_global_init(CURL_GLOBAL_ALL);
  qlog::Init(device + "/../helper.log");
  int qtArgc = 1;
  QCoreApplication app(qtArgc, argv);
  thread::UiLoop::Attach();
  int status = 0;
  {
    RedisDB store(argv[3]);
    router::Router router;
    CompletionLog log(&router, completions);
    service::WebdavService::Settings settings;
    settings.store = &store;
    settings.firstRetryDelay = std::chrono::milliseconds(5);
    settings.maxRetryDelay = std::chrono::milliseconds(50);
    // The proxy fails a share of the requests at random: enough tries that none is parked by chance.
    settings.maxAttempts = 12;
    service::WebdavService webdav(nullptr, &router, settings);
    int step = std::atoi(testsupport::ReadFile(progress).c_str());
    KillingWebdav killing(webdav, seed ^ static_cast<uint32_t>(::getpid()) ^ 0x9e3779b9u, progress, step);
    data::DataSourceDeviceWebdav notes(&killing, fs::path(device).filename().string(), device);
    std::printf("model helper running\n");
    std::fflush(stdout);

    std::mt19937 killer(seed ^ static_cast<uint32_t>(::getpid()));
    for (; step < steps; ++step) {
      Step(notes, device, seed, step);
      QCoreApplication::processEvents();
      if (!WriteFileAtomic(progress, std::to_string(step + 1))) status = 1;
      // Now and then the process ends here without a word, as a kill would end it.
      if (std::uniform_int_distribution<int>(0, 39)(killer) == 0) ::raise(SIGKILL);
    }
    std::printf("model helper draining\n");
    std::fflush(stdout);
    // The comparison with the server that a start makes, once the server can be reached (the test says so);
    // the drain waits for its end (listings run one at a time, in order).
    for (int i = 0; i < 3000 && !fs::exists(online); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    notes.queueLostUploads();
    std::promise<void> compared;
    data::RemoteListingWorker::Post([&compared](const WebDAV::Limits&) { compared.set_value(); });
    compared.get_future().wait();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (webdav.pendingActions() > 0 && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (webdav.pendingActions() > 0) status = 3;
    webdav.StopWorker();
    data::RemoteListingWorker::Stop();
    QCoreApplication::processEvents();
  }
  thread::UiLoop::Detach();
  curl_global_cleanup();
  qlog::Shutdown();
  return status;
}
