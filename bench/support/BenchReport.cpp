/*
 * Times callables on the steady clock and prints comparisons of two sides. Seconds is the one
 * timing step that every other function builds on: BestSeconds and BestSecondsInTurns keep minima,
 * while MedianSecondsInTurns turns its two callables into self-timing ones and hands them to
 * MedianInTurns. That function alternates which side goes first and takes medians. Report prints
 * one line per comparison and returns whether the target was met, for callers to fold into an exit
 * code.
 */
#include "support/BenchReport.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

bool Report(const std::string& name, double ours, double baseline, const std::string& unit, double target) {
  // A baseline of zero or less gives a ratio of 0, which meets any non-negative target.
  const double ratio = baseline > 0 ? ours / baseline : 0.0;
  std::printf("%s: ours %.4g %s, baseline %.4g %s, ratio %.3f (target <= %.2f)\n", name.c_str(), ours,
              unit.c_str(), baseline, unit.c_str(), ratio, target);
  // Flushing writes each line out before the next measurement starts, even when stdout is a pipe.
  std::fflush(stdout);
  return ratio <= target;
}

double Seconds(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double BestSeconds(int runs, const std::function<void()>& fn) {
  // When runs is 0 or less, the result stays at 1e300.
  double best = 1e300;
  for (int i = 0; i < runs; ++i) best = std::min(best, Seconds(fn));
  return best;
}

std::pair<double, double> BestSecondsInTurns(int runs, const std::function<void()>& ours,
                                             const std::function<void()>& baseline) {
  std::pair<double, double> best{1e300, 1e300};
  for (int i = 0; i < runs; ++i) {
    // Ours is timed first in every run.
    best.first = std::min(best.first, Seconds(ours));
    best.second = std::min(best.second, Seconds(baseline));
  }
  return best;
}

std::pair<double, double> MedianSecondsInTurns(int rounds, const std::function<void()>& ours,
                                               const std::function<void()>& baseline,
                                               const std::function<void()>& before) {
  return MedianInTurns(
      rounds, [&] { return Seconds(ours); }, [&] { return Seconds(baseline); }, before);
}

std::pair<double, double> MedianInTurns(int rounds, const std::function<double()>& ours,
                                        const std::function<double()>& baseline,
                                        const std::function<void()>& before) {
  std::vector<double> oursTimes, baselineTimes;
  const auto time = [&](const std::function<double()>& fn, std::vector<double>& times) {
    // before runs ahead of fn and outside its timing; an empty std::function is skipped.
    if (before) before();
    times.push_back(fn());
  };
  for (int i = 0; i < rounds; ++i) {
    // Even rounds time the baseline first and odd rounds time ours first: three rounds run b, o,
    // o, b, b, o.
    if (i % 2 == 0) time(baseline, baselineTimes);
    time(ours, oursTimes);
    if (i % 2 == 1) time(baseline, baselineTimes);
  }
  const auto median = [](std::vector<double>& times) {
    // With zero rounds, both medians are 0.
    if (times.empty()) return 0.0;
    // nth_element reorders the vector in place. With an even count it takes the upper of the two
    // middle values: for four values, index 2.
    std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
    return times[times.size() / 2];
  };
  return {median(oursTimes), median(baselineTimes)};
}

}  // namespace bench
