/*
 * Keeps a box's children in a scrolled area. SetPos measures the content with the layout, gives
 * each present bar a range and a visibility, and places it along the inner rectangle's right or
 * bottom edge. ArrangeContent then lays the children out in an area as large as the content,
 * shifted up and left by the bar positions. The two bars are owned pointers kept outside items_,
 * so window assignment, painting and hit testing visit them separately. Position changes go
 * through SetScrollPos, which re-arranges, repaints and sends kEventScrollChange only when a
 * position actually moved.
 */
#include "ui/ScrollableBox.h"

#include <algorithm>

#include "common/Log.h"
#include "ui/TextUtil.h"
#include "ui/WinMessages.h"
#include "ui/Window.h"

namespace ui {

// Without a layout the children are stacked vertically.
ScrollableBox::ScrollableBox(Layout* layout) : Box(layout ? layout : new VLayout) {}

// The bars are owned here, not through items_, so the box deletes them itself.
ScrollableBox::~ScrollableBox() {
  delete vbar_;
  delete hbar_;
}

void ScrollableBox::SetAttribute(const std::wstring& name, const std::wstring& value) {
  std::string n = ToUtf8(name);
  std::string v = ToUtf8(value);
  // Each switch keeps the other bar as it is now, so vscrollbar="false" leaves an existing
  // horizontal bar in place.
  if (n == "vscrollbar") EnableScrollBar(ParseBoolText(v), hbar_ != nullptr);
  else if (n == "hscrollbar") EnableScrollBar(vbar_ != nullptr, ParseBoolText(v));
  else if (n == "scrollbarwidth" || n == "vscrollbarwidth") {
    int w = 0;
    // Acts only on a vertical bar that already exists when the attribute is read; unparsable text
    // is ignored and the width is clamped to 1..200.
    if (ParseIntText(v, &w) && vbar_) vbar_->SetFixedWidth(std::clamp(w, 1, 200));
  } else Box::SetAttribute(name, value);
}

// A new bar gets this box as its owner and its parent, and the box's current window.
void ScrollableBox::SetBarShown(ScrollBar*& bar, bool shown, bool horizontal) {
  if (shown && !bar) {
    bar = new ScrollBar(horizontal);
    bar->SetOwner(this);
    bar->SetWindow(window_, this);
  } else if (!shown && bar) {
    // The window is given the bar through ReapControl before the delete.
    if (window_) window_->ReapControl(bar, false);
    delete bar;
    bar = nullptr;
  }
}

void ScrollableBox::EnableScrollBar(bool vertical, bool horizontal) {
  SetBarShown(vbar_, vertical, false);
  SetBarShown(hbar_, horizontal, true);
  // Showing or hiding a bar changes the room left for content, so the layout above is redone.
  ArrangeAncestor();
}

UiSize ScrollableBox::GetScrollPos() const {
  return {hbar_ ? int(hbar_->GetScrollPos()) : 0, vbar_ ? int(vbar_->GetScrollPos()) : 0};
}

UiSize ScrollableBox::GetScrollRange() const {
  return {hbar_ ? int(hbar_->GetScrollRange()) : 0, vbar_ ? int(vbar_->GetScrollRange()) : 0};
}

// When the stored positions read back the same as before, nothing is rearranged, repainted or
// sent.
void ScrollableBox::SetScrollPos(UiSize pos) {
  UiSize before = GetScrollPos();
  if (vbar_) vbar_->StorePos(pos.cy);
  if (hbar_) hbar_->StorePos(pos.cx);
  if (GetScrollPos() == before) return;
  ArrangeContent();
  Invalidate();
  SendEvent(kEventScrollChange);
}

void ScrollableBox::SetScrollPosY(int64_t y) {
  UiSize p = GetScrollPos();
  // A negative target becomes 0, e.g. LineUp at position 10 with line size 20 asks for -10 and
  // stores 0.
  p.cy = int(std::clamp<int64_t>(y, 0, 1 << 30));
  SetScrollPos(p);
}

void ScrollableBox::LineUp() {
  if (vbar_) SetScrollPosY(vbar_->GetScrollPos() - vbar_->GetLineSize());
}

void ScrollableBox::LineDown() {
  if (vbar_) SetScrollPosY(vbar_->GetScrollPos() + vbar_->GetLineSize());
}

void ScrollableBox::SetWindow(Window* window, Box* parent) {
  Box::SetWindow(window, parent);
  // The bars are not in items_, so Box::SetWindow does not reach them.
  if (vbar_) vbar_->SetWindow(window, this);
  if (hbar_) hbar_->SetWindow(window, this);
}

UiRect ScrollableBox::GetInnerRect() const {
  UiRect inner = rect_;
  inner.Deflate(layout_->GetPadding());
  // A bar takes room only while it is visible and has something to scroll.
  if (vbar_ && vbar_->IsVisible() && vbar_->GetScrollRange() > 0) inner.right -= vbar_->GetFixedWidth();
  if (hbar_ && hbar_->IsVisible() && hbar_->GetScrollRange() > 0) inner.bottom -= hbar_->GetFixedHeight();
  if (inner.right < inner.left) inner.right = inner.left;
  if (inner.bottom < inner.top) inner.bottom = inner.top;
  return inner;
}

void ScrollableBox::SetPos(UiRect rect) {
  Control::SetPos(rect);
  UiRect padding = layout_->GetPadding();
  UiRect inner = rect_;
  inner.Deflate(padding);
  // Content size at the full inner width; a vertical bar then takes its width off.
  UiSize est = layout_->EstimateContent(items_, {inner.GetWidth() + padding.left + padding.right, 0});
  content_ = {std::max(0, est.cx - padding.left - padding.right), std::max(0, est.cy - padding.top - padding.bottom)};
  if (vbar_) {
    // E.g. content 500 high in an inner area 300 high gives range 200.
    int64_t range = std::max(0, content_.cy - inner.GetHeight());
    if (range > 0) {
      inner.right -= vbar_->GetFixedWidth();
      // If the narrowed width also needs the horizontal bar, the bar will cover the last rows, so
      // its height is added: 200 becomes 212 with a bar 12 high.
      if (hbar_ && content_.cx > inner.GetWidth()) range += hbar_->GetFixedHeight();
    }
    vbar_->SetScrollRange(range);
    vbar_->SetVisible(range > 0);
  }
  if (hbar_) {
    // Measured against the width already narrowed by a vertical bar.
    int64_t range = std::max(0, content_.cx - inner.GetWidth());
    if (range > 0) inner.bottom -= hbar_->GetFixedHeight();
    hbar_->SetScrollRange(range);
    hbar_->SetVisible(range > 0);
  }
  // Placed after both deductions, so the vertical bar stops above the horizontal one and the
  // horizontal bar ends left of the vertical one.
  if (vbar_ && vbar_->IsVisible())
    vbar_->SetPos(UiRect(inner.right, inner.top, inner.right + vbar_->GetFixedWidth(), inner.bottom));
  if (hbar_ && hbar_->IsVisible())
    hbar_->SetPos(UiRect(inner.left, inner.bottom, inner.right, inner.bottom + hbar_->GetFixedHeight()));
  ArrangeContent();
}

void ScrollableBox::ArrangeContent() {
  UiRect padding = layout_->GetPadding();
  UiRect inner = GetInnerRect();
  UiRect area(inner.left - padding.left, inner.top - padding.top, inner.right + padding.right,
              inner.bottom + padding.bottom);
  // A scrollable direction gets an area as long as the content plus padding, so the children are
  // laid out at full length and not squeezed into the view.
  if (vbar_ && vbar_->GetScrollRange() > 0) area.bottom = area.top + std::max(area.GetHeight(), content_.cy + padding.top + padding.bottom);
  if (hbar_ && hbar_->GetScrollRange() > 0) area.right = area.left + std::max(area.GetWidth(), content_.cx + padding.left + padding.right);
  UiSize pos = GetScrollPos();
  // With vertical position 50 the area starts 50 pixels above the view and the top 50 pixels of
  // content fall outside the clip.
  area.Offset(-pos.cx, -pos.cy);
  layout_->ArrangeChild(items_, area);
}

void ScrollableBox::HandleMessage(EventArgs& msg) {
  if (msg.isPropagationStopped()) return;
  if (msg.Type == kEventMouseScrollWheel) {
    int delta = GetWheelDelta(msg.wParam);
    if (vbar_ && vbar_->GetScrollRange() > 0) {
      // One notch (120) gives 1 line and scrolls 3 line sizes, 60 pixels by default. A positive
      // delta moves the view up; a partial delta such as 60 still counts as one line.
      int lines = delta / WHEEL_DELTA;
      if (lines == 0) lines = delta > 0 ? 1 : -1;
      SetScrollPosY(vbar_->GetScrollPos() - int64_t(lines) * 3 * vbar_->GetLineSize());
      return;
    }
    // Nothing to scroll here: the next scrollable box up gets it.
    if (parent_) parent_->HandleMessage(msg);
    return;
  }
  Box::HandleMessage(msg);
}

void ScrollableBox::PaintChild(RenderContext* context, const UiRect& rcPaint) {
  if (!rect_.Intersects(rcPaint)) return;
  UiRect inner = GetInnerRect();
  UiRect clip = inner;
  if (clip.Intersect(rcPaint)) {
    // Children are clipped to the inner rectangle, so they do not draw over the bars or padding.
    AutoClip autoClip(context, clip, true);
    for (Control* c : items_) {
      if (!c->IsVisible()) continue;
      UiRect pos = c->GetPos();
      // Floating children are also drawn when they meet the control's own rectangle, although they
      // are still clipped to the inner area.
      if (pos.Intersects(rcPaint) && (pos.Intersects(inner) || (c->IsFloat() && pos.Intersects(rect_))))
        c->AlphaPaint(context, rcPaint);
    }
  }
  // The bars are drawn last, outside the clip.
  for (ScrollBar* bar : {vbar_, hbar_})
    if (bar && bar->IsVisible() && bar->GetPos().Intersects(rcPaint)) bar->AlphaPaint(context, rcPaint);
}

Control* ScrollableBox::FindControlAt(UiPoint point) {
  if (!visible_ || !rect_.IsPointIn(point)) return nullptr;
  // The bars are tested before any child, so they win over content under them.
  for (ScrollBar* bar : {vbar_, hbar_})
    if (bar && bar->IsVisible() && bar->GetPos().IsPointIn(point)) return bar;
  if (mouseChildEnabled_ && GetInnerRect().IsPointIn(point)) {
    // The search runs in reverse so the last-added child, drawn on top, is hit first.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
      if (Control* hit = (*it)->FindControlAt(point)) return hit;
  }
  return mouseEnabled_ ? this : nullptr;
}

}  // namespace ui
