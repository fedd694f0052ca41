#include "version/BoundedGitClient.h"

#include <cstdio>
#include <utility>

#include "common/Log.h"
#include "version/GitClient.h"

namespace version {

// What the steps on the worker work on; a step given up keeps its own.
struct BoundedGitClient::Repository {
  explicit Repository(std::string folder) : root(std::move(folder)) {}
  const std::string root;
  std::unique_ptr<GitClient> client;  // made by the first step
};

namespace {

// "3 s", "1.5 s".
std::string Seconds(std::chrono::milliseconds bound) {
  const long long tenths = (bound.count() + 50) / 100;
  char text[32];
  if (tenths % 10) std::snprintf(text, sizeof text, "%lld.%lld s", tenths / 10, tenths % 10);
  else std::snprintf(text, sizeof text, "%lld s", tenths / 10);
  return text;
}

}  // namespace

BoundedGitClient::BoundedGitClient(std::string root, Bounds bounds)
    : root_(std::move(root)), bounds_(bounds), repo_(std::make_shared<Repository>(root_)) {
  std::lock_guard<std::mutex> lock(mutex_);
  Step<bool>("opening the repository", true, bounds_.open, [](GitClient&) { return true; });
}

BoundedGitClient::~BoundedGitClient() = default;

template <typename T>
std::optional<T> BoundedGitClient::Step(const char* what, bool commit, std::chrono::milliseconds bound,
                                        std::function<T(GitClient&)> work) {
  struct Answer {
    T value;
    std::string problem;
    bool openedFirst;
  };
  std::shared_ptr<Repository> repo = repo_;
  std::optional<Answer> answer = worker_.Run<Answer>(
      [repo, work = std::move(work)] {
        if (!repo->client) repo->client = std::make_unique<GitClient>(repo->root);
        T value = work(*repo->client);
        return Answer{std::move(value), repo->client->Problem(), repo->client->OpenedFirst()};
      },
      bound);
  if (!answer) {
    // The stuck step keeps the old client; the next one opens the repository again.
    repo_ = std::make_shared<Repository>(root_);
    problem_ = "git did not answer within " + Seconds(bound) + " while " + what +
               ": a file it reads there may be a FIFO, a device or very slow; given up";
    if (commit) LOG_ERROR("git commit failed in %s: %s", root_.c_str(), problem_.c_str());
    else LOG_WARN("git history unavailable in %s: %s", root_.c_str(), problem_.c_str());
    return std::nullopt;
  }
  problem_ = std::move(answer->problem);
  openedFirst_ = openedFirst_ || answer->openedFirst;
  return std::move(answer->value);
}

void BoundedGitClient::InitRepo() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A client made by this step has just opened the repository.
  auto fresh = std::make_shared<bool>(!repo_->client);
  Step<bool>("opening the repository", true, bounds_.open, [fresh](GitClient& client) {
    if (!*fresh) client.InitRepo();
    return true;
  });
}

std::set<std::string> BoundedGitClient::CommitPaths(std::set<std::string> paths) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto batch = std::make_shared<std::set<std::string>>(std::move(paths));
  // Each path is read and hashed: a large batch (a first sync) may take longer.
  const auto bound = bounds_.commit + std::chrono::milliseconds(batch->size());
  return Step<std::set<std::string>>("committing", true, bound,
                                     [batch](GitClient& client) { return client.CommitPaths(*batch); })
      .value_or(std::set<std::string>());
}

std::set<std::string> BoundedGitClient::ChangedFiles(const std::set<std::string>& paths) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto files = std::make_shared<std::set<std::string>>(paths);
  const auto bound = bounds_.commit + std::chrono::milliseconds(files->size());
  return Step<std::set<std::string>>("looking for saves not committed yet", true, bound,
                                     [files](GitClient& client) { return client.ChangedFiles(*files); })
      .value_or(std::set<std::string>());
}

bool BoundedGitClient::CommitText(const std::string& path, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto version = std::make_shared<std::pair<std::string, std::string>>(path, text);
  return Step<bool>("keeping a version", true, bounds_.commit,
                    [version](GitClient& client) { return client.CommitText(version->first, version->second); })
      .value_or(false);
}

std::list<std::unique_ptr<GitLog>> BoundedGitClient::GetFileLogs(std::string path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto file = std::make_shared<std::string>(std::move(path));
  auto logs = Step<std::list<std::unique_ptr<GitLog>>>(
      "reading the history", false, bounds_.read, [file](GitClient& client) { return client.GetFileLogs(*file); });
  return logs ? std::move(*logs) : std::list<std::unique_ptr<GitLog>>();
}

std::string BoundedGitClient::GetRevisionContent(const std::string& path, const std::string& revision) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto asked = std::make_shared<std::pair<std::string, std::string>>(path, revision);
  const auto read = [asked](GitClient& client) { return client.GetRevisionContent(asked->first, asked->second); };
  return Step<std::string>("reading a version", false, bounds_.read, read).value_or(std::string());
}

std::string BoundedGitClient::Problem() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return problem_;
}

bool BoundedGitClient::OpenedFirst() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return openedFirst_;
}

}  // namespace version
