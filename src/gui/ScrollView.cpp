/*
 * Places and paints a scroll view whose content a subclass draws straight onto the canvas. On
 * placement the vertical range is taken from the content height, then the inner rectangle is
 * computed, the bars are laid along its right and bottom edges, and each visible non-floating
 * child is given that whole rectangle. Paint draws the control and then the subclass content,
 * timing both; children and bars go through PaintContentChildren, which the view's PaintChild
 * forwards to.
 */
#include "gui/ScrollView.h"

#include <chrono>
#include <cmath>

#include "common/Log.h"

namespace gui {

namespace {

// The box's rectangle minus the padding and the bars whose range is not 0.
ui::UiRect ContentRectOf(const ui::ScrollableBox& box) {
  ui::UiRect inner = box.GetPos(false);
  inner.Deflate(box.GetLayout()->GetPadding());
  const ui::ScrollBar* vbar = box.GetVerticalScrollBar();
  const ui::ScrollBar* hbar = box.GetHorizontalScrollBar();
  if (vbar && vbar->GetScrollRange() != 0) inner.right -= vbar->GetFixedWidth();
  if (hbar && hbar->GetScrollRange() != 0) inner.bottom -= hbar->GetFixedHeight();
  return inner;
}

}  // namespace

void PaintContentChildren(ui::ScrollableBox& box, ui::RenderContext* context, const ui::UiRect& rcPaint) {
  const ui::UiRect rect = box.GetPos(false);
  if (!rect.Intersects(rcPaint)) return;
  const std::vector<ui::Control*>& items = box.GetChildren();
  if (!items.empty()) {
    const ui::UiRect inner = ContentRectOf(box);
    ui::UiRect clip = inner;
    // When the paint rectangle meets the inner rectangle, children draw under a clip of that
    // overlap; otherwise only padding or a bar strip is being painted, and only floating children
    // are tried.
    if (clip.Intersect(rcPaint)) {
      ui::AutoClip autoClip(context, clip, true);
      for (ui::Control* child : items) {
        if (!child->IsVisible()) continue;
        const ui::UiRect pos = child->GetPos(true);
        // A non-floating child must reach the inner rectangle; a floating one may lie anywhere in
        // the box, though the clip still cuts it to the inner rectangle.
        if (pos.Intersects(rcPaint) && (pos.Intersects(inner) || (child->IsFloat() && pos.Intersects(rect))))
          child->AlphaPaint(context, rcPaint);
      }
    } else {
      for (ui::Control* child : items) {
        if (!child->IsVisible() || !child->IsFloat()) continue;
        const ui::UiRect pos = child->GetPos(true);
        if (pos.Intersects(rcPaint) && pos.Intersects(rect)) child->AlphaPaint(context, rcPaint);
      }
    }
  }
  for (ui::ScrollBar* bar : {box.GetVerticalScrollBar(), box.GetHorizontalScrollBar()})
    if (bar && bar->IsVisible() && bar->GetPos(true).Intersects(rcPaint)) bar->AlphaPaint(context, rcPaint);
}

ScrollView::ScrollView() : ui::ScrollableBox(new ui::Layout) {}
ScrollView::~ScrollView() = default;

void ScrollView::SetPos(ui::UiRect rect) {
  Control::SetPos(rect);
  if (vbar_) {
    const double height = GetContentHeight();
    // A NaN, infinite, zero or negative height gives range 0, so the bar takes no room; a height
    // of 1250.7 gives 1250.
    vbar_->SetScrollRange(std::isfinite(height) && height > 0 ? static_cast<int64_t>(height) : 0);
  }
  // Computed after the range is set, so the vertical bar's strip is subtracted exactly when the
  // new range is non-zero.
  const ui::UiRect inner = ContentRectOf(*this);
  if (vbar_ && vbar_->GetScrollRange() != 0)
    vbar_->SetPos(ui::UiRect(inner.right, inner.top, inner.right + vbar_->GetFixedWidth(), inner.bottom));
  if (hbar_ && hbar_->GetScrollRange() != 0)
    hbar_->SetPos(ui::UiRect(inner.left, inner.bottom, inner.right, inner.bottom + hbar_->GetFixedHeight()));
  for (ui::Control* child : items_)
    if (child->IsVisible() && !child->IsFloat()) child->SetPos(inner);
}

void ScrollView::Paint(ui::RenderContext* context, const ui::UiRect& rcPaint) {
  const auto start = std::chrono::steady_clock::now();
  Control::Paint(context, rcPaint);
  // Without a canvas only the control itself is painted.
  if (context && context->GetCanvas()) PaintContent(context->GetCanvas(), rcPaint);
  const long long elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // duration_cast truncates: 2.9 ms counts as 2 and is not logged, 3 ms is.
  if (IsSlowPaint(elapsed)) LOG_VERB("paint slow, time spend %dms", static_cast<int>(elapsed));
}

void ScrollView::PaintChild(ui::RenderContext* context, const ui::UiRect& rcPaint) {
  PaintContentChildren(*this, context, rcPaint);
}

void ScrollView::HandleMessage(ui::EventArgs& msg) { ui::ScrollableBox::HandleMessage(msg); }

}  // namespace gui
