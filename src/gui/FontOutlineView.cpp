/*
 * Paints a font preview in three bands down the control: the font's metric lines with the sample
 * on a baseline 70 px (scaled) below the top, the text laid out as a paragraph 150 px down, and a
 * two-line paragraph 280 px down. Paint fetches the family's font once, sets the current size on
 * it, and hands it and its metrics to the first two sections. The paragraph sections lay the text
 * out themselves through LayOut and MakeTextStyle. Each setter stores its value and invalidates,
 * so the next paint uses it.
 */
#include "gui/FontOutlineView.h"

#include <QString>
#include <utility>

#include "common/Log.h"
#include "common/TextCodec.h"
#include "doc/FontManager.h"
#include "doc/ParagraphBuilder.h"
#include "ui/DpiManager.h"

namespace gui {

namespace {

// Guide line colours in ARGB, one per metric line; kBand fills the metrics band and kInk is used
// for text and labels.
constexpr gfx::Color kParagraphTop = 0xFF0000FF;
constexpr gfx::Color kBaseline = 0xC8FF0000;  // red at 200 of 255
constexpr gfx::Color kFontTop = 0xFF9315DB;
constexpr gfx::Color kAscent = 0xFF31E31E;
constexpr gfx::Color kDescent = 0xFF1E63FF;
constexpr gfx::Color kFontBottom = 0xFFFFCA00;
constexpr gfx::Color kInk = 0xFF000000;
constexpr gfx::Color kBand = 0xFFFFFFFF;

// The DPI factor for the fixed pixel offsets: at 1.5 the 70 px band is 105 px tall.
double Scale() { return double(ui::DpiManager::GetInstance()->GetScalef()); }

// The stroked, dashed outline used for every glyph box in both sections.
gfx::Paint GlyphBoxPaint() {
  gfx::Paint paint(0xFFCCCCCC, gfx::PaintStyle::stroke);
  paint.dashIntervals = {3, 3, 3, 3};
  return paint;
}

// Spans the full width of `rect` at height y.
void HorizontalLine(gfx::Canvas* canvas, const QRectF& rect, double y, gfx::Color color) {
  canvas->drawLine(QPointF(rect.left(), y), QPointF(rect.right(), y), gfx::Paint(color));
}

// Labels are drawn in the family at 10 px (scaled), in black.
void Label(gfx::Canvas* canvas, const std::string& family, const QString& text, double x, double y) {
  std::shared_ptr<gfx::Font> font = doc::FontManager::GetInstance()->GetFont(family);
  font->setPixelSize(10 * Scale());
  canvas->drawText(text, x, y, *font, gfx::Paint(kInk, gfx::PaintStyle::fill, 0, true));
}

// The text up to its first NUL.
QString VisibleText(const std::string& text) { return QString::fromUtf8(text.c_str()); }

// One style run over the whole text; Pop closes it before Build, and the width decides where lines
// wrap.
std::unique_ptr<txt::Paragraph> LayOut(const std::string& text, const std::string& family, int size, double width) {
  txt::ParagraphBuilderTxt builder(txt::ParagraphStyle(), doc::FontManager::GetInstance()->GetFontCollection());
  builder.PushStyle(MakeTextStyle(family, size));
  builder.AddText(Utf8ToWide(text));
  builder.Pop();
  std::unique_ptr<txt::Paragraph> paragraph = builder.Build();
  paragraph->Layout(width);
  return paragraph;
}

// Lays out and paints the paragraph at y0 with its top and bottom lines and its height label; answers it.
std::unique_ptr<txt::Paragraph> PaintParagraph(gfx::Canvas* canvas, const std::string& text,
                                               const std::string& family, int size, const QRectF& rect, double y0) {
  // Worked: y0 150, height 20 at scale 1 puts the bottom line at 170 and the label's baseline at
  // 180.
  std::unique_ptr<txt::Paragraph> paragraph = LayOut(text, family, size, rect.width());
  paragraph->Paint(canvas, rect.left(), y0);
  const double h = paragraph->GetHeight();
  HorizontalLine(canvas, rect, y0 + h, kBaseline);
  HorizontalLine(canvas, rect, y0, kParagraphTop);
  Label(canvas, family, QString::asprintf("height %.2f", h), rect.left() + 10 * Scale(), y0 + h + 10 * Scale());
  return paragraph;
}

}  // namespace

// Truncated after scaling: 13 at 1.25 gives 16.25, stored as 16.
FontOutlineView::FontOutlineView(const std::string& text, int fontSize, const std::string& fontFamily)
    : text_(text), fontSize_(int(float(fontSize) * ui::DpiManager::GetInstance()->GetScalef())),
      fontFamily_(fontFamily) {}

FontOutlineView::~FontOutlineView() = default;

void FontOutlineView::SetBackground(uint32_t argb) {
  background_ = argb;
  BaseControl::SetBackground(argb);
}

// Each setter only stores and invalidates; nothing is cached between paints.
void FontOutlineView::SetText(const std::string& text) {
  text_ = text;
  Invalidate();
}

void FontOutlineView::SetFontSize(int size) {
  fontSize_ = size;
  Invalidate();
}

void FontOutlineView::SetFontFamily(const std::string& family) {
  fontFamily_ = family;
  Invalidate();
}

void FontOutlineView::Paint(ui::RenderContext* context, const ui::UiRect& rcPaint) {
  // The base paints first, so the preview lands over its background; without a canvas nothing more
  // is drawn.
  BaseControl::Paint(context, rcPaint);
  if (!context || !context->GetCanvas()) return;
  gfx::Canvas* canvas = context->GetCanvas();
  std::shared_ptr<gfx::Font> preview = doc::FontManager::GetInstance()->GetFont(fontFamily_);
  preview->setPixelSize(fontSize_);
  const gfx::FontMetrics metrics = preview->metrics();
  const QRectF rect(QPointF(rect_.left, rect_.top), QPointF(rect_.right, rect_.bottom));
  PaintFontMetrics(canvas, rect, fontFamily_, text_, metrics, *preview);
  PaintSingleParagraph(canvas, text_, fontFamily_, fontSize_, rect, *preview);
  PaintTwoLineParagraph(canvas, text_, fontFamily_, fontSize_, rect);
}

void PaintFontMetrics(gfx::Canvas* canvas, QRectF rect, std::string family, std::string text,
                      gfx::FontMetrics metrics, const gfx::Font& font) {
  const double s = Scale();
  const double L = rect.left(), T = rect.top();
  canvas->drawRect(QRectF(QPointF(L, T), QPointF(rect.right(), T + 70 * s)), gfx::Paint(kBand));

  // Offsets from the baseline, negative above it.
  const double top = -metrics.top, ascent = -metrics.ascent, descent = metrics.descent, bottom = metrics.bottom;
  // The baseline is the band's bottom edge, so lines above it fall inside the band: ascent 11 puts
  // its line at yb - 11.
  const double yb = T + 70 * s;
  HorizontalLine(canvas, rect, yb, kBaseline);
  HorizontalLine(canvas, rect, yb + top, kFontTop);
  HorizontalLine(canvas, rect, yb + ascent, kAscent);
  HorizontalLine(canvas, rect, yb + descent, kDescent);
  HorizontalLine(canvas, rect, yb + bottom, kFontBottom);

  const QString visible = VisibleText(text);
  canvas->drawText(visible, L, yb, font, gfx::Paint(kInk, gfx::PaintStyle::fill, 0, true));
  // delta is the distance between the ascent and descent lines: ascent 11, descent 3 gives 3 -
  // (-11) = 14.
  Label(canvas, family,
        QString::asprintf("top %.2f bottom %.2f ascent %.2f descent %.2f delta %.2f", top, bottom, ascent, descent,
                          descent - ascent),
        L + 10 * s, yb + descent + 10 * s);

  // Each glyph's ink box on the baseline, and the same box hanging from the descent line.
  const std::vector<uint32_t> glyphs = font.textToGlyphs(visible);
  const std::vector<float> advances = font.glyphAdvances(glyphs);
  const std::vector<QRectF> bounds = font.glyphBounds(glyphs);
  const gfx::Paint box = GlyphBoxPaint();
  // p is the pen position, advanced by each glyph's advance; advances and bounds are read with the
  // glyph index, one entry per glyph.
  double p = 0;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const QSizeF size = bounds[i].size();
    canvas->drawRect(QRectF(QPointF(L + p, yb + bounds[i].top()), size), box);
    canvas->drawRect(QRectF(QPointF(L + p, yb + descent), size), box);
    p += advances[i];
  }

