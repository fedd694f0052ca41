#pragma once
// Scintilla's font: a QFont at a pixel size with the style's family (substituted), weight and italics.
#include <QFont>
#include <QFontMetricsF>

#include "codeedit/ScintillaPlatform.h"

namespace gui {

class CanvasFont : public Scintilla::Internal::Font {
 public:
  // The parameters' size is in pixels (the component converts points with the surface's DeviceHeightFont).
  explicit CanvasFont(const Scintilla::Internal::FontParameters& fp);

  const QFont& qfont() const { return font_; }
  const QFontMetricsF& metrics() const { return metrics_; }

  static const CanvasFont* Of(const Scintilla::Internal::Font* font) { return static_cast<const CanvasFont*>(font); }

 private:
  QFont font_;
  QFontMetricsF metrics_;
};

}  // namespace gui
