#include "data/CommitBatch.h"

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "common/ExitHooks.h"
#include "common/Log.h"
#include "data/LeftoverCommit.h"
#include "data/PendingVersions.h"
#include "thread/NoteThread.h"

namespace data {
namespace {

// Every live batch, for the orderly exit. The hook is added again after each run of the exit hooks.
struct ExitRegistry {
  std::mutex mutex;
  std::vector<std::weak_ptr<CommitBatch>> batches;
  bool hookAdded = false;
};

ExitRegistry& Registry() {
  static auto* registry = new ExitRegistry();
  return *registry;
}

// The exit commits for this long at most: what it leaves is in the notes, and the next start commits it.
constexpr std::chrono::seconds kExitBudget{8};
// Paths per commit at the exit: each commit is waited for as a whole.
constexpr size_t kExitChunk = 2000;

void CommitAllAtExit() {
  // One deadline for all of the exit's waits on git: the threads that commit in the background end first (the
  // saves a killed run left and the texts kept before changes wait for the next start), then what is pending
  // is committed in the time left. A step begun before the deadline is waited for within its own bound.
  const auto deadline = std::chrono::steady_clock::now() + kExitBudget;
  LeftoverCommit::StopAll(deadline);
  PendingVersions::StopAll(deadline);
  std::vector<std::weak_ptr<CommitBatch>> batches;
  {
    ExitRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    batches.swap(registry.batches);
    registry.hookAdded = false;
  }
  for (const auto& weak : batches) {
    if (auto batch = weak.lock()) batch->CommitAtExit(deadline, kExitChunk);
  }
}

void RegisterForExit(const std::shared_ptr<CommitBatch>& batch) {
  ExitRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  std::erase_if(registry.batches, [](const std::weak_ptr<CommitBatch>& weak) { return weak.expired(); });
  registry.batches.push_back(batch);
  if (!registry.hookAdded) {
    registry.hookAdded = true;
    AddOrderlyExitHook("commit pending history", CommitAllAtExit);
  }
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

CommitBatch::CommitBatch(std::chrono::microseconds delay) : delay_(delay) {}

std::shared_ptr<CommitBatch> CommitBatch::Create(std::chrono::microseconds delay) {
  std::shared_ptr<CommitBatch> batch(new CommitBatch(delay));
  RegisterForExit(batch);
  return batch;
}

void CommitBatch::SetRepository(const std::string& root, std::shared_ptr<version::IGitClient> client) {
  if (client) {
    std::weak_ptr<CommitBatch> weak = weak_from_this();
    client->SetLateCommitHandler([weak](const std::set<std::string>& paths) {
      if (auto self = weak.lock()) self->Landed(paths);
    });
  }
  std::lock_guard<std::mutex> lock(mutex_);
  root_ = root;
  client_ = std::move(client);
}

void CommitBatch::Landed(const std::set<std::string>& paths) {
  ProblemHandler tell;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A path saved again after the given-up batch began may hold more than that commit took.
    for (const std::string& path : paths) {
      const auto found = added_.find(path);
      if (found == added_.end() || !unsettledSince_ || found->second > *unsettledSince_) continue;
      pending_.erase(path);
      added_.erase(found);
    }
    unsettledSince_.reset();
    if (failed_) tell = problemHandler_;
    failed_ = false;
  }
  LOG_INFO("a commit given up on has landed after all: %zu paths", paths.size());
  if (tell) tell("");
}

void CommitBatch::SetBeforeCommit(BeforeCommit before) {
  std::lock_guard<std::mutex> lock(mutex_);
  beforeCommit_ = std::move(before);
}

void CommitBatch::SetProblemHandler(ProblemHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  problemHandler_ = std::move(handler);
}

std::shared_ptr<version::IGitClient> CommitBatch::client() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return client_;
}

void CommitBatch::Add(const std::string& relativePath) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.insert(relativePath);
    added_[relativePath] = ++adds_;
    if (scheduled_) return;
    scheduled_ = true;
  }
  Schedule();
}

