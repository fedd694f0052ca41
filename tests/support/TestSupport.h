#pragma once
// Helpers shared by the tests: temporary folders, files, and running the real binary.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the test's private root, removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);  // "" when missing
// Writes `value` as four big-endian bytes at `at` of the existing file (made writable first).
void PutBigEndian32(const std::string& path, size_t at, uint32_t value);
// A file that claims 2 TB and occupies no disk (a hole); where the file system refuses that size, the
// largest of 1 TB, 64 GB and 4 GB it takes. False when none is taken.
bool WriteSparseFile(const std::string& path);
// The last `count` lines of `text` (all of it when it has fewer).
std::string LastLines(const std::string& text, size_t count);
// How often `text` stands in the file (0 when missing).
int CountInFile(const std::string& path, const std::string& text);
// Polls `done` (every 10 ms once the first few looks failed); false when `timeout` passes first. On the thread
// of Qt's application object, the thread's events (posted tasks, timers, paints) are processed between looks.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(30));
std::string SourceDir();
std::string BinaryDir();
// The per-user folder the code under test uses (XDG_DATA_HOME/quorvel-word).
std::string UserFolder();

struct ProcessResult {
  int exitStatus = -1;  // exit code, or 128 + signal
  std::string output;   // standard output and error
};

// Runs a program in `workDir` with extra environment entries ("NAME=value"); kills it after `timeout`. On the
// thread of Qt's application object, the thread's events are processed while the program runs.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& workDir,
                         const std::vector<std::string>& env = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Makes `root` a git repository (when it is none) whose branch gets `versions` commits on top, the i-th (from 0,
// oldest first) setting the file `path` to `text(i)`, one a second from 2020-01-01, written at once by git
// fast-import; then the working file and the index hold the newest. False, with git's output logged, on failure.
bool WriteGitHistory(const std::string& root, const std::string& path, int versions,
                     const std::function<std::string(int)>& text);

}  // namespace testsupport
