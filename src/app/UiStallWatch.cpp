/*
 * Measures how late a repeating UI-thread timer fires: each tick compares the time since the
 * previous tick with the period, keeps the largest lateness for the destructor to log and warns
 * when it passes the limit read from the environment.
 */
#include "app/UiStallWatch.h"

#include <cstdlib>

#include "common/Log.h"

std::unique_ptr<UiStallWatch> UiStallWatch::FromEnvironment() {
  const char* limit = std::getenv("QUORVEL_UI_STALL_LIMIT_MS");
  if (!limit || !*limit) return nullptr;
  char* end = nullptr;
  const long ms = std::strtol(limit, &end, 10);
  if (*end != '\0' || ms <= 0 || ms > 3600000) {
    LOG_WARN("QUORVEL_UI_STALL_LIMIT_MS is not a number of milliseconds: %s", limit);
    return nullptr;
  }
  return std::make_unique<UiStallWatch>(int(ms));
}

UiStallWatch::UiStallWatch(int limitMs) : limitMs_(limitMs) {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kPeriodMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] { OnTick(); });
  timer_.start();
  sinceLast_.start();
  LOG_INFO("watching the UI thread: a %d ms timer, stalls over %d ms are logged", kPeriodMs, limitMs_);
}

UiStallWatch::~UiStallWatch() { LOG_INFO("UI thread: longest wait %lld ms", static_cast<long long>(longestMs_)); }

void UiStallWatch::OnTick() {
  // A tick 180 ms after the previous one is 180 - 50 = 130 ms late; restart also starts the
  // measure for the next tick.
  const qint64 late = sinceLast_.restart() - kPeriodMs;
  if (late > longestMs_) longestMs_ = late;
  if (late > limitMs_) LOG_WARN("UI thread stalled for %lld ms", static_cast<long long>(late));
}
