// The editor's drawing surface: every operation draws on the canvas, text is measured on character
// boundaries, and fonts keep their weight and slant.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <functional>
#include <string>

#include "codeedit/CanvasFont.h"
#include "codeedit/CanvasSurface.h"
#include "gfx/Canvas.h"

namespace {

using namespace Scintilla::Internal;
using Scintilla::FontWeight;

constexpr ColourRGBA kRed(0xFF, 0, 0);
constexpr ColourRGBA kBlack(0, 0, 0);
// The background every image starts with, as an opaque premultiplied pixel, so Changed can compare
// pixels against it directly.
constexpr QRgb kWhite = 0xFFFFFFFF;

// Premultiplied ARGB32 keeps pixel() results comparable with kWhite and with the 0xFF-prefixed
// colours the tests expect.
QImage Blank(int w = 60, int h = 40) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(kWhite);
  return img;
}

// Counts non-white pixels with both edges of area included. A null rect means the whole image.
int Changed(const QImage& img, QRect area = QRect()) {
  if (area.isNull()) area = img.rect();
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += img.pixel(x, y) != kWhite;
  return n;
}

// Font::Allocate builds the surface's own font type from the parameters, so weight and italic
// reach the drawing code through it.
std::shared_ptr<Font> MakeFont(const char* face, double px, FontWeight weight = FontWeight::Normal,
                               bool italic = false) {
  return Font::Allocate(FontParameters(face, px, weight, italic));
}

// Runs `draw` on a surface over a fresh image and answers the image.
QImage Draw(const std::function<void(Surface&)>& draw, int w = 60, int h = 40) {
  // The braces end Release and the canvas before img is returned. SetMode picks UTF-8, so the text
  // cases and measurements read their bytes as UTF-8.
  QImage img = Blank(w, h);
  {
    gfx::Canvas canvas(&img);
    auto surface = gui::CanvasSurface::OnCanvas(&canvas);
    surface->SetMode(SurfaceMode(Scintilla::CpUtf8, false));
    draw(*surface);
    surface->Release();
  }
  return img;
}

TEST(CanvasSurface, EveryDrawingOperationDraws) {
  const PRectangle rc(10, 10, 40, 30);
  auto font = MakeFont("DejaVu Sans", 14);
  // Sixteen pixels of four bytes each, all opaque red, for the 4 by 4 DrawRGBAImage case.
  const unsigned char rgba[4 * 4 * 4] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255,
                                         255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255,
                                         255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255,
                                         255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
  // Every vertex lies inside rc, so the triangle cases must also stay near it.
  const Point triangle[] = {Point(10, 10), Point(40, 10), Point(25, 30)};
  const struct {
    const char* name;
    std::function<void(Surface&)> draw;
  } cases[] = {
      {"LineDraw", [&](Surface& s) { s.LineDraw(Point(10, 20), Point(40, 20), Stroke(kRed)); }},
      {"PolyLine", [&](Surface& s) { s.PolyLine(triangle, 3, Stroke(kRed)); }},
      {"Polygon", [&](Surface& s) { s.Polygon(triangle, 3, FillStroke(kRed)); }},
      {"RectangleDraw", [&](Surface& s) { s.RectangleDraw(rc, FillStroke(kRed, kBlack)); }},
      {"RectangleFrame", [&](Surface& s) { s.RectangleFrame(rc, Stroke(kRed)); }},
      {"FillRectangle", [&](Surface& s) { s.FillRectangle(rc, Fill(kRed)); }},
      {"FillRectangleAligned", [&](Surface& s) { s.FillRectangleAligned(rc, Fill(kRed)); }},
      {"FillRectanglePattern",
       [&](Surface& s) {
         auto pattern = s.AllocatePixMap(8, 8);
         pattern->FillRectangle(PRectangle(0, 0, 8, 8), Fill(kRed));
         s.FillRectangle(rc, *pattern);
       }},
      {"RoundedRectangle", [&](Surface& s) { s.RoundedRectangle(rc, FillStroke(kRed, kBlack)); }},
      {"AlphaRectangle",
       [&](Surface& s) { s.AlphaRectangle(rc, 3, FillStroke(ColourRGBA(255, 0, 0, 128), kBlack)); }},
      {"GradientRectangle",
       [&](Surface& s) {
         s.GradientRectangle(rc, {ColourStop(0, kRed), ColourStop(1, kBlack)},
                             Surface::GradientOptions::leftToRight);
       }},
      {"DrawRGBAImage", [&](Surface& s) { s.DrawRGBAImage(rc, 4, 4, rgba); }},
      {"Ellipse", [&](Surface& s) { s.Ellipse(rc, FillStroke(kRed, kBlack)); }},
      {"Stadium", [&](Surface& s) { s.Stadium(rc, FillStroke(kRed, kBlack), Surface::Ends::semiCircles); }},
      {"StadiumFlatAngle",
       [&](Surface& s) {
         s.Stadium(rc, FillStroke(kRed, kBlack),
                   Surface::Ends(int(Surface::Ends::leftFlat) | int(Surface::Ends::rightAngle)));
       }},
      {"Copy",
       [&](Surface& s) {
         auto source = s.AllocatePixMap(30, 20);
         source->FillRectangle(PRectangle(0, 0, 30, 20), Fill(kRed));
         s.Copy(rc, Point(0, 0), *source);
       }},
      {"DrawTextNoClip", [&](Surface& s) { s.DrawTextNoClip(rc, font.get(), 26, "Ab", kBlack, kRed); }},
      {"DrawTextClipped", [&](Surface& s) { s.DrawTextClipped(rc, font.get(), 26, "Ab", kBlack, kRed); }},
      {"DrawTextTransparent", [&](Surface& s) { s.DrawTextTransparent(rc, font.get(), 26, "Ab", kBlack); }},
      {"DrawTextNoClipUTF8", [&](Surface& s) { s.DrawTextNoClipUTF8(rc, font.get(), 26, "Ab", kBlack, kRed); }},
      {"DrawTextClippedUTF8",
       [&](Surface& s) { s.DrawTextClippedUTF8(rc, font.get(), 26, "Ab", kBlack, kRed); }},
      {"DrawTextTransparentUTF8",
       [&](Surface& s) { s.DrawTextTransparentUTF8(rc, font.get(), 26, "Ab", kBlack); }},
  };
  // Each case draws on its own fresh image. QRect(10, 10, 31, 21) covers x 10 to 40 and y 10 to
  // 30, which is rc's area with its right and bottom edges included.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage img = Draw(c.draw);
    EXPECT_GT(Changed(img, QRect(10, 10, 31, 21)), 0);
    // Everything stays near the rectangle it was given.
    EXPECT_EQ(Changed(img, QRect(0, 0, 60, 8)), 0);
    // The right strip starts at x 43, leaving columns 41 and 42 beyond rc's right edge at 40 free
    // for strokes and antialiasing.
    EXPECT_EQ(Changed(img, QRect(43, 0, 17, 40)), 0);
  }
}

