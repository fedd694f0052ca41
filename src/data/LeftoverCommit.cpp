#include "data/LeftoverCommit.h"

#include <algorithm>
#include <utility>

#include "common/Log.h"
#include "data/DeviceFiles.h"

namespace data {
namespace {

// The longest pause before a batch that git gave no answer for in time is tried again.
constexpr std::chrono::seconds kLongestPause(16);
// How long git may go without answering any step of the work before what is left waits for the next start: a
// step that long is stuck (a FIFO where git reads), not slow.
constexpr std::chrono::minutes kLongestSilence(2);

struct Registry {
  std::mutex mutex;
  std::vector<std::weak_ptr<LeftoverCommit>> live;
};

Registry& Live() {
  static auto* registry = new Registry();
  return *registry;
}

// Whether `path` is `relative` or lies below it.
bool Under(const std::string& path, const std::string& relative) {
  return path.compare(0, relative.size(), relative) == 0 &&
         (path.size() == relative.size() || relative.empty() || path[relative.size()] == '/');
}

// The first path of `paths` at `relative` or below it; end() when none is.
std::set<std::string>::const_iterator FirstUnder(const std::set<std::string>& paths, const std::string& relative) {
  for (auto it = paths.lower_bound(relative); it != paths.end() && it->compare(0, relative.size(), relative) == 0;
       ++it)
    if (Under(*it, relative)) return it;
  return paths.end();
}

}  // namespace

LeftoverCommit::LeftoverCommit(std::string root, std::shared_ptr<version::IGitClient> client, KeptOut keptOut,
                               NoSavedText noSavedText)
    : root_(std::move(root)), client_(std::move(client)), keptOut_(std::move(keptOut)),
      noSavedText_(std::move(noSavedText)) {}

std::shared_ptr<LeftoverCommit> LeftoverCommit::Start(std::string root, std::shared_ptr<version::IGitClient> client,
                                                      KeptOut keptOut, struct timespec sweepBefore,
                                                      OpenedFirst openedFirst, std::function<void()> first,
                                                      NoSavedText noSavedText) {
  std::shared_ptr<LeftoverCommit> work(
      new LeftoverCommit(std::move(root), std::move(client), std::move(keptOut), std::move(noSavedText)));
  {
    Registry& registry = Live();
    std::lock_guard<std::mutex> lock(registry.mutex);
    std::erase_if(registry.live, [](const std::weak_ptr<LeftoverCommit>& weak) { return weak.expired(); });
    registry.live.push_back(work);
  }
  work->thread_ = std::thread([self = work.get(), sweepBefore, openedFirst = std::move(openedFirst),
                               first = std::move(first)] {
    self->Run(sweepBefore, openedFirst, first);
  });
  return work;
}

std::shared_ptr<LeftoverCommit> LeftoverCommit::Running(const std::string& root) {
  Registry& registry = Live();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (const auto& weak : registry.live)
    if (auto work = weak.lock(); work && work->root_ == root && !work->done()) return work;
  return nullptr;
}

bool LeftoverCommit::Owned(const OpenedFirst& openedFirst) {
  if (!openedFirst) return true;
  std::chrono::milliseconds pause(250);
  const auto began = std::chrono::steady_clock::now();
  for (;;) {
    const version::GitResult<bool> first = openedFirst();
    if (first.missed && std::chrono::steady_clock::now() - began >= kLongestSilence) {
      LOG_WARN("saves the last run left uncommitted in %s wait for the next start: git has not answered for %lld s",
               root_.c_str(), static_cast<long long>(std::chrono::seconds(kLongestSilence).count()));
      return false;
    }
    if (!first.missed) return first.value;
    std::unique_lock<std::mutex> lock(mutex_);
    if (changed_.wait_for(lock, pause, [&] { return stopping_; })) return false;
    pause = std::min<std::chrono::milliseconds>(pause * 2, std::chrono::seconds(1));
  }
}

void LeftoverCommit::StopAll(std::chrono::steady_clock::time_point deadline) {
  std::vector<std::weak_ptr<LeftoverCommit>> live;
  {
    Registry& registry = Live();
    std::lock_guard<std::mutex> lock(registry.mutex);
    live = registry.live;
  }
  // All are told first, so that they end their batches side by side.
  std::vector<std::shared_ptr<LeftoverCommit>> held;
  for (const auto& weak : live) {
    if (auto work = weak.lock()) {
      std::lock_guard<std::mutex> lock(work->mutex_);
      work->stopping_ = true;
      work->changed_.notify_all();
      held.push_back(std::move(work));
    }
  }
  for (const auto& work : held) work->Stop(deadline);
}

LeftoverCommit::~LeftoverCommit() { Stop(); }

void LeftoverCommit::Stop(std::optional<std::chrono::steady_clock::time_point> deadline) {
  bool ended = true;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
    if (deadline) ended = changed_.wait_until(lock, *deadline, [&] { return exited_; });
  }
  std::lock_guard<std::mutex> lock(joinMutex_);
  if (!thread_.joinable()) return;
  if (ended && thread_.get_id() != std::this_thread::get_id()) {
    thread_.join();
    return;
  }
  // Past the deadline (or on its own thread): the thread goes on alone and keeps what it works on.
  if (thread_.get_id() != std::this_thread::get_id()) {
    LOG_WARN("the commit of saves the last run left in %s has not ended in the time the exit has: left to end alone",
             root_.c_str());
    static auto* abandoned = new std::vector<std::shared_ptr<LeftoverCommit>>();
    static std::mutex abandonedMutex;
    std::lock_guard<std::mutex> keep(abandonedMutex);
    if (auto self = weak_from_this().lock()) abandoned->push_back(std::move(self));
  }
  thread_.detach();
}

