// Start-up of the program with the default resources, to the first paint of its main window: a device of
// 10,000 notes in 100 folders against an empty device. The note list is read a folder at a time, so the full
// device should start about as fast as the empty one. And a device of 100,000 notes that are in no commit (as a
// kill before the batch commit leaves them) against the same notes committed: they are committed beside the
// window, which waits for none of it.
//   bench_startup                 - runs the comparison
//   bench_startup --run           - one start (what the comparison launches); prints "painted" and ends
#include <curl/curl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/MainThread.h"
#include "common/FileUtil.h"
#include "editor/EditorSandbox.h"
#include "editor/ServiceRoster.h"
#include "support/BenchReport.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 5;
constexpr char kNote[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tf version=\"1\">\n<p><r>A note.</r></p>\n</tf>\n";

// Ends the process once the main window has painted for the first time.
class FirstPaint : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && widget->isWindow() && widget->windowTitle() == QLatin1String("Quorvel")) {
        seen_ = true;
        // After this paint has been delivered.
        QTimer::singleShot(0, [] {
          std::puts("painted");
          std::fflush(stdout);
          ::_exit(0);
        });
      }
    }
    return false;
  }

 private:
  bool seen_ = false;
};

int RunProgram(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_ALL);
  MainThread mainThread([](interf::SandboxObserver* observer) {
    qApp->installEventFilter(new FirstPaint);
    return new editor::EditorSandbox(observer, editor::CreateServices);
  });
  return mainThread.Start(argc, argv);
}

// Seconds from the start of a copy of this program until it reports its first paint.
double TimeStart(const char* self, const std::string& dataHome) {
  int out[2];
  if (::pipe(out) != 0) return -1;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    if (::chdir(QUORVEL_SOURCE_DIR) != 0) ::_exit(126);
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::execl(self, self, "--run", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string output;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, size_t(n));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (output.find("painted") == std::string::npos) {
    std::fprintf(stderr, "bench_startup: the program did not paint (status %d)\n", status);
    return -1;
  }
  return seconds;
}

// Empties the device folder but for its repository, so that each start finds it as the first one did.
void EmptyDevice(const std::string& dataHome) {
  const fs::path device = fs::path(dataHome) / "quorvel-word/devices/local";
  if (!fs::exists(device)) return;
  for (const auto& entry : fs::directory_iterator(device))
    if (entry.path().filename() != ".git") fs::remove_all(entry.path());
}

// Writes `folders` folders of `notes` notes each into the device folder.
bool WriteNotes(const fs::path& device, int folders, int notes) {
  for (int folder = 0; folder < folders; ++folder) {
    const fs::path dir = device / ("Folder " + std::to_string(folder));
    fs::create_directories(dir);
    for (int note = 0; note < notes; ++note)
      if (!WriteFileAtomic((dir / ("Note " + std::to_string(note) + ".jotlet")).string(), kNote)) return false;
  }
  return true;
}

// Runs a shell command in `folder`; false when it fails.
bool Shell(const fs::path& folder, const std::string& command) {
  const std::string line = "cd '" + folder.string() + "' && " + command + " >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--run") == 0) return RunProgram(1, argv);

  const char* home = std::getenv("XDG_DATA_HOME");
  const std::string base = std::string(home && *home ? home : "/tmp") + "/bench_startup";
  const std::string empty = base + "/empty", full = base + "/full", many = base + "/many";
  fs::remove_all(base);
  if (!WriteNotes(fs::path(full) / "quorvel-word/devices/local", 100, 100)) return 1;
  // The first start of each makes the repository and the per-user files; it is not counted.
  if (TimeStart(argv[0], empty) < 0 || TimeStart(argv[0], full) < 0) return 1;
  // The best of each, taken in turns so that a change in the machine's load falls on both alike.
  double ours = 1e300, baseline = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    const double withNotes = TimeStart(argv[0], full);
    EmptyDevice(empty);
    const double without = TimeStart(argv[0], empty);
    if (withNotes < 0 || without < 0) return 1;
    ours = std::min(ours, withNotes);
    baseline = std::min(baseline, without);
  }
  bool met = bench::Report("start to the first paint, 10,000 notes", ours * 1e3, baseline * 1e3, "ms", 1.3);

  // 100,000 notes, and a repository that holds them all kept aside for the baseline's starts.
  const fs::path device = fs::path(many) / "quorvel-word/devices/local", repository = device / ".git";
  const fs::path committed = fs::path(base) / "committed.git";
  if (!WriteNotes(device, 1000, 100) || TimeStart(argv[0], many) < 0) return 1;
  fs::remove_all(repository);
  if (!Shell(device, "git init -q && git add -A && git -c user.name=jotlet -c user.email=jotlet@localhost "
                     "commit -q -m 'auto commit'")) {
    std::fprintf(stderr, "bench_startup: git could not commit the notes\n");
    return 1;
  }
  fs::rename(repository, committed);
  ours = baseline = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    // A repository that holds none of them: every note is a save in no commit.
    fs::remove_all(repository);
    const double uncommitted = TimeStart(argv[0], many);
    fs::remove_all(repository);
    fs::rename(committed, repository);
    const double all = TimeStart(argv[0], many);
    fs::rename(repository, committed);
    if (uncommitted < 0 || all < 0) return 1;
    ours = std::min(ours, uncommitted);
    baseline = std::min(baseline, all);
  }
  met = bench::Report("start to the first paint, 100,000 notes in no commit", ours * 1e3, baseline * 1e3, "ms",
                      1.3) && met;
  fs::remove_all(base);
  return met ? 0 : 1;
}