TEST(CanvasSurface, ColoursKeepTheirChannels) {
  // A channel swap would turn 0x11, 0x22, 0x33 into a different pixel, so one exact value checks
  // both order and opacity.
  const QImage img = Draw([](Surface& s) { s.FillRectangle(PRectangle(0, 0, 10, 10), Fill(ColourRGBA(0x11, 0x22, 0x33))); });
  EXPECT_EQ(img.pixel(5, 5), 0xFF112233u);
}

TEST(CanvasSurface, ClippedTextStaysInsideAndCopyTakesTheSourcePart) {
  auto font = MakeFont("DejaVu Sans", 30);
  QImage clipped = Draw([&](Surface& s) {
    // A 30 px "WWWW" on baseline 35 is far larger than the 10 by 10 rectangle, so any drawing past
    // x 20 or y 20 would show in the checks below.
    s.DrawTextClipped(PRectangle(10, 10, 20, 20), font.get(), 35, "WWWW", kBlack, kRed);
  });
  EXPECT_GT(Changed(clipped, QRect(10, 10, 10, 10)), 0);
  // The empty areas begin at column 21 and row 21, which allows a single row or column of edge
  // bleed at 20.
  EXPECT_EQ(Changed(clipped, QRect(21, 0, 39, 40)), 0);
  EXPECT_EQ(Changed(clipped, QRect(0, 21, 60, 19)), 0);

  // Only the red right half of the source lands in the target.
  const QImage copied = Draw([](Surface& s) {
    auto source = s.AllocatePixMap(20, 10);
    source->FillRectangle(PRectangle(0, 0, 10, 10), Fill(ColourRGBA(0, 0, 255)));
    source->FillRectangle(PRectangle(10, 0, 20, 10), Fill(kRed));
    // The source origin (10, 0) picks the red half. The target is only 10 wide, so nothing reaches
    // x 15 and it stays white.
    s.Copy(PRectangle(0, 0, 10, 10), Point(10, 0), *source);
  });
  EXPECT_EQ(copied.pixel(5, 5), 0xFFFF0000u);
  EXPECT_EQ(copied.pixel(15, 5), kWhite);
}

TEST(CanvasSurface, PixmapsAndResolution) {
  // A surface built without a canvas is not initialised. It answers fixed resolution values: one
  // division per pixel, and 16 for a font height of 12, which is 12 scaled by 4/3.
  gui::CanvasSurface surface(Scintilla::Technology::Default);
  EXPECT_FALSE(surface.Initialised());
  EXPECT_EQ(surface.PixelDivisions(), 1);
  EXPECT_EQ(surface.DeviceHeightFont(12), 16);
  // Even a zero-sized pixmap comes back initialised and takes drawing.
  auto pixmap = surface.AllocatePixMap(0, 0);
  EXPECT_TRUE(pixmap->Initialised());
  pixmap->FillRectangle(PRectangle(0, 0, 1, 1), Fill(kRed));
}

