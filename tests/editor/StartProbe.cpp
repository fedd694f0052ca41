// Runs the real main thread with test services and reports on standard output what happened:
// "dispatched" when the loop ran a task, "cleanup" when Cleanup ran.
//   editor_start_probe ok    - every service starts; the first dispatched task exits the sandbox
//   editor_start_probe fail  - the second of three services fails to start
// After Start returns it reports how many arguments the Qt application object still sees.
#include <QCoreApplication>
#include <QTimer>
#include <alloca.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/MainThread.h"
#include "ReportingService.h"
#include "editor/EditorSandbox.h"

namespace {

void Say(const std::string& text) {
  std::printf("probe: %s\n", text.c_str());
  std::fflush(stdout);
}

bool g_failSecond = false;
interf::Sandbox* g_sandbox = nullptr;

std::vector<editor::ServiceEntry> ProbeRoster(interf::Sandbox*, router::IRouter*) {
  static ReportingService first("first", true, Say);
  static ReportingService second("second", !g_failSecond, Say);
  static ReportingService third("third", true, Say);
  return {{"class probe::First", &first}, {"class probe::Second", &second}, {"class probe::Third", &third}};
}

class ProbeMainThread final : public MainThread {
 public:
  ProbeMainThread()
      : MainThread([](interf::SandboxObserver* observer) {
          g_sandbox = new editor::EditorSandbox(observer, ProbeRoster);
          return g_sandbox;
        }) {}

 protected:
  void Init() override {
    QTimer::singleShot(0, [] {
      Say("dispatched");
      g_sandbox->GetContext()->Exit();
      g_sandbox->Exit();
    });
    MainThread::Init();
  }
  void Cleanup() override {
    MainThread::Cleanup();
    Say("cleanup");
  }
};

}  // namespace

// Overwrites the stack below the caller, where the frames of returned calls were.
__attribute__((noinline)) void ScrubStack() {
  constexpr size_t kSize = 256 * 1024;
  void* junk = alloca(kSize);
  std::memset(junk, 0x7f, kSize);
  asm volatile("" : : "r"(junk) : "memory");
}

int main(int argc, char** argv) {
  g_failSecond = argc > 1 && std::strcmp(argv[1], "fail") == 0;
  ProbeMainThread mainThread;
  const int status = mainThread.Start(argc, argv);
  ScrubStack();
  Say("arguments " + std::to_string(QCoreApplication::arguments().size()));
  return status;
}
