#pragma once
// An off-screen raster surface: a premultiplied ARGB image with its own canvas.
#include <QImage>
#include <memory>

#include "gfx/Canvas.h"

namespace gfx {

class Surface {
 public:
  // At least 1 x 1 pixels; transparent.
  static std::shared_ptr<Surface> MakeRaster(int width, int height);
  ~Surface();

  int width() const { return image_.width(); }
  int height() const { return image_.height(); }
  Canvas* canvas() { return canvas_.get(); }
  // The pixels so far (a copy that shares storage until either side changes).
  QImage snapshot() const { return image_; }
  // Draws the surface's pixels with the top-left corner at (x, y).
  void draw(Canvas* target, double x, double y);

 private:
  Surface(int width, int height);
  QImage image_;
  std::unique_ptr<Canvas> canvas_;
};

}  // namespace gfx
