/*
 * Wraps a QPainter, either owned and painting on a QImage or borrowed from a caller, with save and
 * restore counting, clipping, and shape, text, glyph and image drawing. saveCount_ starts at 1 for
 * the base state, and restores never go below it, so the destructor can unwind any saves left
 * open. Most shape calls pass through applyPaint, which sets antialiasing, pen and brush from a
 * Paint; text chooses between raw glyphs, plain QPainter text and a QTextLayout when emoji runs
 * are present. Pixel read-back and snapshots work only for image canvases.
 */
#include "gfx/Canvas.h"

#include <QGlyphRun>
#include <QTextLayout>

#include "gfx/FontSubstitution.h"

namespace gfx {

Canvas::Canvas(QImage* image) : owned_(std::make_unique<QPainter>(image)), painter_(owned_.get()), image_(image) {}

// A borrowed painter leaves image_ null, so pixel returns 0 and snapshot returns a null image.
Canvas::Canvas(QPainter* painter) : painter_(painter) {}

Canvas::~Canvas() {
  // Undoes every save still open, so the painter's state stack is back where the canvas found it,
  // then ends the painter only when the canvas owns it.
  restoreToCount(1);
  if (owned_) owned_->end();
}

void Canvas::save() {
  painter_->save();
  ++saveCount_;
}

void Canvas::restore() {
  if (saveCount_ <= 1) return;  // unbalanced restore is ignored
  painter_->restore();
  --saveCount_;
}

void Canvas::restoreToCount(int count) {
  while (saveCount_ > std::max(1, count)) restore();
}

void Canvas::translate(double dx, double dy) { painter_->translate(dx, dy); }
void Canvas::scale(double sx, double sy) { painter_->scale(sx, sy); }
QTransform Canvas::transform() const { return painter_->worldTransform(); }

void Canvas::clipRect(const QRectF& rect, bool antiAlias) {
  // The antialiasing hint stays set on the painter and also applies to drawing after the clip.
  painter_->setRenderHint(QPainter::Antialiasing, antiAlias);
  if (!painter_->hasClipping()) {
    // Without a clip, intersecting is setting (QPainter's Intersect on no clip means the whole device).
    painter_->setClipRect(rect, Qt::ReplaceClip);
  } else {
    painter_->setClipRect(rect, Qt::IntersectClip);
  }
}

void Canvas::clipPath(const QPainterPath& path, bool antiAlias) {
  painter_->setRenderHint(QPainter::Antialiasing, antiAlias);
  painter_->setClipPath(path, painter_->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

QRectF Canvas::clipBounds() const {
  if (painter_->hasClipping()) return painter_->clipBoundingRect();
  QPaintDevice* dev = painter_->device();
  QRectF all(0, 0, dev ? dev->width() : 0, dev ? dev->height() : 0);
  // Without a clip the whole device is drawable, mapped back into current coordinates: a 100x100
  // device under scale(2, 2) gives (0, 0, 50, 50).
  return painter_->worldTransform().inverted().mapRect(all);
}

void Canvas::applyPaint(const Paint& paint) {
  painter_->setRenderHint(QPainter::Antialiasing, paint.antiAlias);
  painter_->setPen(paint.pen());
  painter_->setBrush(paint.brush());
}

void Canvas::clear(Color color) {
  painter_->save();
  painter_->resetTransform();
  painter_->setClipping(false);
  // Source composition replaces pixels, alpha included, instead of blending onto them; the
  // transform and clip are cleared so every device pixel is covered, and the restore brings all
  // three back.
  painter_->setCompositionMode(QPainter::CompositionMode_Source);
  QPaintDevice* dev = painter_->device();
  painter_->fillRect(QRect(0, 0, dev->width(), dev->height()), QColor::fromRgba(color));
  painter_->restore();
}

void Canvas::drawRect(const QRectF& rect, const Paint& paint) {
  if (paint.style == PaintStyle::fill) {
    painter_->setRenderHint(QPainter::Antialiasing, paint.antiAlias);
    // A filled rectangle is painted with fillRect in the paint's colour, so no outline pen is
    // drawn; normalized() makes rectangles with negative width or height draw too.
    painter_->fillRect(rect.normalized(), paint.qcolor());
    return;
  }
  applyPaint(paint);
  painter_->drawRect(rect.normalized());
}

void Canvas::drawRoundRect(const QRectF& rect, double rx, double ry, const Paint& paint) {
  applyPaint(paint);
  painter_->drawRoundedRect(rect.normalized(), rx, ry);
}

void Canvas::drawLine(QPointF from, QPointF to, const Paint& paint) {
  painter_->setRenderHint(QPainter::Antialiasing, paint.antiAlias);
  Paint p = paint;
  p.style = PaintStyle::stroke;  // a line has no inside
  painter_->setPen(p.pen());
  painter_->drawLine(from, to);
}

void Canvas::drawPolyline(const std::vector<QPointF>& points, const Paint& paint) {
  // Fewer than two points draw nothing.
  if (points.size() < 2) return;
  Paint p = paint;
  p.style = PaintStyle::stroke;
  applyPaint(p);
  painter_->drawPolyline(points.data(), int(points.size()));
}

void Canvas::drawPolygon(const std::vector<QPointF>& points, const Paint& paint) {
  if (points.empty()) return;
  applyPaint(paint);
  // Winding fill fills self-overlapping parts of the polygon that an odd-even rule would leave
  // empty.
  painter_->drawPolygon(points.data(), int(points.size()), Qt::WindingFill);
}

void Canvas::drawPath(const QPainterPath& path, const Paint& paint) {
  applyPaint(paint);
  painter_->drawPath(path);
}

void Canvas::drawCircle(QPointF center, double radius, const Paint& paint) {
  applyPaint(paint);
  painter_->drawEllipse(center, radius, radius);
}

void Canvas::drawOval(const QRectF& rect, const Paint& paint) {
  applyPaint(paint);
  painter_->drawEllipse(rect.normalized());
}

void Canvas::drawText(const QString& text, double x, double baselineY, const Font& font, const Paint& paint) {
  if (text.isEmpty()) return;
  painter_->setRenderHint(QPainter::Antialiasing, true);
  painter_->setRenderHint(QPainter::TextAntialiasing, true);
  painter_->setPen(paint.qcolor());
  // A font loaded from a file that could not be read draws nothing.
  if (font.fromFile() && !font.rawFont().isValid()) return;
  if (font.drawsWithGlyphs(text)) {
    std::vector<uint32_t> glyphs = font.textToGlyphs(text);
    std::vector<float> adv = font.glyphAdvances(glyphs);
    std::vector<QPointF> pos(glyphs.size());
    float cx = 0;
    // Each glyph's pen position is the sum of the earlier advances: advances 5 and 6 place the
    // glyphs at x 0 and 5.
    for (size_t i = 0; i < glyphs.size(); ++i) {
      pos[i] = QPointF(cx, 0);
      cx += adv[i];
    }
    drawGlyphs(glyphs, pos, QPointF(x, baselineY), font, paint);
    return;
  }
  const QList<QTextLayout::FormatRange> emoji = EmojiRuns(text);
  if (emoji.isEmpty()) {
    painter_->setFont(font.qfont());
    painter_->drawText(QPointF(x, baselineY), text);
    return;
  }
  QTextLayout layout(text, font.qfont());
  const QTextLine line = LayOutOneLine(layout, emoji);
  // The layout draws from the top of its line, so the ascent is subtracted to keep the baseline at
  // baselineY.
  layout.draw(painter_, QPointF(x, baselineY - line.ascent()));
}

void Canvas::drawGlyphs(const std::vector<uint32_t>& glyphs, const std::vector<QPointF>& positions, QPointF origin,
                        const Font& font, const Paint& paint) {
  if (glyphs.empty() || !font.rawFont().isValid()) return;
  // Extra glyphs or extra positions beyond the shorter list are left out.
  size_t n = std::min(glyphs.size(), positions.size());
  QGlyphRun run;
  run.setRawFont(font.rawFont());
  run.setGlyphIndexes(QList<quint32>(glyphs.begin(), glyphs.begin() + qsizetype(n)));
  run.setPositions(QList<QPointF>(positions.begin(), positions.begin() + qsizetype(n)));
  painter_->setRenderHint(QPainter::Antialiasing, true);
  painter_->setPen(paint.qcolor());
  painter_->drawGlyphRun(origin, run);
}

void Canvas::drawImage(const QImage& image, double x, double y, Sampling sampling) {
  if (image.isNull()) return;
  // Smooth pixmap transforms are used only for linear sampling, and the hint stays set afterwards.
  painter_->setRenderHint(QPainter::SmoothPixmapTransform, sampling == Sampling::linear);
  painter_->drawImage(QPointF(x, y), image);
}

void Canvas::drawImageRect(const QImage& image, const QRectF& source, const QRectF& target, Sampling sampling) {
  if (image.isNull() || target.isEmpty()) return;
  painter_->setRenderHint(QPainter::SmoothPixmapTransform, sampling == Sampling::linear);
  painter_->drawImage(target, image, source);
}

void Canvas::drawImageRect(const QImage& image, const QRectF& target, Sampling sampling) {
  // Uses the whole image as the source rectangle.
  drawImageRect(image, QRectF(image.rect()), target, sampling);
}

Color Canvas::pixel(int x, int y) const {
  if (!image_ || !image_->valid(x, y)) return 0;
  return image_->pixelColor(x, y).rgba();
}

QImage Canvas::snapshot() const { return image_ ? image_->copy() : QImage(); }

}  // namespace gfx
