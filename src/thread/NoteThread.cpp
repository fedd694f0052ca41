/*
 * Runs each worker thread identifier on a Worker: one std::thread that drains its own queue of
 * immediate tasks and a time-ordered map of delayed ones, both guarded by that worker's mutex.
 * Posts for UI go to UiDispatcher instead. Posts for the other identifiers look up the worker in a
 * table of atomic pointers that CreateThreads fills under the table mutex. A stopped worker keeps
 * its object and is started again by a later CreateThreads, so a pointer loaded by a post stays
 * valid.
 */
#include "thread/NoteThread.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "common/FatalExit.h"
#include "common/Log.h"
#include "thread/PostedTask.h"
#include "thread/UiDispatcher.h"

namespace thread {
namespace {

// Identifier of the worker running on this thread, -1 on every other thread; CurrentlyOn and
// GetCurrentThreadIdentifier read it.
thread_local int t_workerId = -1;

class Worker {
 public:
  explicit Worker(NoteThread::ID id) : id_(id) {}

  bool Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Raised before the thread exists, so posts made while it starts are queued; if creation
    // throws, posts are refused again and CreateThreads ends the process.
    accepting_ = true;
    stopping_ = false;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      accepting_ = false;
      return false;
    }
    return true;
  }

  bool Running() {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_.joinable();
  }

  // A zero or negative delay queues the task as immediate. The condition variable is signalled
  // only when the worker is inside a wait, and after unlocking, so the woken thread does not block
  // on the mutex straight away.
  bool Post(const Location& from, Task task, std::chrono::microseconds delay) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!accepting_) return false;
    if (delay.count() <= 0) {
      immediate_.push_back({from, std::move(task)});
    } else {
      // DueTime saturates, so a huge delay becomes the latest time point instead of overflowing.
      delayed_.emplace(DueTime(Clock::now(), delay), PostedTask{from, std::move(task)});
    }
    if (waiting_) {
      lock.unlock();
      cv_.notify_one();
    }
    return true;
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Already stopped, or never started: nothing to do. Must not run on the worker itself, since
      // it joins that thread.
      if (!accepting_ && !thread_.joinable()) return;
      accepting_ = false;
      stopping_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    t_workerId = id_;
    // Linux allows thread names of at most 15 characters plus the terminator, so longer names are
    // cut.
    pthread_setname_np(pthread_self(), std::string(NoteThreadName(id_)).substr(0, 15).c_str());
    std::deque<PostedTask> batch;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (!immediate_.empty()) {
        // Everything queued so far is taken at once and run without the lock, in posting order.
        batch.swap(immediate_);
        lock.unlock();
        for (PostedTask& posted : batch) {
          RunPostedTask(posted);
          // Each task is released right after it runs, so its captures are destroyed while the
          // lock is not held and a destructor that posts to this worker cannot deadlock on mutex_.
          posted.task = nullptr;
        }
        batch.clear();
        lock.lock();
        continue;
      }
      if (stopping_) break;  // the immediate tasks queued before the stop have run; delayed ones are dropped
      // At most one due delayed task runs per pass; the loop then looks at immediate tasks first
      // again.
      if (!delayed_.empty() && delayed_.begin()->first <= Clock::now()) {
        PostedTask posted = std::move(delayed_.begin()->second);
        delayed_.erase(delayed_.begin());
        lock.unlock();
        RunPostedTask(posted);
        posted.task = nullptr;
        lock.lock();
        continue;
      }
      waiting_ = true;
      if (delayed_.empty()) cv_.wait(lock);
      else cv_.wait_until(lock, std::min(delayed_.begin()->first, Clock::now() + kLongestWait));
      waiting_ = false;
    }
    // Dropped delayed tasks are moved out under the lock and destroyed after it is released, for
    // the same reason as the batch above.
    std::multimap<Clock::time_point, PostedTask> dropped;
    dropped.swap(delayed_);
    lock.unlock();
    dropped.clear();
    t_workerId = -1;
  }

  const NoteThread::ID id_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<PostedTask> immediate_;
  std::multimap<Clock::time_point, PostedTask> delayed_;  // equal times keep posting order
  bool accepting_ = false;
  bool stopping_ = false;
  bool waiting_ = false;
};

// Workers are created once and never destroyed, so a post never races with destruction.
std::array<std::atomic<Worker*>, NoteThread::ID_COUNT> g_workers{};
// Serializes creating and stopping workers; posts read the table without it.
std::mutex g_tableMutex;

void CheckIdentifier(int identifier, const char* function, const char* message) {
  // An identifier outside 0 to ID_COUNT - 1 is reported through CheckFailed with the caller's name
  // and message.
  if (identifier < 0 || identifier >= NoteThread::ID_COUNT) CheckFailed(function, __LINE__, message);
}

}  // namespace

