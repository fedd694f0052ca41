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

// The median of `rounds` timings of each of the two, taken in turns with each side first in every other round,
// `before` (may be empty) run ahead of each timing: a change in the machine's load falls on both alike, a few
// disturbed rounds do not move the result, and `before` (a garbage collection, say) keeps what one side leaves
// behind from being paid by the other. {ours, baseline}.
std::pair<double, double> MedianSecondsInTurns(int rounds, const std::function<void()>& ours,
                                               const std::function<void()>& baseline,
                                               const std::function<void()>& before = {});

// The same, for two sides that time themselves (a side that runs in another process, say): each call answers
// the seconds of one run.
std::pair<double, double> MedianInTurns(int rounds, const std::function<double()>& ours,
                                        const std::function<double()>& baseline,
                                        const std::function<void()>& before = {});

}  // namespace bench
