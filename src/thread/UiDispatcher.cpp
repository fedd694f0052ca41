#include "thread/UiDispatcher.h"

#include <glib.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimerEvent>
#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "thread/PostedTask.h"

namespace thread {
namespace {

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
thread_local bool t_isUiThread = false;

// A Qt timer takes an int of milliseconds; a longer wait is taken in steps.
int TimerInterval(std::chrono::milliseconds wait) {
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
      wait.count(), 0, std::chrono::duration_cast<std::chrono::milliseconds>(kLongestWait).count()));
}

// A repeating task as a source of the glib context that Qt's glib dispatcher runs: a wake-up goes straight to
// the task, past Qt's timer list and event delivery. Due times advance as Qt's precise timers do. Asleep, it
// has no due time; every iteration of the context (nested ones too) asks it whether there is work again.
struct RepeatingSource {
  GSource source;
  struct State {
    std::shared_ptr<PostedTask> task;
    std::function<bool()> hasWork;
    gint64 interval;  // microseconds
    gint64 due;
    bool asleep;
  } state;

  static State& Of(GSource* source) { return reinterpret_cast<RepeatingSource*>(source)->state; }

  static gboolean Prepare(GSource* source, gint* timeout) {
    *timeout = -1;
    State& state = Of(source);
    if (state.asleep && state.hasWork()) {
      state.asleep = false;
      state.due = g_source_get_time(source) + state.interval;
      g_source_set_ready_time(source, state.due);
    }
    return FALSE;
  }

  static gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
    State& state = Of(source);
    const gint64 now = g_source_get_time(source);
    state.due += state.interval;
    if (state.due < now) state.due = now + state.interval;
    g_source_set_ready_time(source, state.due);
    const std::shared_ptr<PostedTask> posted = state.task;  // the task may stop itself
    RunPostedTask(*posted);
    if (!g_source_is_destroyed(source) && state.hasWork && !state.hasWork()) {
      state.asleep = true;
      g_source_set_ready_time(source, -1);
    }
    return G_SOURCE_CONTINUE;
  }

  static void Finalize(GSource* source) { Of(source).~State(); }

  static GSourceFuncs funcs;

  // Attached to the thread's default context, which the glib dispatcher iterates; null on failure.
  static GSource* Start(const Location& from, Task task, std::function<bool()> hasWork,
                        std::chrono::milliseconds interval) {
    GSource* source = g_source_new(&funcs, sizeof(RepeatingSource));
    const gint64 micros = std::chrono::microseconds(interval).count();
    new (&Of(source)) State{std::make_shared<PostedTask>(PostedTask{from, std::move(task)}), std::move(hasWork),
                            micros, g_get_monotonic_time() + micros, false};
    g_source_set_ready_time(source, Of(source).due);
    GMainContext* context = g_main_context_ref_thread_default();
    const bool attached = g_source_attach(source, context) != 0;
    g_main_context_unref(context);
    if (attached) return source;
    g_source_unref(source);
    return nullptr;
  }

  static void Stop(GSource* source) {
    g_source_destroy(source);
    g_source_unref(source);
  }
};

GSourceFuncs RepeatingSource::funcs = {&RepeatingSource::Prepare, nullptr, &RepeatingSource::Dispatch, &RepeatingSource::Finalize,
                                       nullptr, nullptr};

// Whether the thread's Qt loop is Qt's glib dispatcher (not when QT_NO_GLIB chose Qt's own).
bool LoopRunsGlib() {
  const QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
  return loop && loop->inherits("QEventDispatcherGlib");
}

class Dispatcher : public QObject {
  // A glib source, or a Qt timer and its task (no timer while asleep).
  struct Repeating {
    GSource* source = nullptr;
    int timerId = 0;
    std::shared_ptr<PostedTask> task;
    std::function<bool()> hasWork;
    int interval = 0;
  };

 public:
  void Reattach() {
    std::lock_guard<std::mutex> lock(mutex_);
    detached_ = false;
  }

