#include "gfx/Paint.h"

namespace gfx {

QPen Paint::pen() const {
  if (!strokes()) return QPen(Qt::NoPen);
  QPen p(qcolor());
  p.setWidthF(strokeWidth);
  p.setCosmetic(strokeWidth <= 0);  // width 0 in Qt is one device pixel whatever the transform
  p.setCapStyle(Qt::FlatCap);
  p.setJoinStyle(Qt::MiterJoin);
  return p;
}

}  // namespace gfx
