#pragma once
// Counting the pixels of a colour in part of an image, for tests of what was painted.
#include <QImage>
#include <QRect>
#include <cstdlib>

namespace testsupport {

// The pixels of `region` (clipped to the image) within `tolerance` of `color` in each channel.
inline int CountNear(const QImage& image, QRect region, QRgb color, int tolerance) {
  int n = 0;
  region &= image.rect();
  for (int y = region.top(); y <= region.bottom(); ++y)
    for (int x = region.left(); x <= region.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (std::abs(qRed(p) - qRed(color)) <= tolerance && std::abs(qGreen(p) - qGreen(color)) <= tolerance &&
          std::abs(qBlue(p) - qBlue(color)) <= tolerance)
        ++n;
    }
  return n;
}

}  // namespace testsupport
