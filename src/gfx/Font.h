#pragma once
// A font at one pixel size, from a font file (QRawFont) or a family name (QFont), with its metrics and
// glyph measurement.
#include <QFont>
#include <QRawFont>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <vector>

namespace gfx {

struct FontMetrics {
  float ascent = 0;   // above the baseline, positive
  float descent = 0;  // below the baseline, positive
  float leading = 0;
  float averageWidth = 0;
  float top = 0;     // the face's highest ink above the baseline, positive
  float bottom = 0;  // the face's lowest ink below the baseline, positive
  float height() const { return ascent + descent; }
};

class Font {
 public:
  Font();  // the application font at 12 px
  // A family (with substitution to an installed face), size in pixels.
  Font(const QString& family, double pixelSize, bool bold = false, bool italic = false);
  // A font file (TrueType/OpenType); invalid() when the file cannot be read.
  static Font FromFile(const QString& path, double pixelSize);

  bool valid() const;
  bool fromFile() const { return fromFile_; }
  double pixelSize() const { return pixelSize_; }
  QString family() const;
  void setPixelSize(double pixelSize);

  FontMetrics metrics() const;
  // Glyph ids of the UTF-16 text (one per code point); advances of glyphs.
  std::vector<uint32_t> textToGlyphs(const QString& text) const;
  std::vector<float> glyphAdvances(const std::vector<uint32_t>& glyphs) const;
  // Ink bounds of glyphs, each relative to its own origin on the baseline (y grows downwards).
  std::vector<QRectF> glyphBounds(const std::vector<uint32_t>& glyphs) const;
  // Ink bounds of a text run whose baseline starts at (0, 0); empty for a text without ink.
  QRectF measureBounds(const QString& text) const;
  // Advance width of a text run.
  float measureText(const QString& text) const;
  // Whether a file font draws the text with its own glyphs. Text with a character the file lacks is drawn
  // and measured through the family instead, which falls back to faces that have it (never a box).
  bool drawsWithGlyphs(const QString& text) const;
  // For each UTF-16 unit of text, the x where the run ends after that unit (surrogate pairs share one value).
  std::vector<float> characterEnds(const QString& text) const;

  const QFont& qfont() const { return qfont_; }
  const QRawFont& rawFont() const { return raw_; }

 private:
  QFont qfont_;
  QRawFont raw_;
  double pixelSize_ = 12;
  bool fromFile_ = false;
};

}  // namespace gfx