  // spacing sums the raw metrics, e.g. ascent 11, descent 3, leading 1 give 15.
  const QRectF measured = font.measureBounds(visible);
  Label(canvas, family,
        QString::asprintf("bounds width %.2f height %.2f spacing %.2f", measured.width(), measured.height(),
                          double(metrics.ascent + metrics.descent + metrics.leading)),
        L + 10 * s, yb + descent + 25 * s);
}

void PaintSingleParagraph(gfx::Canvas* canvas, std::string text, std::string family, int size, QRectF rect,
                          const gfx::Font& font) {
  // The paragraph's top is 150 px (scaled) below the control's top.
  const double y0 = rect.top() + 150 * Scale();
  std::unique_ptr<txt::Paragraph> paragraph = PaintParagraph(canvas, text, family, size, rect, y0);
  const double h = paragraph->GetHeight();
  // Each paint logs every laid-out line's metrics at warn level.
  for (const txt::LineMetrics& line : paragraph->GetLineMetrics())
    LOG_WARN("line metrics: ascent %.2f descent %.2f baseline %.2f", line.ascent, line.descent, line.baseline);

  // The paragraph's box of each character, for as many characters as the font has glyphs for the text.
  const size_t glyphs = font.textToGlyphs(VisibleText(text)).size();
  const gfx::Paint box = GlyphBoxPaint();
  for (size_t i = 0; i < glyphs; ++i) {
    // One position per query, with the height of the whole line and the width of the ink;
    // positions that give no box are skipped.
    const std::vector<txt::TextBox> rects =
        paragraph->GetRectsForRange(i, i + 1, txt::RectHeightStyle::kMax, txt::RectWidthStyle::kTight);
    if (rects.empty()) continue;
    const QRectF r = rects.front().rect;
    canvas->drawRect(QRectF(QPointF(rect.left() + r.left(), y0), r.size()), box);
    // The second box sits below the paragraph's bottom, moved down by the box's own top offset.
    canvas->drawRect(QRectF(QPointF(rect.left() + r.left(), y0 + h + r.top()), r.size()), box);
  }
}

void PaintTwoLineParagraph(gfx::Canvas* canvas, std::string text, std::string family, int size, QRectF rect) {
  // The newline forces a second line; the answered paragraph is not used further.
  PaintParagraph(canvas, text + "\n" + text, family, size, rect, rect.top() + 280 * Scale());
}

txt::TextStyle MakeTextStyle(std::string family, int size) {
  txt::TextStyle style;
  style.color = 0xFF000000;
  style.font_families = {std::move(family), "Microsoft Yahei"};
  style.font_size = size;
  style.letter_spacing = 0;
  style.height = 1.15;
  style.has_height_override = true;
  return style;
}

}  // namespace gui
