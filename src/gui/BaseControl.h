#pragma once
// Program controls over toolkit boxes: a box with a background colour of its own painted over the
// toolkit's painting, and a scrollable box; both take attributes with UTF-8 names and values.
#include <cstdint>
#include <string>

#include "ui/Box.h"
#include "ui/ScrollableBox.h"

namespace gui {

class BaseControl : public ui::Box {
 public:
  BaseControl();
  ~BaseControl() override;

  using ui::Box::SetAttribute;
  // Control-level attributes only: those only a box knows are left to the skin.
  void SetAttribute(const std::string& name, const std::string& value) override;
  void Paint(ui::RenderContext* context, const ui::UiRect& rcPaint) override;
  // Takes effect at the next repaint.
  virtual void SetBackground(uint32_t argb) { background_ = argb; }
  uint32_t GetBackground() const { return background_; }

 private:
  uint32_t background_ = 0;
};

class BaseScrollbox : public ui::ScrollableBox {
 public:
  BaseScrollbox();
  ~BaseScrollbox() override;

  using ui::ScrollableBox::SetAttribute;
  void SetAttribute(const std::string& name, const std::string& value) override;
};

}  // namespace gui
