/*
 * Runs posted listing tasks one at a time on a single thread shared by the whole process and
 * started on first need. Post queues a task and starts the thread when none runs; Stop sets the
 * shared abort flag, drops the queued tasks and takes the thread, so a later Post starts a fresh
 * thread with a fresh flag.
 */
#include "data/RemoteListingWorker.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "common/ExitHooks.h"

namespace data {
namespace {

struct State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<RemoteListingWorker::Task> tasks;
  std::shared_ptr<std::atomic<bool>> abort;
  std::thread thread;
  bool stopping = false;
  bool hooked = false;
};

// Process-lifetime, reachable from here.
State& Shared() {
  static State* state = new State;
  return *state;
}

void Run(std::shared_ptr<std::atomic<bool>> abort) {
  State& state = Shared();
  const WebDAV::Limits limits = WebDAV::boundedLimits(abort);
  std::unique_lock<std::mutex> lock(state.mutex);
  for (;;) {
    state.wake.wait(lock, [&] { return state.stopping || !state.tasks.empty(); });
    // Stopping wins over any queued task; Stop has already cleared them.
    if (state.stopping) return;
    RemoteListingWorker::Task task = std::move(state.tasks.front());
    state.tasks.pop_front();
    lock.unlock();
    task(limits);
    // Releases what the task captured before the lock is taken again, so it is not held while the
    // thread waits.
    task = nullptr;
    lock.lock();
  }
}

}  // namespace

bool RemoteListingWorker::Post(Task task) {
  State& state = Shared();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.hooked) {
    state.hooked = true;
    AddOrderlyExitHook("stop the WebDAV listings", [] { RemoteListingWorker::Stop(); });
  }
  // Each new thread gets a new abort flag: the one Stop set stays true and belongs to the thread
  // it ended.
  if (!state.thread.joinable()) {
    state.stopping = false;
    state.abort = std::make_shared<std::atomic<bool>>(false);
    state.thread = std::thread(Run, state.abort);
  }
  state.tasks.push_back(std::move(task));
  state.wake.notify_all();
  return true;
}

void RemoteListingWorker::Stop() {
  State& state = Shared();
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.stopping = true;
    state.tasks.clear();
    if (state.abort) state.abort->store(true);
    thread = std::move(state.thread);
  }
  state.wake.notify_all();
  if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

}  // namespace data