bool LeftoverCommit::done() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_;
}

void LeftoverCommit::WhenDone(std::function<void()> done) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!done_) {
      whenDone_.push_back(std::move(done));
      return;
    }
  }
  done();
}

void LeftoverCommit::Run(struct timespec sweepBefore, const OpenedFirst& openedFirst,
                         const std::function<void()>& first) {
  if (!Owned(openedFirst)) {
    Finish();
    return;
  }
  if (first) first();
  SweepStaleTemporaries(root_, sweepBefore);
  std::set<std::string> notes = NoteFiles(root_, noSavedText_);
  size_t total;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& claimed : claimedEarly_)
      for (auto it = FirstUnder(notes, claimed); it != notes.end() && it->compare(0, claimed.size(), claimed) == 0;)
        it = Under(*it, claimed) ? notes.erase(it) : std::next(it);
    claimedEarly_.clear();
    total = notes.size();
    remaining_ = std::move(notes);
    looked_ = true;
    changed_.notify_all();
  }
  size_t committed = 0, size = kFirstBatch;
  std::chrono::seconds pause(1);
  auto answered = std::chrono::steady_clock::now();  // when git last answered a step in time
  for (;;) {
    std::set<std::string> batch;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_ && !remaining_.empty())
        LOG_INFO("%zu notes of %s not looked at for saves left uncommitted: the next start does", remaining_.size(),
                 root_.c_str());
      if (stopping_ || remaining_.empty()) break;
      while (!remaining_.empty() && batch.size() < size) batch.insert(remaining_.extract(remaining_.begin()));
      inFlight_ = batch;
      lookedAt_ += batch.size();
    }
    const Pass pass = CommitChanged(batch);
    // Git gave no answer in time (a slow or busy machine, a step that runs long): the batch is looked at again,
    // halved down to a single note, after a pause that doubles up to kLongestPause while that goes on; only git
    // silent for kLongestSilence leaves the rest to the next start. A slow answer makes the batches smaller too,
    // but not below kLeastBatch.
    const auto now = std::chrono::steady_clock::now();
    if (!pass.missed) answered = now;
    const bool missed = pass.missed && now - answered < kLongestSilence;
    // Halved from the batch itself: the last batch is smaller than the size when few notes are left.
    const size_t half = batch.size() / 2;
    if (pass.missed) size = std::max<size_t>(half, 1);
    else if (pass.slowest > std::chrono::milliseconds(1500)) size = std::max(half, std::min(batch.size(), kLeastBatch));
    else if (pass.slowest < std::chrono::milliseconds(500)) size = std::min(size * 2, kMostBatch);
    committed += pass.committed;
    size_t looked;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      inFlight_.clear();
      if (missed) {
        remaining_.insert(batch.begin(), batch.end());
        lookedAt_ -= batch.size();
      }
      looked = lookedAt_;
      changed_.notify_all();
    }
    if (total > kFirstBatch)
      LOG_INFO("saves the last run left uncommitted in %s: %zu of %zu notes looked at, %zu committed", root_.c_str(),
               looked, total, committed);
    if (missed) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait_for(lock, pause, [&] { return stopping_; });
      pause = std::min<std::chrono::seconds>(pause * 2, kLongestPause);
      continue;
    }
    if (pass.missed) {
      LOG_WARN("saves the last run left uncommitted in %s wait for the next start: git has not answered for %lld s",
               root_.c_str(), static_cast<long long>(std::chrono::seconds(kLongestSilence).count()));
      break;
    }
    pause = std::chrono::seconds(1);
    if (!pass.problem.empty()) {
      LOG_WARN("saves the last run left uncommitted in %s wait for the next start: %s", root_.c_str(),
               pass.problem.c_str());
      break;
    }
  }
  if (committed > 0)
    LOG_INFO("committed %zu notes saved but not committed before the last run ended", committed);
  Finish();
}

