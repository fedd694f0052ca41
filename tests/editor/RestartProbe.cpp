// Runs the real main thread with the real services and the shipped scripts, restarts the sandbox three times
// and saves a note on the WebDAV device before the first restart and one after the last; ends in order once
// both notes are on disk and on the server. Reports on standard output:
//   "probe: started windows <n>", "probe: restart <i> windows <n>" (top-level windows open after it),
//   "probe: saved <name>", and "probe: notes arrived" or "probe: timed out" before it ends.
//   editor_restart_probe <served folder of the server>
#include <curl/curl.h>

#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "app/MainThread.h"
#include "data/IDataSourceDevice.h"
#include "data/RemoteListingWorker.h"
#include "editor/EditorSandbox.h"
#include "interf/IDeviceService.h"
#include "interf/IJotletSaveService.h"
#include "ui/GlobalManager.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Note {
  const char* name;
  const char* text;
};
const Note kBefore{"before.jotlet", "written before the restarts"};
const Note kAfter{"after.jotlet", "written after the last restart"};
constexpr int kRestarts = 3;

interf::Sandbox* g_sandbox = nullptr;
std::string g_serverFolder;

void Say(const std::string& text) {
  std::printf("probe: %s\n", text.c_str());
  std::fflush(stdout);
}

std::string Windows() { return "windows " + std::to_string(ui::GlobalManager::TopLevelWindowCount()); }

template <class Service>
Service* Find(const char* key) {
  return static_cast<Service*>(g_sandbox->GetContext()->GetServiceByName(key));
}

data::IDataSourceDevice* WebdavDevice() {
  for (data::IDataSourceDevice* device : Find<service::IDeviceService>("class service::DeviceService")->enumDevices())
    if (!device->isLocal()) return device;
  return nullptr;
}

void Save(const Note& note) {
  data::IDataSourceDevice* device = WebdavDevice();
  if (!device) {
    Say("no WebDAV device");
    return;
  }
  Find<service::IJotletSaveService>("class service::JotletSaveService")->addSaveTask(device, note.name, note.text);
  Say(std::string("saved ") + note.name);
}

bool Holds(const std::string& folder, const Note& note) {
  std::ifstream file(folder + "/" + note.name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str() == note.text;
}

void Finish(const std::string& how) {
  Say(how);
  g_sandbox->GetContext()->Exit();
  g_sandbox->Exit();
}

void WaitForNotes(Clock::time_point deadline) {
  data::IDataSourceDevice* device = WebdavDevice();
  const std::string local = device ? device->getLocalPath() : std::string();
  bool arrived = !local.empty();
  for (const Note& note : {kBefore, kAfter})
    arrived = arrived && Holds(local, note) && Holds(g_serverFolder, note);
  if (arrived) return Finish("notes arrived");
  if (Clock::now() > deadline) return Finish("timed out");
  QTimer::singleShot(20, [deadline] { WaitForNotes(deadline); });
}

void WhenSet(std::shared_ptr<std::atomic<bool>> flag, std::function<void()> then) {
  if (flag->load()) return then();
  QTimer::singleShot(20, [flag, then] { WhenSet(flag, then); });
}

// Runs `then` once the listing thread has done what was handed to it so far: the new WebDAV device compares its
// mirror with the server there, and a note saved during the comparison would be queued a second time.
void AfterListings(std::function<void()> then) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  data::RemoteListingWorker::Post([done](const WebDAV::Limits&) { done->store(true); });
  WhenSet(done, std::move(then));
}

void RestartFrom(int restart) {
  if (restart > kRestarts) {
    AfterListings([] {
      Save(kAfter);
      WaitForNotes(Clock::now() + std::chrono::seconds(90));
    });
    return;
  }
  g_sandbox->Restart();
  Say("restart " + std::to_string(restart) + " " + Windows());
  // Back to the loop between restarts: what the old services posted runs meanwhile.
  QTimer::singleShot(0, [restart] { RestartFrom(restart + 1); });
}

class ProbeMainThread final : public MainThread {
 public:
  ProbeMainThread()
      : MainThread([](interf::SandboxObserver* observer) {
          g_sandbox = new editor::EditorSandbox(observer);
          return g_sandbox;
        }) {}

 protected:
  void Init() override {
    MainThread::Init();
    QTimer::singleShot(0, [] {
      Say("started " + Windows());
      Save(kBefore);
      RestartFrom(1);
    });
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_serverFolder = argv[1];
  curl_global_init(CURL_GLOBAL_ALL);
  int status;
  {
    ProbeMainThread mainThread;
    status = mainThread.Start(argc, argv);
  }
  curl_global_cleanup();
  return status;
}
