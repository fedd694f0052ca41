#pragma once
// A box that senses the mouse: a hover colour while the mouse is over it, and click actions (not owned) run
// when a button is released strictly inside it.
#include <cstdint>
#include <vector>

#include "gui/BaseControl.h"

namespace gui {

class SenseWidget : public BaseControl {
 public:
  SenseWidget();
  ~SenseWidget() override;

  void Paint(ui::RenderContext* context, const ui::UiRect& rcPaint) override;
  bool MouseEnter(ui::EventArgs& msg) override;
  bool MouseLeave(ui::EventArgs& msg) override;
  bool ButtonDown(ui::EventArgs& msg) override;
  bool ButtonUp(ui::EventArgs& msg) override;

  // A null action is refused (logged).
  virtual void AddClickAction(ui::IMouseEvent* action);
  virtual void InvokeClickActions(const ui::EventArgs& msg);

  bool IsHovered() const { return hovered_; }
  bool IsPressed() const { return pressedDown_; }
  uint32_t GetHoverColor() const { return hoverColor_; }

 protected:
  // Fills the control's rectangle with one colour.
  void FillRect(ui::RenderContext* context, uint32_t color) const;

  uint32_t normalColor_ = 0xFFFFFFFF;
  uint32_t hoverColor_ = 0xFFF8F8F9;
  uint32_t selectedColor_ = 0xFFE8E8E9;
  bool hovered_ = false;
  bool pressedDown_ = false;
  std::vector<ui::IMouseEvent*> clickActions_;
};

}  // namespace gui
