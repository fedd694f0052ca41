#pragma once
// The interface of a device folder's git repository: commit paths, list a file's versions, read one back.
// Owned (shared) by the device and its commit batch; one thread at a time uses a client. Every call returns its
// own outcome: nothing of one call is left for another to read.
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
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

using GitLogList = std::list<std::unique_ptr<GitLog>>;

// What one call on the repository gave.
template <typename T>
struct GitResult {
  T value{};
  // Why the call failed, in words (a damaged or missing object, a damaged index, a HEAD that names nothing, a
  // repository that cannot be opened, no answer in time); "" when it worked. A commit held back by someone
  // else's lock is no failure.
  std::string problem;
  // Git gave no answer in time (it ran past the caller's bound, or waited behind a step that did): the same
  // call may work later.
  bool missed = false;
};

// What a commit of paths did.
struct Committed {
  std::set<std::string> paths;                 // in the new commit
  std::map<std::string, std::string> skipped;  // damaged paths left out (each with why); the others went on
};

// "a.jotlet is not committed: why (and 2 more)"; "" when nothing was skipped.
inline std::string SkippedText(const std::map<std::string, std::string>& skipped) {
  if (skipped.empty()) return {};
  std::string text = skipped.begin()->first + " is not committed: " + skipped.begin()->second;
  if (skipped.size() > 1) text += " (and " + std::to_string(skipped.size() - 1) + " more)";
  return text;
}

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

// A device folder's git repository.
class IGitClient {
 public:
  virtual ~IGitClient() = default;
  // Creates the repository at the root when missing, opens it otherwise; the value tells whether one is open.
  virtual GitResult<bool> InitRepo() = 0;
  // Stages the paths (relative, "/" separators) and commits once as "auto commit". A path that vanished is
  // skipped with WARN; one that cannot be read costs only itself (WARN, and named in `skipped`).
  virtual GitResult<Committed> CommitPaths(std::set<std::string> paths) = 0;
  // Of the paths, those whose working file (a regular file) holds other bytes than HEAD's version of it, or that
  // HEAD lacks: saved, but in no commit yet.
  virtual GitResult<std::set<std::string>> ChangedFiles(const std::set<std::string>& paths) = 0;
  // Commits `text` as the content of `path` at once, unless HEAD holds that text there already; the working
  // file is not read. The value is true when a commit holds it (false without a problem: a lock held it back).
  virtual GitResult<bool> CommitText(const std::string& path, const std::string& text) = 0;
  // The versions of one file, newest first.
  virtual GitResult<GitLogList> GetFileLogs(std::string path) = 0;
  // The bytes of the blob the revision names; "" for anything else.
  virtual GitResult<std::string> GetRevisionContent(const std::string& path, const std::string& revision) = 0;
  // Told (on the repository's thread) the paths a commit committed after its caller had stopped waiting for it.
  using LateCommitHandler = std::function<void(const std::set<std::string>& paths)>;
  virtual void SetLateCommitHandler(LateCommitHandler /*handler*/) {}
  // The next versions of the walk's file (see LogWalk), newest first: however long the history, a page takes
  // about the walk's slice. The problem tells why the read ended before the first commit, or why this page gave
  // nothing; a page missed leaves the walk where it stood, to be asked again later. Here, all at once.
  virtual GitResult<GitLogList> ReadLogPage(LogWalk& walk) {
    walk.complete = true;
    return GetFileLogs(walk.path);
  }
};

}  // namespace version
