/*
 * A button click runs every registered action in the order added; null actions are never stored,
 * and none is freed here.
 */
#include "gui/ToolbarIconButton.h"

namespace gui {

ToolbarIconButton::ToolbarIconButton() = default;
ToolbarIconButton::ToolbarIconButton(char16_t icon, const ui::IconButtonOptions& options)
    : ui::IconButton(icon, options) {}
ToolbarIconButton::~ToolbarIconButton() = default;

bool ToolbarIconButton::ButtonClick(ui::EventArgs& msg) {
  // Iterates a copy, so an action that adds actions cannot invalidate the loop; those run from the
  // next click.
  const std::vector<ui::IMouseEvent*> actions = clickActions_;
  for (ui::IMouseEvent* action : actions) action->Execute(ui::MouseEventFrom(msg));
  return true;
}

void ToolbarIconButton::AddClickAction(ui::IMouseEvent* action) {
  if (action) clickActions_.push_back(action);
}

}  // namespace gui
