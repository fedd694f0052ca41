#pragma once
// Where a benchmark's threads run: fixed CPUs, so that both sides of a comparison meet the same placement rather
// than whatever the scheduler picks for each run.
#include <cstddef>
#include <vector>

namespace bench {

// The first `count` CPUs this process may run on; empty when it may run on fewer.
std::vector<int> FirstCpus(std::size_t count);

// Moves the calling thread to `cpu`; threads and processes it starts later inherit it.
void RunOn(int cpu);

}  // namespace bench
