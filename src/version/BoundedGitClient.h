#pragma once
// A device folder's git repository whose libgit2 work runs on the repository's worker (GitWorker), each step
// waited for at most a bound: the caller (the UI thread, the exit) never waits on the repository for longer. A
// step that does not end in time is given up (its answer says so, and why) and goes on: while it runs, every
// other step of the repository is refused as busy at once; when it ends, its outcome is logged and kept (a
// commit that landed is told to the late-commit handler).
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "version/GitWorker.h"
#include "version/IGitClient.h"

namespace version {

class GitClient;

class BoundedGitClient : public IGitClient {
 public:
  // How long a caller waits for each kind of step.
  struct Bounds {
    std::chrono::milliseconds open{3000};
    std::chrono::milliseconds commit{3000};  // and a millisecond more for each path
    std::chrono::milliseconds read{1500};  // a file's history, a version's text
  };

  // Keeps the root folder and opens or creates its repository (see GitClient), waiting at most bounds.open.
  explicit BoundedGitClient(std::string root, Bounds bounds);
  explicit BoundedGitClient(std::string root) : BoundedGitClient(std::move(root), Bounds{}) {}
  ~BoundedGitClient() override;
  BoundedGitClient(const BoundedGitClient&) = delete;
  BoundedGitClient& operator=(const BoundedGitClient&) = delete;

  GitResult<bool> InitRepo() override;
  GitResult<Committed> CommitPaths(std::set<std::string> paths) override;
  GitResult<std::set<std::string>> ChangedFiles(const std::set<std::string>& paths) override;
  GitResult<bool> CommitText(const std::string& path, const std::string& text) override;
  GitResult<GitLogList> GetFileLogs(std::string path) override;
  GitResult<std::string> GetRevisionContent(const std::string& path, const std::string& revision) override;
  // Each page is a step of its own that reads for a sixth of the read bound (the walk's slice is set to that), so
  // that however long the history, no step runs past its bound. A page that waited for another step of git is
  // missed, to be asked again; one that git does not finish in time itself ends the read with its reason (the
  // versions of a page that ends after its caller stopped waiting come with the next page).
  GitResult<GitLogList> ReadLogPage(LogWalk& walk) override;
  void SetLateCommitHandler(LateCommitHandler handler) override;

  // Whether an open of this client found the repository open nowhere else (see GitClient::OpenedFirst); nothing
  // until git has answered a step of it.
  std::optional<bool> OpenedFirst() const;
  // Asks git the same, opening the repository when no step has yet: waits at most the open bound.
  GitResult<bool> Open();

  // For tests: the most threads that were inside libgit2 at once for the repository of the folder `root` (by
  // its real path) in this process.
  static int MostThreadsInGit(const std::string& root);

 private:
  struct Repository;
  struct Shared;
  // Runs `work` on the worker with the repository's client (opened there first when there is none; `opened`
  // tells) and gives its answer; when it gave none within `bound`, an answer that says so and why (logged).
  // `late` gets the answer of a step given up that ends after all.
  template <typename T>
  GitResult<T> Step(const char* what, bool commit, std::chrono::milliseconds bound,
                    std::function<GitResult<T>(GitClient&, bool opened)> work,
                    std::function<void(GitResult<T>&)> late = {});

  const std::string root_;
  const Bounds bounds_;
  std::shared_ptr<GitWorker> worker_;
  std::shared_ptr<Repository> repo_;  // used on the worker only
  std::shared_ptr<Shared> shared_;    // what the client's steps share with late ones
};

}  // namespace version
