#pragma once
// Text in a rectangle with a toolkit font id ("system_12", "system_bold_14", ...) from the global font table.
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <string>
#include <utility>
#include <vector>

#include "gfx/Canvas.h"
#include "gfx/Font.h"

namespace gfx {

enum TextFlags : unsigned {
  kTextLeft = 0,
  kTextCenter = 1u << 0,
  kTextRight = 1u << 1,
  kTextTop = 0,
  kTextVCenter = 1u << 2,
  kTextBottom = 1u << 3,
  kTextSingleLine = 1u << 4,
  kTextEndEllipsis = 1u << 5,
  kTextNoClip = 1u << 6,  // without it, text is clipped to the rectangle
};

// The global font table. Ids "system_<px>" and "system_bold_<px>" resolve on first use to the default family
// at that pixel size; other ids must be added. Unknown ids fall back to "system_12". UI thread.
class FontTable {
 public:
  static void Add(const std::string& id, const QString& family, double pixelSize, bool bold = false);
  static bool Has(const std::string& id);
  // The font at the given scale (1.0 = 96 dpi).
  static Font Get(const std::string& id, double scale = 1.0);
  static void SetDefaultFamily(const QString& family);
  static void Clear();
};

// Text laid out for a rectangle of a given size: the lines with their baseline origins relative to the
// rectangle's top-left corner. Controls that repaint the same text keep one and draw it again.
struct LaidOutText {
  Font font;
  std::vector<std::pair<QString, QPointF>> lines;
  QSizeF size;
  bool needsClip = false;  // some ink may fall outside the rectangle and clipping was asked for
};

LaidOutText LayOutTextInRect(const QString& text, QSizeF size, const std::string& fontId, unsigned flags,
                             double scale = 1.0);
void DrawLaidOutText(Canvas* canvas, const LaidOutText& text, QPointF topLeft, Color color);

// Draws `text` inside `rect` with the table font `fontId` scaled by `scale`.
void DrawTextInRect(Canvas* canvas, const QString& text, const QRectF& rect, const std::string& fontId,
                    Color color, unsigned flags, double scale = 1.0);
// The size the text takes; width limited to maxWidth (<= 0: unlimited) when not single-line, and at most
// `maxLines` lines high (0: unlimited).
QSizeF MeasureTextInRect(const QString& text, const std::string& fontId, unsigned flags, double maxWidth,
                         double scale = 1.0, int maxLines = 0);

}  // namespace gfx
