#include "thread/UiDispatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimerEvent>
#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace thread {
namespace {

using Clock = std::chrono::steady_clock;

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
thread_local bool t_isUiThread = false;

class Dispatcher : public QObject {
 public:
  bool Post(Task task, std::chrono::milliseconds delay) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (detached_) return false;
    bool wake = false;
    if (delay.count() <= 0) {
      immediate_.push_back(std::move(task));
      wake = !wakePending_;
    } else {
      const auto due = Clock::now() + delay;
      const bool earliest = delayed_.empty() || due < delayed_.begin()->first;
      delayed_.emplace(due, std::move(task));
      wake = earliest && !wakePending_;
    }
    if (wake) {
      // Posted under the lock, so that Detach (which takes it) cannot finish while a wake-up is on its way.
      wakePending_ = true;
      QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
    }
    return true;
  }

  void Detach() {
    std::deque<Task> dropImmediate;
    std::multimap<Clock::time_point, Task> dropDelayed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      detached_ = true;
      dropImmediate.swap(immediate_);
      dropDelayed.swap(delayed_);
    }
    running_.clear();
    if (timerId_) killTimer(timerId_);
    timerId_ = 0;
  }

 protected:
  bool event(QEvent* event) override {
    if (event->type() != kWakeEvent) return QObject::event(event);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      wakePending_ = false;
      if (detached_) return true;
      if (running_.empty()) {
        running_.swap(immediate_);
      } else {
        for (Task& task : immediate_) running_.push_back(std::move(task));
        immediate_.clear();
      }
    }
    // Taken one at a time from a queue of the UI thread's own: a task that runs a nested loop lets the tasks
    // behind it run there, in posting order, before any task posted later.
    while (!running_.empty()) {
      Task task = std::move(running_.front());
      running_.pop_front();
      if (task) task();
    }
    RunDueAndRearm();
    return true;
  }

  void timerEvent(QTimerEvent* event) override {
    if (event->timerId() != timerId_) return;
    killTimer(timerId_);
    timerId_ = 0;
    RunDueAndRearm();
  }

 private:
  void RunDueAndRearm() {
    for (;;) {
      Task task;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (delayed_.empty() || delayed_.begin()->first > Clock::now()) break;
        task = std::move(delayed_.begin()->second);
        delayed_.erase(delayed_.begin());
      }
      Rearm();  // before the task runs, so that a nested loop inside it still runs the next delayed task
      if (task) task();
    }
    Rearm();
  }

  // One precise timer for the earliest delayed task, or none.
  void Rearm() {
    bool armed = false;
    Clock::time_point next;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!delayed_.empty() && !detached_) {
        armed = true;
        next = delayed_.begin()->first;
      }
    }
    if (timerId_) killTimer(timerId_);
    timerId_ = 0;
    if (!armed) return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
    timerId_ = startTimer(std::max<int>(0, static_cast<int>(wait.count())), Qt::PreciseTimer);
  }

  std::mutex mutex_;
  std::deque<Task> immediate_;
  std::deque<Task> running_;  // UI thread only: the batch being run
  std::multimap<Clock::time_point, Task> delayed_;
  bool wakePending_ = false;
  bool detached_ = false;
  int timerId_ = 0;
};

// Dispatchers are never deleted, so a late post after Detach is refused safely. One replaced by a later
// Attach stays reachable from here for the rest of the process.
std::atomic<Dispatcher*> g_dispatcher{nullptr};
std::vector<Dispatcher*>* g_replaced = new std::vector<Dispatcher*>;

}  // namespace

void UiDispatcher::Attach() {
  t_isUiThread = true;
  if (Dispatcher* previous = g_dispatcher.exchange(new Dispatcher(), std::memory_order_acq_rel))
    g_replaced->push_back(previous);
}

void UiDispatcher::Detach() {
  if (Dispatcher* dispatcher = g_dispatcher.load(std::memory_order_acquire)) dispatcher->Detach();
}

bool UiDispatcher::Post(Task task, std::chrono::milliseconds delay) {
  Dispatcher* dispatcher = g_dispatcher.load(std::memory_order_acquire);
  return dispatcher && dispatcher->Post(std::move(task), delay);
}

bool UiDispatcher::OnUiThread() { return t_isUiThread; }

}  // namespace thread
