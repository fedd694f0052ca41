#pragma once
// Geometry records and the Win32-sized integer types the toolkit's messages carry.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ui {

// Farther from the origin than any set of screens reaches. Coordinates and lengths from outside (scripts,
// skins) are clamped to it where they come in, so that sums of a few of them stay inside int32_t.
inline constexpr int32_t kMaxScreenCoordinate = 1 << 20;

inline int32_t ClampToScreen(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, -kMaxScreenCoordinate, kMaxScreenCoordinate));
}
// NaN gives 0.
inline int32_t ClampToScreen(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int32_t>(std::clamp(value, -double(kMaxScreenCoordinate), double(kMaxScreenCoordinate)));
}
// Rectangle arithmetic is done in 64 bits and saturates to int32_t instead of overflowing.
inline int32_t SaturateInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

using UINT = uint32_t;
using WPARAM = uint64_t;
using LPARAM = int64_t;
using LRESULT = int64_t;

struct UiPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const UiPoint&) const = default;
};
using CPoint = UiPoint;
using POINT = UiPoint;

struct UiSize {
  int32_t cx = 0;
  int32_t cy = 0;
  bool operator==(const UiSize&) const = default;
};
using CSize = UiSize;

struct UiRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  UiRect() = default;
  UiRect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}
  bool operator==(const UiRect&) const = default;
  // Each side clamped to kMaxScreenCoordinate.
  UiRect ClampedToScreen() const {
    return UiRect(ClampToScreen(int64_t(left)), ClampToScreen(int64_t(top)), ClampToScreen(int64_t(right)),
                  ClampToScreen(int64_t(bottom)));
  }

  int32_t GetWidth() const { return SaturateInt32(int64_t(right) - left); }
  int32_t GetHeight() const { return SaturateInt32(int64_t(bottom) - top); }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  // Half-open: the left and top edges are in, the right and bottom ones are not.
  bool IsPointIn(UiPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void Offset(int32_t dx, int32_t dy) {
    left = SaturateInt32(int64_t(left) + dx);
    right = SaturateInt32(int64_t(right) + dx);
    top = SaturateInt32(int64_t(top) + dy);
    bottom = SaturateInt32(int64_t(bottom) + dy);
  }
  // Shrinks by the four sides of `by` (a padding or margin record).
  void Deflate(const UiRect& by) {
    left = SaturateInt32(int64_t(left) + by.left);
    top = SaturateInt32(int64_t(top) + by.top);
    right = SaturateInt32(int64_t(right) - by.right);
    bottom = SaturateInt32(int64_t(bottom) - by.bottom);
    if (right < left) right = left;
    if (bottom < top) bottom = top;
  }
  // This rectangle becomes the intersection; answers whether it is non-empty.
  bool Intersect(const UiRect& o) {
    left = std::max(left, o.left);
    top = std::max(top, o.top);
    right = std::min(right, o.right);
    bottom = std::min(bottom, o.bottom);
    if (IsEmpty()) {
      *this = UiRect();
      return false;
    }
    return true;
  }
  bool Intersects(const UiRect& o) const {
    UiRect r = *this;
    return r.Intersect(o);
  }
  void Union(const UiRect& o) {
    if (o.IsEmpty()) return;
    if (IsEmpty()) {
      *this = o;
      return;
    }
    left = std::min(left, o.left);
    top = std::min(top, o.top);
    right = std::max(right, o.right);
    bottom = std::max(bottom, o.bottom);
  }
};

// Lengths of a control's fixed width or height other than a pixel count.
inline constexpr int DUI_LENGTH_STRETCH = -1;  // takes the room left by its siblings
inline constexpr int DUI_LENGTH_AUTO = -2;     // sized to its content

}  // namespace ui
