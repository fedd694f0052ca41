#pragma once
// A device folder's git repository whose libgit2 work runs on a worker (GitWorker), each step waited for at
// most a bound: the caller (the UI thread, the exit) never waits on the repository for longer. A step that does
// not end in time is given up with its reason (Problem()); the client it ran on is left to its stuck thread and
// the next step opens the repository afresh on a fresh worker.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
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

  void InitRepo() override;
  std::set<std::string> CommitPaths(std::set<std::string> paths) override;
  std::set<std::string> ChangedFiles(const std::set<std::string>& paths) override;
  bool CommitText(const std::string& path, const std::string& text) override;
  std::list<std::unique_ptr<GitLog>> GetFileLogs(std::string path) override;
  std::string GetRevisionContent(const std::string& path, const std::string& revision) override;
  std::string Problem() const override;

  // Whether an open of this client found the repository open nowhere else (see GitClient::OpenedFirst).
  bool OpenedFirst() const;

 private:
  struct Repository;
  // Runs `work` on the worker with the repository's client (opened there first when there is none) and keeps
  // the client's problem; nothing, with the reason kept and logged, when it did not end within `bound`.
  template <typename T>
  std::optional<T> Step(const char* what, bool commit, std::chrono::milliseconds bound,
                        std::function<T(GitClient&)> work);

  const std::string root_;
  const Bounds bounds_;
  mutable std::mutex mutex_;  // one step at a time; guards everything below
  GitWorker worker_;
  std::shared_ptr<Repository> repo_;  // shared with the steps on the worker
  std::string problem_;
  bool openedFirst_ = false;
};

}  // namespace version
