/*
 * Keeps a process-wide list of named exit hooks under a mutex, and a shared atomic flag that marks
 * the start of the exit. RunOrderlyExitHooks takes the whole list out under the lock and runs it
 * outside the lock, so a hook that registers another hook does not deadlock. Such a hook is left
 * for a later run.
 */
#include "common/ExitHooks.h"

#include <mutex>
#include <utility>
#include <vector>

#include "common/Log.h"

namespace {

std::mutex g_mutex;

const std::shared_ptr<std::atomic<bool>>& ExitBegun() {
  // Allocated and never freed, so the flag outlives static destruction for callers that run late.
  static auto* flag = new std::shared_ptr<std::atomic<bool>>(std::make_shared<std::atomic<bool>>(false));
  return *flag;
}
std::vector<std::pair<std::string, std::function<void()>>>& Hooks() {
  static auto* hooks = new std::vector<std::pair<std::string, std::function<void()>>>();
  return *hooks;
}

}  // namespace

void AddOrderlyExitHook(const std::string& name, std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Hooks().emplace_back(name, std::move(hook));
}

void RunOrderlyExitHooks() {
  std::vector<std::pair<std::string, std::function<void()>>> hooks;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    hooks.swap(Hooks());
  }
  for (auto& [name, hook] : hooks) {
    LOG_DEBUG("exit step: %s", name.c_str());
    hook();
  }
}

void BeginOrderlyExit() { ExitBegun()->store(true); }

bool OrderlyExitBegun() { return ExitBegun()->load(); }

std::shared_ptr<const std::atomic<bool>> OrderlyExitFlag() { return ExitBegun(); }
