// Chinese text and emoji drawn in any face come out as glyphs from the fallback faces, never as the
// missing-glyph box.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <functional>
#include <utility>
#include <vector>

#include "gfx/Canvas.h"
#include "gfx/FontSubstitution.h"
#include "gfx/TextLayout.h"

namespace {

constexpr gfx::Color kWhite = 0xFFFFFFFF;
constexpr gfx::Color kBlack = 0xFF000000;
constexpr double kSize = 32;

// Draws one character at the left of a blank image with the given painter.
using Draw = std::function<void(gfx::Canvas&, const QString&)>;
QImage Render(const Draw& draw, const QString& text) {
  QImage image(64, 48, QImage::Format_ARGB32_Premultiplied);
  image.fill(kWhite);
  gfx::Canvas canvas(&image);
  draw(canvas, text);
  return image;
}

int Ink(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) != QRgb(kWhite);
  return n;
}

// Pixels whose channels differ a lot: what a colour emoji has and black text never does.
int Coloured(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      n += std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) > 80;
    }
  return n;
}

int Differing(const QImage& a, const QImage& b) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

TEST(GlyphFallback, ChineseAndEmojiAreGlyphsInEveryTextPath) {
  ASSERT_EQ(gfx::FallbackFaces().size(), 2) << "the CJK and colour emoji faces are missing: run scripts/setup.sh";
  const gfx::Paint ink(kBlack, gfx::PaintStyle::fill, 0, true);
  const gfx::Font fileFont = gfx::Font::FromFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", kSize);
  ASSERT_TRUE(fileFont.valid());
  const struct {
    const char* path;
    Draw draw;
    bool ownGlyphs = false;  // a face from a file draws what it has with its own glyphs
  } paths[] = {
      {"a face by family", [&](gfx::Canvas& c, const QString& t) { c.drawText(t, 4, 36, gfx::Font("DejaVu Sans", kSize), ink); }},
      {"a generic family", [&](gfx::Canvas& c, const QString& t) { c.drawText(t, 4, 36, gfx::Font("Sans Serif", kSize), ink); }},
      {"a substituted face", [&](gfx::Canvas& c, const QString& t) { c.drawText(t, 4, 36, gfx::Font("Microsoft Yahei", kSize), ink); }},
      {"a monospace face", [&](gfx::Canvas& c, const QString& t) { c.drawText(t, 4, 36, gfx::Font("Consolas", kSize), ink); }},
      {"a face from a file", [&](gfx::Canvas& c, const QString& t) { c.drawText(t, 4, 36, fileFont, ink); }, true},
      {"laid-out text of the font table",
       [&](gfx::Canvas& c, const QString& t) {
         gfx::FontTable::Add("fallback_test", "DejaVu Sans", kSize);
         gfx::DrawTextInRect(&c, t, QRectF(0, 0, 64, 48), "fallback_test", kBlack, gfx::kTextSingleLine);
       }},
  };
  // A code point no face has: what the box looks like in each path.
  const QString missing = QString(QChar(0x0378));
  for (const auto& p : paths) {
    SCOPED_TRACE(p.path);
    const QImage box = Render(p.draw, missing);
    for (const QString& text : {QString::fromUtf8("中"), QString::fromUtf8("文"), QString::fromUcs4(U"\U0001F980")}) {
      SCOPED_TRACE(text.toStdString());
      const QImage drawn = Render(p.draw, text);
      EXPECT_GT(Ink(drawn), 40);
      EXPECT_GT(Differing(drawn, box), 40) << "drawn as the missing-glyph box";
    }
    EXPECT_GT(Coloured(Render(p.draw, QString::fromUcs4(U"\U0001F980"))), 40) << "the emoji is not in colour";
    // DejaVu Sans has a plain 😀 of its own: the emoji face draws it all the same.
    if (!p.ownGlyphs) {
      EXPECT_GT(Coloured(Render(p.draw, QString::fromUcs4(U"\U0001F600"))), 40) << "😀 is not in colour";
    }
  }
}

// A face named by skins and settings that this machine lacks draws Latin text, its quotation marks included,
// from the face it maps to: not as the full-width marks of the Chinese fallback.
TEST(GlyphFallback, MissingNamedFacesKeepNarrowQuotationMarks) {
  for (const char* family : {"Microsoft Yahei", "Segoe UI", "Verdana", "Consolas"}) {
    SCOPED_TRACE(family);
    const gfx::Font font(family, kSize);
    EXPECT_LT(font.measureText(QString::fromUtf8("“")), kSize * 0.7);
    EXPECT_LT(font.measureText(QString::fromUtf8("”")), kSize * 0.7);
  }
}

// Which spans go to the colour emoji face (UTF-16 start, length).
TEST(GlyphFallback, EmojiRunsCoverWholeEmojiAndNothingElse) {
  using Runs = std::vector<std::pair<int, int>>;
  const struct {
    const char* text;
    Runs runs;
  } cases[] = {
      {"Delete “Plan”? © 2024 ☀ ✓", {}},                  // text, and symbols shown as text by default
      {"a😀b", {{1, 2}}},                                   // an emoji the Latin face has too
      {"☀️ ☀︎", {{0, 2}}},                                   // U+FE0F asks for the picture, U+FE0E for text
      {"1️⃣#", {{0, 3}}},                                   // a keycap
      {"👍🏽👨‍👩‍👧 🇨🇳", {{0, 4}, {4, 8}, {13, 4}}},  // skin tone; a family joined by U+200D; a flag
      {"旅行 🦀", {{3, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Runs runs;
    for (const QTextLayout::FormatRange& r : gfx::EmojiRuns(QString::fromUtf8(c.text))) {
      runs.emplace_back(r.start, r.length);
      EXPECT_EQ(r.format.fontFamilies().toStringList(), QStringList{gfx::EmojiFace()});
    }
    EXPECT_EQ(runs, c.runs);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