TEST(CanvasSurface, FontsHonourWeightAndItalic) {
  auto normal = MakeFont("DejaVu Sans", 20);
  auto bold = MakeFont("DejaVu Sans", 20, FontWeight::Bold);
  auto italic = MakeFont("DejaVu Sans", 20, FontWeight::Normal, true);
  // CanvasFont::Of gets at the QFont behind a surface font, so the weight and slant can be read
  // back directly.
  EXPECT_EQ(gui::CanvasFont::Of(bold.get())->qfont().weight(), QFont::Bold);
  EXPECT_TRUE(gui::CanvasFont::Of(italic.get())->qfont().italic());
  auto render = [](const Font* f) {
    return Draw([f](Surface& s) { s.DrawTextTransparent(PRectangle(0, 0, 200, 40), f, 30, "Hello", kBlack); }, 200);
  };
  const QImage n = render(normal.get()), b = render(bold.get()), i = render(italic.get());
  EXPECT_GT(Changed(b), Changed(n));  // bold strokes cover more pixels
  EXPECT_NE(i, n);
}

TEST(CanvasSurface, MeasureWidthsEndsEachCharacter) {
  gui::CanvasSurface surface(Scintilla::Technology::Default);
  surface.SetMode(SurfaceMode(Scintilla::CpUtf8, false));
  auto font = MakeFont("DejaVu Sans", 20);

  // A proportional face: "W" is wider than "i".
  {
    // Each entry belongs to one byte and holds the x where that byte's character ends. For "Wii",
    // the first entry is W's width, the two i steps are equal, and the last entry matches the
    // whole text's width to within half a pixel.
    XYPOSITION pos[3] = {};
    surface.MeasureWidths(font.get(), "Wii", pos);
    EXPECT_GT(pos[0], pos[1] - pos[0]);
    EXPECT_DOUBLE_EQ(pos[1] - pos[0], pos[2] - pos[1]);
    EXPECT_NEAR(pos[2], surface.WidthText(font.get(), "Wii"), 0.5);
  }
  // A two-byte character: both bytes end where the character ends.
  {
    XYPOSITION pos[3] = {};
    // Both bytes of the two-byte character share its end position, so pos[1] equals pos[2].
    surface.MeasureWidths(font.get(), "a\xC3\xA9", pos);
    EXPECT_GT(pos[0], 0);
    EXPECT_GT(pos[1], pos[0]);
    EXPECT_DOUBLE_EQ(pos[1], pos[2]);
  }
  // A four-byte character (two UTF-16 units) followed by an ASCII letter.
  {
    XYPOSITION pos[5] = {};
    // All four bytes of the four-byte character end together, and the ASCII letter after it moves
    // the position on.
    surface.MeasureWidths(font.get(), "\xF0\x9F\x98\x80x", pos);
    EXPECT_DOUBLE_EQ(pos[0], pos[3]);
    EXPECT_GT(pos[4], pos[3]);
  }
  // A combining accent after "e": positions never go back, and the text ends at its full width.
  {
    // The two-byte combining accent follows "e", so its bytes sit at indexes 1 and 2 and end
    // together.
    const std::string text = "e\xCC\x81xW";
    XYPOSITION pos[5] = {};
    surface.MeasureWidths(font.get(), text, pos);
    for (int k = 1; k < 5; ++k) EXPECT_GE(pos[k], pos[k - 1]) << k;
    EXPECT_DOUBLE_EQ(pos[1], pos[2]);
    EXPECT_GT(pos[3], pos[0]);
    EXPECT_NEAR(pos[4], surface.WidthText(font.get(), text), 0.5);
  }
  // A part of a longer text measures only that part.
  {
    // The two results are compared within half a pixel: "cd" measured alone should match whole[3]
    // minus whole[1], the same letters inside "abcd".
    XYPOSITION whole[4] = {}, part[2] = {};
    surface.MeasureWidths(font.get(), "abcd", whole);
    surface.MeasureWidths(font.get(), "cd", part);
    EXPECT_NEAR(part[1], whole[3] - whole[1], 0.5);
  }
}

TEST(CanvasSurface, MetricsComeFromTheFont) {
  gui::CanvasSurface surface(Scintilla::Technology::Default);
  auto small = MakeFont("DejaVu Sans Mono", 12);
  auto large = MakeFont("DejaVu Sans Mono", 24);
  EXPECT_GT(surface.Ascent(large.get()), surface.Ascent(small.get()));
  EXPECT_GT(surface.Descent(small.get()), 0);
  // Height is exactly ascent plus descent, and the average character width lies within a pixel of
  // one "x".
  EXPECT_EQ(surface.Height(small.get()), surface.Ascent(small.get()) + surface.Descent(small.get()));
  EXPECT_NEAR(surface.AverageCharWidth(small.get()), surface.WidthText(small.get(), "x"), 1.0);
  // "Consolas" is not installed here; it still gives a monospace face.
  auto consolas = MakeFont("Consolas", 16);
  // Equal widths for "iiii" and "WWWW" can only come from a fixed-pitch face.
  EXPECT_DOUBLE_EQ(surface.WidthText(consolas.get(), "iiii"), surface.WidthText(consolas.get(), "WWWW"));
}

}  // namespace

// Qt needs a QGuiApplication before fonts can be used or text drawn into a QImage, so it is
// created before any test runs.
int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
