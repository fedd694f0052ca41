#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <utility>

namespace bench {

// Prints "<name>: ours <v> <unit>, baseline <v> <unit>, ratio <r> (target <= <t>)".
// Returns false when the ratio misses the target.
bool Report(const std::string& name, double ours, double baseline, const std::string& unit, double target);

// Wall-clock seconds of one run of fn.
double Seconds(const std::function<void()>& fn);

// Best (smallest) of `runs` timings of fn, in seconds; evens out noise on a busy machine.
double BestSeconds(int runs, const std::function<void()>& fn);

// The best of `runs` timings of each of the two, taken in turns, so that a change in the machine's load falls
// on both alike: {ours, baseline}.
std::pair<double, double> BestSecondsInTurns(int runs, const std::function<void()>& ours,
                                             const std::function<void()>& baseline);

}  // namespace bench
