/*
 * Runs the data-layer test helpers: a scope that points XDG_DATA_HOME at a temporary folder and
 * starts the log there, a Qt application with the UI loop attached once per process, a polling
 * pump for that loop, a file-time setter and a git runner.
 */
#include "data/DataTestUtil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>

#include "common/Log.h"
#include "thread/NoteThread.h"

namespace datatest {

// dir_ is declared before xdg_ and logPath_, so it is built first and its path is ready for both
// initializers.
UserFolderScope::UserFolderScope() : xdg_(dir_.path() + "/xdg"), logPath_(dir_.path() + "/test.log") {
  std::filesystem::create_directories(xdg_);
  std::filesystem::create_directories(outside());
  // The old value is kept so the destructor restores it; if the variable was unset, it is unset
  // again rather than left empty.
  if (const char* previous = std::getenv("XDG_DATA_HOME")) {
    hadXdg_ = true;
    previousXdg_ = previous;
  }
  ::setenv("XDG_DATA_HOME", xdg_.c_str(), 1);
  qlog::Init(logPath_);
}

UserFolderScope::~UserFolderScope() {
  if (hadXdg_) ::setenv("XDG_DATA_HOME", previousXdg_.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

std::string UserFolderScope::log() const { return testsupport::ReadFile(logPath_); }

void EnsureUiLoop() {
  static int argc = 1;
  static char name[] = "data_test";
  static char* argv[] = {name, nullptr};
  // Static initialisation runs the lambda on the first call only. argc and argv are static because
  // QCoreApplication requires them to stay valid for its whole lifetime.
  static QCoreApplication* app = [] {
    auto* created = new QCoreApplication(argc, argv);
    thread::UiLoop::Attach();
    return created;
  }();
  (void)app;
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // done is checked again after each pass of at most 5 ms of events.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

void SetModifyTime(const std::string& path, int64_t seconds, long nanoseconds) {
  const struct timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                                    {static_cast<time_t>(seconds), nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::string Git(const std::string& folder, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"git", "-C", folder};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto result = testsupport::RunProcess(argv, folder, {}, std::chrono::seconds(30));
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  std::string out = result.output;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace datatest
