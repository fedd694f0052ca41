#pragma once
// A thread of its own for the steps that run libgit2, each waited for at most a bound. libgit2 opens and reads
// whatever a repository points it at with plain blocking calls: a step can stay inside it for ever. Such a step
// is given up: its thread is left to itself (never waited for again, never joined, not even at exit) and the
// next step gets a fresh thread.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace version {

class GitWorker {
 public:
  GitWorker() = default;
  ~GitWorker();
  GitWorker(const GitWorker&) = delete;
  GitWorker& operator=(const GitWorker&) = delete;

  // Runs `step` on the worker and waits at most `bound` for its result; nothing when it did not end in time
  // (the worker is given up then). The step must hold what it works on itself: it may outlive the caller.
  template <typename T>
  std::optional<T> Run(std::function<T()> step, std::chrono::milliseconds bound) {
    auto result = std::make_shared<std::optional<T>>();
    if (!RunStep([step = std::move(step), result] { result->emplace(step()); }, bound)) return std::nullopt;
    return std::move(*result);
  }

  // Whether a step was given up since the worker was made (a thread of it may still be stuck).
  bool GaveUp() const { return gaveUp_; }

 private:
  struct Thread;
  // Runs `step` on the current thread of the worker (a fresh one when there is none); false when it did not
  // end within `bound`.
  bool RunStep(std::function<void()> step, std::chrono::milliseconds bound);

  std::shared_ptr<Thread> thread_;
  bool gaveUp_ = false;
};

}  // namespace version
