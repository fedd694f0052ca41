// The local device against the same work done by hand, measured in the same run:
//   save: addSaveTask of a 10 KB note until the IO thread has made it durable, against writing the same bytes
//         to a temporary file, fsync, rename and fsync of the folder on the calling thread. Samples alternate
//         between the two so that both see the same disk; p50 and p99 of each.
//   list: listJotletFiles of a folder of 10,000 notes (entries made, sorted and released), against readdir + stat
//         of the same folder. Runs alternate between the two so that both see the same load; best of each.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "data/DataSourceDeviceLocal.h"
#include "services/JotletSaveService.h"
#include "support/BenchReport.h"
#include "thread/NoteThread.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kNoteBytes = 10 * 1024;
constexpr int kSaveWarmup = 20;
constexpr int kSaveSamples = 400;
constexpr int kListNotes = 10000;
constexpr int kListRuns = 15;

double MicrosSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
  return values[index];
}

std::string NoteText(int version) {
  std::string text = "<note version=\"" + std::to_string(version) + "\">\n";
  while (text.size() < kNoteBytes - 8) text += "A line of a note that is long enough to look like real text.\n";
  text.resize(kNoteBytes - 8, '.');
  return text + "</note>\n";
}

// Waits until the IO thread has run everything posted before.
void WaitForIo() {
  std::promise<void> done;
  auto future = done.get_future();
  thread::NoteThread::PostTask(thread::NoteThread::IO, thread::Location("bench"), [&done] { done.set_value(); });
  future.wait();
}

bool WriteDurably(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok && ::rename(temp.c_str(), path.c_str()) == 0;
  const int dir = ::open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return ok;
}

// True when both comparisons met their targets.
bool BenchSave(data::DataSourceDeviceLocal& device, const std::string& root) {
  service::JotletSaveService service;
  const std::string texts[2] = {NoteText(1), NoteText(2)};
  const std::string manual = root + "/manual.jotlet";
  std::vector<double> ours, baseline;
  for (int i = 0; i < kSaveWarmup + kSaveSamples; ++i) {
    const std::string& text = texts[i % 2];
    auto start = Clock::now();
    service.addSaveTask(&device, "saved.jotlet", text);
    WaitForIo();
    const double oursMicros = MicrosSince(start);
    start = Clock::now();
    if (!WriteDurably(manual, text)) std::fprintf(stderr, "manual write failed\n");
    const double baselineMicros = MicrosSince(start);
    if (i < kSaveWarmup) continue;
    ours.push_back(oursMicros);
    baseline.push_back(baselineMicros);
  }
  bool met = bench::Report("addSaveTask 10 KB until durable p50", Percentile(ours, 0.5), Percentile(baseline, 0.5),
                           "us", 2);
  met &= bench::Report("addSaveTask 10 KB until durable p99", Percentile(ours, 0.99), Percentile(baseline, 0.99),
                       "us", 2);
  return met;
}

size_t ReaddirAndStat(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  size_t seen = 0;
  while (const dirent* entry = ::readdir(dir)) {
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0) seen += S_ISREG(st.st_mode) ? 1 : 0;
  }
  ::closedir(dir);
  return seen;
}

// True when the listing met its target and listed every note.
bool BenchList(data::DataSourceDeviceLocal& device, const std::string& root) {
  const std::string folder = root + "/many";
  fs::create_directory(folder);
  const std::string text = NoteText(0).substr(0, 200);
  for (int i = 0; i < kListNotes; ++i) {
    const std::string path = folder + "/note-" + std::to_string(i) + ".jotlet";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      [[maybe_unused]] ssize_t n = ::write(fd, text.data(), text.size());
      ::close(fd);
    }
  }
  size_t listed = 0, seen = 0;
  double ours = 1e300, baseline = 1e300;
  for (int run = 0; run < kListRuns; ++run) {
    ours = std::min(ours, bench::Seconds([&] { listed = device.listJotletFiles("many").size(); }));
    baseline = std::min(baseline, bench::Seconds([&] { seen = ReaddirAndStat(folder); }));
  }
  const bool complete = listed == kListNotes && seen == kListNotes;
  if (!complete) std::fprintf(stderr, "listed %zu and saw %zu of %d notes\n", listed, seen, kListNotes);
  return bench::Report("listJotletFiles of 10,000 notes", ours * 1e3, baseline * 1e3, "ms", 2) && complete;
}

}  // namespace

int main(int argc, char** argv) {
  // A per-user folder of our own, on the same disk as the temporary folder.
  std::string scratch = (fs::temp_directory_path() / "bench_data-XXXXXX").string();
  if (!::mkdtemp(scratch.data())) return 1;
  ::setenv("XDG_DATA_HOME", scratch.c_str(), 1);

  QCoreApplication app(argc, argv);
  thread::UiLoop::Attach();
  thread::NoteMainLoop::CreateThreads();
  bool met = true;
  {
    data::DataSourceDeviceLocal device;
    const std::string root = device.getLocalPath();
    met &= BenchSave(device, root);
    met &= BenchList(device, root);
  }
  thread::NoteMainLoop::StopThreads();
  thread::UiLoop::Detach();
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return met ? 0 : 1;
}
