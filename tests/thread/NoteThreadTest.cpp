/*
 * Tests the NoteThread task system, in which a UI loop is attached to the main Qt thread,
 * NoteMainLoop creates worker threads, and tasks are posted to a thread identifier either at once
 * or after a delay. Each fixture test attaches the UI loop and creates the workers in SetUp, then
 * undoes both in reverse order in TearDown, so every test starts with fresh threads. Worker tasks
 * report back through std::promise with a bounded wait. UI tasks run only while the test pumps the
 * main loop itself with RunUntil or TimerEventsWhileRunning. Trace records events from any thread
 * under a mutex so their order can be compared afterwards.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/Log.h"
#include "support/TestSupport.h"
#include "thread/NoteThread.h"

namespace {

using thread::NoteThread;
using thread::Location;
using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Every wait in the tests is bounded by this limit, so a task that never runs shows up as a failed
// assertion instead of a hung test run.
constexpr auto kLimit = std::chrono::seconds(20);  // generous: only a hang reaches it

// Runs the main thread's Qt loop until `done` holds or the limit passes; true when it holds.
bool RunUntil(const std::function<bool()>& done, std::chrono::nanoseconds limit = kLimit) {
  const auto deadline = Clock::now() + limit;
  // Without this 2 ms timer, processEvents(WaitForMoreEvents) could block for good when `done` is
  // set from another thread without posting any event; the timer makes the loop wake up so both
  // `done` and the deadline are checked again.
  QTimer tick;  // wakes the loop now and then to look at `done`
  tick.start(2);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    // Tasks run here may start their own RunUntil, which nests a loop inside this one; the
    // nested-loop tests depend on that.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// A thread-safe record of events in the order they happened.
class Trace {
 public:
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(what);
  }
  // Returns a copy taken under the lock, so the caller can compare or count the events without
  // holding the mutex.
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  size_t Size() { return Get().size(); }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

std::string ThreadName() {
  // The buffer starts zeroed, so a failed call or an unnamed thread returns an empty string; Linux
  // thread names fit in 16 bytes including the terminator.
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

class NoteThreadTest : public ::testing::Test {
 protected:
  // The UI loop is attached before the workers start, and TearDown stops the workers before
  // detaching it; tests that stop or detach on their own still rely on these calls when the test
  // ends.
  void SetUp() override {
    thread::UiLoop::Attach();
    thread::NoteMainLoop::CreateThreads();
  }
  void TearDown() override {
    thread::NoteMainLoop::StopThreads();
    thread::UiLoop::Detach();
  }
  Trace trace_;
};

}  // namespace

TEST_F(NoteThreadTest, IoTaskRunsOnTheIoThread) {
  std::promise<std::tuple<bool, bool, bool, int>> seen;
  // PostTask returns true when the task was queued; the task's view of its own thread is sent back
  // through the promise.
  EXPECT_TRUE(NoteThread::PostTask(NoteThread::IO, Location(), [&] {
    NoteThread::ID id = NoteThread::UI;
    const bool known = NoteThread::GetCurrentThreadIdentifier(&id);
    seen.set_value({NoteThread::CurrentlyOn(NoteThread::IO), NoteThread::CurrentlyOn(NoteThread::UI), known, id});
  }));
  auto future = seen.get_future();
  ASSERT_EQ(future.wait_for(kLimit), std::future_status::ready);
  const auto [onIo, onUi, known, id] = future.get();
  EXPECT_TRUE(onIo);
  EXPECT_FALSE(onUi);
  EXPECT_TRUE(known);
  EXPECT_EQ(id, NoteThread::IO);
}

TEST_F(NoteThreadTest, MainThreadIsUiAndNotARegisteredWorker) {
  EXPECT_TRUE(NoteThread::CurrentlyOn(NoteThread::UI));
  EXPECT_FALSE(NoteThread::CurrentlyOn(NoteThread::IO));
  // The identifier starts out as LUCENE, so a false return must leave it unchanged; the main
  // thread is UI for CurrentlyOn but has no entry in the table.
  NoteThread::ID id = NoteThread::LUCENE;
  EXPECT_FALSE(NoteThread::GetCurrentThreadIdentifier(&id));
  EXPECT_EQ(id, NoteThread::LUCENE);  // left as it was
  // A thread outside the table is neither.
  std::thread([] {
    // A plain std::thread was never registered, so it is neither a known worker nor UI.
    NoteThread::ID other = NoteThread::DB;
    EXPECT_FALSE(NoteThread::GetCurrentThreadIdentifier(&other));
    EXPECT_FALSE(NoteThread::CurrentlyOn(NoteThread::UI));
  }).join();
}

TEST_F(NoteThreadTest, EveryWorkerRunsItsOwnTasks) {
  // OS thread names hold 15 characters.
  const char* names[] = {"", "Chrome_DBThread", "Chrome_FileThre", "Chrome_LuceneTh", "Chrome_ProcessL",
                         "Chrome_CacheThr", "Chrome_IOThread", "Chrome_LuceneTh"};
  // names[] is indexed by identifier; index 0 is never read by this loop, which starts at DB, and
  // index 7 expects the same truncated name as index 3.
  for (int i = NoteThread::DB; i < NoteThread::ID_COUNT; ++i) {
    const auto target = static_cast<NoteThread::ID>(i);
    std::promise<std::pair<int, std::string>> seen;
    ASSERT_TRUE(NoteThread::PostTask(target, Location(), [&] {
      NoteThread::ID id = NoteThread::UI;
      NoteThread::GetCurrentThreadIdentifier(&id);
      // Reports -1 when CurrentlyOn(target) is false, so a task that ran on the wrong thread fails
      // the EXPECT_EQ with a visible value.
      seen.set_value({NoteThread::CurrentlyOn(target) ? id : -1, ThreadName()});
    }));
    auto future = seen.get_future();
    ASSERT_EQ(future.wait_for(kLimit), std::future_status::ready);
    const auto [id, name] = future.get();
    EXPECT_EQ(id, i);
    EXPECT_EQ(name, names[i]);
  }
  // NoteThreadName has an entry for 0 and falls back to "Unknown Thread" above and below the
  // table.
  EXPECT_STREQ(thread::NoteThreadName(0), "Chrome_UIThread");
  EXPECT_STREQ(thread::NoteThreadName(8), "Unknown Thread");
  EXPECT_STREQ(thread::NoteThreadName(-1), "Unknown Thread");
}

TEST_F(NoteThreadTest, WorkerRunsImmediateTasksInPostingOrder) {
  constexpr int kTasks = 5000;
  std::vector<int> order;
  std::promise<void> last;
  // `order` is written only on the IO thread; the promise's set_value/wait pair makes those writes
  // visible before the main thread reads them.
  for (int i = 0; i < kTasks; ++i)
    ASSERT_TRUE(NoteThread::PostTask(NoteThread::IO, Location(), [&, i] { order.push_back(i); }));
  // The sentinel is posted last, so when the IO queue runs first in, first out, all 5000 tasks
  // have run by the time it does.
  NoteThread::PostTask(NoteThread::IO, Location(), [&] { last.set_value(); });
  ASSERT_EQ(last.get_future().wait_for(kLimit), std::future_status::ready);
  ASSERT_EQ(order.size(), static_cast<size_t>(kTasks));
  for (int i = 0; i < kTasks; ++i) ASSERT_EQ(order[i], i);
}

TEST_F(NoteThreadTest, WorkersPostToThemselvesAndToEachOther) {
  std::promise<std::string> done;
  // Each task posts the next one from inside a worker (IO to IO, then DB, then LUCENE), so posting
  // from worker threads is covered, including a thread posting to itself.
  NoteThread::PostTask(NoteThread::IO, Location(), [&] {
    NoteThread::PostTask(NoteThread::IO, Location(), [&] {
      NoteThread::PostTask(NoteThread::DB, Location(), [&] {
        NoteThread::PostTask(NoteThread::LUCENE, Location(), [&] { done.set_value(ThreadName()); });
      });
    });
  });
  auto future = done.get_future();
  ASSERT_EQ(future.wait_for(kLimit), std::future_status::ready);
  EXPECT_EQ(future.get(), "Chrome_LuceneTh");
}

TEST_F(NoteThreadTest, ManyPostersEveryTaskRunsOnceInEachPostersOrder) {
  constexpr int kPosters = 8;
  constexpr int kEach = 2000;
  // Each poster gets its own vector, and only the IO thread writes to it, so no lock is needed.
  std::vector<std::vector<int>> seen(kPosters);  // touched only on the IO thread
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i)
        NoteThread::PostTask(NoteThread::IO, Location(), [&, p, i] { seen[p].push_back(i); });
    });
  }
  // Joining every poster before posting the sentinel puts it behind all 16000 tasks in the queue.
  for (auto& t : posters) t.join();
  std::promise<void> last;
  NoteThread::PostTask(NoteThread::IO, Location(), [&] { last.set_value(); });
  ASSERT_EQ(last.get_future().wait_for(kLimit), std::future_status::ready);
  for (int p = 0; p < kPosters; ++p) {
    ASSERT_EQ(seen[p].size(), static_cast<size_t>(kEach));
    // Only each poster's own order is checked; the interleaving between posters is free.
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[p][i], i);
  }
}

TEST_F(NoteThreadTest, WorkerDelaysHaveMicrosecondResolution) {
  // Each delayed task must not run before its delay has passed; the runs follow the due times.
  const microseconds delays[] = {microseconds(30000), microseconds(1500), microseconds(15000), microseconds(1)};
  std::vector<std::pair<int, microseconds>> runs;  // IO thread only until `last`
  std::promise<void> last;
  std::atomic<int> left{4};
  for (int k = 0; k < 4; ++k) {
    const auto posted = Clock::now();
    ASSERT_TRUE(NoteThread::PostDelayedTask(NoteThread::IO, Location(), [&, k, posted] {
      runs.emplace_back(k, std::chrono::duration_cast<microseconds>(Clock::now() - posted));
      // `left` counts down from 4; whichever task runs last releases the main thread.
      if (--left == 0) last.set_value();
    }, delays[k]));
  }
  ASSERT_EQ(last.get_future().wait_for(kLimit), std::future_status::ready);
  ASSERT_EQ(runs.size(), 4u);
  // Each elapsed time is measured from that task's own post, so none may be shorter than its
  // delay.
  for (const auto& [k, elapsed] : runs) EXPECT_GE(elapsed.count(), delays[k].count()) << "task " << k;
  EXPECT_EQ(runs[0].first, 3);
  EXPECT_EQ(runs[1].first, 1);
  EXPECT_EQ(runs[2].first, 2);
  EXPECT_EQ(runs[3].first, 0);
}

TEST_F(NoteThreadTest, WorkerImmediateTaskOvertakesAWaitingDelayedOne) {
  std::promise<void> last;
  // The 20 ms delayed task is posted first, yet the immediate task posted after it must run first:
  // a waiting delayed task does not hold back the queue.
  NoteThread::PostDelayedTask(NoteThread::IO, Location(), [&] { trace_.Add("delayed"); last.set_value(); },
                              milliseconds(20));
  NoteThread::PostTask(NoteThread::IO, Location(), [&] { trace_.Add("immediate"); });
  ASSERT_EQ(last.get_future().wait_for(kLimit), std::future_status::ready);
  EXPECT_EQ(trace_.Get(), (std::vector<std::string>{"immediate", "delayed"}));
}

TEST_F(NoteThreadTest, UiTasksRunOnTheMainThreadInPostingOrder) {
  // 999 microseconds truncate to 0 ms: that task runs at once, in its place among the immediate ones.
  EXPECT_TRUE(NoteThread::PostTask(NoteThread::UI, Location(), [&] { trace_.Add("A"); }));
  EXPECT_TRUE(NoteThread::PostDelayedTask(NoteThread::UI, Location(), [&] { trace_.Add("B"); }, microseconds(999)));
  EXPECT_TRUE(NoteThread::PostTask(NoteThread::UI, Location(), [&] {
    trace_.Add(NoteThread::CurrentlyOn(NoteThread::UI) ? "C" : "C off the UI thread");
  }));
  // UI tasks run only inside the main thread's loop, so RunUntil drives them until all three are
  // recorded.
  ASSERT_TRUE(RunUntil([&] { return trace_.Size() == 3; }));
  EXPECT_EQ(trace_.Get(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(NoteThreadTest, UiDelayOfUnderOneMillisecondOvertakesOneMillisecond) {
  // The 1 ms task is posted first, but 999 µs truncates to 0 ms, so that task is due at once and
  // runs first.
  NoteThread::PostDelayedTask(NoteThread::UI, Location(), [&] { trace_.Add("1ms"); }, milliseconds(1));
  NoteThread::PostDelayedTask(NoteThread::UI, Location(), [&] { trace_.Add("999us"); }, microseconds(999));
  ASSERT_TRUE(RunUntil([&] { return trace_.Size() == 2; }));
  EXPECT_EQ(trace_.Get(), (std::vector<std::string>{"999us", "1ms"}));
}

TEST_F(NoteThreadTest, UiDelaysAreTruncatedToWholeMilliseconds) {
  // 1999 and 1000 microseconds are both 1 ms: equal delays run in posting order.
  NoteThread::PostDelayedTask(NoteThread::UI, Location(), [&] { trace_.Add("1999us"); }, microseconds(1999));
  NoteThread::PostDelayedTask(NoteThread::UI, Location(), [&] { trace_.Add("1000us"); }, microseconds(1000));
  // A negative delay is due at once, so it runs ahead of the two 1 ms tasks posted before it.
  NoteThread::PostDelayedTask(NoteThread::UI, Location(), [&] { trace_.Add("negative"); }, microseconds(-5000));
  ASSERT_TRUE(RunUntil([&] { return trace_.Size() == 3; }));
  EXPECT_EQ(trace_.Get(), (std::vector<std::string>{"negative", "1999us", "1000us"}));
}

TEST_F(NoteThreadTest, UiEqualDelaysKeepPostingOrderAndWaitTheirTime) {
  // A single start time is taken before all five posts, so each measured wait of at least 15000 µs
  // also covers its own post.
  const auto posted = Clock::now();
  std::vector<microseconds> elapsed;
  for (int i = 0; i < 5; ++i) {
    NoteThread::PostDelayedTask(NoteThread::UI, Location(), [&, i] {
      trace_.Add(std::to_string(i));
      elapsed.push_back(std::chrono::duration_cast<microseconds>(Clock::now() - posted));
    }, milliseconds(15));
  }
  ASSERT_TRUE(RunUntil([&] { return trace_.Size() == 5; }));
  EXPECT_EQ(trace_.Get(), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  for (const microseconds e : elapsed) EXPECT_GE(e.count(), 15000);
}

TEST_F(NoteThreadTest, WorkerResultsComeBackToTheUiThread) {
  std::atomic<bool> onUi{false};
  std::atomic<bool> done{false};
  NoteThread::PostTask(NoteThread::IO, Location(), [&] {
    // The IO task hands its result to the UI thread by posting there; the flag proves the reply
    // ran on the main thread.
    NoteThread::PostTask(NoteThread::UI, Location(), [&] {
      onUi = NoteThread::CurrentlyOn(NoteThread::UI);
      done = true;
    });
  });
  ASSERT_TRUE(RunUntil([&] { return done.load(); }));
  EXPECT_TRUE(onUi);
}

TEST_F(NoteThreadTest, UiTasksQueuedBehindANestedLoopRunBeforeLaterOnes) {
  // Expected order: A starts, posts C, and runs a nested loop. That loop first runs B, which was
  // queued before C, then C. Only then, with three events recorded, does A finish.
  NoteThread::PostTask(NoteThread::UI, Location(), [&] {
    trace_.Add("A begins");
    NoteThread::PostTask(NoteThread::UI, Location(), [&] { trace_.Add("C, posted by A"); });
    RunUntil([&] { return trace_.Size() >= 3; });  // a nested loop, as a modal dialog would run
    trace_.Add("A ends");
  });
  NoteThread::PostTask(NoteThread::UI, Location(), [&] { trace_.Add("B"); });
  ASSERT_TRUE(RunUntil([&] { return trace_.Size() == 4; }));
  EXPECT_EQ(trace_.Get(), (std::vector<std::string>{"A begins", "B", "C, posted by A", "A ends"}));
}

TEST_F(NoteThreadTest, DelayedUiTasksRunInsideANestedLoopOfADelayedTask) {
  // D1 is due at 1 ms and spins a nested loop; D2, due at 5 ms, must fire inside that loop, so
  // delayed UI timers are served by nested loops too.
  NoteThread::PostDelayedTask(NoteThread::UI, Location(), [&] {
    trace_.Add("D1 begins");
    RunUntil([&] { return trace_.Size() >= 2; });
    trace_.Add("D1 ends");
  }, milliseconds(1));
  NoteThread::PostDelayedTask(NoteThread::UI, Location(), [&] { trace_.Add("D2"); }, milliseconds(5));
  ASSERT_TRUE(RunUntil([&] { return trace_.Size() == 3; }));
  EXPECT_EQ(trace_.Get(), (std::vector<std::string>{"D1 begins", "D2", "D1 ends"}));
}

// Counts the timer events the main thread's loop delivers, other than to one timer of the test's own.
class TimerEventCounter : public QObject {
 public:
  explicit TimerEventCounter(const QObject* ignored) : ignored_(ignored) {
    // The filter sits on the application object, so it sees events sent to every object on the
    // main thread; the destructor removes it again.
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~TimerEventCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning false lets each timer event through to its target; the filter only counts.
    if (event->type() == QEvent::Timer && watched != ignored_) ++count;
    return false;
  }

 private:
  const QObject* ignored_;
};

// Runs the main thread's loop for `span`; the number of other timer events it delivered meanwhile.
int TimerEventsWhileRunning(milliseconds span) {
  QEventLoop loop;
  QTimer stop;
  stop.setSingleShot(true);
  QObject::connect(&stop, &QTimer::timeout, &loop, &QEventLoop::quit);
  // The single-shot stop timer is excluded, so the count holds only timer events from the code
  // under test.
  TimerEventCounter counter(&stop);
  stop.start(span);
  loop.exec();
  return counter.count;
}

TEST_F(NoteThreadTest, DelaysBeyondTheTimerRangeAreWaitedForWithoutSpinningOrShortening) {
  // 30 days does not fit a timer's int of milliseconds; the largest delay does not fit the clock.
  std::atomic<int> early{0};
  for (NoteThread::ID id : {NoteThread::UI, NoteThread::IO}) {
    EXPECT_TRUE(NoteThread::PostDelayedTask(id, Location(), [&] { ++early; }, std::chrono::hours(24 * 30)));
    EXPECT_TRUE(NoteThread::PostDelayedTask(id, Location(), [&] { ++early; }, microseconds::max()));
  }
  // Fewer than 10 other timer events in 200 ms; a far delay clamped to a short timer that keeps
  // re-arming would fire far more often.
  EXPECT_LT(TimerEventsWhileRunning(milliseconds(200)), 10) << "the UI loop spins on a far delay";
  // Later, shorter delays still run in their time, on both kinds of thread.
  std::atomic<int> ran{0};
  // Posted after the far tasks, these 2 ms tasks must still run in their time, on both the UI
  // thread and the IO thread.
  NoteThread::PostDelayedTask(NoteThread::UI, Location(), [&] { ++ran; }, milliseconds(2));
  NoteThread::PostDelayedTask(NoteThread::IO, Location(), [&] { ++ran; }, milliseconds(2));
  ASSERT_TRUE(RunUntil([&] { return ran == 2; }));
  EXPECT_EQ(early, 0);
}

TEST_F(NoteThreadTest, RepeatingUiTaskRunsOnItsTimerUntilDestroyed) {
  int runs = 0;
  auto repeating = std::make_unique<thread::RepeatingUiTask>(Location(), [&] { ++runs; }, milliseconds(1));
  // started() reports whether the task was scheduled; runs are then counted while RunUntil pumps
  // the loop.
  ASSERT_TRUE(repeating->started());
  ASSERT_TRUE(RunUntil([&] { return runs >= 3; }));
  // Destroying the object stops it, and 20 ms of loop afterwards add no more runs.
  repeating.reset();
  const int stoppedAt = runs;
  TimerEventsWhileRunning(milliseconds(20));
  EXPECT_EQ(runs, stoppedAt);

  // One that ends itself while it runs.
  std::unique_ptr<thread::RepeatingUiTask> self;
  int selfRuns = 0;
  // The callback destroys its own holder while running; one single run shows that nothing fires
  // after self-destruction.
  self = std::make_unique<thread::RepeatingUiTask>(Location(), [&] {
    ++selfRuns;
    self.reset();
  }, milliseconds(1));
  ASSERT_TRUE(RunUntil([&] { return !self; }));
  TimerEventsWhileRunning(milliseconds(20));
  EXPECT_EQ(selfRuns, 1);

  // A 25-hour interval is not started, and neither is any task once the UI loop is detached.
  EXPECT_FALSE(thread::RepeatingUiTask(Location(), [] {}, std::chrono::hours(25)).started());
  thread::UiLoop::Detach();
  EXPECT_FALSE(thread::RepeatingUiTask(Location(), [] {}, milliseconds(10)).started());
}

TEST_F(NoteThreadTest, RepeatingUiTaskSleepsWithoutWorkAndWakesWhenTheLoopFindsSome) {
  bool work = true;
  int runs = 0;
  // The fourth argument is a predicate: after the third run it returns false and the task goes to
  // sleep instead of firing every 1 ms.
  thread::RepeatingUiTask repeating(Location(), [&] {
    if (++runs == 3) work = false;
  }, milliseconds(1), [&] { return work; });
  ASSERT_TRUE(repeating.started());
  ASSERT_TRUE(RunUntil([&] { return runs == 3; }));
  TimerEventsWhileRunning(milliseconds(30));
  EXPECT_EQ(runs, 3) << "asleep after a run that left no work";

  // Work appears inside a task of the loop (as a script arms a timer): the loop looks before it waits.
  NoteThread::PostTask(NoteThread::UI, Location(), [&] { work = true; });
  // A posted UI task sets the work flag, and the repeating task must wake up again without any
  // other prompt.
  ASSERT_TRUE(RunUntil([&] { return runs >= 6; }));

  // Work that appears inside a nested loop wakes it there.
  work = false;
  TimerEventsWhileRunning(milliseconds(10));
  const int asleep = runs;
  bool nestedDone = false;
  // Work appears inside a task that runs a nested loop; the repeating task must run twice inside
  // that nested loop for it to end.
  NoteThread::PostTask(NoteThread::UI, Location(), [&] {
    work = true;
    nestedDone = RunUntil([&] { return runs >= asleep + 2; });
  });
  ASSERT_TRUE(RunUntil([&] { return nestedDone; }));
}

TEST_F(NoteThreadTest, RepeatingUiTaskRunsInNestedLoopsWithoutQtTimerEventsOnGlib) {
  int runs = 0;
  thread::RepeatingUiTask repeating(Location(), [&] { ++runs; }, milliseconds(1));
  ASSERT_TRUE(repeating.started());
  // A posted task that runs a nested loop: the repeating task goes on inside it.
  bool nestedDone = false;
  // The nested loop inside a posted task waits for three more runs, so the repeating task must
  // keep firing there.
  NoteThread::PostTask(NoteThread::UI, Location(), [&] {
    const int before = runs;
    nestedDone = RunUntil([&] { return runs >= before + 3; });
  });
  ASSERT_TRUE(RunUntil([&] { return nestedDone; }));
  // On Qt's glib dispatcher its wake-ups reach the task without a Qt timer event.
  const int before = runs;
  const int timerEvents = TimerEventsWhileRunning(milliseconds(30));
  EXPECT_GT(runs, before);
  const QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
  // On the glib dispatcher, running 30 ms with the task active must deliver no Qt timer events at
  // all; on any other dispatcher some are expected.
  if (loop && loop->inherits("QEventDispatcherGlib")) EXPECT_EQ(timerEvents, 0);
  else EXPECT_GT(timerEvents, 0);
}

TEST_F(NoteThreadTest, PostAfterStopReturnsFalse) {
  // Once the workers are stopped, every worker identifier refuses tasks, delayed ones included. UI
  // still accepts while its loop is attached and refuses after Detach.
  thread::NoteMainLoop::StopThreads();
  for (int i = NoteThread::DB; i < NoteThread::ID_COUNT; ++i)
    EXPECT_FALSE(NoteThread::PostTask(static_cast<NoteThread::ID>(i), Location(), [] {})) << i;
  EXPECT_FALSE(NoteThread::PostDelayedTask(NoteThread::IO, Location(), [] {}, milliseconds(1)));
  EXPECT_TRUE(NoteThread::PostTask(NoteThread::UI, Location(), [] {}));
  thread::UiLoop::Detach();
  EXPECT_FALSE(NoteThread::PostTask(NoteThread::UI, Location(), [] {}));
  EXPECT_FALSE(NoteThread::PostDelayedTask(NoteThread::UI, Location(), [] {}, milliseconds(5)));
}

TEST_F(NoteThreadTest, QueuedImmediateTasksRunAtStopAndDelayedOnesAreDropped) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> ran{0};
  std::atomic<bool> delayedRan{false};
  // This first task blocks the IO thread on the shared future, so the 100 counters and the delayed
  // task stay queued behind it.
  ASSERT_TRUE(NoteThread::PostTask(NoteThread::IO, Location(), [released] { released.wait(); }));
  for (int i = 0; i < 100; ++i) NoteThread::PostTask(NoteThread::IO, Location(), [&] { ++ran; });
  NoteThread::PostDelayedTask(NoteThread::IO, Location(), [&] { delayedRan = true; }, microseconds(1));
  // StopThreads runs on its own thread so that the test can release the blocking task while the
  // stop is under way; the stopper is joined only after the release.
  std::thread stopper([] { thread::NoteMainLoop::StopThreads(); });
  // Once the IO thread refuses new work its stop has begun; only then is the blocking task let go.
  const auto deadline = Clock::now() + kLimit;
  // Keeps posting counters until PostTask returns false (the stop has begun) or the deadline
  // passes; counters accepted in the meantime add to `ran`.
  while (NoteThread::PostTask(NoteThread::IO, Location(), [&] { ++ran; }) && Clock::now() < deadline) {
    std::this_thread::yield();
  }
  release.set_value();
  stopper.join();
  EXPECT_GE(ran.load(), 100);  // the 100 (and any accepted while stopping started) all ran
  // Even with a 1 µs delay, the delayed task was still waiting behind the blocked one when the
  // stop began, so it is dropped.
  EXPECT_FALSE(delayedRan.load());
  EXPECT_FALSE(NoteThread::PostTask(NoteThread::IO, Location(), [] {}));
}

TEST_F(NoteThreadTest, UiTasksWaitingAtDetachAreDropped) {
  std::atomic<bool> ran{false};
  ASSERT_TRUE(NoteThread::PostDelayedTask(NoteThread::UI, Location(), [&] { ran = true; }, milliseconds(1)));
  ASSERT_TRUE(NoteThread::PostTask(NoteThread::UI, Location(), [&] { ran = true; }));
  // Both tasks are still pending when the loop is detached; the processEvents call and a 20 ms
  // loop then give them every chance to run, and neither may.
  thread::UiLoop::Detach();
  QCoreApplication::processEvents();
  QEventLoop loop;
  QTimer::singleShot(20, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_FALSE(ran.load());
}

TEST_F(NoteThreadTest, WorkersStopFromSevenToOne) {
  testsupport::TempDir dir;
  const std::string log = dir.file("stop.log");
  qlog::Init(log);
  thread::NoteMainLoop::StopThreads();
  qlog::Shutdown();
  const std::string text = testsupport::ReadFile(log);
  size_t at = 0;
  // Each search starts where the previous line was found, so "stopping thread 7" through "stopping
  // thread 1" must appear in descending order.
  for (int id = 7; id >= 1; --id) {
    const size_t found = text.find("stopping thread " + std::to_string(id) + "\n", at);
    ASSERT_NE(found, std::string::npos) << "thread " << id << " in\n" << text;
    at = found;
  }
}

TEST_F(NoteThreadTest, ThreadsCanBeStartedAgainAfterAStop) {
  thread::NoteMainLoop::StopThreads();
  thread::NoteMainLoop::CreateThreads();
  std::promise<void> ran;
  ASSERT_TRUE(NoteThread::PostTask(NoteThread::IO, Location(), [&] { ran.set_value(); }));
  EXPECT_EQ(ran.get_future().wait_for(kLimit), std::future_status::ready);
}

TEST(NoteThreadBeforeStart, PostsToWorkersReturnFalseBeforeTheThreadsExist) {
  // The fixture-less suite runs with the threads stopped (the fixture's TearDown stopped them) or never started.
  EXPECT_FALSE(NoteThread::PostTask(NoteThread::IO, Location(), [] {}));
  // UI refuses too here, because no UI loop is attached outside the fixture.
  EXPECT_FALSE(NoteThread::PostTask(NoteThread::UI, Location(), [] {}));
}

using NoteThreadDeathTest = NoteThreadTest;

TEST_F(NoteThreadDeathTest, PostToAnIdentifierOutsideTheTableIsFatal) {
  // The threadsafe style re-runs the test binary for the child process, so the dying child does
  // not inherit the fixture's running threads as a bare fork would.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(thread::NoteThreadImpl::PostTaskHelper(static_cast<NoteThread::ID>(8), Location(), [] {},
                                                      microseconds(0), true),
               "Check failed: identifier >= 0 && identifier < NoteThread::ID_COUNT");
  EXPECT_DEATH(NoteThread::PostTask(static_cast<NoteThread::ID>(-1), Location(), [] {}),
               "Check failed: identifier >= 0 && identifier < NoteThread::ID_COUNT");
}

TEST_F(NoteThreadDeathTest, CurrentlyOnOutsideTheTableIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(NoteThread::CurrentlyOn(NoteThread::ID_COUNT), "Check failed: identifier >= 0 && identifier < ID_COUNT");
}

// One case of the throw test: `name` labels the instance and its log file, `thread` is where the
// task runs, and `delay` picks the immediate or delayed path.
struct Thrower {
  const char* name;
  NoteThread::ID thread;
  milliseconds delay;
};

class NoteThreadThrowTest : public NoteThreadTest, public ::testing::WithParamInterface<Thrower> {};

TEST_P(NoteThreadThrowTest, ATaskThatThrowsLogsFatalWithItsPostingLocationAndExitsWith255) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The working directory is the test's own, and the same in the child that dies.
  const std::string log = std::string("fatal-") + GetParam().name + ".log";
  std::remove(log.c_str());
  EXPECT_EXIT(
      {
        qlog::Init(log);
        NoteThread::PostDelayedTask(GetParam().thread, Location("origin::Poster", "origin.cpp", 42),
                                    [] { throw std::runtime_error("broken task"); }, GetParam().delay);
        RunUntil([] { return false; });
      },
      ::testing::ExitedWithCode(255), "");
  const std::string text = testsupport::ReadFile(log);
  std::remove(log.c_str());
  EXPECT_NE(text.find("FATAL ["), std::string::npos) << text;
  // The fatal line must carry the Location the task was posted with (function, file, line) and the
  // exception's message.
  EXPECT_NE(text.find("] task posted from origin::Poster (origin.cpp:42) threw: broken task\n"), std::string::npos)
      << text;
}

// Covers the immediate and delayed paths on both the IO thread and the UI thread; each instance is
// named after `name`.
INSTANTIATE_TEST_SUITE_P(Threads, NoteThreadThrowTest,
                         ::testing::Values(Thrower{"Io", NoteThread::IO, milliseconds(0)},
                                           Thrower{"IoDelayed", NoteThread::IO, milliseconds(1)},
                                           Thrower{"Ui", NoteThread::UI, milliseconds(0)},
                                           Thrower{"UiDelayed", NoteThread::UI, milliseconds(1)}),
                         [](const ::testing::TestParamInfo<Thrower>& info) { return std::string(info.param.name); });

TEST_F(NoteThreadDeathTest, SecondRegistrationIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // SetUp has already created the threads, so a second CreateThreads hits the check that a thread
  // slot is still empty.
  EXPECT_DEATH(thread::NoteMainLoop::CreateThreads(), "Check failed: globals.threads\\[identifier_\\] == NULL");
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already removed the gtest flags from argv, so QCoreApplication receives
  // only what remains.
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
