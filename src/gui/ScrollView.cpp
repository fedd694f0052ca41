#include "gui/ScrollView.h"

#include <chrono>
#include <cmath>

#include "common/Log.h"

namespace gui {

ScrollView::ScrollView() : ui::ScrollableBox(new ui::Layout) {}
ScrollView::~ScrollView() = default;

ui::UiRect ScrollView::ContentRect() const {
  ui::UiRect inner = rect_;
  inner.Deflate(layout_->GetPadding());
  if (vbar_ && vbar_->GetScrollRange() != 0) inner.right -= vbar_->GetFixedWidth();
  if (hbar_ && hbar_->GetScrollRange() != 0) inner.bottom -= hbar_->GetFixedHeight();
  return inner;
}

void ScrollView::SetPos(ui::UiRect rect) {
  Control::SetPos(rect);
  if (vbar_) {
    const double height = GetContentHeight();
    vbar_->SetScrollRange(std::isfinite(height) && height > 0 ? static_cast<int64_t>(height) : 0);
  }
  const ui::UiRect inner = ContentRect();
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
  if (context && context->GetCanvas()) PaintContent(context->GetCanvas(), rcPaint);
  const long long elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (IsSlowPaint(elapsed)) LOG_VERB("paint slow, time spend %dms", static_cast<int>(elapsed));
}

void ScrollView::PaintChild(ui::RenderContext* context, const ui::UiRect& rcPaint) {
  if (!rect_.Intersects(rcPaint)) return;
  if (!items_.empty()) {
    const ui::UiRect inner = ContentRect();
    ui::UiRect clip = inner;
    if (clip.Intersect(rcPaint)) {
      ui::AutoClip autoClip(context, clip, true);
      for (ui::Control* child : items_) {
        if (!child->IsVisible()) continue;
        const ui::UiRect pos = child->GetPos(true);
        if (pos.Intersects(rcPaint) && (pos.Intersects(inner) || (child->IsFloat() && pos.Intersects(rect_))))
          child->AlphaPaint(context, rcPaint);
      }
    } else {
      for (ui::Control* child : items_) {
        if (!child->IsVisible() || !child->IsFloat()) continue;
        const ui::UiRect pos = child->GetPos(true);
        if (pos.Intersects(rcPaint) && pos.Intersects(rect_)) child->AlphaPaint(context, rcPaint);
      }
    }
  }
  for (ui::ScrollBar* bar : {vbar_, hbar_})
    if (bar && bar->IsVisible() && bar->GetPos(true).Intersects(rcPaint)) bar->AlphaPaint(context, rcPaint);
}

void ScrollView::HandleMessage(ui::EventArgs& msg) { ui::ScrollableBox::HandleMessage(msg); }

}  // namespace gui
