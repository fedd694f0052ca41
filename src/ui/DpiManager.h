#pragma once
// The screen's logical DPI as a percentage of 96, used to scale skin sizes. QUORVEL_UI_SCALE (a percentage)
// overrides it, for tests.
#include "ui/Types.h"

namespace ui {

class DpiManager {
 public:
  static DpiManager* GetInstance();
  // Reads the environment override or the primary screen. Called by GlobalManager::Startup.
  void Init();
  int GetScale() const { return scale_; }
  float GetScalef() const { return float(scale_) / 100.f; }
  void SetScale(int percent);
  int ScaleInt(int value) const;
  void ScaleRect(UiRect& rect) const;
  void ScaleSize(UiSize& size) const;
  void ScalePoint(UiPoint& point) const;

 private:
  int scale_ = 100;
};

}  // namespace ui
