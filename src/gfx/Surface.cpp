#include "gfx/Surface.h"

#include <algorithm>

namespace gfx {

Surface::Surface(int width, int height)
    : image_(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied) {
  image_.fill(Qt::transparent);
  canvas_ = std::make_unique<Canvas>(&image_);
}

Surface::~Surface() { canvas_.reset(); }

std::shared_ptr<Surface> Surface::MakeRaster(int width, int height) {
  // Bounded so that a bad size cannot ask for gigabytes.
  constexpr int kMaxSide = 16384;
  return std::shared_ptr<Surface>(new Surface(std::min(width, kMaxSide), std::min(height, kMaxSide)));
}

void Surface::draw(Canvas* target, double x, double y) {
  // The painter may still hold pending state; QImage painting is synchronous, so the pixels are current.
  target->drawImage(image_, x, y, Sampling::nearest);
}

}  // namespace gfx
