#include "version/BoundedGitClient.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "common/Log.h"
#include "version/GitClient.h"

namespace version {

// What the steps on the worker work on; used there only.
struct BoundedGitClient::Repository {
  explicit Repository(std::string folder) : root(std::move(folder)) {}
  const std::string root;
  std::unique_ptr<GitClient> client;  // made by the first step
};

// What the caller and the steps that end late share.
struct BoundedGitClient::Shared {
  mutable std::mutex mutex;  // guards everything below
  std::string problem;
  bool missed = false;  // the last call gave no answer in time
  bool openedFirst = false;
  LateCommitHandler lateCommit;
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

std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  return ::realpath(path.c_str(), real) ? std::string(real) : path;
}

// The threads inside libgit2 now, and the most at once, for each repository.
struct GitEntries {
  std::mutex mutex;
  std::map<std::string, std::pair<int, int>> threads;
};

GitEntries& Entries() {
  static auto* entries = new GitEntries();
  return *entries;
}

// Counts the thread inside libgit2 for the repository while it lives.
class InGit {
 public:
  explicit InGit(std::string root) : root_(std::move(root)) {
    std::lock_guard<std::mutex> lock(Entries().mutex);
    auto& [now, most] = Entries().threads[root_];
    most = std::max(most, ++now);
  }
  ~InGit() {
    std::lock_guard<std::mutex> lock(Entries().mutex);
    --Entries().threads[root_].first;
  }
  InGit(const InGit&) = delete;
  InGit& operator=(const InGit&) = delete;

 private:
  const std::string root_;
};

}  // namespace

BoundedGitClient::BoundedGitClient(std::string root, Bounds bounds)
    : root_(std::move(root)),
      bounds_(bounds),
      worker_(GitWorker::ForRepository(root_)),
      repo_(std::make_shared<Repository>(root_)),
      shared_(std::make_shared<Shared>()) {
  Step<bool>("opening the repository", true, bounds_.open, [](GitClient&, bool) { return true; });
}

BoundedGitClient::~BoundedGitClient() = default;

int BoundedGitClient::MostThreadsInGit(const std::string& root) {
  std::lock_guard<std::mutex> lock(Entries().mutex);
  const auto found = Entries().threads.find(RealPath(root));
  return found == Entries().threads.end() ? 0 : found->second.second;
}

template <typename T>
std::optional<T> BoundedGitClient::Step(const char* what, bool commit, std::chrono::milliseconds bound,
                                        std::function<T(GitClient&, bool)> work, std::function<void(T&)> late) {
  struct Answer {
    T value;
    std::string problem;
    bool openedFirst;
  };
  const auto began = std::chrono::steady_clock::now();
  auto endedLate = std::make_shared<bool>(false);  // guarded by the shared mutex
  std::function<void(Answer&)> ended = [shared = shared_, root = root_, what = std::string(what), began, endedLate,
                                        late = std::move(late)](Answer& answer) {
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    LOG_INFO("git in %s ended %s after %s, given up before: %s", root.c_str(), what.c_str(), Seconds(took).c_str(),
             answer.problem.empty() ? "it worked" : answer.problem.c_str());
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      *endedLate = true;
      shared->problem = answer.problem;
      shared->openedFirst = shared->openedFirst || answer.openedFirst;
    }
    if (late) late(answer.value);
  };
  GitWorker::Missed missed;
  std::optional<Answer> answer = worker_->Run<Answer>(
      what,
      [repo = repo_, work = std::move(work)] {
        const InGit inGit(RealPath(repo->root));
        const bool opened = !repo->client;
        if (opened) repo->client = std::make_unique<GitClient>(repo->root);
        T value = work(*repo->client, opened);
        return Answer{std::move(value), repo->client->Problem(), repo->client->OpenedFirst()};
      },
      bound, std::move(ended), &missed);
  std::string problem;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->missed = !answer;
    if (answer) {
      shared_->problem = std::move(answer->problem);
      shared_->openedFirst = shared_->openedFirst || answer->openedFirst;
      return std::move(answer->value);
    }
    if (*endedLate) return std::nullopt;  // it ended meanwhile: its own outcome is kept
    if (missed.kind == GitWorker::Missed::kBusy)
      problem = "busy: git has been " + missed.holder + " for " + Seconds(missed.held) +
                ", longer than its caller waited; " + what + " is not done until that ends";
    else if (missed.kind == GitWorker::Missed::kWaited)
      problem = "git did not answer within " + Seconds(bound) + " while " + what + ": an earlier step held it";
    else
      problem = "git did not answer within " + Seconds(bound) + " while " + what +
                ": a file it reads there may be a FIFO, a device or very slow; given up (its outcome is logged when "
                "it ends)";
    shared_->problem = problem;
  }
  if (commit) LOG_ERROR("git commit failed in %s: %s", root_.c_str(), problem.c_str());
  else LOG_WARN("git history unavailable in %s: %s", root_.c_str(), problem.c_str());
  return std::nullopt;
}

