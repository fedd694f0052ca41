// Posting 1,000,000 empty tasks to IO and to UI, against a plain mutex and condition-variable queue measured in
// the same run and in the same shape: one thread posts every task while the consuming thread runs them.
//   IO: the main thread posts to the IO worker; baseline: the main thread pushes to a plain queue drained by a
//       thread of its own.
//   UI: a helper thread posts to the main thread's Qt loop; baseline: a helper thread pushes to a plain queue
//       drained by the main thread.
// "post" is the time until the last task is posted, "post+run" until it has run. Best of three runs each.
#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "support/BenchReport.h"
#include "thread/NoteThread.h"

namespace {

constexpr int kTasks = 1000000;
constexpr int kRuns = 3;
constexpr double kTarget = 1.5;

using Clock = std::chrono::steady_clock;
using Task = std::function<void()>;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The baseline: a plain worker queue.
class PlainQueue {
 public:
  void Push(Task task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
  }
  // Runs tasks until one of them sets `done`.
  void RunUntil(const std::atomic<bool>& done) {
    while (!done.load(std::memory_order_acquire)) {
      Task task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> tasks_;
};

struct Timing {
  double post = 1e300;
  double total = 1e300;
  void Keep(double p, double t) {
    post = std::min(post, p);
    total = std::min(total, t);
  }
};

// Posts kTasks tasks through `post`; the last one sets `done`. Returns the posting time.
template <typename Post>
double PostAll(Post&& post, std::atomic<bool>& done, Clock::time_point start) {
  for (int i = 0; i < kTasks - 1; ++i) post(Task([] {}));
  post(Task([&done] { done.store(true, std::memory_order_release); }));
  return SecondsSince(start);
}

void IoOurs(Timing& timing) {
  std::atomic<bool> done{false};
  std::promise<void> ran;
  const auto start = Clock::now();
  const double posted = PostAll(
      [](Task task) { thread::NoteThread::PostTask(thread::NoteThread::IO, thread::Location(), std::move(task)); },
      done, start);
  // A final task tells the main thread; the IO queue is FIFO, so it runs after every posted task.
  thread::NoteThread::PostTask(thread::NoteThread::IO, thread::Location(), [&ran] { ran.set_value(); });
  ran.get_future().wait();
  timing.Keep(posted, SecondsSince(start));
}

void IoBaseline(Timing& timing) {
  PlainQueue queue;
  std::atomic<bool> done{false};
  std::promise<void> ran;
  std::thread consumer([&] {
    queue.RunUntil(done);
    ran.set_value();
  });
  const auto start = Clock::now();
  const double posted = PostAll([&](Task task) { queue.Push(std::move(task)); }, done, start);
  ran.get_future().wait();
  timing.Keep(posted, SecondsSince(start));
  consumer.join();
}

void UiOurs(Timing& timing) {
  std::atomic<bool> done{false};
  double posted = 0;
  const auto start = Clock::now();
  std::thread producer([&] {
    posted = PostAll(
        [](Task task) { thread::NoteThread::PostTask(thread::NoteThread::UI, thread::Location(), std::move(task)); },
        done, start);
  });
  while (!done.load(std::memory_order_acquire)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const double total = SecondsSince(start);
  producer.join();
  timing.Keep(posted, total);
}

void UiBaseline(Timing& timing) {
  PlainQueue queue;
  std::atomic<bool> done{false};
  double posted = 0;
  const auto start = Clock::now();
  std::thread producer([&] { posted = PostAll([&](Task task) { queue.Push(std::move(task)); }, done, start); });
  queue.RunUntil(done);
  const double total = SecondsSince(start);
  producer.join();
  timing.Keep(posted, total);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  thread::UiLoop::Attach();
  thread::NoteMainLoop::CreateThreads();

  Timing ioOurs, ioBase, uiOurs, uiBase;
  for (int run = 0; run < kRuns; ++run) {
    IoBaseline(ioBase);
    IoOurs(ioOurs);
    UiBaseline(uiBase);
    UiOurs(uiOurs);
  }
  bool ok = true;
  ok &= bench::Report("thread/post_io (post)", ioOurs.post, ioBase.post, "s", kTarget);
  ok &= bench::Report("thread/post_io (post+run)", ioOurs.total, ioBase.total, "s", kTarget);
  ok &= bench::Report("thread/post_ui (post)", uiOurs.post, uiBase.post, "s", kTarget);
  ok &= bench::Report("thread/post_ui (post+run)", uiOurs.total, uiBase.total, "s", kTarget);

  thread::NoteMainLoop::StopThreads();
  thread::UiLoop::Detach();
  return ok ? 0 : 1;
}
