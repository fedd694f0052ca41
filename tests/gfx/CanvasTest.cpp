/*
 * Draws on white images through gfx::Canvas and gfx::Surface and checks exact ARGB colours. It
 * covers fills, strokes, hairlines, dashes, the save, clip and translate stack, shapes, scaled
 * images, text laid out in a rectangle and the font table. Some tests close the canvas in an inner
 * scope and then read the QImage directly; others read back through Canvas::pixel, which gives 0
 * outside the image.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "gfx/Canvas.h"
#include "gfx/Surface.h"
#include "gfx/TextLayout.h"

namespace {

constexpr gfx::Color kWhite = 0xFFFFFFFF;
constexpr gfx::Color kRed = 0xFFFF0000;
constexpr gfx::Color kBlue = 0xFF0000FF;

QImage Blank(int w = 40, int h = 40) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(kWhite);
  return img;
}

int CountPixels(const QImage& img, gfx::Color color) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y).rgba() == color;
  return n;
}

TEST(Canvas, FillStrokeAndHairline) {
  QImage img = Blank();
  {
    gfx::Canvas c(&img);
    c.drawRect(QRectF(2, 2, 10, 10), gfx::Paint(kRed));
    c.scale(4, 4);
    // Width 0 stays one device pixel under a 4x scale.
    c.drawLine(QPointF(0, 5), QPointF(10, 5), gfx::Paint(kBlue, gfx::PaintStyle::stroke, 0));
  }
  // The 10x10 fill at (2,2) covers pixels 2..11 on each axis: 100 red pixels, with (12,12) just
  // outside.
  EXPECT_EQ(CountPixels(img, kRed), 100);
  EXPECT_EQ(img.pixelColor(2, 2).rgba(), kRed);
  EXPECT_EQ(img.pixelColor(12, 12).rgba(), kWhite);
  int blueRows = 0;
  // Under the 4x scale the line at y 5 lands on device row 20 and spans x 0..40. A single blue row
  // in column 30 shows the zero width was not scaled up to 4 pixels.
  for (int y = 0; y < 40; ++y) blueRows += img.pixelColor(30, y).rgba() == kBlue;
  EXPECT_EQ(blueRows, 1);
}

TEST(Canvas, StrokedRectLeavesInsideAlone) {
  QImage img = Blank();
  {
    gfx::Canvas c(&img);
    c.drawRect(QRectF(5.5, 5.5, 20, 20), gfx::Paint(kRed, gfx::PaintStyle::stroke, 1));
  }
  // A 1-wide stroke centred on x 5.5 covers exactly pixel column 5, so the edge is solid red and
  // the interior stays white.
  EXPECT_EQ(img.pixelColor(15, 15).rgba(), kWhite);
  EXPECT_EQ(img.pixelColor(5, 15).rgba(), kRed);
}

TEST(Canvas, DashedStrokesAlternateInPixels) {
  for (float width : {0.f, 2.f}) {  // dash lengths stay in pixels whatever the stroke width
    QImage img = Blank();
    {
      gfx::Canvas c(&img);
      gfx::Paint dashed(kRed, gfx::PaintStyle::stroke, width);
      dashed.dashIntervals = {3, 3};
      c.drawLine(QPointF(0, 10), QPointF(36, 10), dashed);
    }
    std::string row;
    for (int x = 0; x < 12; ++x) row += img.pixelColor(x, 10).rgba() == kRed ? '#' : '.';
    // With intervals {3, 3} the first 12 pixels alternate three on and three off. Scaled by the
    // stroke width of 2, they would read "######......" instead.
    EXPECT_EQ(row, "###...###...") << width;
  }
}

TEST(Canvas, SaveRestoreClipAndTranslate) {
  QImage img = Blank();
  gfx::Canvas c(&img);
  c.save();
  c.translate(10, 10);
  c.clipRect(QRectF(0, 0, 5, 5));
  c.clipRect(QRectF(2, 2, 10, 10));  // intersects: 2..5
  // The clip is reported in the translated coordinates. In device pixels it is 12..14 on each
  // axis, and the oversized fill below is limited to that.
  EXPECT_EQ(c.clipBounds(), QRectF(2, 2, 3, 3));
  c.drawRect(QRectF(-10, -10, 40, 40), gfx::Paint(kRed));
  c.restore();
  c.restore();  // unbalanced: ignored
  // The base level counts as one save, and the restore that matched the save dropped both the
  // translation and the clip.
  EXPECT_EQ(c.saveCount(), 1);
  c.drawRect(QRectF(0, 0, 1, 1), gfx::Paint(kBlue));
  EXPECT_EQ(c.pixel(0, 0), kBlue);
  EXPECT_EQ(c.pixel(12, 12), kRed);
  EXPECT_EQ(c.pixel(11, 11), kWhite);
  EXPECT_EQ(c.pixel(15, 15), kWhite);
  EXPECT_EQ(c.pixel(99, 99), 0u);
}

TEST(Canvas, PolygonPathCircle) {
  QImage img = Blank();
  gfx::Canvas c(&img);
  // (2,2) lies inside the triangle, where x + y < 20, and (18,18) lies outside it.
  c.drawPolygon({{0, 0}, {20, 0}, {0, 20}}, gfx::Paint(kRed));
  EXPECT_EQ(c.pixel(2, 2), kRed);
  EXPECT_EQ(c.pixel(18, 18), kWhite);
  c.drawCircle(QPointF(30, 30), 5, gfx::Paint(kBlue));
  EXPECT_EQ(c.pixel(30, 30), kBlue);
  // (36,36) is about 8.5 from the circle's centre, beyond its radius of 5.
  EXPECT_EQ(c.pixel(36, 36), kWhite);
  QPainterPath p;
  p.addRect(QRectF(30, 0, 5, 5));
  c.drawPath(p, gfx::Paint(kBlue));
  EXPECT_EQ(c.pixel(32, 2), kBlue);
  c.drawPolygon({}, gfx::Paint(kBlue));  // nothing, no crash
}

TEST(Canvas, ImagesScaledWithSampling) {
  QImage src(2, 1, QImage::Format_ARGB32_Premultiplied);
  src.setPixelColor(0, 0, QColor::fromRgba(kRed));
  src.setPixelColor(1, 0, QColor::fromRgba(kBlue));
  QImage nearest = Blank(20, 10), linear = Blank(20, 10);
  {
    gfx::Canvas c(&nearest);
    c.drawImageRect(src, QRectF(0, 0, 20, 10), gfx::Sampling::nearest);
  }
  {
    gfx::Canvas c(&linear);
    c.drawImageRect(src, QRectF(0, 0, 20, 10), gfx::Sampling::linear);
  }
  // Each source pixel is stretched over 10 columns, so nearest sampling switches from red to blue
  // between columns 9 and 10, while linear sampling blends both there.
  EXPECT_EQ(nearest.pixelColor(9, 5).rgba(), kRed);
  EXPECT_EQ(nearest.pixelColor(10, 5).rgba(), kBlue);
  QColor mid = linear.pixelColor(10, 5);
  EXPECT_GT(mid.red(), 0);
  EXPECT_GT(mid.blue(), 0);
}

TEST(Surface, RasterAtLeastOnePixelAndDrawsIntoCanvas) {
  // A zero or negative size is raised to one pixel.
  auto tiny = gfx::Surface::MakeRaster(0, -5);
  EXPECT_EQ(tiny->width(), 1);
  EXPECT_EQ(tiny->height(), 1);
  auto s = gfx::Surface::MakeRaster(4, 4);
  s->canvas()->clear(kRed);
  QImage img = Blank();
  gfx::Canvas c(&img);
  s->draw(&c, 10, 10);
  // The 4x4 surface placed at (10,10) covers pixels 10..13 on each axis, so (14,14) stays white.
  EXPECT_EQ(c.pixel(10, 10), kRed);
  EXPECT_EQ(c.pixel(13, 13), kRed);
  EXPECT_EQ(c.pixel(14, 14), kWhite);
}

// Bounding box of non-white pixels.
QRect Ink(const QImage& img) {
  // A default QRect is empty, so an image with no ink gives an empty box; each non-white pixel is
  // united into it.
  QRect r;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixelColor(x, y).rgba() != kWhite) r |= QRect(x, y, 1, 1);
  return r;
}

TEST(TextInRect, ClipsCentresAndElides) {
  // Twenty-four W's in the 12-pixel face are far wider than the 40-pixel rectangle. Clipping keeps
  // the ink inside, turning it off lets the ink spill, and an end ellipsis shortens the line to
  // fit even without clipping.
  struct Case {
    const char* name;
    QString text;
    unsigned flags;
    QRectF rect;
    bool inkInsideRect;
  } cases[] = {
      {"clipped", QString("WWWWWWWWWWWWWWWWWWWWWWWW"), gfx::kTextSingleLine, QRectF(10, 10, 40, 20), true},
      {"unclipped spills", QString("WWWWWWWWWWWWWWWWWWWWWWWW"), gfx::kTextSingleLine | gfx::kTextNoClip,
       QRectF(10, 10, 40, 20), false},
      {"ellipsis", QString("WWWWWWWWWWWWWWWWWWWWWWWW"),
       gfx::kTextSingleLine | gfx::kTextEndEllipsis | gfx::kTextNoClip, QRectF(10, 10, 40, 20), true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    QImage img = Blank(200, 60);
    {
      gfx::Canvas c(&img);
      gfx::DrawTextInRect(&c, k.text, k.rect, "system_12", 0xFF000000, k.flags);
    }
    QRect ink = Ink(img);
    ASSERT_FALSE(ink.isEmpty());
    // The rectangle has whole coordinates, so toAlignedRect returns it unchanged.
    EXPECT_EQ(k.rect.toAlignedRect().contains(ink), k.inkInsideRect) << ink.x() << "," << ink.width();
  }
  // Vertical centring puts the ink in the middle band of a tall rectangle.
  QImage img = Blank(200, 100);
  {
    gfx::Canvas c(&img);
    gfx::DrawTextInRect(&c, "Hx", QRectF(0, 0, 200, 100), "system_12", 0xFF000000,
                        gfx::kTextSingleLine | gfx::kTextVCenter | gfx::kTextCenter);
  }
  QRect ink = Ink(img);
  // A single line centred both ways in a 200x100 rectangle keeps its ink between rows 35 and 65
  // and to the right of column 80.
  EXPECT_GT(ink.top(), 35);
  EXPECT_LT(ink.bottom(), 65);
  EXPECT_GT(ink.left(), 80);
}

TEST(FontTableIds, SystemIdsScaleAndUnknownFallsBack) {
  EXPECT_TRUE(gfx::FontTable::Has("system_16"));
  EXPECT_TRUE(gfx::FontTable::Has("system_bold_14"));
  EXPECT_FALSE(gfx::FontTable::Has("nonsense"));
  // The number in an id is its pixel size, and bold in an id gives a bold face. The factor scales
  // the size (16 x 1.5 = 24), and an unknown id falls back to 12 pixels.
  EXPECT_DOUBLE_EQ(gfx::FontTable::Get("system_16").pixelSize(), 16);
  EXPECT_DOUBLE_EQ(gfx::FontTable::Get("system_16", 1.5).pixelSize(), 24);
  EXPECT_TRUE(gfx::FontTable::Get("system_bold_14").qfont().bold());
  EXPECT_DOUBLE_EQ(gfx::FontTable::Get("nonsense").pixelSize(), 12);
  gfx::FontTable::Add("title", "DejaVu Sans", 20, true);
  EXPECT_DOUBLE_EQ(gfx::FontTable::Get("title").pixelSize(), 20);
  // Without kTextSingleLine the newline starts a second line, so the height comes out about twice
  // one line's, within a pixel.
  QSizeF one = gfx::MeasureTextInRect("abc", "system_12", gfx::kTextSingleLine, 0);
  QSizeF two = gfx::MeasureTextInRect("abc\nabc", "system_12", 0, 0);
  EXPECT_GT(one.width(), 0);
  EXPECT_NEAR(two.height(), 2 * one.height(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  // Qt's fonts and text layout need a QGuiApplication, so it is created before any test runs.
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
