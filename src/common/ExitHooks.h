#pragma once
// Work that must finish in an orderly exit after the worker threads have stopped
// (stopping transfer workers, committing pending history). Run once, in registration order.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

void AddOrderlyExitHook(const std::string& name, std::function<void()> hook);
void RunOrderlyExitHooks();

// Marks that the orderly exit has begun: queued background work that is only worth doing while the program
// runs (loading pictures, rendering formulas) checks it and is skipped. Any thread.
void BeginOrderlyExit();
bool OrderlyExitBegun();
// The same mark as a flag that transfers can watch (true once the exit has begun).
std::shared_ptr<const std::atomic<bool>> OrderlyExitFlag();