void CommitBatch::Schedule() {
  std::weak_ptr<CommitBatch> weak = weak_from_this();
  const auto commit = [weak] {
    if (auto self = weak.lock()) self->CommitPending();
  };
  // Off the UI thread, which never waits for git; on it where no worker runs (tests of the data layer alone).
  for (const thread::NoteThread::ID on : {thread::NoteThread::FILE, thread::NoteThread::UI})
    if (thread::NoteThread::PostDelayedTask(on, thread::Location("data::DataSourceDeviceBase::commitGit"), commit,
                                            delay_))
      return;
  // No loop to run it (not started yet, or already gone): the paths wait for a later save or the exit.
  std::lock_guard<std::mutex> lock(mutex_);
  scheduled_ = false;
}

void CommitBatch::CommitPending() {
  std::set<std::string> batch;
  std::shared_ptr<version::IGitClient> client;
  std::string root;
  uint64_t began = 0;
  BeforeCommit before;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch.swap(pending_);
    inFlight_ = batch;
    client = client_;
    root = root_;
    began = adds_;
    before = beforeCommit_;
  }
  std::set<std::string> committed;
  std::string problem;
  if (client && !batch.empty()) {
    if (before) before(std::chrono::steady_clock::time_point::max());
    version::GitResult<version::Committed> result = client->CommitPaths(batch);
    committed = std::move(result.value.paths);
    problem = result.problem.empty() ? version::SkippedText(result.value.skipped) : std::move(result.problem);
  }

  // A path that was not committed is tried again with the next batch, unless its file is gone
  // (a later save of it adds it again).
  std::set<std::string> retry;
  for (const std::string& path : batch) {
    if (!committed.count(path) && IsFile(root + "/" + path)) retry.insert(path);
  }
  bool again;
  ProblemHandler tell;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    again = !pending_.empty();  // saved while the commit ran
    inFlight_.clear();
    for (const std::string& path : batch)
      if (!retry.count(path) && !pending_.count(path)) added_.erase(path);
    if (!batch.empty()) {
      if (!committed.empty()) unsettledSince_.reset();
      else if (!unsettledSince_) unsettledSince_ = began;
    }
    pending_.merge(retry);
    scheduled_ = again;
    const bool failed = !problem.empty() || (failed_ && committed.empty());
    if (!batch.empty() && (!problem.empty() || failed_ != failed)) tell = problemHandler_;
    if (!batch.empty()) failed_ = failed;
  }
  if (tell) tell(problem);
  if (again) Schedule();
}

void CommitBatch::CommitAtExit(std::chrono::steady_clock::time_point deadline, size_t chunk) {
  std::set<std::string> rest;
  std::shared_ptr<version::IGitClient> client;
  std::string root;
  BeforeCommit before;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    rest.swap(pending_);
    client = client_;
    root = root_;
    before = beforeCommit_;
  }
  if (!client) return;
  if (before && !rest.empty()) before(deadline);
  size_t committed = 0;
  while (!rest.empty() && std::chrono::steady_clock::now() < deadline) {
    std::set<std::string> batch;
    while (!rest.empty() && batch.size() < chunk) batch.insert(rest.extract(rest.begin()));
    committed += client->CommitPaths(std::move(batch)).value.paths.size();
  }
  if (!rest.empty())
    LOG_WARN("%zu saved notes of %s not committed in the time the exit has (%zu were): the next start commits them",
             rest.size(), root.c_str(), committed);
}

std::set<std::string> CommitBatch::uncommitted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::set<std::string> paths = pending_;
  paths.insert(inFlight_.begin(), inFlight_.end());
  return paths;
}

std::set<std::string> CommitBatch::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_;
}

bool CommitBatch::scheduled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return scheduled_;
}

}  // namespace data
