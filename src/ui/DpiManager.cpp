/*
 * Holds one process-wide scale percentage, set by Init from the environment or the primary screen,
 * or by SetScale, and applies it to integers, rectangles, sizes and points, rounding each
 * coordinate on its own.
 */
#include "ui/DpiManager.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ui {

DpiManager* DpiManager::GetInstance() {
  static DpiManager instance;
  return &instance;
}

void DpiManager::Init() {
  // An override outside 50 to 400, or one that is not a number (atoi gives 0), falls through to
  // the screen.
  if (const char* env = std::getenv("QUORVEL_UI_SCALE")) {
    int v = std::atoi(env);
    if (v >= 50 && v <= 400) {
      scale_ = v;
      return;
    }
  }
  int scale = 100;
  if (QGuiApplication::instance()) {
    // A logical DPI of 144 gives lround(150.0) = 150; with no application or screen the scale
    // stays 100.
    if (QScreen* screen = QGuiApplication::primaryScreen()) scale = int(std::lround(screen->logicalDotsPerInch() * 100 / 96));
  }
  scale_ = std::clamp(scale, 50, 400);
}

void DpiManager::SetScale(int percent) { scale_ = std::clamp(percent, 50, 400); }

int DpiManager::ScaleInt(int value) const {
  if (scale_ == 100) return value;
  return int(std::lround(double(value) * scale_ / 100.0));
}

void DpiManager::ScaleRect(UiRect& rect) const {
  rect = UiRect(ScaleInt(rect.left), ScaleInt(rect.top), ScaleInt(rect.right), ScaleInt(rect.bottom));
}

void DpiManager::ScaleSize(UiSize& size) const { size = {ScaleInt(size.cx), ScaleInt(size.cy)}; }
void DpiManager::ScalePoint(UiPoint& point) const { point = {ScaleInt(point.x), ScaleInt(point.y)}; }

}  // namespace ui
