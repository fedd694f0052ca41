/*
 * Default mouse handling of drawn widgets: press, move and release drive the hovered, pressed and
 * dragging flags and call the finer hooks that subclasses override.
 */
#include "gui/vt/VirtualWidget.h"

#include "common/Log.h"

namespace vt {

bool VirtualWidget::HitTest(int x, int y) {
  const double px = x, py = y;
  return rect_.x < px && px < rect_.x + rect_.width && rect_.y < py && py < rect_.y + rect_.height;
}

void VirtualWidget::OnMousePress(ui::EventArgs& msg) {
  if (HitTest(msg.ptMouse.x, msg.ptMouse.y) && IsEnabled()) {
    pressed_ = true;
    msg.stopPropagation();
  }
}

void VirtualWidget::OnMouseMove(ui::EventArgs& msg) {
  const bool inside = HitTest(msg.ptMouse.x, msg.ptMouse.y);
  if (inside != hovered_) {
    // The enter and leave hooks run before hovered_ changes, so they still see the old state.
    if (inside) OnMouseEnter(msg);
    else OnMouseLeave(msg);
    hovered_ = inside;
  }
  // A press held inside counts as a drag and one held outside as an outside drag; without a press,
  // a point inside is a hover.
  if (inside && pressed_) OnMouseDrag(msg);
  else if (inside) OnMouseHover(msg);
  else if (pressed_) OnMouseOutsideDrag(msg);
}

void VirtualWidget::OnMouseRelease(ui::EventArgs& msg) {
  if (!pressed_) return;
  // pressed_ is cleared first, and a click counts only when the release is inside the widget.
  pressed_ = false;
  if (dragging_) OnMouseDragEnd(msg);
  if (HitTest(msg.ptMouse.x, msg.ptMouse.y)) OnMouseClick(msg);
}

void VirtualWidget::OnMouseDrag(ui::EventArgs& msg) {
  // The first drag step fires the drag start once.
  if (!dragging_) OnMouseDragStart(msg);
  dragging_ = true;
  LOG_VERB("mouse drag");
}

void VirtualWidget::OnMouseDragStart(ui::EventArgs&) { dragging_ = true; }
void VirtualWidget::OnMouseDragEnd(ui::EventArgs&) { dragging_ = false; }
void VirtualWidget::OnMouseHover(ui::EventArgs&) { LOG_VERB("mouse hovered"); }
void VirtualWidget::OnMouseEnter(ui::EventArgs&) { LOG_VERB("mouse enter"); }
void VirtualWidget::OnMouseLeave(ui::EventArgs&) { LOG_VERB("mouse leave"); }
void VirtualWidget::OnMouseOutsideDrag(ui::EventArgs&) { LOG_VERB("mouse outside drag"); }
void VirtualWidget::OnMouseClick(ui::EventArgs&) { LOG_VERB("mouse click"); }

void VirtualWidget::OnMouseDoubleClick(ui::EventArgs& msg) {
  if (HitTest(msg.ptMouse.x, msg.ptMouse.y)) LOG_VERB("mouse double click");
}

}  // namespace vt
