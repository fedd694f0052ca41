#pragma once
// The interface of a device folder's git repository: commit paths, list a file's versions, read one back.
// Owned (shared) by the device and its commit batch; one thread at a time uses a client.
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace version {

// One stored version of one file.
struct GitLog {
  std::string id;        // the file's blob id in that commit, 40 lower-case hex digits
  std::string commiter;  // committer name
  std::string summary;   // first paragraph of the message
  int32_t time = 0;      // commit time, seconds since the epoch (cut to 32 bits)
  int64_t time64 = 0;    // the same time, uncut
  std::string content;   // always ""
};

// A read of one file's versions a page at a time (IGitClient::ReadLogPage): where it stands. Kept by its caller
// from one page to the next, used by one thread at a time, and read on by the client that read its first page.
struct LogWalk {
  explicit LogWalk(std::string file) : path(std::move(file)) {}
  const std::string path;
  // How long a page reads at most (a page looks at one commit at least).
  std::chrono::milliseconds slice{250};
  bool complete = false;        // every version was read, or a failure ended the read (its page told why)
  std::shared_ptr<void> state;  // the client's own, from one page to the next
};

// The next versions of a LogWalk, newest first.
struct LogPage {
  std::list<std::unique_ptr<GitLog>> logs;
  std::string problem;  // why the read ended before the first commit, or why this page gave nothing
  bool missed = false;  // git gave no answer in time: the walk stands where it stood, ask again later
};

// A device folder's git repository.
class IGitClient {
 public:
  virtual ~IGitClient() = default;
  // Creates the repository at the root when missing, opens it otherwise.
  virtual void InitRepo() = 0;
  // Stages the paths (relative, "/" separators) and commits once as "auto commit".
  // Returns the paths that were committed; a path that vanished is skipped with WARN.
  virtual std::set<std::string> CommitPaths(std::set<std::string> paths) = 0;
  // Of the paths, those whose working file (a regular file) holds other bytes than HEAD's version of it, or that
  // HEAD lacks: saved, but in no commit yet.
  virtual std::set<std::string> ChangedFiles(const std::set<std::string>& paths) = 0;
  // Commits `text` as the content of `path` at once, unless HEAD holds that text there already; the working
  // file is not read. False when no commit holds it (Problem() tells why, unless a lock held it back).
  virtual bool CommitText(const std::string& path, const std::string& text) = 0;
  // The versions of one file, newest first.
  virtual std::list<std::unique_ptr<GitLog>> GetFileLogs(std::string path) = 0;
  // The bytes of the blob the revision names; "" for anything else.
  virtual std::string GetRevisionContent(const std::string& path, const std::string& revision) = 0;
  // Why the last commit or history read failed, in words (a damaged or missing object, a damaged index, a
  // HEAD that names nothing, a repository that cannot be opened); "" when it worked. A commit held back by
  // someone else's lock is no failure.
  virtual std::string Problem() const = 0;
  // Whether the last call gave no answer in time (git ran past the caller's bound, or waited behind a step that
  // did): the same call may work later.
  virtual bool Missed() const { return false; }
  // Told (on the repository's thread) the paths a commit committed after its caller had stopped waiting for it.
  using LateCommitHandler = std::function<void(const std::set<std::string>& paths)>;
  virtual void SetLateCommitHandler(LateCommitHandler /*handler*/) {}
  // The next page of the walk's versions (see LogWalk): however long the history, a page takes about the walk's
  // slice. Here, all of them at once.
  virtual LogPage ReadLogPage(LogWalk& walk) {
    LogPage page;
    page.logs = GetFileLogs(walk.path);
    page.problem = Problem();
    walk.complete = true;
    return page;
  }
};

}  // namespace version
