/*
 * Runs each GitClient operation as a bounded step on the repository's GitWorker. Step builds two
 * closures: a work closure for the worker, which creates the GitClient in the shared Repository on
 * first use and counts itself as inside libgit2 through InGit, and an ended closure, which the
 * worker gets for a step the caller stopped waiting for. The ended closure logs the outcome,
 * merges openedFirst and calls the step's late handler. Repository and Shared are held by
 * shared_ptr in those closures, so a late step can outlive the client. ReadLogPage splits history
 * reading into pages, keeping a PagedRead in the walk between calls.
 */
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
  std::optional<bool> openedFirst;  // nothing until a step ran
  LateCommitHandler lateCommit;
};

namespace {

// "3 s", "1.5 s".
std::string Seconds(std::chrono::milliseconds bound) {
  // Rounds to tenths of a second: 1450 ms gives 15 tenths ("1.5 s"), 2999 ms gives 30 ("3 s"), and
  // 40 ms gives 0 ("0 s").
  const long long tenths = (bound.count() + 50) / 100;
  char text[32];
  if (tenths % 10) std::snprintf(text, sizeof text, "%lld.%lld s", tenths / 10, tenths % 10);
  else std::snprintf(text, sizeof text, "%lld s", tenths / 10);
  return text;
}

std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  // When realpath fails, the path is kept as given.
  return ::realpath(path.c_str(), real) ? std::string(real) : path;
}

// The threads inside libgit2 now, and the most at once, for each repository.
struct GitEntries {
  std::mutex mutex;
  // Keyed by real path. first is the number of threads inside now, second is the most at once.
  std::map<std::string, std::pair<int, int>> threads;
};

GitEntries& Entries() {
  // Allocated on the heap and never freed, so it stays valid for worker threads still running
  // while statics are destroyed.
  static auto* entries = new GitEntries();
  return *entries;
}

// Counts the thread inside libgit2 for the repository while it lives.
class InGit {
 public:
  explicit InGit(std::string root) : root_(std::move(root)) {
    std::lock_guard<std::mutex> lock(Entries().mutex);
    auto& [now, most] = Entries().threads[root_];
    // The maximum is taken after the increment, so two overlapping steps record 2.
    most = std::max(most, ++now);
  }
  ~InGit() {
    std::lock_guard<std::mutex> lock(Entries().mutex);
    // The entry stays with a count of 0, so the recorded most outlives the steps.
    --Entries().threads[root_].first;
  }
  InGit(const InGit&) = delete;
  InGit& operator=(const InGit&) = delete;

 private:
  const std::string root_;
};

}  // namespace

// root_ is declared before worker_ and repo_, so it is already set when they use it.
BoundedGitClient::BoundedGitClient(std::string root, Bounds bounds)
    : root_(std::move(root)),
      bounds_(bounds),
      worker_(GitWorker::ForRepository(root_)),
      repo_(std::make_shared<Repository>(root_)),
      shared_(std::make_shared<Shared>()) {
  // The constructor's own open is a step like any other: its result is not kept here, and
  // OpenedFirst and Open report it later.
  InitRepo();
}

BoundedGitClient::~BoundedGitClient() = default;

int BoundedGitClient::MostThreadsInGit(const std::string& root) {
  std::lock_guard<std::mutex> lock(Entries().mutex);
  const auto found = Entries().threads.find(RealPath(root));
  // A folder no step has run in gives 0.
  return found == Entries().threads.end() ? 0 : found->second.second;
}

