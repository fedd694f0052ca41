/*
 * Reads the process's CPU affinity mask to list the CPUs it may use, and pins the calling thread
 * to one of them. FirstCpus answers all or nothing: count CPUs, or none.
 */
#include "support/CpuPlacement.h"

#include <sched.h>

#include <cstdio>

namespace bench {

std::vector<int> FirstCpus(std::size_t count) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  std::vector<int> cpus;
  // If the mask cannot be read, the result is empty.
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < count; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  if (cpus.size() < count) cpus.clear();
  return cpus;
}

void RunOn(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  // A failure is only printed; the thread keeps its earlier placement.
  if (sched_setaffinity(0, sizeof set, &set) != 0) std::perror("bench: sched_setaffinity");
}

}  // namespace bench
