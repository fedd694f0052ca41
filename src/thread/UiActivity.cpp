/*
 * Keeps the innermost marked UI activity in one atomic pointer: each scope swaps its text in and
 * restores the previous one when it ends.
 */
#include "thread/UiActivity.h"

#include <atomic>

namespace thread {

namespace {

std::atomic<const char*> g_current{nullptr};

}  // namespace

UiActivity::UiActivity(const char* what) : what_(what) {
  if (what_) previous_ = g_current.exchange(what_, std::memory_order_relaxed);
}

UiActivity::~UiActivity() {
  if (what_) g_current.store(previous_, std::memory_order_relaxed);
}

const char* UiActivity::Current() { return g_current.load(std::memory_order_relaxed); }

}  // namespace thread
