#pragma once
// A device folder's git repository over libgit2: the repository and our lock on it live as long as the client.
// A device has one through BoundedGitClient, which uses it on its worker thread; not thread-safe: one thread uses
// a client.
#include <memory>
#include <string>

#include "version/GitHandles.h"
#include "version/IGitClient.h"
#include "version/RepositoryLock.h"

namespace version {

// The git repository in a device folder, over libgit2. Not thread-safe: one thread uses a client.
class GitClient : public IGitClient {
 public:
  // Keeps the root folder (UTF-8, "/" separators) and opens or creates its repository. The first client of
  // the repository in the process takes our lock on it and removes the git lock files a killed run left.
  explicit GitClient(const std::string& root);
  GitClient(const GitClient&) = delete;
  GitClient& operator=(const GitClient&) = delete;

  GitResult<bool> InitRepo() override;
  GitResult<Committed> CommitPaths(std::set<std::string> paths) override;
  GitResult<std::set<std::string>> ChangedFiles(const std::set<std::string>& paths) override;
  GitResult<bool> CommitText(const std::string& path, const std::string& text) override;
  GitResult<GitLogList> GetFileLogs(std::string path) override;
  GitResult<std::string> GetRevisionContent(const std::string& path, const std::string& revision) override;
  GitResult<GitLogList> ReadLogPage(LogWalk& walk) override;

  // Whether this client opened the repository while nobody else (no client of this process, no other
  // process) had it open: whatever a save or commit of an earlier run left behind is stale.
  bool OpenedFirst() const { return openedFirst_; }
  // Why the repository is not open; "" when it is.
  const std::string& OpenFailure() const { return openFailure_; }

 private:
  enum class Outcome { committed, locked, failed };

  // The value with the failure of the call that ends now (taken, so the next call starts clean).
  template <typename T>
  GitResult<T> Answer(T value) {
    GitResult<T> result;
    result.value = std::move(value);
    result.problem = std::move(failure_);
    failure_.clear();
    return result;
  }

  // The index, read again from disk; a damaged one (or one too large) is made again from HEAD when `rebuild`.
  // Empty, with the failure logged when `rebuild`, when it cannot be had.
  git::Index FreshIndex(bool rebuild = true);
  // Why libgit2 took another working folder than the root for `repo` (or none); "" when it took the root.
  std::string OtherWorkingFolder(git_repository* repo) const;
  // HEAD's tree into `tree` (left empty while HEAD is unborn); false, with the failure logged, on damage.
  bool HeadTree(git::Tree& tree);
  // True, with a WARN or the failure logged, when someone else's lock keeps a commit of `paths` paths out.
  bool LockedOut(size_t paths);
  // Commits the index (`paths` staged) and keeps the outcome: true when the commit was made.
  bool Commit(git_index* index, size_t paths);
  // Writes the index as a tree and commits it on top of HEAD.
  Outcome CommitIndex(git_index* index);
  // A git lock file that a commit would need, held by someone else now; "" when none.
  std::string HeldLockFile() const;
  // Logs the first of a run of commits that a lock holds back.
  void WarnLocked(const std::string& what, size_t paths);
  // The branch HEAD names ("refs/heads/master"); "" when it names none.
  std::string HeadBranch() const;
  // What shows that the repository has commits: a reference that names one ("refs/heads/main holds") or
  // else HEAD's log ("HEAD's log names"); "" when nothing does (a new repository).
  std::string EarlierCommits() const;
  // False, with the failure logged (see Fail), when the git folder holds something libgit2 would wait on.
  bool FolderSound(bool commit);
  // Logs the failure of a commit (ERROR) or a history read (WARN) and keeps its reason for the call's answer.
  void Fail(bool commit, const std::string& reason);

  std::string root_;
  git::Repository repo_;  // empty until InitRepo succeeds
  std::shared_ptr<RepositoryLock> lock_;
  bool openedFirst_ = false;
  bool lockWarned_ = false;  // a WARN about a held lock went out since the last commit
  std::string openFailure_;  // why the repository could not be opened; "" once it is
  std::string failure_;      // the failure of the call in progress, handed on with its answer
};

}  // namespace version