template <typename T>
GitResult<T> BoundedGitClient::Step(const char* what, bool commit, std::chrono::milliseconds bound,
                                    std::function<GitResult<T>(GitClient&, bool)> work,
                                    std::function<void(GitResult<T>&)> late) {
  // openedFirst is read on the worker with the answer, so the caller never touches the client.
  struct Answer {
    GitResult<T> result;
    bool openedFirst;
  };
  const auto began = std::chrono::steady_clock::now();
  // Captures copies of shared_, root_ and the text of what, never this, so it can run after the
  // client is gone.
  std::function<void(Answer&)> ended = [shared = shared_, root = root_, what = std::string(what), began,
                                        late = std::move(late)](Answer& answer) {
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    LOG_INFO("git in %s ended %s after %s, given up before: %s", root.c_str(), what.c_str(), Seconds(took).c_str(),
             answer.result.problem.empty() ? "it worked" : answer.result.problem.c_str());
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      // Once any answer reports true, the flag stays true.
      shared->openedFirst = shared->openedFirst.value_or(false) || answer.openedFirst;
    }
    if (late) late(answer.result);
  };
  GitWorker::Missed missed;
  std::optional<Answer> answer = worker_->Run<Answer>(
      what,
      [repo = repo_, work = std::move(work)] {
        const InGit inGit(RealPath(repo->root));
        // Only the first step to run on the worker creates the client, and that creation opens the
        // repository.
        const bool opened = !repo->client;
        if (opened) repo->client = std::make_unique<GitClient>(repo->root);
        GitResult<T> result = work(*repo->client, opened);
        return Answer{std::move(result), repo->client->OpenedFirst()};
      },
      bound, std::move(ended), &missed);
  // git answered within the bound.
  if (answer) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->openedFirst = shared_->openedFirst.value_or(false) || answer->openedFirst;
    return std::move(answer->result);
  }
  GitResult<T> result;
  result.missed = true;
  // The worker's reason for the miss picks the message: another step still running past its
  // caller's wait, this step waiting behind an earlier one, or git itself not finishing in time.
  if (missed.kind == GitWorker::Missed::kBusy)
    result.problem = "busy: git has been " + missed.holder + " for " + Seconds(missed.held) +
                     ", longer than its caller waited; " + what + " is not done until that ends";
  else if (missed.kind == GitWorker::Missed::kWaited)
    result.problem = "git did not answer within " + Seconds(bound) + " while " + what + ": an earlier step held it";
  else
    result.problem = "git did not answer within " + Seconds(bound) + " while " + what +
                     ": a file it reads there may be a FIFO, a device or very slow; given up (its outcome is logged "
                     "when it ends)";
  // Open, commit and change-lookup steps pass commit as true and log an error; history reads log a
  // warning.
  if (commit) LOG_ERROR("git commit failed in %s: %s", root_.c_str(), result.problem.c_str());
  else LOG_WARN("git history unavailable in %s: %s", root_.c_str(), result.problem.c_str());
  return result;
}

GitResult<bool> BoundedGitClient::InitRepo() {
  // A client made by this step has just opened the repository.
  return Step<bool>("opening the repository", true, bounds_.open, [](GitClient& client, bool opened) {
    if (!opened) return client.InitRepo();
    GitResult<bool> result;
    result.problem = client.OpenFailure();
    result.value = result.problem.empty();
    return result;
  });
}

GitResult<bool> BoundedGitClient::Open() {
  // If no step has run yet, the client created here opens the repository first.
  return Step<bool>("opening the repository", true, bounds_.open, [](GitClient& client, bool) {
    GitResult<bool> result;
    result.value = client.OpenedFirst();
    result.problem = client.OpenFailure();
    return result;
  });
}

GitResult<Committed> BoundedGitClient::CommitPaths(std::set<std::string> paths) {
  // Held by shared_ptr so the work closure can be copied cheaply and the paths stay alive while a
  // given-up step still runs.
  auto batch = std::make_shared<std::set<std::string>>(std::move(paths));
  // Each path is read and hashed: a large batch (a first sync) may take longer.
  const auto bound = bounds_.commit + std::chrono::milliseconds(batch->size());
  return Step<Committed>(
      "committing", true, bound, [batch](GitClient& client, bool) { return client.CommitPaths(*batch); },
      [shared = shared_](GitResult<Committed>& committed) {
        LateCommitHandler tell;
        {
          std::lock_guard<std::mutex> lock(shared->mutex);
          // The handler is copied under the lock and called outside it, so the handler may call
          // SetLateCommitHandler without deadlocking.
          tell = shared->lateCommit;
        }
        if (!committed.value.paths.empty() && tell) tell(committed.value.paths);
      });
}

GitResult<std::set<std::string>> BoundedGitClient::ChangedFiles(const std::set<std::string>& paths) {
  auto files = std::make_shared<std::set<std::string>>(paths);
  const auto bound = bounds_.commit + std::chrono::milliseconds(files->size());
  return Step<std::set<std::string>>("looking for saves not committed yet", true, bound,
                                     [files](GitClient& client, bool) { return client.ChangedFiles(*files); });
}

