#include "version/GitWorker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace version {

// What a worker thread shares with its owner: the steps waiting for it and whether it is still wanted. The
// thread holds it too, so a thread given up while stuck finds it when (if ever) its step returns.
struct GitWorker::Thread {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::function<void()>> steps;
  bool done = false;  // no more steps come: the thread ends once it is idle

  static void Loop(const std::shared_ptr<Thread>& self) {
    for (;;) {
      std::function<void()> step;
      {
        std::unique_lock<std::mutex> lock(self->mutex);
        self->changed.wait(lock, [&] { return self->done || !self->steps.empty(); });
        if (self->steps.empty()) return;
        step = std::move(self->steps.front());
        self->steps.pop_front();
      }
      step();
    }
  }

  void Finish() {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    steps.clear();
    changed.notify_all();
  }
};

GitWorker::~GitWorker() {
  if (thread_) thread_->Finish();
}

bool GitWorker::RunStep(std::function<void()> step, std::chrono::milliseconds bound) {
  if (!thread_) {
    thread_ = std::make_shared<Thread>();
    std::thread(&Thread::Loop, thread_).detach();
  }
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
  };
  auto done = std::make_shared<Done>();
  {
    std::lock_guard<std::mutex> lock(thread_->mutex);
    thread_->steps.push_back([step = std::move(step), done] {
      step();
      std::lock_guard<std::mutex> lock(done->mutex);
      done->ended = true;
      done->changed.notify_all();
    });
    thread_->changed.notify_all();
  }
  std::unique_lock<std::mutex> lock(done->mutex);
  if (done->changed.wait_for(lock, bound, [&] { return done->ended; })) return true;
  // Stuck: the thread is left to itself and ends if its step ever returns.
  thread_->Finish();
  thread_.reset();
  gaveUp_ = true;
  return false;
}

}  // namespace version
