#include "gui/ToolbarIconButton.h"

namespace gui {

ToolbarIconButton::ToolbarIconButton() = default;
ToolbarIconButton::ToolbarIconButton(char16_t icon, const ui::IconButtonOptions& options)
    : ui::IconButton(icon, options) {}
ToolbarIconButton::~ToolbarIconButton() = default;

bool ToolbarIconButton::ButtonClick(ui::EventArgs& msg) {
  const std::vector<ui::IMouseEvent*> actions = clickActions_;
  for (ui::IMouseEvent* action : actions) {
    ui::MouseEvent record;
    record.msg = msg;
    record.x = msg.ptMouse.x;
    record.y = msg.ptMouse.y;
    record.button = msg.button;
    action->Execute(record);
  }
  return true;
}

void ToolbarIconButton::AddClickAction(ui::IMouseEvent* action) {
  if (action) clickActions_.push_back(action);
}

}  // namespace gui
