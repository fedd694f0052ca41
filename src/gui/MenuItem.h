#pragma once
// An entry of a menu window: an optional icon glyph and a text, with a value kept for the script.
#include <string>

#include "gui/SenseWidget.h"

namespace gui {

class MenuItem : public SenseWidget {
 public:
  // The text is also the control's name; icon 0 shows no glyph.
  MenuItem(char16_t icon, const std::string& text, const std::string& value);
  ~MenuItem() override;

  void Paint(ui::RenderContext* context, const ui::UiRect& rcPaint) override;
  // Reported under its value, which stays the same in every language, where its name is its text.
  void Report(ui::LayoutReport& report) override;
  char16_t GetIcon() const { return icon_; }
  const std::string& GetText() const { return text_; }
  const std::string& GetValue() const { return value_; }

  static constexpr uint32_t kTextColor = 0xFF5F6368;

 private:
  char16_t icon_;
  std::string text_;
  std::string value_;
};

}  // namespace gui
