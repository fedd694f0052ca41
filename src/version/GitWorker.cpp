/*
 * Runs every step of a worker on a single detached thread, made on the first RunStep and never a
 * second time. RunStep puts a Job on the shared State's queue and waits on its condition variable
 * until that job ends or the bound passes; Loop takes jobs in order, skips dropped ones, records
 * the running one as current, and wakes every waiter when it ends. A caller whose bound passes
 * drops a job still queued, or marks a running one abandoned, which turns later callers away and
 * sends the step's result to its late handler.
 */
#include "version/GitWorker.h"

#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace version {

struct GitWorker::Job {
  // A job goes kQueued, kRunning, kEnded, or from kQueued straight to kDropped when its caller
  // gives up or the worker is destroyed; phase changes only under the mutex.
  enum Phase { kQueued, kRunning, kEnded, kDropped };
  std::string what;
  std::function<void()> step, late;
  Phase phase = kQueued;
  bool abandoned = false;  // its caller stopped waiting while it ran
  std::chrono::steady_clock::time_point began;
};

// What the thread shares with its worker; the thread holds it too, so that a worker gone while a step runs
// leaves the thread something to finish on.
struct GitWorker::State {
  std::mutex mutex;
  std::condition_variable changed;  // a step was queued or ended, or the worker is gone
  std::deque<std::shared_ptr<Job>> queue;
  std::shared_ptr<Job> current;  // the step running
  bool gone = false;
  int threadsMade = 0;

  void Loop() {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return gone || !queue.empty(); });
        // Returning only on an empty queue means a worker gone while jobs remain still pops them,
        // skipping the dropped ones.
        if (queue.empty()) return;
        job = std::move(queue.front());
        queue.pop_front();
        if (job->phase == Job::kDropped) continue;
        job->phase = Job::kRunning;
        job->began = std::chrono::steady_clock::now();
        current = job;
      }
      // The step runs without the mutex, so its caller can time out meanwhile and new callers can
      // see it as the abandoned current step.
      job->step();
      bool late = false;
      {
        std::lock_guard<std::mutex> lock(mutex);
        job->phase = Job::kEnded;
        late = job->abandoned;
        current.reset();
        // Wakes every waiting RunStep; each checks only its own job's phase.
        changed.notify_all();
      }
      // Before the next step: what it finds reflects this one's outcome.
      if (late && job->late) job->late();
    }
  }
};

GitWorker::GitWorker() : state_(std::make_shared<State>()) {}

GitWorker::~GitWorker() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->gone = true;
  for (const auto& job : state_->queue) job->phase = Job::kDropped;
  state_->changed.notify_all();
}

std::shared_ptr<GitWorker> GitWorker::ForRepository(const std::string& root) {
  // Never deleted, so the map and its mutex stay usable even during static destruction.
  static auto* mutex = new std::mutex();
  static auto* workers = new std::map<std::string, std::weak_ptr<GitWorker>>();
  char real[PATH_MAX];
  // A root that realpath cannot resolve, such as a missing folder, is keyed by the string as
  // given.
  const std::string key = ::realpath(root.c_str(), real) ? std::string(real) : root;
  std::lock_guard<std::mutex> lock(*mutex);
  // Pruning under the lock keeps the map to workers someone still holds.
  std::erase_if(*workers, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<GitWorker>& slot = (*workers)[key];
  std::shared_ptr<GitWorker> worker = slot.lock();
  if (!worker) slot = worker = std::make_shared<GitWorker>();
  return worker;
}

int GitWorker::ThreadsMade() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->threadsMade;
}

bool GitWorker::RunStep(const std::string& what, std::function<void()> step, std::chrono::milliseconds bound,
                        std::function<void()> late, Missed* missed) {
  auto job = std::make_shared<Job>();
  job->what = what;
  job->step = std::move(step);
  job->late = std::move(late);
  Missed why;
  {
    std::unique_lock<std::mutex> lock(state_->mutex);
    // Turned away at once without queueing; for a step begun 3000 ms ago, held is 3000 ms.
    if (state_->current && state_->current->abandoned) {
      why.kind = Missed::kBusy;
      why.holder = state_->current->what;
      why.held = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                       state_->current->began);
    } else {
      // threadsMade never drops, so even after the thread has ended no second one is started.
      if (state_->threadsMade == 0) {
        ++state_->threadsMade;
        std::thread([state = state_] { state->Loop(); }).detach();
      }
      state_->queue.push_back(job);
      state_->changed.notify_all();
      // wait_for with a predicate returns the predicate, so true means this job ended within the
      // bound.
      if (state_->changed.wait_for(lock, bound, [&] { return job->phase == Job::kEnded; })) return true;
      // Still queued: marked dropped so Loop skips it; otherwise it is running and becomes
      // abandoned, its late handler then run by Loop.
      if (job->phase == Job::kQueued) {
        job->phase = Job::kDropped;
        why.kind = Missed::kWaited;
      } else {
        job->abandoned = true;
        why.kind = Missed::kTimedOut;
      }
    }
  }
  if (missed) *missed = std::move(why);
  return false;
}

}  // namespace version
