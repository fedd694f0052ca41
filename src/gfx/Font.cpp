/*
 * Describes a text face either by family through QFont or loaded from a font file as a QRawFont,
 * and measures and maps text for it. Both kinds keep a QRawFont when one can be made, and the
 * per-glyph work (glyph indexes, advances, bounds) goes through it. File fonts whose raw face
 * covers every character use raw glyphs; all other text goes through QFontMetricsF or a
 * QTextLayout with emoji runs, the same three paths Canvas::drawText picks, so measurements match
 * what is drawn.
 */
#include "gfx/Font.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTextLayout>
#include <cmath>
#include <optional>
#include <string>

#include "common/FileUtil.h"

#include "gfx/FontSubstitution.h"

namespace gfx {

Font::Font() : Font(QGuiApplication::font().family(), 12) {}

Font::Font(const QString& family, double pixelSize, bool bold, bool italic) : pixelSize_(pixelSize) {
  EnsureFallbackFaces();
  qfont_.setFamily(family);
  // QFont takes an integer pixel size, rounded and at least 1; the raw font below keeps the exact
  // fractional size.
  qfont_.setPixelSize(std::max(1, int(std::lround(pixelSize))));
  // A fractional size is set again as points at 96 dots per inch, which replaces the rounded pixel
  // size: 12.5 pixels become 9.375 points.
  if (pixelSize != std::round(pixelSize)) qfont_.setPointSizeF(pixelSize * 72.0 / 96.0);
  qfont_.setBold(bold);
  qfont_.setItalic(italic);
  qfont_.setStyleStrategy(QFont::PreferAntialias);
  raw_ = QRawFont::fromFont(qfont_);
  if (raw_.isValid()) raw_.setPixelSize(pixelSize);
}

QByteArray ReadFontFile(const QString& path) {
  const std::optional<std::string> bytes = ReadFileBytes(path.toStdString(), kMaxFontFileSize);
  // A file that is unreadable or over kMaxFontFileSize gives an empty array, which FromFile turns
  // into an invalid raw font.
  return bytes ? QByteArray(bytes->data(), qsizetype(bytes->size())) : QByteArray();
}

Font Font::FromFile(const QString& path, double pixelSize) {
  EnsureFallbackFaces();
  Font f;
  f.fromFile_ = true;
  f.pixelSize_ = pixelSize;
  const QByteArray data = ReadFontFile(path);
  // The font starts from the default (the application family at 12 pixels); when the raw font is
  // invalid, the QFont stays at that default and valid() returns false.
  f.raw_ = data.isEmpty() ? QRawFont() : QRawFont(data, pixelSize);
  if (f.raw_.isValid()) {
    f.qfont_.setFamily(f.raw_.familyName());
    f.qfont_.setPixelSize(std::max(1, int(std::lround(pixelSize))));
  }
  return f;
}

bool Font::valid() const { return fromFile_ ? raw_.isValid() : true; }

QString Font::family() const { return fromFile_ ? raw_.familyName() : qfont_.family(); }

void Font::setPixelSize(double pixelSize) {
  pixelSize_ = pixelSize;
  qfont_.setPixelSize(std::max(1, int(std::lround(pixelSize))));
  if (raw_.isValid()) raw_.setPixelSize(pixelSize);
}

namespace {

// Top and bottom of the face from its "head" table (the bounding box of all glyphs), scaled to the pixel size;
// ascent and descent when the table cannot be read.
void ReadFaceBox(const QRawFont& raw, FontMetrics* m) {
  m->top = m->ascent;
  m->bottom = m->descent;
  const QByteArray head = raw.fontTable("head");
  // The head table must reach offset 43 to hold the fields read below; a shorter one leaves top
  // and bottom at ascent and descent.
  if (head.size() < 44) return;
  auto u16 = [&](int at) { return quint16((quint8(head[at]) << 8) | quint8(head[at + 1])); };
  // Big-endian fields of the OpenType head table: units per em at offset 18, yMin at 38, yMax at
  // 42.
  const int unitsPerEm = u16(18);
  if (unitsPerEm <= 0) return;
  const double scale = raw.pixelSize() / unitsPerEm;
  m->top = float(qint16(u16(42)) * scale);
  // Bottom is -yMin, so it is positive below the baseline like descent; with 2048 units per em at
  // 16 pixels, a yMax of 1900 gives a top of about 14.84.
  m->bottom = float(-qint16(u16(38)) * scale);
}

}  // namespace

FontMetrics Font::metrics() const {
  FontMetrics m;
  if (fromFile_) {
    // An unreadable file font returns the default-constructed metrics.
    if (!raw_.isValid()) return m;
    m.ascent = float(raw_.ascent());
    m.descent = float(raw_.descent());
    m.leading = float(raw_.leading());
    m.averageWidth = float(raw_.averageCharWidth());
    ReadFaceBox(raw_, &m);
    return m;
  }
  QFontMetricsF fm(qfont_);
  m.ascent = float(fm.ascent());
  m.descent = float(fm.descent());
  m.leading = float(fm.leading());
  m.averageWidth = float(fm.averageCharWidth());
  if (raw_.isValid()) ReadFaceBox(raw_, &m);
  return m;
}

std::vector<QRectF> Font::glyphBounds(const std::vector<uint32_t>& glyphs) const {
  std::vector<QRectF> out(glyphs.size());
  if (!raw_.isValid()) return out;
  for (size_t i = 0; i < glyphs.size(); ++i) out[i] = raw_.boundingRect(glyphs[i]);
  return out;
}

QRectF Font::measureBounds(const QString& text) const {
  const std::vector<uint32_t> glyphs = textToGlyphs(text);
  const std::vector<float> advances = glyphAdvances(glyphs);
  const std::vector<QRectF> bounds = glyphBounds(glyphs);
  QRectF all;
  double x = 0;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    // Empty boxes, such as a space's, are left out of the union; text with no inked glyph gives an
    // empty rectangle.
    if (!bounds[i].isEmpty()) all |= bounds[i].translated(x, 0);
    x += advances[i];
  }
  return all;
}