GitResult<bool> BoundedGitClient::CommitText(const std::string& path, const std::string& text) {
  auto version = std::make_shared<std::pair<std::string, std::string>>(path, text);
  return Step<bool>("keeping a version", true, bounds_.commit,
                    [version](GitClient& client, bool) { return client.CommitText(version->first, version->second); });
}

GitResult<GitLogList> BoundedGitClient::GetFileLogs(std::string path) {
  auto file = std::make_shared<std::string>(std::move(path));
  return Step<GitLogList>("reading the history", false, bounds_.read,
                          [file](GitClient& client, bool) { return client.GetFileLogs(*file); });
}

GitResult<std::string> BoundedGitClient::GetRevisionContent(const std::string& path, const std::string& revision) {
  auto asked = std::make_shared<std::pair<std::string, std::string>>(path, revision);
  const auto read = [asked](GitClient& client, bool) {
    return client.GetRevisionContent(asked->first, asked->second);
  };
  return Step<std::string>("reading a version", false, bounds_.read, read);
}

namespace {

// Where a paged read stands: the caller's side and, in `walk`, the worker's.
struct PagedRead {
  explicit PagedRead(const LogWalk& outer) : walk(outer.path) { walk.slice = outer.slice; }
  std::mutex mutex;  // guards what follows `walk`
  LogWalk walk;      // used on the worker only
  GitLogList read;   // versions read and not handed on yet
  bool complete = false;
  bool reading = false;  // a page is being read on the worker
  std::string problem;
};

}  // namespace

GitResult<GitLogList> BoundedGitClient::ReadLogPage(LogWalk& walk) {
  GitResult<GitLogList> page;
  if (walk.complete) return page;
  if (!walk.state) {
    // With the default 1500 ms read bound the slice is 250 ms, and it is never less than 1 ms.
    walk.slice = std::max(std::chrono::milliseconds(1), bounds_.read / 6);
    walk.state = std::make_shared<PagedRead>(walk);
  }
  auto paged = std::static_pointer_cast<PagedRead>(walk.state);
  // Hands on what was read; true once the read is complete.
  const auto handOn = [&] {
    std::lock_guard<std::mutex> lock(paged->mutex);
    page.value.splice(page.value.end(), paged->read);
    if (!paged->complete) return false;
    page.problem = paged->problem;
    walk.complete = true;
    walk.state.reset();
    return true;
  };
  // A page that was given up on and then finished brought the read to its end, so no new step is
  // needed.
  if (handOn()) return page;  // a page given up on ended the read
  GitResult<bool> asked = Step<bool>("reading the history", false, bounds_.read, [paged](GitClient& client, bool) {
    GitResult<bool> done;
    // A page given up on earlier may have finished the walk on the worker since.
    if (paged->walk.complete) return done;
    {
      std::lock_guard<std::mutex> lock(paged->mutex);
      paged->reading = true;
    }
    GitResult<GitLogList> read = client.ReadLogPage(paged->walk);
    std::lock_guard<std::mutex> lock(paged->mutex);
    paged->read.splice(paged->read.end(), read.value);
    paged->complete = paged->walk.complete;
    paged->problem = std::move(read.problem);
    paged->reading = false;
    return done;
  });
  // The page is returned as it is when the read is complete or git answered within the bound; only
  // a missed step goes further.
  if (handOn() || !asked.missed) return page;
  page.problem = std::move(asked.problem);
  std::lock_guard<std::mutex> lock(paged->mutex);
  // reading is still set only while the worker is inside this read's own page.
  if (paged->reading) {
    // Git is stuck inside this read's own page (a file it reads may be a FIFO or very slow): the read ends here,
    // with the versions read so far.
    walk.complete = true;
    walk.state.reset();
  } else {
    page.missed = true;  // another step held git: asked again later
  }
  return page;
}

void BoundedGitClient::SetLateCommitHandler(LateCommitHandler handler) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->lateCommit = std::move(handler);
}

// Stays empty until git has answered a step of this client.
std::optional<bool> BoundedGitClient::OpenedFirst() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->openedFirst;
}

}  // namespace version
