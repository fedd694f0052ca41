#pragma once
// Shared pieces of the data-layer tests: a fresh per-user folder per test, the log it writes,
// and the UI loop that batched commits run on.
#include <chrono>
#include <functional>
#include <string>

#include "support/TestSupport.h"

namespace datatest {

// Points XDG_DATA_HOME at a fresh folder for the lifetime of the object, so that the local device
// starts empty, and sends the log to a file of its own.
class UserFolderScope {
 public:
  UserFolderScope();
  ~UserFolderScope();
  UserFolderScope(const UserFolderScope&) = delete;
  UserFolderScope& operator=(const UserFolderScope&) = delete;

  const std::string& xdg() const { return xdg_; }
  std::string localRoot() const { return xdg_ + "/quorvel-word/devices/local"; }
  // A folder beside the per-user folder, for things that must stay untouched.
  std::string outside() const { return dir_.path() + "/outside"; }
  // Everything logged since the scope began.
  std::string log() const;

 private:
  testsupport::TempDir dir_;
  std::string xdg_;
  std::string logPath_;
  std::string previousXdg_;
  bool hadXdg_ = false;
};

// Creates the Qt application object and attaches the UI loop, once per process.
void EnsureUiLoop();
// Runs the UI loop until `done` or the time-out; returns `done()`.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Sets a file's modification time (seconds since the epoch, with nanoseconds).
void SetModifyTime(const std::string& path, int64_t seconds, long nanoseconds = 0);

// Output of a git command run in `folder`, trimmed; fails the test when git cannot run.
std::string Git(const std::string& folder, const std::vector<std::string>& args);

}  // namespace datatest