std::vector<uint32_t> Font::textToGlyphs(const QString& text) const {
  if (!raw_.isValid() || text.isEmpty()) return {};
  QList<quint32> ids = raw_.glyphIndexesForString(text);
  return std::vector<uint32_t>(ids.begin(), ids.end());
}

std::vector<float> Font::glyphAdvances(const std::vector<uint32_t>& glyphs) const {
  std::vector<float> out(glyphs.size(), 0.f);
  if (!raw_.isValid() || glyphs.empty()) return out;
  QList<quint32> ids(glyphs.begin(), glyphs.end());
  QList<QPointF> adv = raw_.advancesForGlyphIndexes(ids);
  for (qsizetype i = 0; i < adv.size() && i < qsizetype(out.size()); ++i) out[size_t(i)] = float(adv[i].x());
  return out;
}

bool Font::drawsWithGlyphs(const QString& text) const {
  // Only file fonts whose raw face covers every code point use raw glyphs; other text goes through
  // Qt's shaping and its font fallbacks.
  if (!fromFile_ || !raw_.isValid()) return false;
  for (const char32_t c : text.toUcs4())
    if (!raw_.supportsCharacter(c)) return false;
  return true;
}

float Font::measureText(const QString& text) const {
  if (text.isEmpty() || !valid()) return 0;
  if (drawsWithGlyphs(text)) {
    float w = 0;
    for (float a : glyphAdvances(textToGlyphs(text))) w += a;
    return w;
  }
  const QList<QTextLayout::FormatRange> emoji = EmojiRuns(text);
  // Without emoji the plain QFontMetricsF advance is used; with emoji a one-line layout gives the
  // width, as in drawing.
  if (emoji.isEmpty()) return float(QFontMetricsF(qfont_).horizontalAdvance(text));
  QTextLayout layout(text, qfont_);
  return float(LayOutOneLine(layout, emoji).naturalTextWidth());
}

std::vector<float> Font::characterEnds(const QString& text) const {
  std::vector<float> ends(size_t(text.size()), 0.f);
  if (text.isEmpty() || !valid()) return ends;
  // One end per UTF-16 unit; the glyph path takes one advance per code point, so for "a" then an
  // emoji with advances 5 and 10 the three ends are 5, 15 and 15.
  if (drawsWithGlyphs(text)) {
    std::vector<float> adv = glyphAdvances(textToGlyphs(text));
    float x = 0;
    size_t g = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
      bool pairStart = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
      if (g < adv.size()) x += adv[g++];
      ends[size_t(i)] = x;
      if (pairStart) ends[size_t(++i)] = x;
    }
    return ends;
  }
  QTextLayout layout(text, qfont_);
  const QTextLine line = LayOutOneLine(layout, EmojiRuns(text));
  // cursorToX(i + 1) is the x position just after unit i on the laid-out line.
  for (qsizetype i = 0; i < text.size(); ++i) ends[size_t(i)] = float(line.cursorToX(int(i + 1)));
  for (qsizetype i = 0; i + 1 < text.size(); ++i)  // inside a pair, both units end after the pair
    if (text[i].isHighSurrogate() && text[i + 1].isLowSurrogate()) ends[size_t(i)] = ends[size_t(i + 1)];
  return ends;
}

}  // namespace gfx