  bool Post(const Location& from, Task task, std::chrono::milliseconds delay) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (detached_) return false;
    bool wake = false;
    if (delay.count() <= 0) {
      immediate_.push_back({from, std::move(task)});
      wake = !wakePending_;
    } else {
      const auto due = DueTime(Clock::now(), delay);
      const bool earliest = delayed_.empty() || due < delayed_.begin()->first;
      delayed_.emplace(due, PostedTask{from, std::move(task)});
      wake = earliest && !wakePending_;
    }
    if (wake) {
      // Posted under the lock, so that Detach (which takes it) cannot finish while a wake-up is on its way.
      wakePending_ = true;
      QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
    }
    return true;
  }

  int StartRepeating(const Location& from, Task task, std::function<bool()> hasWork,
                     std::chrono::milliseconds interval) {
    if (interval.count() < 0 || interval > kLongestWait) return 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (detached_) return 0;
    }
    Repeating repeating{};
    if (LoopRunsGlib()) {
      repeating.source = RepeatingSource::Start(from, std::move(task), std::move(hasWork), interval);
      if (!repeating.source) return 0;
    } else {
      repeating.interval = TimerInterval(interval);
      repeating.timerId = startTimer(repeating.interval, Qt::PreciseTimer);
      if (repeating.timerId == 0) return 0;
      repeating.task = std::make_shared<PostedTask>(PostedTask{from, std::move(task)});
      repeating.hasWork = std::move(hasWork);
      if (repeating.hasWork && !wakeHook_) {
        // Sleeping tasks are asked whether there is work again whenever the loop is about to wait.
        wakeHook_ = connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                            &Dispatcher::WakeSleepers);
      }
    }
    // Ids of our own, never reused: a timer id of Qt's may come back for another timer after a Detach.
    const int id = ++lastRepeatingId_;
    repeating_[id] = std::move(repeating);
    return id;
  }

  void StopRepeating(int id) {
    const auto it = repeating_.find(id);
    if (it == repeating_.end()) return;
    Cancel(it->second);
    repeating_.erase(it);
  }

  void Detach() {
    std::deque<PostedTask> dropImmediate;
    std::multimap<Clock::time_point, PostedTask> dropDelayed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      detached_ = true;
      dropImmediate.swap(immediate_);
      dropDelayed.swap(delayed_);
    }
    running_.clear();
    if (timerId_) killTimer(timerId_);
    timerId_ = 0;
    for (const auto& [id, repeating] : repeating_) Cancel(repeating);
    repeating_.clear();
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
        for (PostedTask& posted : immediate_) running_.push_back(std::move(posted));
        immediate_.clear();
      }
    }
    // Taken one at a time from a queue of the UI thread's own: a task that runs a nested loop lets the tasks
    // behind it run there, in posting order, before any task posted later.
    while (!running_.empty()) {
      PostedTask posted = std::move(running_.front());
      running_.pop_front();
      RunPostedTask(posted);
    }
    RunDueAndRearm();
    return true;
  }

  void timerEvent(QTimerEvent* event) override {
    for (const auto& [id, repeating] : repeating_) {
      if (repeating.source || repeating.timerId != event->timerId()) continue;
      const int ran = id;
      const std::shared_ptr<PostedTask> posted = repeating.task;  // the task may stop itself
      RunPostedTask(*posted);
      const auto still = repeating_.find(ran);
      if (still != repeating_.end() && still->second.hasWork && !still->second.hasWork()) {
        killTimer(still->second.timerId);
        still->second.timerId = 0;
      }
      return;
    }
    if (event->timerId() != timerId_) return;
    killTimer(timerId_);
    timerId_ = 0;
    RunDueAndRearm();
  }

 private:
  void RunDueAndRearm() {
    for (;;) {
      PostedTask posted;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (delayed_.empty() || delayed_.begin()->first > Clock::now()) break;
        posted = std::move(delayed_.begin()->second);
        delayed_.erase(delayed_.begin());
      }
      Rearm();  // before the task runs, so that a nested loop inside it still runs the next delayed task
      RunPostedTask(posted);
    }
    Rearm();
  }

  void Cancel(const Repeating& repeating) {
    if (repeating.source) RepeatingSource::Stop(repeating.source);
    else if (repeating.timerId) killTimer(repeating.timerId);
  }

  void WakeSleepers() {
    for (auto& [id, repeating] : repeating_) {
      if (repeating.source || repeating.timerId || !repeating.hasWork()) continue;
      repeating.timerId = startTimer(repeating.interval, Qt::PreciseTimer);
    }
  }

  // One precise timer for the earliest delayed task, or none. A due time past the longest wait is reached
  // in steps: the timer ends early, nothing is due, and it is armed again.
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
    timerId_ = startTimer(TimerInterval(wait), Qt::PreciseTimer);
  }

  std::mutex mutex_;
  std::deque<PostedTask> immediate_;
  std::deque<PostedTask> running_;  // UI thread only: the batch being run
  std::multimap<Clock::time_point, PostedTask> delayed_;
  std::map<int, Repeating> repeating_;  // UI thread only
  int lastRepeatingId_ = 0;
  QMetaObject::Connection wakeHook_;
  bool wakePending_ = false;
  bool detached_ = false;
  int timerId_ = 0;
};

// One dispatcher for the process, never deleted, so that a late post after Detach is refused safely.
std::atomic<Dispatcher*> g_dispatcher{nullptr};

}  // namespace

void UiDispatcher::Attach() {
  t_isUiThread = true;
  if (Dispatcher* dispatcher = g_dispatcher.load(std::memory_order_acquire)) {
    dispatcher->Reattach();
    return;
  }
  g_dispatcher.store(new Dispatcher(), std::memory_order_release);
}

void UiDispatcher::Detach() {
  if (Dispatcher* dispatcher = g_dispatcher.load(std::memory_order_acquire)) dispatcher->Detach();
}

bool UiDispatcher::Post(const Location& from, Task task, std::chrono::milliseconds delay) {
  Dispatcher* dispatcher = g_dispatcher.load(std::memory_order_acquire);
  return dispatcher && dispatcher->Post(from, std::move(task), delay);
}

int UiDispatcher::StartRepeating(const Location& from, Task task, std::function<bool()> hasWork,
                                 std::chrono::milliseconds interval) {
  Dispatcher* dispatcher = g_dispatcher.load(std::memory_order_acquire);
  return dispatcher ? dispatcher->StartRepeating(from, std::move(task), std::move(hasWork), interval) : 0;
}

void UiDispatcher::StopRepeating(int id) {
  if (Dispatcher* dispatcher = g_dispatcher.load(std::memory_order_acquire)) dispatcher->StopRepeating(id);
}

bool UiDispatcher::OnUiThread() { return t_isUiThread; }

}  // namespace thread