const char* NoteThreadName(int identifier) {
  static const char* const kNames[] = {"Chrome_UIThread",  "Chrome_DBThread",     "Chrome_FileThread",
                                       "Chrome_LuceneThread", "Chrome_ProcessLauncherThread", "Chrome_CacheThread",
                                       "Chrome_IOThread",  "Chrome_LuceneThread"};
  if (identifier < 0 || identifier >= NoteThread::ID_COUNT) return "Unknown Thread";
  return kNames[identifier];
}

bool NoteThread::PostTask(ID identifier, const Location& from, Task task) {
  return NoteThreadImpl::PostTaskHelper(identifier, from, std::move(task), std::chrono::microseconds(0), true);
}

bool NoteThread::PostDelayedTask(ID identifier, const Location& from, Task task, std::chrono::microseconds delay) {
  return NoteThreadImpl::PostTaskHelper(identifier, from, std::move(task), delay, true);
}

bool NoteThread::CurrentlyOn(ID identifier) {
  CheckIdentifier(identifier, "thread::NoteThread::CurrentlyOn",
                  "Check failed: identifier >= 0 && identifier < ID_COUNT. ");
  // The UI thread is the one that called UiDispatcher::Attach; it has no worker id.
  if (identifier == UI) return UiDispatcher::OnUiThread();
  return t_workerId == identifier;
}

bool NoteThread::GetCurrentThreadIdentifier(ID* identifier) {
  // Workers have ids 1 to 7, so 0 never occurs here and -1 means the caller is not a worker.
  if (t_workerId <= 0) return false;
  if (identifier) *identifier = static_cast<ID>(t_workerId);
  return true;
}

bool NoteThreadImpl::PostTaskHelper(NoteThread::ID identifier, const Location& from, Task task,
                                    std::chrono::microseconds delay, bool /*nestable*/) {
  CheckIdentifier(identifier, "thread::NoteThreadImpl::PostTaskHelper",
                  "Check failed: identifier >= 0 && identifier < NoteThread::ID_COUNT. ");
  if (identifier == NoteThread::UI) {
    // duration_cast truncates: a delay of 1500 microseconds waits 1 ms, and one below 1 ms is
    // posted as immediate.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(delay);
    return UiDispatcher::Post(from, std::move(task), ms);
  }
  // Null until CreateThreads has run for this id; a stopped worker refuses in Post.
  Worker* worker = g_workers[identifier].load(std::memory_order_acquire);
  return worker && worker->Post(from, std::move(task), delay);
}

void NoteMainLoop::CreateThreads() {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  for (int id = NoteThread::DB; id < NoteThread::ID_COUNT; ++id) {
    Worker* worker = g_workers[id].load();
    // A worker that is still running means CreateThreads was called twice; a stopped one is
    // started again on the same object.
    if (worker && worker->Running())
      CheckFailed("NoteMainLoop::CreateThreads", __LINE__, "Check failed: globals.threads[identifier_] == NULL. ");
    if (!worker) worker = new Worker(static_cast<NoteThread::ID>(id));
    if (!worker->Start()) {
      LOG_FATAL("Failed to start the browser thread: id == %d", id);
      ExitFatal();
    }
    // Published with release after Start, so a post that loads the pointer sees a constructed,
    // accepting worker.
    g_workers[id].store(worker, std::memory_order_release);
  }
}

void NoteMainLoop::StopThreads() {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  // Highest identifier first, the reverse of CreateThreads.
  for (int id = NoteThread::ID_COUNT - 1; id >= NoteThread::DB; --id) {
    Worker* worker = g_workers[id].load();
    if (!worker || !worker->Running()) continue;
    LOG_DEBUG("stopping thread %d", id);
    worker->Stop();
  }
}

void NoteMainLoop::StopThread(NoteThread::ID identifier) {
  CheckIdentifier(identifier, "thread::NoteMainLoop::StopThread",
                  "Check failed: identifier >= 0 && identifier < NoteThread::ID_COUNT. ");
  std::lock_guard<std::mutex> lock(g_tableMutex);
  Worker* worker = g_workers[identifier].load();
  if (!worker || !worker->Running()) return;
  LOG_DEBUG("stopping thread %d", int(identifier));
  worker->Stop();
}

RepeatingUiTask::RepeatingUiTask(const Location& from, Task task, std::chrono::milliseconds interval,
                                 std::function<bool()> hasWork)
    : id_(UiDispatcher::StartRepeating(from, std::move(task), std::move(hasWork), interval)) {}

RepeatingUiTask::~RepeatingUiTask() {
  // A zero id means the dispatcher refused to start the task, so there is nothing to stop.
  if (id_ != 0) UiDispatcher::StopRepeating(id_);
}

void UiLoop::Attach() { UiDispatcher::Attach(); }

void UiLoop::Detach() { UiDispatcher::Detach(); }

}  // namespace thread
