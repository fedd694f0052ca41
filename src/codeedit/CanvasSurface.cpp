/*
 * Carries out Scintilla's drawing and text measuring on a gfx::Canvas, turning its rectangles,
 * colours and strokes into canvas and QPainter calls. A surface gets its canvas from OnCanvas,
 * from Init through the editor window, or from AllocatePixMap, which gives the new surface a
 * raster pixmap of its own that Copy and the pattern fill of another surface later read. Each
 * public drawing method returns at once without a canvas, while text measuring needs only the
 * font. SetClip and PopClip nest canvas saves counted in clipDepth_, and Release unwinds whatever
 * is left before the canvas is dropped.
 */
#include "codeedit/CanvasSurface.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "codeedit/CanvasFont.h"
#include "codeedit/EditorWindow.h"
#include "gfx/Canvas.h"
#include "gfx/Surface.h"

namespace gui {

using Scintilla::Internal::ColourRGBA;
using Scintilla::Internal::Fill;
using Scintilla::Internal::FillStroke;
using Scintilla::Internal::Point;
using Scintilla::Internal::PRectangle;
using Scintilla::Internal::Stroke;
using Scintilla::Internal::XYPOSITION;

namespace {

// Packs the colour as 32-bit ARGB: alpha 0xFF, red 0x12, green 0x34 and blue 0x56 give 0xFF123456.
gfx::Color ToColor(ColourRGBA c) {
  return (gfx::Color(c.GetAlpha()) << 24) | (gfx::Color(c.GetRed()) << 16) | (gfx::Color(c.GetGreen()) << 8) |
         gfx::Color(c.GetBlue());
}

QColor ToQColor(ColourRGBA c) { return QColor(c.GetRed(), c.GetGreen(), c.GetBlue(), c.GetAlpha()); }

QRectF ToRect(PRectangle rc) { return QRectF(rc.left, rc.top, rc.Width(), rc.Height()); }

// Stroke paints carry the stroke width as a float and start without antialiasing; the shape
// methods turn it on where edges are curved.
gfx::Paint StrokePaint(Stroke stroke) {
  return gfx::Paint(ToColor(stroke.colour), gfx::PaintStyle::stroke, float(stroke.width), false);
}

gfx::Paint FillPaint(Fill fill) { return gfx::Paint(ToColor(fill.colour)); }

// The caller's code page picks the decoding: UTF-8, or Latin-1 with one character per byte.
QString ToQString(std::string_view text, bool utf8) {
  return utf8 ? QString::fromUtf8(text.data(), qsizetype(text.size()))
              : QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// A null font falls back to a default-constructed QFont, so drawing and layout still run.
const QFont& FontOf(const Scintilla::Internal::Font* font) {
  static const QFont fallback;
  return font ? CanvasFont::Of(font)->qfont() : fallback;
}

// Length in bytes of the UTF-8 character that starts with `lead` (1 for stray bytes).
size_t Utf8CharLength(unsigned char lead) {
  // Lead bytes from 0xF8 up, and 0x80 to 0xC1, count as a single byte, so a broken sequence is
  // walked one byte at a time.
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

}  // namespace

// Destruction releases too, so clip saves left on a borrowed canvas are restored.
CanvasSurface::~CanvasSurface() noexcept { Release(); }

std::unique_ptr<CanvasSurface> CanvasSurface::OnCanvas(gfx::Canvas* canvas) {
  auto surface = std::make_unique<CanvasSurface>(Scintilla::Technology::Default);
  surface->canvas_ = canvas;
  return surface;
}

// Release comes first so a clip depth or pixmap from an earlier use does not carry over; a window
// that is not an EditorWindow leaves the surface without a canvas, though it still measures text.
void CanvasSurface::Init(Scintilla::Internal::WindowID wid) {
  Release();
  if (const EditorWindow* window = EditorWindow::From(wid)) {
    canvas_ = window->PaintCanvas();
    logPixelsY_ = window->LogPixelsY();
  }
}

void CanvasSurface::Init(Scintilla::Internal::SurfaceID, Scintilla::Internal::WindowID wid) { Init(wid); }

// The pixmap is at least 1x1 even for zero or negative sizes, and the new surface takes this one's
// code-page mode and vertical DPI so text measures the same on both.
std::unique_ptr<Scintilla::Internal::Surface> CanvasSurface::AllocatePixMap(int width, int height) {
  auto surface = std::make_unique<CanvasSurface>(technology_);
  surface->pixmap_ = gfx::Surface::MakeRaster(std::max(1, width), std::max(1, height));
  surface->canvas_ = surface->pixmap_->canvas();
  surface->mode_ = mode_;
  surface->logPixelsY_ = logPixelsY_;
  return surface;
}

// Restores one canvas save for each SetClip still open, so the canvas's save stack is back where
// this surface found it; canvas_ is cleared before pixmap_ because on a pixmap surface it points
// into that pixmap.
void CanvasSurface::Release() noexcept {
  if (canvas_) {
    while (clipDepth_ > 0) {
      canvas_->restore();
      --clipDepth_;
    }
  }
  canvas_ = nullptr;
  pixmap_.reset();
}

// Only fractional stroke widths, translucent strokes and pixel modification are reported; every
// other feature answers 0.
int CanvasSurface::SupportsFeature(Scintilla::Supports feature) noexcept {
  switch (feature) {
    case Scintilla::Supports::FractionalStrokeWidth:
    case Scintilla::Supports::TranslucentStroke:
    case Scintilla::Supports::PixelModification:
      return 1;
    default:
      return 0;
  }
}

int CanvasSurface::DeviceHeightFont(int points) { return int(std::lround(points * double(logPixelsY_) / 72.0)); }

void CanvasSurface::LineDraw(Point start, Point end, Stroke stroke) {
  if (!canvas_) return;
  canvas_->drawLine(QPointF(start.x, start.y), QPointF(end.x, end.y), StrokePaint(stroke));
}

void CanvasSurface::PolyLine(const Point* pts, size_t npts, Stroke stroke) {
  if (!canvas_ || npts < 2) return;
  std::vector<QPointF> points;
  points.reserve(npts);
  for (size_t i = 0; i < npts; ++i) points.emplace_back(pts[i].x, pts[i].y);
  canvas_->drawPolyline(points, StrokePaint(stroke));
}

// Callers check canvas_ first. The fill is always drawn, the outline only for a positive stroke
// width, both antialiased.
void CanvasSurface::FillAndStroke(const QPainterPath& path, FillStroke fillStroke) {
  gfx::Paint fill = FillPaint(fillStroke.fill);
  fill.antiAlias = true;
  canvas_->drawPath(path, fill);
  if (fillStroke.stroke.width > 0) {
    gfx::Paint stroke = StrokePaint(fillStroke.stroke);
    stroke.antiAlias = true;
    canvas_->drawPath(path, stroke);
  }
}

void CanvasSurface::Polygon(const Point* pts, size_t npts, FillStroke fillStroke) {
  if (!canvas_ || npts == 0) return;
  QPainterPath path;
  path.moveTo(pts[0].x, pts[0].y);
  for (size_t i = 1; i < npts; ++i) path.lineTo(pts[i].x, pts[i].y);
  path.closeSubpath();
  FillAndStroke(path, fillStroke);
}

// The fill covers the full rectangle and the frame is then drawn over its inner edge.
void CanvasSurface::RectangleDraw(PRectangle rc, FillStroke fillStroke) {
  if (!canvas_) return;
  canvas_->drawRect(ToRect(rc), FillPaint(fillStroke.fill));
  RectangleFrame(rc, fillStroke.stroke);
}

// Insetting by half the width keeps the whole stroke inside: width 2 on a rectangle 0..10 strokes
// the rectangle 1..9, whose line covers 0..2 and 8..10.
void CanvasSurface::RectangleFrame(PRectangle rc, Stroke stroke) {
  if (!canvas_ || stroke.width <= 0) return;
  // The frame lies inside the rectangle.
  canvas_->drawRect(ToRect(rc.Inset(stroke.width / 2)), StrokePaint(stroke));
}

void CanvasSurface::FillRectangle(PRectangle rc, Fill fill) {
  if (!canvas_) return;
  // Cut to the clip first: the component fills some areas (a margin) as tall as the editor, which in a long code
  // block is far taller than what a paint draws, and Qt spreads a tall fill over threads before clipping it.
  const QRectF r = ClippedRect(rc);
  if (!r.isEmpty()) canvas_->drawRect(r, FillPaint(fill));
}

// Without clipping the rectangle is returned as is; with clipping it is intersected with the
// clip's bounding box, which can leave it empty.
QRectF CanvasSurface::ClippedRect(PRectangle rc) const {
  const QPainter* painter = canvas_->painter();
  return painter->hasClipping() ? ToRect(rc) & painter->clipBoundingRect() : ToRect(rc);
}

// PixelDivisions is 1, so the rectangle is snapped to whole device pixels before filling.
void CanvasSurface::FillRectangleAligned(PRectangle rc, Fill fill) {
  FillRectangle(Scintilla::Internal::PixelAlign(rc, PixelDivisions()), fill);
}

// The pattern must be a CanvasSurface; one without a pixmap gives a fixed solid colour instead of
// a tiled image.
void CanvasSurface::FillRectangle(PRectangle rc, Scintilla::Internal::Surface& surfacePattern) {
  if (!canvas_) return;
  auto& pattern = static_cast<CanvasSurface&>(surfacePattern);
  if (!pattern.pixmap_) {
    canvas_->drawRect(ToRect(rc), gfx::Paint(0xFF808080));
    return;
  }
  // The pattern tiles from the origin, so neighbouring fills line up.
  const QRectF r = ClippedRect(rc);
  if (r.isEmpty()) return;
  canvas_->painter()->setBrushOrigin(0, 0);
  canvas_->painter()->fillRect(r, QBrush(pattern.pixmap_->snapshot()));
}

// Corners use a fixed 3-pixel radius, and the half-stroke inset keeps the outline inside rc as in
// RectangleFrame.
void CanvasSurface::RoundedRectangle(PRectangle rc, FillStroke fillStroke) {
  if (!canvas_) return;
  QPainterPath path;
  path.addRoundedRect(ToRect(rc.Inset(fillStroke.stroke.width / 2)), 3, 3);
  FillAndStroke(path, fillStroke);
}

// Fill and outline share one path inset by half the stroke width; antialiasing is on only when
// corners are rounded, so square boxes keep crisp pixel edges.
void CanvasSurface::AlphaRectangle(PRectangle rc, XYPOSITION cornerSize, FillStroke fillStroke) {
  if (!canvas_) return;
  const QRectF outer = ToRect(rc);
  const double half = fillStroke.stroke.width / 2;
  QPainterPath fillPath;
  if (cornerSize > 0)
    fillPath.addRoundedRect(outer.adjusted(half, half, -half, -half), cornerSize, cornerSize);
  else
    fillPath.addRect(outer.adjusted(half, half, -half, -half));
  canvas_->drawPath(fillPath, gfx::Paint(ToColor(fillStroke.fill.colour), gfx::PaintStyle::fill, 0, cornerSize > 0));
  if (fillStroke.stroke.width > 0)
    canvas_->drawPath(fillPath,
                      gfx::Paint(ToColor(fillStroke.stroke.colour), gfx::PaintStyle::stroke,
                                 float(fillStroke.stroke.width), cornerSize > 0));
}

// leftToRight runs the gradient along the top edge and any other option down the left edge; stop
// positions are clamped to 0..1, the range QGradient accepts.
void CanvasSurface::GradientRectangle(PRectangle rc, const std::vector<Scintilla::Internal::ColourStop>& stops,
                                      GradientOptions options) {
  if (!canvas_) return;
  const QRectF rect = ToRect(rc);
  QLinearGradient gradient(rect.topLeft(),
                           options == GradientOptions::leftToRight ? rect.topRight() : rect.bottomLeft());
  for (const auto& stop : stops) gradient.setColorAt(std::clamp(double(stop.position), 0.0, 1.0), ToQColor(stop.colour));
  canvas_->painter()->fillRect(rect, QBrush(gradient));
}

// The QImage wraps the caller's RGBA bytes without copying them, 4 bytes per pixel and rows
// width*4 bytes apart, and is used only within this call.
void CanvasSurface::DrawRGBAImage(PRectangle rc, int width, int height, const unsigned char* pixelsImage) {
  if (!canvas_ || !pixelsImage || width <= 0 || height <= 0) return;
  const QImage image(pixelsImage, width, height, width * 4, QImage::Format_RGBA8888);
  // Centred in the rectangle, as the markers and indicators expect.
  const double x = rc.left + (rc.Width() - width) / 2;
  const double y = rc.top + (rc.Height() - height) / 2;
  // Floored to whole pixels: a 16-pixel-wide image in a 20-pixel-wide rc whose left is 3.5 lands
  // at 5.5 and is drawn at 5.
  canvas_->drawImage(image, std::floor(x), std::floor(y));
}

void CanvasSurface::Ellipse(PRectangle rc, FillStroke fillStroke) {
  if (!canvas_) return;
  QPainterPath path;
  path.addEllipse(ToRect(rc.Inset(fillStroke.stroke.width / 2)));
  FillAndStroke(path, fillStroke);
}

// The low nibble of ends picks the left end and the high nibble the right: 0 gives a semicircle of
// radius half the height, 2 or 0x20 a point at mid-height, any other value a square end, so a
// 20-pixel-tall stadium has round ends of radius 10.
void CanvasSurface::Stadium(PRectangle rc, FillStroke fillStroke, Ends ends) {
  if (!canvas_) return;
  const QRectF r = ToRect(rc.Inset(fillStroke.stroke.width / 2));
  const double radius = r.height() / 2;
  const int left = static_cast<int>(ends) & 0xF;
  const int right = static_cast<int>(ends) & 0xF0;
  QPainterPath path;
  // Top edge from the left end to the right end, then the right end, bottom edge, left end.
  path.moveTo(r.left() + (left == 0 || left == 2 ? radius : 0), r.top());
  path.lineTo(r.right() - (right == 0 || right == 0x20 ? radius : 0), r.top());
  if (right == 0)
    path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, r.height()), 90, -180);
  else if (right == 0x20)
    path.lineTo(r.right(), r.center().y()), path.lineTo(r.right() - radius, r.bottom());
  else
    path.lineTo(r.right(), r.top()), path.lineTo(r.right(), r.bottom());
  path.lineTo(r.left() + (left == 0 || left == 2 ? radius : 0), r.bottom());
  if (left == 0)
    path.arcTo(QRectF(r.left(), r.top(), 2 * radius, r.height()), 270, -180);
  else if (left == 2)
    path.lineTo(r.left(), r.center().y()), path.lineTo(r.left() + radius, r.top());
  else
    path.lineTo(r.left(), r.bottom()), path.lineTo(r.left(), r.top());
  path.closeSubpath();
  FillAndStroke(path, fillStroke);
}

// Both surfaces must be CanvasSurfaces, and a source without a pixmap copies nothing; nearest
// sampling copies pixels without blending them.
void CanvasSurface::Copy(PRectangle rc, Point from, Scintilla::Internal::Surface& surfaceSource) {
  auto& source = static_cast<CanvasSurface&>(surfaceSource);
  if (!canvas_ || !source.pixmap_) return;
  // The part of the source that starts at `from` goes into `rc`.
  canvas_->drawImageRect(source.pixmap_->snapshot(), QRectF(from.x, from.y, rc.Width(), rc.Height()), ToRect(rc),
                         gfx::Sampling::nearest);
}

std::unique_ptr<Scintilla::Internal::IScreenLineLayout> CanvasSurface::Layout(const Scintilla::Internal::IScreenLine*) {
  return {};
}

// The background is filled before the empty-text check, so an empty run still paints its box; the
// clip here is a save and clip pushed and popped within the call, outside clipDepth_. Text starts
// at rc.left on the baseline ybase.
void CanvasSurface::DrawText(PRectangle rc, const Scintilla::Internal::Font* font, XYPOSITION ybase,
                             std::string_view text, ColourRGBA fore, const ColourRGBA* back, bool clip, bool utf8) {
  if (!canvas_) return;
  QPainter* painter = canvas_->painter();
  if (back) canvas_->drawRect(ToRect(rc), gfx::Paint(ToColor(*back)));
  if (text.empty()) return;
  if (clip) {
    canvas_->save();
    canvas_->clipRect(ToRect(rc));
  }
  painter->setRenderHint(QPainter::TextAntialiasing, true);
  painter->setPen(ToQColor(fore));
  painter->setFont(FontOf(font));
  painter->drawText(QPointF(rc.left, ybase), ToQString(text, utf8));
  if (clip) canvas_->restore();
}

// These three entry points decode by the mode's code page, while the UTF8 ones below always decode
// as UTF-8.
void CanvasSurface::DrawTextNoClip(PRectangle rc, const Scintilla::Internal::Font* font, XYPOSITION ybase,
                                   std::string_view text, ColourRGBA fore, ColourRGBA back) {
  DrawText(rc, font, ybase, text, fore, &back, false, mode_.codePage == Scintilla::CpUtf8);
}

void CanvasSurface::DrawTextClipped(PRectangle rc, const Scintilla::Internal::Font* font, XYPOSITION ybase,
                                    std::string_view text, ColourRGBA fore, ColourRGBA back) {
  DrawText(rc, font, ybase, text, fore, &back, true, mode_.codePage == Scintilla::CpUtf8);
}

void CanvasSurface::DrawTextTransparent(PRectangle rc, const Scintilla::Internal::Font* font, XYPOSITION ybase,
                                        std::string_view text, ColourRGBA fore) {
  DrawText(rc, font, ybase, text, fore, nullptr, false, mode_.codePage == Scintilla::CpUtf8);
}

void CanvasSurface::DrawTextNoClipUTF8(PRectangle rc, const Scintilla::Internal::Font* font, XYPOSITION ybase,
                                       std::string_view text, ColourRGBA fore, ColourRGBA back) {
  DrawText(rc, font, ybase, text, fore, &back, false, true);
}

void CanvasSurface::DrawTextClippedUTF8(PRectangle rc, const Scintilla::Internal::Font* font, XYPOSITION ybase,
                                        std::string_view text, ColourRGBA fore, ColourRGBA back) {
  DrawText(rc, font, ybase, text, fore, &back, true, true);
}

void CanvasSurface::DrawTextTransparentUTF8(PRectangle rc, const Scintilla::Internal::Font* font, XYPOSITION ybase,
                                            std::string_view text, ColourRGBA fore) {
  DrawText(rc, font, ybase, text, fore, nullptr, false, true);
}

// Positions are cumulative: for the bytes 61 C3 A9 (a, then e with acute) position 0 holds where
// the a ends, and positions 1 and 2 both hold where the second character ends.
void CanvasSurface::MeasureWidthsUTF8(const Scintilla::Internal::Font* font, std::string_view text,
                                      XYPOSITION* positions) {
  if (text.empty()) return;
  const QString utf16 = QString::fromUtf8(text.data(), qsizetype(text.size()));
  QTextLayout layout(utf16, FontOf(font));
  layout.setCacheEnabled(true);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  // Each byte of a character gets the x where that character ends; the UTF-16 index advances by the
  // character's units (two for characters outside the basic plane).
  size_t byte = 0;
  int unit = 0;
  XYPOSITION last = 0;
  while (byte < text.size()) {
    const size_t length = std::min(Utf8CharLength(static_cast<unsigned char>(text[byte])), text.size() - byte);
    unit += length == 4 ? 2 : 1;
    // std::max keeps positions non-decreasing, and the index is clamped to the string's length in
    // case decoding yields fewer UTF-16 units than were counted.
    const XYPOSITION x = std::max(last, XYPOSITION(line.cursorToX(std::min(unit, int(utf16.size())))));
    for (size_t i = 0; i < length; ++i) positions[byte + i] = x;
    last = x;
    byte += length;
  }
}

// Outside UTF-8 each byte is one Latin-1 character, so the x after character i is the right edge
// of byte i.
void CanvasSurface::MeasureWidths(const Scintilla::Internal::Font* font, std::string_view text,
                                  XYPOSITION* positions) {
  if (mode_.codePage == Scintilla::CpUtf8) {
    MeasureWidthsUTF8(font, text, positions);
    return;
  }
  if (text.empty()) return;
  const QString latin1 = ToQString(text, false);
  QTextLayout layout(latin1, FontOf(font));
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  for (size_t i = 0; i < text.size(); ++i) positions[i] = line.cursorToX(int(i + 1));
}

// The width is the horizontal advance of the whole decoded string in the font's float metrics.
XYPOSITION CanvasSurface::WidthTextUTF8(const Scintilla::Internal::Font* font, std::string_view text) {
  return CanvasFont::Of(font)->metrics().horizontalAdvance(ToQString(text, true));
}

XYPOSITION CanvasSurface::WidthText(const Scintilla::Internal::Font* font, std::string_view text) {
  return CanvasFont::Of(font)->metrics().horizontalAdvance(ToQString(text, mode_.codePage == Scintilla::CpUtf8));
}

// Ascent and descent are rounded up to whole pixels, so Height is whole too: 11.2 and 2.6 give 12
// and 3, a height of 15.
XYPOSITION CanvasSurface::Ascent(const Scintilla::Internal::Font* font) {
  return std::ceil(CanvasFont::Of(font)->metrics().ascent());
}

XYPOSITION CanvasSurface::Descent(const Scintilla::Internal::Font* font) {
  return std::ceil(CanvasFont::Of(font)->metrics().descent());
}

XYPOSITION CanvasSurface::InternalLeading(const Scintilla::Internal::Font* font) {
  const QFontMetricsF& m = CanvasFont::Of(font)->metrics();
  return std::max(0.0, std::floor(m.ascent() + m.descent() - CanvasFont::Of(font)->qfont().pixelSize()));
}

XYPOSITION CanvasSurface::Height(const Scintilla::Internal::Font* font) {
  return Ascent(font) + Descent(font);
}

XYPOSITION CanvasSurface::AverageCharWidth(const Scintilla::Internal::Font* font) {
  return CanvasFont::Of(font)->metrics().averageCharWidth();
}

// Each SetClip saves the canvas before clipping and counts the save, so PopClip and Release
// restore exactly that many.
void CanvasSurface::SetClip(PRectangle rc) {
  if (!canvas_) return;
  canvas_->save();
  canvas_->clipRect(ToRect(rc));
  ++clipDepth_;
}

// A pop without a matching SetClip is ignored.
void CanvasSurface::PopClip() {
  if (!canvas_ || clipDepth_ == 0) return;
  canvas_->restore();
  --clipDepth_;
}

}  // namespace gui
