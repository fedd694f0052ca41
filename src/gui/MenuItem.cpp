/*
 * Draws a menu entry over the base widget's painting: an optional icon glyph 10 px from the left
 * edge, then the text from 38 px (scaled) in one vertically centred line, cut with an ellipsis.
 * Each item made adds an icon font file and a system font to the font manager.
 */
#include "gui/MenuItem.h"

#include <QString>

#include "common/TextCodec.h"
#include "doc/FontManager.h"
#include "gfx/Canvas.h"
#include "gfx/TextLayout.h"
#include "ui/DpiManager.h"
#include "ui/LayoutReport.h"
#include "ui/TextUtil.h"

namespace gui {

MenuItem::MenuItem(char16_t icon, const std::string& text, const std::string& value)
    : icon_(icon), text_(text), value_(value) {
  SetName(ui::ToWide(text));
  doc::FontManager* fonts = doc::FontManager::GetInstance();
  fonts->AddFont("resources/fonts/fontawesome-4.7.0.ttf");
  fonts->AddSystemFont("Microsoft Yahei");
  hoverColor_ = 0xFFE8E8E9;
}

MenuItem::~MenuItem() = default;

// An empty value falls back to the name, which is the text.
void MenuItem::Report(ui::LayoutReport& report) { report.Add(value_.empty() ? GetName() : value_, GetPos()); }

void MenuItem::Paint(ui::RenderContext* context, const ui::UiRect& rcPaint) {
  SenseWidget::Paint(context, rcPaint);
  if (!context || !context->GetCanvas()) return;
  gfx::Canvas* canvas = context->GetCanvas();
  const float scale = ui::DpiManager::GetInstance()->GetScalef();
  if (icon_) {
    std::shared_ptr<gfx::Font> font = doc::FontManager::GetInstance()->GetFont("Font Awesome 5 Pro");
    font->setPixelSize(double(scale) * 14);
    const QString glyph{QChar(icon_)};
    // A face without the glyph would draw a missing-glyph box: draw nothing instead.
    const std::vector<uint32_t> ids = font->textToGlyphs(glyph);
    if (!ids.empty() && ids[0] != 0) {
      const double glyphHeight = doc::FontManager::GetBound(WideToUtf8(std::u16string(1, icon_)), *font).height();
      // Centres the glyph's height in the item and lifts it 2 px: top 0, bottom 30, glyph 14 high
      // gives a baseline at 30 - 8 - 2 = 20.
      const double y = rect_.bottom - (double(rect_.bottom - rect_.top) - glyphHeight) / 2 - 2;
      canvas->drawText(glyph, rect_.left + 10, y, *font, gfx::Paint(kTextColor, gfx::PaintStyle::fill, 0, true));
    }
  }
  // At scale 1.5 the text starts 57 px from the item's left edge.
  const int textLeft = rect_.left + int(scale * 38);
  gfx::DrawTextInRect(canvas, ui::ToQString(text_),
                      QRectF(QPointF(textLeft, rect_.top), QPointF(rect_.right, rect_.bottom)), "system_12",
                      kTextColor, gfx::kTextSingleLine | gfx::kTextVCenter | gfx::kTextEndEllipsis, scale);
}

}  // namespace gui
