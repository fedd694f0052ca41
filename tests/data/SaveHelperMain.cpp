// Saves notes the way the application does, in a process of its own, for tests that kill or restart it.
//   data_save_helper loop <relative path> <old content file> <new content file>
//     saves the note with the new and the old content in turn until killed; prints "ready" after the first save.
//   data_save_helper commit-loop <relative path> <old content file> <new content file>
//     the same, committing the note to the device's history after each save.
//   data_save_helper exit <relative path> <content>
//     runs the main thread, queues one save through the save service and ends in order.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/MainThread.h"
#include "data/DataSourceDeviceLocal.h"
#include "services/JotletSaveService.h"
#include "support/TestSupport.h"
#include "thread/NoteThread.h"

namespace {

class SaveAndExitSandbox final : public interf::Sandbox {
 public:
  SaveAndExitSandbox(interf::SandboxObserver* observer, std::string path, std::string content)
      : observer_(observer), path_(std::move(path)), content_(std::move(content)) {}

  void Start(std::vector<std::string> /*arguments*/) override {
    device_ = std::make_unique<data::DataSourceDeviceLocal>();
    service_.addSaveTask(device_.get(), path_, content_);
    // Ends the sandbox from the loop, once the main thread has taken it in.
    thread::NoteThread::PostTask(thread::NoteThread::UI, thread::Location("SaveAndExitSandbox::Start"),
                                 [this] { observer_->OnSandboxExit(this); });
  }
  void Restart() override {}
  void Exit() override {}
  interf::ISandboxContext* GetContext() override { return nullptr; }

 private:
  interf::SandboxObserver* observer_;
  std::unique_ptr<data::DataSourceDeviceLocal> device_;  // outlives the main thread's exit steps
  service::JotletSaveService service_;
  std::string path_;
  std::string content_;
};

int SaveLoop(const std::string& path, const std::string& oldContent, const std::string& newContent, bool commit) {
  data::DataSourceDeviceLocal device;
  const auto client = device.commitBatch().client();
  for (long i = 0;; ++i) {
    device.saveJotlet(path, i % 2 ? oldContent : newContent);
    if (commit) client->CommitPaths({path});
    if (i == 0) {
      std::puts("ready");
      std::fflush(stdout);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && (std::strcmp(argv[1], "loop") == 0 || std::strcmp(argv[1], "commit-loop") == 0))
    return SaveLoop(argv[2], testsupport::ReadFile(argv[3]), testsupport::ReadFile(argv[4]),
                    std::strcmp(argv[1], "commit-loop") == 0);
  if (argc == 4 && std::strcmp(argv[1], "exit") == 0) {
    const std::string path = argv[2];
    const std::string content = argv[3];
    SaveAndExitSandbox* sandbox = nullptr;
    MainThread mainThread([&](interf::SandboxObserver* observer) {
      sandbox = new SaveAndExitSandbox(observer, path, content);
      return sandbox;
    });
    char* qtArgv[] = {argv[0], nullptr};
    const int status = mainThread.Start(1, qtArgv);
    delete sandbox;
    return status;
  }
  std::fprintf(stderr, "usage: %s loop|commit-loop <path> <old file> <new file> | exit <path> <content>\n", argv[0]);
  return 2;
}
