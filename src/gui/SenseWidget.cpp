/*
 * Tracks hover and press from the mouse handlers, repaints on enter and leave, and fills its
 * rectangle with the hover or normal colour. Every handler returns false.
 */
#include "gui/SenseWidget.h"

#include "common/Log.h"
#include "gfx/Canvas.h"

namespace gui {

SenseWidget::SenseWidget() = default;
SenseWidget::~SenseWidget() = default;

void SenseWidget::FillRect(ui::RenderContext* context, uint32_t color) const {
  if (!context || !context->GetCanvas()) return;
  context->GetCanvas()->drawRect(QRectF(QPointF(rect_.left, rect_.top), QPointF(rect_.right, rect_.bottom)),
                                 gfx::Paint(color));
}

void SenseWidget::Paint(ui::RenderContext* context, const ui::UiRect&) {
  // The selected colour is never used here; subclasses may paint with it.
  FillRect(context, hovered_ ? hoverColor_ : normalColor_);
}

bool SenseWidget::MouseEnter(ui::EventArgs&) {
  hovered_ = true;
  Invalidate();
  return false;
}

bool SenseWidget::MouseLeave(ui::EventArgs&) {
  hovered_ = false;
  Invalidate();
  return false;
}

bool SenseWidget::ButtonDown(ui::EventArgs&) {
  pressedDown_ = true;
  return false;
}

bool SenseWidget::ButtonUp(ui::EventArgs& msg) {
  pressedDown_ = false;
  const ui::UiPoint p = msg.ptMouse;
  // Strict bounds: a release exactly on an edge runs nothing. pressedDown_ is not checked, so a
  // release inside counts even when the press began elsewhere.
  if (rect_.left < p.x && p.x < rect_.right && rect_.top < p.y && p.y < rect_.bottom) InvokeClickActions(msg);
  return false;
}

void SenseWidget::AddClickAction(ui::IMouseEvent* action) {
  if (!action) {
    LOG_ERROR("[SenseWidget] add click action is null");
    return;
  }
  clickActions_.push_back(action);
}

void SenseWidget::InvokeClickActions(const ui::EventArgs& msg) {
  // Actions added while these run wait for the next click.
  const std::vector<ui::IMouseEvent*> actions = clickActions_;
  for (ui::IMouseEvent* action : actions)
    if (action) action->Execute(ui::MouseEventFrom(msg));
}

}  // namespace gui
