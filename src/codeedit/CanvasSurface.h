/*
 * Declares the Scintilla surface whose drawing and measuring CanvasSurface.cpp carries out. Its
 * state is a borrowed canvas pointer, an owned pixmap for surfaces made off-screen, the code-page
 * mode and DPI that are copied into such surfaces, and a count of open clips. Release restores the
 * open clips and drops both canvas and pixmap, and Initialised means only that a canvas is set.
 */
#pragma once
// Scintilla's drawing surface over the canvas: on the canvas of the paint in progress (found through the
// editor's window), or on an off-screen raster surface of its own (a pixmap). Without a canvas it still
// measures text.
#include <QPainterPath>
#include <memory>

#include "codeedit/ScintillaPlatform.h"

namespace gfx {
class Canvas;
class Surface;
}  // namespace gfx

namespace gui {

class CanvasSurface : public Scintilla::Internal::Surface {
 public:
  // The technology is only stored and handed on to pixmap surfaces; drawing does not depend on it.
  explicit CanvasSurface(Scintilla::Technology technology) : technology_(technology) {}
  // Releases, so clips still open are restored on the canvas.
  ~CanvasSurface() noexcept override;

  // A surface drawing on `canvas` (not owned).
  static std::unique_ptr<CanvasSurface> OnCanvas(gfx::Canvas* canvas);

  // Looks up the editor window for its canvas and vertical DPI; the two-argument form ignores the
  // surface ID and does the same.
  void Init(Scintilla::Internal::WindowID wid) override;
  void Init(Scintilla::Internal::SurfaceID sid, Scintilla::Internal::WindowID wid) override;
  // The new surface draws into its own raster pixmap, which Copy and the pattern FillRectangle of
  // another surface can read.
  std::unique_ptr<Scintilla::Internal::Surface> AllocatePixMap(int width, int height) override;
  // The mode set here is copied into pixmaps and decides how text without an explicit encoding is
  // decoded.
  void SetMode(Scintilla::Internal::SurfaceMode mode) override { mode_ = mode; }
  void Release() noexcept override;
  // Answers 1 for three features and 0 for the rest.
  int SupportsFeature(Scintilla::Supports feature) noexcept override;
  // True only while a canvas is attached; measuring works either way.
  bool Initialised() override { return canvas_ != nullptr; }
  // 96 until Init finds a window or AllocatePixMap copies a parent's value.
  int LogPixelsY() override { return logPixelsY_; }
  // One division per pixel, so aligned fills snap to whole pixels.
  int PixelDivisions() override { return 1; }
  int DeviceHeightFont(int points) override;

  void LineDraw(Scintilla::Internal::Point start, Scintilla::Internal::Point end,
                Scintilla::Internal::Stroke stroke) override;
  void PolyLine(const Scintilla::Internal::Point* pts, size_t npts, Scintilla::Internal::Stroke stroke) override;
  void Polygon(const Scintilla::Internal::Point* pts, size_t npts, Scintilla::Internal::FillStroke fillStroke) override;
  void RectangleDraw(Scintilla::Internal::PRectangle rc, Scintilla::Internal::FillStroke fillStroke) override;
  void RectangleFrame(Scintilla::Internal::PRectangle rc, Scintilla::Internal::Stroke stroke) override;
  void FillRectangle(Scintilla::Internal::PRectangle rc, Scintilla::Internal::Fill fill) override;
  void FillRectangleAligned(Scintilla::Internal::PRectangle rc, Scintilla::Internal::Fill fill) override;
  void FillRectangle(Scintilla::Internal::PRectangle rc, Scintilla::Internal::Surface& surfacePattern) override;
  void RoundedRectangle(Scintilla::Internal::PRectangle rc, Scintilla::Internal::FillStroke fillStroke) override;
  void AlphaRectangle(Scintilla::Internal::PRectangle rc, Scintilla::Internal::XYPOSITION cornerSize,
                      Scintilla::Internal::FillStroke fillStroke) override;
  void GradientRectangle(Scintilla::Internal::PRectangle rc, const std::vector<Scintilla::Internal::ColourStop>& stops,
                         GradientOptions options) override;
  void DrawRGBAImage(Scintilla::Internal::PRectangle rc, int width, int height,
                     const unsigned char* pixelsImage) override;
  void Ellipse(Scintilla::Internal::PRectangle rc, Scintilla::Internal::FillStroke fillStroke) override;
  void Stadium(Scintilla::Internal::PRectangle rc, Scintilla::Internal::FillStroke fillStroke, Ends ends) override;
  // rc is the destination, and from is the top-left of the same-sized area read from the source.
  void Copy(Scintilla::Internal::PRectangle rc, Scintilla::Internal::Point from,
            Scintilla::Internal::Surface& surfaceSource) override;