void BoundedGitClient::InitRepo() {
  // A client made by this step has just opened the repository.
  Step<bool>("opening the repository", true, bounds_.open, [](GitClient& client, bool opened) {
    if (!opened) client.InitRepo();
    return true;
  });
}

std::set<std::string> BoundedGitClient::CommitPaths(std::set<std::string> paths) {
  auto batch = std::make_shared<std::set<std::string>>(std::move(paths));
  // Each path is read and hashed: a large batch (a first sync) may take longer.
  const auto bound = bounds_.commit + std::chrono::milliseconds(batch->size());
  return Step<std::set<std::string>>(
             "committing", true, bound, [batch](GitClient& client, bool) { return client.CommitPaths(*batch); },
             [shared = shared_](std::set<std::string>& committed) {
               LateCommitHandler tell;
               {
                 std::lock_guard<std::mutex> lock(shared->mutex);
                 tell = shared->lateCommit;
               }
               if (!committed.empty() && tell) tell(committed);
             })
      .value_or(std::set<std::string>());
}

std::set<std::string> BoundedGitClient::ChangedFiles(const std::set<std::string>& paths) {
  auto files = std::make_shared<std::set<std::string>>(paths);
  const auto bound = bounds_.commit + std::chrono::milliseconds(files->size());
  return Step<std::set<std::string>>("looking for saves not committed yet", true, bound,
                                     [files](GitClient& client, bool) { return client.ChangedFiles(*files); })
      .value_or(std::set<std::string>());
}

bool BoundedGitClient::CommitText(const std::string& path, const std::string& text) {
  auto version = std::make_shared<std::pair<std::string, std::string>>(path, text);
  return Step<bool>("keeping a version", true, bounds_.commit,
                    [version](GitClient& client, bool) { return client.CommitText(version->first, version->second); })
      .value_or(false);
}

std::list<std::unique_ptr<GitLog>> BoundedGitClient::GetFileLogs(std::string path) {
  auto file = std::make_shared<std::string>(std::move(path));
  auto logs = Step<std::list<std::unique_ptr<GitLog>>>(
      "reading the history", false, bounds_.read,
      [file](GitClient& client, bool) { return client.GetFileLogs(*file); });
  return logs ? std::move(*logs) : std::list<std::unique_ptr<GitLog>>();
}

std::string BoundedGitClient::GetRevisionContent(const std::string& path, const std::string& revision) {
  auto asked = std::make_shared<std::pair<std::string, std::string>>(path, revision);
  const auto read = [asked](GitClient& client, bool) {
    return client.GetRevisionContent(asked->first, asked->second);
  };
  return Step<std::string>("reading a version", false, bounds_.read, read).value_or(std::string());
}

namespace {

// Where a paged read stands: the caller's side and, in `walk`, the worker's.
struct PagedRead {
  explicit PagedRead(const LogWalk& outer) : walk(outer.path) { walk.slice = outer.slice; }
  std::mutex mutex;  // guards what follows `walk`
  LogWalk walk;      // used on the worker only
  std::list<std::unique_ptr<GitLog>> read;  // versions read and not handed on yet
  bool complete = false;
  std::string problem;
};

}  // namespace

LogPage BoundedGitClient::ReadLogPage(LogWalk& walk) {
  LogPage page;
  if (walk.complete) return page;
  if (!walk.state) {
    walk.slice = std::max(std::chrono::milliseconds(1), bounds_.read / 6);
    walk.state = std::make_shared<PagedRead>(walk);
  }
  auto paged = std::static_pointer_cast<PagedRead>(walk.state);
  // Hands on what was read; true once the read is complete.
  const auto handOn = [&] {
    std::lock_guard<std::mutex> lock(paged->mutex);
    page.logs.splice(page.logs.end(), paged->read);
    if (!paged->complete) return false;
    page.problem = paged->problem;
    walk.complete = true;
    walk.state.reset();
    return true;
  };
  if (handOn()) return page;  // a page given up on ended the read
  const std::optional<bool> answered =
      Step<bool>("reading the history", false, bounds_.read, [paged](GitClient& client, bool) {
        if (paged->walk.complete) return true;
        LogPage read = client.ReadLogPage(paged->walk);
        std::lock_guard<std::mutex> lock(paged->mutex);
        paged->read.splice(paged->read.end(), read.logs);
        paged->complete = paged->walk.complete;
        paged->problem = std::move(read.problem);
        return true;
      });
  if (!handOn() && !answered) {
    page.problem = Problem();
    page.missed = true;
  }
  return page;
}

void BoundedGitClient::SetLateCommitHandler(LateCommitHandler handler) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->lateCommit = std::move(handler);
}

std::string BoundedGitClient::Problem() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->problem;
}

bool BoundedGitClient::Missed() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->missed;
}

bool BoundedGitClient::OpenedFirst() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->openedFirst;
}

}  // namespace version
