#pragma once
// How a shape is drawn: ARGB colour, fill or stroke, stroke width (0 = one device pixel), anti-aliasing.
#include <QBrush>
#include <QColor>
#include <QPen>
#include <cstdint>
#include <vector>

namespace gfx {

// 32-bit colour, alpha in the top byte: 0xAARRGGBB.
using Color = uint32_t;

enum class PaintStyle { fill, stroke, strokeAndFill };

struct Paint {
  Color color = 0xFF000000;
  PaintStyle style = PaintStyle::fill;
  float strokeWidth = 0;  // 0 draws a hairline of one device pixel at any scale
  bool antiAlias = false;
  // Dashes of strokes: lengths in pixels, on and off in turn, starting `dashPhase` pixels in; none: solid.
  std::vector<float> dashIntervals;
  float dashPhase = 0;

  Paint() = default;
  explicit Paint(Color c, PaintStyle s = PaintStyle::fill, float width = 0, bool aa = false)
      : color(c), style(s), strokeWidth(width), antiAlias(aa) {}

  QColor qcolor() const { return QColor::fromRgba(color); }
  bool fills() const { return style != PaintStyle::stroke; }
  bool strokes() const { return style != PaintStyle::fill; }
  QPen pen() const;
  QBrush brush() const { return fills() ? QBrush(qcolor()) : QBrush(Qt::NoBrush); }
};

}  // namespace gfx
