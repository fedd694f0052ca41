#include "gfx/Paint.h"

#include <algorithm>

namespace gfx {

QPen Paint::pen() const {
  if (!strokes()) return QPen(Qt::NoPen);
  QPen p(qcolor());
  p.setWidthF(strokeWidth);
  p.setCosmetic(strokeWidth <= 0);  // width 0 in Qt is one device pixel whatever the transform
  p.setCapStyle(Qt::FlatCap);
  p.setJoinStyle(Qt::MiterJoin);
  if (dashIntervals.size() >= 2) {
    // Qt measures dashes in pen widths; a hairline counts as one pixel wide.
    const double unit = strokeWidth > 0 ? strokeWidth : 1.0;
    QList<qreal> pattern;
    for (float interval : dashIntervals) pattern.append(std::max(0.0, interval / unit));
    if (pattern.size() % 2) pattern.removeLast();
    p.setDashPattern(pattern);
    p.setDashOffset(dashPhase / unit);
  }
  return p;
}

}  // namespace gfx
