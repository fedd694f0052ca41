#pragma once
// A font preview: the sample text in a family and size, three times, with guide lines and labels for the
// font's metrics, a laid-out paragraph of the text, and a two-line paragraph.
#include <cstdint>
#include <string>

#include "doc/TextStyle.h"
#include "gfx/Canvas.h"
#include "gfx/Font.h"
#include "gui/BaseControl.h"

namespace gui {

class FontOutlineView : public BaseControl {
 public:
  // The size is scaled by the DPI.
  FontOutlineView(const std::string& text, int fontSize, const std::string& fontFamily);
  ~FontOutlineView() override;

  // Also the preview's background (the base control paints it).
  void SetBackground(uint32_t argb) override;
  virtual void SetText(const std::string& text);
  // Taken as given, not scaled by the DPI.
  virtual void SetFontSize(int size);
  virtual void SetFontFamily(const std::string& family);
  void Paint(ui::RenderContext* context, const ui::UiRect& rcPaint) override;

  const std::string& GetText() const { return text_; }
  int GetFontSize() const { return fontSize_; }
  const std::string& GetFontFamily() const { return fontFamily_; }

 private:
  uint32_t background_ = 0;
  std::string text_;
  int fontSize_ = 0;
  std::string fontFamily_;
};

// The sections of the preview, top to bottom; `rect` is the control's rectangle.
void PaintFontMetrics(gfx::Canvas* canvas, QRectF rect, std::string family, std::string text,
                      gfx::FontMetrics metrics, const gfx::Font& font);
void PaintSingleParagraph(gfx::Canvas* canvas, std::string text, std::string family, int size, QRectF rect,
                          const gfx::Font& font);
void PaintTwoLineParagraph(gfx::Canvas* canvas, std::string text, std::string family, int size, QRectF rect);
txt::TextStyle MakeTextStyle(std::string family, int size);

}  // namespace gui
