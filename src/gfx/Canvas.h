#pragma once
// The drawing canvas: QPainter on a QImage (or on a painter it borrows), with the operations controls
// and editors draw with. Coordinates are floating point; the current transform applies to everything.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <memory>
#include <vector>

#include "gfx/Font.h"
#include "gfx/Paint.h"

namespace gfx {

enum class Sampling { nearest, linear };

class Canvas {
 public:
  // Paints on `image` (which must outlive the canvas).
  explicit Canvas(QImage* image);
  // Paints through a painter owned by someone else.
  explicit Canvas(QPainter* painter);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  QPainter* painter() { return painter_; }
  QImage* image() { return image_; }  // null for a borrowed painter

  void save();
  void restore();
  int saveCount() const { return saveCount_; }
  void restoreToCount(int count);
  void translate(double dx, double dy);
  void scale(double sx, double sy);
  QTransform transform() const;
  // Intersects the clip with the rectangle (in current coordinates).
  void clipRect(const QRectF& rect, bool antiAlias = false);
  void clipPath(const QPainterPath& path, bool antiAlias = false);
  // The clip in current coordinates; empty when nothing is drawable.
  QRectF clipBounds() const;

  void clear(Color color);
  void drawRect(const QRectF& rect, const Paint& paint);
  void drawRoundRect(const QRectF& rect, double rx, double ry, const Paint& paint);
  void drawLine(QPointF from, QPointF to, const Paint& paint);
  void drawPolyline(const std::vector<QPointF>& points, const Paint& paint);
  void drawPolygon(const std::vector<QPointF>& points, const Paint& paint);
  void drawPath(const QPainterPath& path, const Paint& paint);
  void drawCircle(QPointF center, double radius, const Paint& paint);
  void drawOval(const QRectF& rect, const Paint& paint);

  // A text run with its baseline starting at (x, y).
  void drawText(const QString& text, double x, double baselineY, const Font& font, const Paint& paint);
  // Glyphs at their own baseline positions (relative to origin).
  void drawGlyphs(const std::vector<uint32_t>& glyphs, const std::vector<QPointF>& positions, QPointF origin,
                  const Font& font, const Paint& paint);

  void drawImage(const QImage& image, double x, double y, Sampling sampling = Sampling::nearest);
  void drawImageRect(const QImage& image, const QRectF& source, const QRectF& target,
                     Sampling sampling = Sampling::linear);
  void drawImageRect(const QImage& image, const QRectF& target, Sampling sampling = Sampling::linear);

  // Painting is immediate; kept for callers that flush before reading back.
  void flush() {}
  // Read-back (image canvases only): a pixel as 0xAARRGGBB (unpremultiplied), or 0 outside.
  Color pixel(int x, int y) const;
  QImage snapshot() const;

 private:
  void applyPaint(const Paint& paint);

  std::unique_ptr<QPainter> owned_;
  QPainter* painter_ = nullptr;
  QImage* image_ = nullptr;
  int saveCount_ = 1;
};

}  // namespace gfx
