#pragma once
// A diagnosis of a window that stops answering: a 50 ms timer on the UI thread whose lateness is measured.
// A wait beyond the limit logs "UI thread stalled for <n> ms" (WARN); the end of the loop logs the longest wait
// (INFO). Runs only when QUORVEL_UI_STALL_LIMIT_MS is set, so an idle program stays idle.
#include <QElapsedTimer>
#include <QTimer>
#include <memory>

class UiStallWatch {
 public:
  static constexpr int kPeriodMs = 50;

  // Null unless QUORVEL_UI_STALL_LIMIT_MS names a limit in milliseconds. Call on the UI thread.
  static std::unique_ptr<UiStallWatch> FromEnvironment();
  explicit UiStallWatch(int limitMs);
  ~UiStallWatch();  // logs the longest wait

 private:
  void OnTick();

  int limitMs_;
  qint64 longestMs_ = 0;
  QTimer timer_;
  QElapsedTimer sinceLast_;
};