LeftoverCommit::Pass LeftoverCommit::CommitChanged(const std::set<std::string>& paths) {
  Pass pass;
  auto start = std::chrono::steady_clock::now();
  const auto timed = [&] {
    const auto now = std::chrono::steady_clock::now();
    pass.slowest = std::max(pass.slowest, now - start);
    start = now;
  };
  version::GitResult<std::set<std::string>> changed = client_->ChangedFiles(paths);
  timed();
  pass.missed = changed.missed;
  if (changed.value.empty()) {
    if (!changed.missed) pass.problem = std::move(changed.problem);
    return pass;
  }
  {
    // The exit waits for one step at most: the notes hold what is not committed now.
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return pass;
  }
  version::GitResult<version::Committed> made = client_->CommitPaths(changed.value);
  timed();
  pass.committed = made.value.paths.size();
  pass.missed = made.missed;
  if (!made.missed && made.value.paths.empty()) pass.problem = std::move(made.problem);
  // A damaged note costs only itself (the commit logged why): it waits in the device's next batch with what a
  // lock kept out, and this work goes on.
  std::set<std::string> out;
  for (const std::string& path : changed.value)
    if (!made.value.paths.count(path)) out.insert(path);
  if (!out.empty() && keptOut_) keptOut_(out);
  return pass;
}

std::set<std::string> LeftoverCommit::Claim(const std::string& relative, bool* all) {
  std::set<std::string> mine;
  std::lock_guard<std::mutex> lock(mutex_);
  *all = !done_ && !looked_;
  if (done_) return mine;
  if (!looked_) {
    // The caller keeps whatever is there now; the look, when it ends, leaves these to the caller too.
    claimedEarly_.push_back(relative);
    return mine;
  }
  for (const std::set<std::string>* paths : {&remaining_, &inFlight_}) {
    for (auto it = FirstUnder(*paths, relative); it != paths->end() && it->compare(0, relative.size(), relative) == 0;
         ++it)
      if (Under(*it, relative)) mine.insert(*it);
  }
  // Kept by the caller: those not looked at yet are the work's no longer. A batch in flight may commit its own
  // too; a text committed twice is one version.
  for (const std::string& path : mine)
    if (remaining_.erase(path)) ++lookedAt_;
  return mine;
}

void LeftoverCommit::Finish() {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    exited_ = true;
    callbacks.swap(whenDone_);
    changed_.notify_all();
  }
  for (const auto& callback : callbacks) callback();
}

}  // namespace data
