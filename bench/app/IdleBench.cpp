// Idle cost of the program: two copies run side by side with the default resources and nothing to do, one
// with the script service's 10 ms tick and one with the tick stopped (tick rate 0); each one's CPU time over
// the same 20 s is compared. The tick's own cost is what the first adds to the second.
//   bench_idle              - runs the comparison
//   bench_idle --run <rate> - one copy of the program (what the comparison starts)
#include <curl/curl.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "app/MainThread.h"
#include "bindings/HostLibraries.h"
#include "common/Log.h"
#include "editor/EditorSandbox.h"
#include "services/DeviceService.h"
#include "services/JotletSaveService.h"
#include "services/ScriptService.h"
#include "services/WebdavService.h"

namespace {

constexpr auto kWarmUp = std::chrono::seconds(5);
constexpr auto kIdle = std::chrono::seconds(20);
constexpr double kTargetPercent = 0.3;

// The program's own services, with the given tick rate.
int RunProgram(double tickRate, int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_ALL);
  int status;
  {
    MainThread mainThread([tickRate](interf::SandboxObserver* observer) {
      return new editor::EditorSandbox(observer, [tickRate](interf::Sandbox* sandbox, router::IRouter* router) {
        std::vector<editor::ServiceEntry> services;
        auto* webdav = new service::WebdavService(sandbox, router);
        services.push_back({"class service::WebdavService", webdav});
        services.push_back({"class service::DeviceService", new service::DeviceService(router, webdav)});
        services.push_back({"class service::JotletSaveService", new service::JotletSaveService()});
        auto* script = new service::ScriptService(sandbox, router, tickRate, bindings::OpenHostLibraries);
        services.push_back({"class service::ScriptService", script});
        return services;
      });
    });
    status = mainThread.Start(argc, argv);
  }
  curl_global_cleanup();
  qlog::Flush();
  qlog::Shutdown();
  return status;
}

// Starts a copy of this program in the source tree (which has the resources) with its own per-user folder.
pid_t StartCopy(const char* self, const char* rate, const std::string& dataHome) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (!std::freopen("/dev/null", "w", stdout)) ::_exit(125);
  if (::chdir(QUORVEL_SOURCE_DIR) != 0) ::_exit(126);
  ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::execl(self, self, "--run", rate, static_cast<char*>(nullptr));
  ::_exit(127);
}

// CPU time of every thread of the process so far, in seconds (the scheduler's nanosecond account).
double CpuSeconds(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (!dir) return -1;
  double total = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
    unsigned long long ns = 0;
    if (in >> ns) total += static_cast<double>(ns) / 1e9;
  }
  ::closedir(dir);
  return total;
}

int Stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--run") == 0) return RunProgram(std::atof(argv[2]), 1, argv);

  const char* home = std::getenv("XDG_DATA_HOME");
  const std::string base = std::string(home && *home ? home : "/tmp") + "/bench_idle";
  const pid_t ticking = StartCopy(argv[0], "100", base + "/tick");
  const pid_t still = StartCopy(argv[0], "0", base + "/no-tick");
  std::this_thread::sleep_for(kWarmUp);
  const double ticking0 = CpuSeconds(ticking);
  const double still0 = CpuSeconds(still);
  std::this_thread::sleep_for(kIdle);
  const double ticking1 = CpuSeconds(ticking);
  const double still1 = CpuSeconds(still);
  const int tickingStatus = Stop(ticking);
  const int stillStatus = Stop(still);
  if (ticking0 < 0 || still0 < 0 || ticking1 < 0 || still1 < 0 || tickingStatus != 0 || stillStatus != 0) {
    std::fprintf(stderr, "bench_idle: a copy of the program did not run through (status %d and %d)\n",
                 tickingStatus, stillStatus);
    return 1;
  }
  const double seconds = std::chrono::duration<double>(kIdle).count();
  const double ours = (ticking1 - ticking0) / seconds * 100.0;
  const double baseline = (still1 - still0) / seconds * 100.0;
  // Values in % of one core ("%core"). The target is absolute, so the ratio is the idle CPU over its budget
  // (target <= 1); the copy without the tick is shown beside it as the process's floor.
  std::printf("app/idle_cpu_20s: ours %.3f %%core, baseline %.3f %%core, ratio %.2f (target <= 1)\n", ours, baseline,
              ours / kTargetPercent);
  std::fflush(stdout);
  return ours <= kTargetPercent ? 0 : 1;
}
