/*
 * Turns Scintilla's font parameters into a QFont and its float metrics, which CanvasSurface reads
 * back through CanvasFont::Of to draw and measure text.
 */
#include "codeedit/CanvasFont.h"

#include <algorithm>
#include <cmath>

#include "gfx/FontSubstitution.h"

namespace gui {

namespace {

QFont MakeFont(const Scintilla::Internal::FontParameters& fp) {
  QFont font(gfx::SubstituteFontFamily(QString::fromUtf8(fp.faceName ? fp.faceName : "")));
  // The size is rounded to whole pixels and kept at least 1, so a size of 0.4 still gives a
  // 1-pixel font.
  font.setPixelSize(std::max(1, int(std::lround(fp.size))));
  // Scintilla weights are CSS weights (100..900), as are Qt 6's.
  font.setWeight(static_cast<QFont::Weight>(std::clamp(static_cast<int>(fp.weight), 1, 1000)));
  font.setItalic(fp.italic);
  switch (fp.extraFontFlag & Scintilla::FontQuality::QualityMask) {
    case Scintilla::FontQuality::QualityNonAntialiased: font.setStyleStrategy(QFont::NoAntialias); break;
    case Scintilla::FontQuality::QualityAntialiased: font.setStyleStrategy(QFont::PreferAntialias); break;
    default: break;
  }
  return font;
}

}  // namespace

CanvasFont::CanvasFont(const Scintilla::Internal::FontParameters& fp)
    : font_(MakeFont(fp)), metrics_(font_) {}

}  // namespace gui
