#pragma once
// A button showing one glyph of an icon font, centred, in the options' colour.
#include <cstdint>
#include <string>

#include "ui/Control.h"

namespace ui {

struct IconButtonOptions {
  uint32_t color = 0xFF909090;
  int width = 32;
  int height = 32;
  std::string font = "resources/fonts/fontawesome-pro-light-300.ttf";
  int font_size = 10;
};

class IconButton : public Control {
 public:
  IconButton();
  IconButton(char16_t icon, const IconButtonOptions& options);
  ~IconButton() override;

  char16_t GetIcon() const { return icon_; }
  void SetIcon(char16_t icon);
  const IconButtonOptions& GetOptions() const { return options_; }
  // Unscaled size; painting scales it by the DPI.
  void SetFontSize(int size);

 protected:
  bool ApplyAttribute(const std::string& name, const std::string& value) override;
  void PaintText(RenderContext* context) override;

 private:
  char16_t icon_ = 0;
  IconButtonOptions options_;
};

}  // namespace ui