  std::unique_ptr<Scintilla::Internal::IScreenLineLayout> Layout(
      const Scintilla::Internal::IScreenLine* screenLine) override;

  void DrawTextNoClip(Scintilla::Internal::PRectangle rc, const Scintilla::Internal::Font* font,
                      Scintilla::Internal::XYPOSITION ybase, std::string_view text,
                      Scintilla::Internal::ColourRGBA fore, Scintilla::Internal::ColourRGBA back) override;
  void DrawTextClipped(Scintilla::Internal::PRectangle rc, const Scintilla::Internal::Font* font,
                       Scintilla::Internal::XYPOSITION ybase, std::string_view text,
                       Scintilla::Internal::ColourRGBA fore, Scintilla::Internal::ColourRGBA back) override;
  void DrawTextTransparent(Scintilla::Internal::PRectangle rc, const Scintilla::Internal::Font* font,
                           Scintilla::Internal::XYPOSITION ybase, std::string_view text,
                           Scintilla::Internal::ColourRGBA fore) override;
  void MeasureWidths(const Scintilla::Internal::Font* font, std::string_view text,
                     Scintilla::Internal::XYPOSITION* positions) override;
  Scintilla::Internal::XYPOSITION WidthText(const Scintilla::Internal::Font* font, std::string_view text) override;

  void DrawTextNoClipUTF8(Scintilla::Internal::PRectangle rc, const Scintilla::Internal::Font* font,
                          Scintilla::Internal::XYPOSITION ybase, std::string_view text,
                          Scintilla::Internal::ColourRGBA fore, Scintilla::Internal::ColourRGBA back) override;
  void DrawTextClippedUTF8(Scintilla::Internal::PRectangle rc, const Scintilla::Internal::Font* font,
                           Scintilla::Internal::XYPOSITION ybase, std::string_view text,
                           Scintilla::Internal::ColourRGBA fore, Scintilla::Internal::ColourRGBA back) override;
  void DrawTextTransparentUTF8(Scintilla::Internal::PRectangle rc, const Scintilla::Internal::Font* font,
                               Scintilla::Internal::XYPOSITION ybase, std::string_view text,
                               Scintilla::Internal::ColourRGBA fore) override;
  void MeasureWidthsUTF8(const Scintilla::Internal::Font* font, std::string_view text,
                         Scintilla::Internal::XYPOSITION* positions) override;
  Scintilla::Internal::XYPOSITION WidthTextUTF8(const Scintilla::Internal::Font* font, std::string_view text) override;

  // These need a CanvasFont; ascent, descent and height are whole pixels, the average width is not
  // rounded.
  Scintilla::Internal::XYPOSITION Ascent(const Scintilla::Internal::Font* font) override;
  Scintilla::Internal::XYPOSITION Descent(const Scintilla::Internal::Font* font) override;
  Scintilla::Internal::XYPOSITION InternalLeading(const Scintilla::Internal::Font* font) override;
  Scintilla::Internal::XYPOSITION Height(const Scintilla::Internal::Font* font) override;
  Scintilla::Internal::XYPOSITION AverageCharWidth(const Scintilla::Internal::Font* font) override;

  // Clips nest: every SetClip needs a PopClip, or Release undoes the rest.
  void SetClip(Scintilla::Internal::PRectangle rc) override;
  void PopClip() override;
  // Drawing goes straight to the canvas, so neither flush has work.
  void FlushCachedState() override {}
  void FlushDrawing() override {}

  // The canvas being drawn on, or null when none is attached.
  gfx::Canvas* canvas() const { return canvas_; }

 private:
  // A null back means a transparent background; utf8 picks how text is decoded.
  void DrawText(Scintilla::Internal::PRectangle rc, const Scintilla::Internal::Font* font,
                Scintilla::Internal::XYPOSITION ybase, std::string_view text, Scintilla::Internal::ColourRGBA fore,
                const Scintilla::Internal::ColourRGBA* back, bool clip, bool utf8);
  // Needs a canvas; the callers check it.
  void FillAndStroke(const QPainterPath& path, Scintilla::Internal::FillStroke fillStroke);
  // The rectangle cut to the canvas's clip.
  QRectF ClippedRect(Scintilla::Internal::PRectangle rc) const;

  // Not owned: either a paint's canvas or the canvas of pixmap_, which must outlive its use here.
  gfx::Canvas* canvas_ = nullptr;
  // Set only on surfaces made by AllocatePixMap.
  std::shared_ptr<gfx::Surface> pixmap_;
  Scintilla::Internal::SurfaceMode mode_;
  int logPixelsY_ = 96;
  // Count of SetClip saves not yet restored.
  int clipDepth_ = 0;
  Scintilla::Technology technology_;
};

}  // namespace gui
