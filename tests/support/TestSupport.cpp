#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {

TempDir::TempDir() {
  const char* root = std::getenv("QUORVEL_TEST_ROOT");
  std::string base = root ? root : std::filesystem::temp_directory_path().string();
  std::string pattern = base + "/tmp-XXXXXX";
  path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool WriteSparseFile(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool sized = false;
  for (const off_t size : {off_t(2) << 40, off_t(1) << 40, off_t(64) << 30, off_t(4) << 30})
    if (!sized) sized = ::ftruncate(fd, size) == 0;
  ::close(fd);
  return sized;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string SourceDir() { return QUORVEL_SOURCE_DIR; }
std::string BinaryDir() { return QUORVEL_BINARY_DIR; }

std::string UserFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  return std::string(xdg ? xdg : "") + "/quorvel-word";
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& workDir,
                         const std::vector<std::string>& env, std::chrono::milliseconds timeout) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const std::string& entry : env) {
    const size_t eq = entry.find('=');
    environment.insert(QString::fromStdString(entry.substr(0, eq)), QString::fromStdString(entry.substr(eq + 1)));
  }
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(QString::fromStdString(workDir));
  process.setProcessChannelMode(QProcess::MergedChannels);
  QStringList args;
  for (size_t i = 1; i < argv.size(); ++i) args << QString::fromStdString(argv[i]);
  process.start(QString::fromStdString(argv[0]), args);
  ProcessResult result;
  if (!process.waitForStarted(10000)) return result;
  if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
    process.kill();
    process.waitForFinished(5000);
  }
  result.output = process.readAll().toStdString();
  result.exitStatus = process.exitStatus() == QProcess::CrashExit ? 128 : process.exitCode();
  return result;
}

int CountInFile(const std::string& path, const std::string& text) {
  const std::string content = ReadFile(path);
  int count = 0;
  for (size_t at = content.find(text); at != std::string::npos; at = content.find(text, at + 1)) ++count;
  return count;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const QCoreApplication* app = QCoreApplication::instance();
  const bool onLoopThread = app && app->thread() == QThread::currentThread();
  // Looks again soon at first, so that a condition met at once costs no full interval.
  std::chrono::milliseconds interval(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (onLoopThread) QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(interval);
    interval = std::min(interval * 2, std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace testsupport
