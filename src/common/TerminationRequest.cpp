/*
 * Keeps termination requests in one lock-free atomic counter: a signal handler increments it, and
 * any thread reads it.
 */
#include "common/TerminationRequest.h"

#include <atomic>

namespace {

std::atomic<int> g_requests{0};
static_assert(std::atomic<int>::is_always_lock_free, "counted from a signal handler");

}  // namespace

int RequestTermination() { return g_requests.fetch_add(1) + 1; }

bool TerminationRequested() { return g_requests.load() > 0; }
