#pragma once
// Work that must finish in an orderly exit after the worker threads have stopped
// (stopping transfer workers, committing pending history). Run once, in registration order.
#include <functional>
#include <string>

void AddOrderlyExitHook(const std::string& name, std::function<void()> hook);
void RunOrderlyExitHooks();
