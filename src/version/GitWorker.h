#pragma once
// The one thread that runs libgit2 for a repository: its steps queue there and run one after the other, each
// waited for by its caller at most a bound. libgit2 opens and reads whatever a repository points it at with
// plain blocking calls, so a step can stay inside it for long. Such a step keeps the worker (no second thread
// ever enters the repository): its caller stops waiting, and callers that come while it runs are answered
// "busy" at once; when it ends, its result goes to the handler its caller left for it.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace version {

class GitWorker {
 public:
  // Why a step gave no result.
  struct Missed {
    enum Kind {
      kTimedOut,  // it ran past its bound and goes on
      kWaited,    // it waited its whole bound behind other steps and was not run
      kBusy,      // a step that ran past its bound holds the worker: it was not queued
    } kind = kTimedOut;
    std::string holder;  // kBusy: what the step holding the worker does
    std::chrono::milliseconds held{0};  // kBusy: how long it has run
  };

  // The worker of the repository of the working folder `root`: one for each folder (by its real path) in the
  // process, shared by everything that works on it.
  static std::shared_ptr<GitWorker> ForRepository(const std::string& root);

  GitWorker();
  ~GitWorker();  // the thread ends once its step (if any) returns
  GitWorker(const GitWorker&) = delete;
  GitWorker& operator=(const GitWorker&) = delete;

  // Runs `step` (described by `what`, "committing") on the worker after the steps queued before it and waits at
  // most `bound` for its result. Nothing, with `missed` telling why, when it gave none in time; a step that
  // began goes on then, and `late` (when given) gets its result on the worker's thread once it ends. The step
  // and `late` must hold what they work on themselves: they may outlive the caller.
  template <typename T>
  std::optional<T> Run(const std::string& what, std::function<T()> step, std::chrono::milliseconds bound,
                       std::function<void(T&)> late = {}, Missed* missed = nullptr) {
    auto result = std::make_shared<std::optional<T>>();
    std::function<void()> lateStep;
    if (late) lateStep = [late = std::move(late), result] { late(**result); };
    if (!RunStep(what, [step = std::move(step), result] { result->emplace(step()); }, bound, std::move(lateStep),
                 missed))
      return std::nullopt;
    return std::move(*result);
  }

  // How many threads this worker has made: one at most, ever.
  int ThreadsMade() const;

 private:
  struct Job;
  struct State;
  // Queues `step` and waits at most `bound` for it; false (with `missed` set) when it did not end in time.
  bool RunStep(const std::string& what, std::function<void()> step, std::chrono::milliseconds bound,
               std::function<void()> late, Missed* missed);

  std::shared_ptr<State> state_;  // shared with the thread
};

}  // namespace version
