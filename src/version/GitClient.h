#pragma once
#include <string>

#include "version/GitHandles.h"
#include "version/IGitClient.h"

namespace version {

// The git repository in a device folder, over libgit2. Not thread-safe: one thread uses a client.
class GitClient : public IGitClient {
 public:
  // Keeps the root folder (UTF-8, "/" separators) and opens or creates its repository.
  explicit GitClient(const std::string& root);
  GitClient(const GitClient&) = delete;
  GitClient& operator=(const GitClient&) = delete;

  void InitRepo() override;
  std::set<std::string> CommitPaths(std::set<std::string> paths) override;
  std::list<std::unique_ptr<GitLog>> GetFileLogs(std::string path) override;
  std::string GetRevisionContent(const std::string& path, const std::string& revision) override;

 private:
  // Writes the index as a tree and commits it on top of HEAD.
  bool CommitIndex(git_index* index);

  std::string root_;
  git::Repository repo_;  // empty until InitRepo succeeds
};

}  // namespace version
