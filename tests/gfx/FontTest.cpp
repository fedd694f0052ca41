/*
 * Checks gfx::Font loaded from the DejaVu Sans file or by family name: its metrics, glyph lookup,
 * advances and per-unit character ends. It also checks that the file reader refuses anything but a
 * regular font file within its limit, without blocking. Finally it checks that an invalid font
 * maps, measures and draws nothing.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <chrono>
#include <future>

#include "gfx/Canvas.h"
#include "gfx/Font.h"
#include "support/TestSupport.h"

namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(Font, FromFileMetricsGlyphsAndWidths) {
  ASSERT_TRUE(QFile::exists(kDejaVu));
  gfx::Font f = gfx::Font::FromFile(kDejaVu, 20);
  ASSERT_TRUE(f.valid());
  gfx::FontMetrics m = f.metrics();
  EXPECT_GT(m.ascent, 10);
  EXPECT_GT(m.descent, 2);
  EXPECT_GT(m.averageWidth, 3);
  std::vector<uint32_t> g = f.textToGlyphs("Ab");
  ASSERT_EQ(g.size(), 2u);
  EXPECT_NE(g[0], g[1]);
  std::vector<float> adv = f.glyphAdvances(g);
  // The width of a string equals the sum of its glyphs' advances, to within 0.01.
  EXPECT_NEAR(f.measureText("Ab"), adv[0] + adv[1], 0.01);
  // Ends grow per unit; the two units of a surrogate pair share an end.
  std::vector<float> ends = f.characterEnds(QString("a") + QString::fromUcs4(U"\U0001F600") + "b");
  // The string is four UTF-16 units: "a", the two halves of the surrogate pair, and "b".
  ASSERT_EQ(ends.size(), 4u);
  EXPECT_EQ(ends[1], ends[2]);
  EXPECT_LT(ends[0], ends[3]);
}

// A font path from a skin or script may name anything: only a regular file within the limit is read, and a
// FIFO or device never holds the caller.
TEST(Font, OnlyRegularFontFilesWithinTheLimitAreRead) {
  testsupport::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo.ttf").c_str(), 0600), 0);
  ASSERT_TRUE(testsupport::WriteSparseFile(dir.file("huge.ttf")));
  ASSERT_EQ(::symlink("/dev/zero", dir.file("zero.ttf").c_str()), 0);
  for (const std::string& path : {dir.file("fifo.ttf"), dir.file("huge.ttf"), dir.file("zero.ttf"), dir.path()}) {
    SCOPED_TRACE(path);
    // Each load runs on its own thread, so a read blocked on the FIFO shows up as a timeout rather
    // than hanging the test.
    auto font = std::async(std::launch::async, [&] { return gfx::Font::FromFile(QString::fromStdString(path), 12); });
    // Opening the write end lets a reader blocked opening the FIFO return. Without it, the async
    // future's destructor would wait for the thread forever.
    if (font.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ::close(::open(dir.file("fifo.ttf").c_str(), O_WRONLY | O_NONBLOCK));  // frees a reader held by the FIFO
      ADD_FAILURE() << "reading the font waited";
    }
    EXPECT_FALSE(font.get().valid());
    // The raw reader refuses each of these paths as well, returning empty bytes.
    EXPECT_TRUE(gfx::ReadFontFile(QString::fromStdString(path)).isEmpty());
  }
  // A real font file is read whole, byte for byte in size.
  EXPECT_EQ(gfx::ReadFontFile(kDejaVu).size(), QFile(kDejaVu).size());
}

TEST(Font, MissingFileIsInvalidAndDrawsNothing) {
  gfx::Font f = gfx::Font::FromFile("/no/such/font.ttf", 12);
  EXPECT_FALSE(f.valid());
  EXPECT_TRUE(f.textToGlyphs("abc").empty());
  EXPECT_EQ(f.measureText("abc"), 0);
  QImage img(20, 20, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  gfx::Canvas c(&img);
  c.drawText("abc", 0, 15, f, gfx::Paint(0xFF000000));
  // The pixel stays white: drawing with an invalid font leaves the image untouched.
  EXPECT_EQ(c.pixel(5, 10), 0xFFFFFFFFu);
}

TEST(Font, FamilyMetricsAndPositionedGlyphsDraw) {
  gfx::Font f("DejaVu Sans", 16);
  gfx::FontMetrics m = f.metrics();
  EXPECT_GT(m.height(), 14);
  std::vector<float> ends = f.characterEnds("abc");
  ASSERT_EQ(ends.size(), 3u);
  EXPECT_LT(ends[0], ends[1]);
  // The end of the last character matches the whole string's width to within half a pixel.
  EXPECT_NEAR(ends[2], f.measureText("abc"), 0.5);
  QImage img(60, 30, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  gfx::Canvas c(&img);
  gfx::Font file = gfx::Font::FromFile(kDejaVu, 16);
  // One glyph at offset (0,0) from origin (5,20) puts its baseline on row 20. The H's stems cross
  // row 12, which is scanned from column 5 to 19.
  c.drawGlyphs(file.textToGlyphs("H"), {QPointF(0, 0)}, QPointF(5, 20), file, gfx::Paint(0xFF000000));
  bool ink = false;
  for (int x = 5; x < 20; ++x) ink |= c.pixel(x, 12) != 0xFFFFFFFFu;
  EXPECT_TRUE(ink);
}

}  // namespace
