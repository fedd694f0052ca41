#include "support/BenchReport.h"

#include <algorithm>
#include <cstdio>

namespace bench {

bool Report(const std::string& name, double ours, double baseline, const std::string& unit, double target) {
  const double ratio = baseline > 0 ? ours / baseline : 0.0;
  std::printf("%s: ours %.4g %s, baseline %.4g %s, ratio %.3f (target <= %.2f)\n", name.c_str(), ours,
              unit.c_str(), baseline, unit.c_str(), ratio, target);
  std::fflush(stdout);
  return ratio <= target;
}

double Seconds(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double BestSeconds(int runs, const std::function<void()>& fn) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) best = std::min(best, Seconds(fn));
  return best;
}

std::pair<double, double> BestSecondsInTurns(int runs, const std::function<void()>& ours,
                                             const std::function<void()>& baseline) {
  std::pair<double, double> best{1e300, 1e300};
  for (int i = 0; i < runs; ++i) {
    best.first = std::min(best.first, Seconds(ours));
    best.second = std::min(best.second, Seconds(baseline));
  }
  return best;
}

}  // namespace bench
