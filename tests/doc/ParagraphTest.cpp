/*
 * Builds paragraphs with the txt paragraph builder over the shared font collection and checks
 * their layout: line heights under a height override, wrapping at the layout width, empty text,
 * rectangles and glyph boxes for ranges, and painting of styled runs. Make pushes one style, adds
 * the text, pops, builds and lays out at the given width, in that order; tests needing two styles
 * or empty text take the same steps by hand. Indices into the text count UTF-16 units.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <string>

#include "doc/FontManager.h"
#include "doc/ParagraphBuilder.h"
#include "support/PixelCount.h"

namespace {

using testsupport::CountNear;

// With the override on, each line is font_size times height tall: 20 gives 23 and 16 gives 18.4.
txt::TextStyle Style(double size, uint32_t color = 0xFF000000, bool override = true) {
  txt::TextStyle s;
  s.color = color;
  s.font_families = {"DejaVu Sans", "Microsoft Yahei"};
  s.font_size = size;
  s.height = 1.15;
  s.has_height_override = override;
  return s;
}

std::unique_ptr<txt::Paragraph> Make(const std::u16string& text, const txt::TextStyle& style, double width) {
  txt::ParagraphBuilderTxt builder(txt::ParagraphStyle(), doc::FontManager::GetInstance()->GetFontCollection());
  builder.PushStyle(style);
  builder.AddText(text);
  builder.Pop();
  std::unique_ptr<txt::Paragraph> p = builder.Build();
  p->Layout(width);
  return p;
}

TEST(Paragraph, HeightOverrideSetsTheLineHeightAndLineFeedsBreak) {
  auto one = Make(u"Hello", Style(20), 1000);
  EXPECT_NEAR(one->GetHeight(), 23, 0.01);
  auto two = Make(u"Hello\nHello", Style(20), 1000);
  EXPECT_NEAR(two->GetHeight(), 46, 0.01);
  const std::vector<txt::LineMetrics> lines = two->GetLineMetrics();
  ASSERT_EQ(lines.size(), 2u);
  // The first line ends before the line feed at 5 and, counting it, at 6, where the second line
  // starts.
  EXPECT_EQ(lines[0].start_index, 0u);
  EXPECT_EQ(lines[0].end_index, 5u);
  EXPECT_EQ(lines[0].end_including_newline, 6u);
  EXPECT_EQ(lines[1].start_index, 6u);
  EXPECT_NEAR(lines[1].baseline - lines[0].baseline, 23, 0.01);
  EXPECT_NEAR(lines[0].ascent + lines[0].descent, 23, 0.01);
  EXPECT_GT(lines[0].ascent, lines[0].descent);

  // Without the override the font's own height applies.
  auto natural = Make(u"Hello", Style(20, 0xFF000000, false), 1000);
  // Without the override the height comes from the font's metrics, so only a range near the font
  // size is checked.
  EXPECT_GT(natural->GetHeight(), 20);
  EXPECT_LT(natural->GetHeight(), 26);
}

TEST(Paragraph, WrapsAtTheLayoutWidth) {
  auto wide = Make(u"one two three four five six", Style(16), 2000);
  auto narrow = Make(u"one two three four five six", Style(16), 80);
  EXPECT_EQ(wide->GetLineMetrics().size(), 1u);
  EXPECT_GT(narrow->GetLineMetrics().size(), 2u);
  // Each wrapped line stays within the width, with half a pixel to spare, and every line is 16
  // times 1.15, or 18.4, tall.
  for (const txt::LineMetrics& line : narrow->GetLineMetrics()) EXPECT_LE(line.width, 80.5);
  EXPECT_NEAR(narrow->GetHeight(), 18.4 * double(narrow->GetLineMetrics().size()), 0.01);
}

TEST(Paragraph, EmptyTextHasOneLineAndNoRectangles) {
  txt::ParagraphBuilderTxt builder(txt::ParagraphStyle(), doc::FontManager::GetInstance()->GetFontCollection());
  builder.PushStyle(Style(20));
  builder.AddText(u"");
  builder.Pop();
  auto p = builder.Build();
  p->Layout(500);
  EXPECT_EQ(p->GetLineMetrics().size(), 1u);
  EXPECT_GT(p->GetHeight(), 10);
  // An empty paragraph still has one line of height but no text to cover, so no range rectangle
  // and no glyph box.
  EXPECT_TRUE(p->GetRectsForRange(0, 1, txt::RectHeightStyle::kMax, txt::RectWidthStyle::kTight).empty());
  EXPECT_TRUE(p->GetGlyphBoxes().empty());
}

TEST(Paragraph, RectanglesForRangesFollowTheText) {
  const std::u16string text = u"a\U0001F600b";  // a surrogate pair at 1..2
  auto p = Make(text, Style(20), 1000);
  auto rects = [&](size_t s, size_t e) {
    return p->GetRectsForRange(s, e, txt::RectHeightStyle::kMax, txt::RectWidthStyle::kTight);
  };
  ASSERT_EQ(rects(0, 1).size(), 1u);
  const QRectF a = rects(0, 1)[0].rect;
  EXPECT_NEAR(a.left(), 0, 0.01);
  EXPECT_GT(a.width(), 5);
  EXPECT_NEAR(a.top(), 0, 0.01);  // the whole line
  EXPECT_NEAR(a.bottom(), 23, 0.01);
  // A range splitting the pair has none; the whole pair has one, right of "a".
  EXPECT_TRUE(rects(1, 2).empty());
  EXPECT_TRUE(rects(2, 3).empty());
  ASSERT_EQ(rects(1, 3).size(), 1u);
  EXPECT_NEAR(rects(1, 3)[0].rect.left(), a.right(), 0.01);
  // An empty range, and a range past the text's end, give no rectangle either.
  EXPECT_TRUE(rects(3, 3).empty());
  EXPECT_TRUE(rects(9, 12).empty());

  // Tight rectangles take the font's own extent around the baseline, not the overridden line's.
  const QRectF tight = p->GetRectsForRange(0, 1, txt::RectHeightStyle::kTight, txt::RectWidthStyle::kTight)[0].rect;
  // A lone "a" laid out without the override is as tall as the font's own extent, which the tight
  // rectangle must match.
  EXPECT_NEAR(tight.height(), Make(u"a", Style(20, 0xFF000000, false), 1000)->GetHeight(), 0.01);
  EXPECT_NEAR(tight.left(), a.left(), 0.01);
  EXPECT_NEAR(tight.right(), a.right(), 0.01);

  // One rectangle per line of a range over two lines.
  auto two = Make(u"ab\ncd", Style(20), 1000);
  // The range from 1 to 5 covers "b", the line feed, "c" and "d"; the second rectangle starts at
  // the second line's top, 23, and at its left edge.
  const auto both = two->GetRectsForRange(1, 5, txt::RectHeightStyle::kMax, txt::RectWidthStyle::kTight);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_NEAR(both[1].rect.top(), 23, 0.01);
  EXPECT_NEAR(both[1].rect.left(), 0, 0.01);

  const std::vector<txt::GlyphBox> glyphs = p->GetGlyphBoxes();
  // One box per character, not per UTF-16 unit: the emoji's box starts at 1 and spans 2, and the
  // box for "b" starts at 3, right where the emoji's ends.
  ASSERT_EQ(glyphs.size(), 3u);
  EXPECT_EQ(glyphs[1].index, 1u);
  EXPECT_EQ(glyphs[1].length, 2u);
  EXPECT_EQ(glyphs[2].index, 3u);
  EXPECT_NEAR(glyphs[2].rect.left(), glyphs[1].rect.right(), 0.01);
}

TEST(Paragraph, PaintsEachRunInItsStyleAtTheGivenPoint) {
  txt::ParagraphBuilderTxt builder(txt::ParagraphStyle(), doc::FontManager::GetInstance()->GetFontCollection());
  builder.PushStyle(Style(24, 0xFFFF0000));
  builder.AddText(u"HHH");
  builder.PushStyle(Style(24, 0xFF0000FF));
  builder.AddText(u"HHH");
  builder.Pop();
  builder.Pop();
  auto p = builder.Build();
  p->Layout(1000);
  // The left edge of the fourth character is where the blue run begins, which is also the width of
  // the red "HHH".
  const double split = p->GetRectsForRange(3, 4, txt::RectHeightStyle::kMax, txt::RectWidthStyle::kTight)[0].rect.left();

  QImage image(300, 100, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    gfx::Canvas canvas(&image);
    // The point given is the paragraph's top-left corner, so the text lies from (20, 30) down and
    // to the right.
    p->Paint(&canvas, 20, 30);
  }
  const int h = int(p->GetHeight());
  // Each area keeps a pixel clear of the split, and the blue one is narrower still, so edge pixels
  // of the other run fall outside it.
  const QRect red(20, 30, int(split) - 1, h), blue(20 + int(split) + 1, 30, int(split) - 2, h);
  EXPECT_GT(CountNear(image, red, qRgb(255, 0, 0), 59), 20);
  EXPECT_EQ(CountNear(image, red, qRgb(0, 0, 255), 59), 0);
  EXPECT_GT(CountNear(image, blue, qRgb(0, 0, 255), 59), 20);
  EXPECT_EQ(CountNear(image, QRect(0, 0, 300, 29), qRgb(255, 0, 0), 59), 0);  // nothing above the point
}

}  // namespace
