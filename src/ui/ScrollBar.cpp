/*
 * Keeps one axis's scroll position within 0..range and turns thumb drags, track clicks and wheel
 * events into new positions. When an owner is set, SetScrollPos hands the new position to the
 * owner instead of storing it, while StorePos stores it directly. GetThumbRect derives the thumb's
 * length and offset from the bar length, range and position; painting and hit testing both use it.
 */
#include "ui/ScrollBar.h"

#include <algorithm>

#include "ui/ColorUtil.h"
#include "ui/DpiManager.h"
#include "ui/ScrollableBox.h"
#include "ui/Window.h"

namespace ui {

ScrollBar::ScrollBar(bool horizontal) : horizontal_(horizontal) {
  if (horizontal) SetFixedHeight(10);
  else SetFixedWidth(10);
  lineSize_ = DpiManager::GetInstance()->ScaleInt(20);
}

ScrollBar::~ScrollBar() = default;

void ScrollBar::SetScrollRange(int64_t range) {
  // A negative range counts as 0, nothing to scroll, and a position past a shrunken range is
  // pulled back into it.
  range = std::max<int64_t>(0, range);
  if (range == range_) return;  // the same bar: a key that leaves the height alone repaints no bar
  range_ = range;
  if (pos_ > range_) pos_ = range_;
  Invalidate();
}

void ScrollBar::SetScrollPos(int64_t pos) {
  pos = std::clamp<int64_t>(pos, 0, range_);
  if (pos == pos_) return;
  if (owner_) {
    // The owner moves its content and then this bar.
    UiSize p = owner_->GetScrollPos();
    if (horizontal_) p.cx = int(pos);
    else p.cy = int(pos);
    owner_->SetScrollPos(p);
    return;
  }
  StorePos(pos);
}

// Clamps and stores without going through the owner, unlike SetScrollPos, and repaints only on a
// real change.
void ScrollBar::StorePos(int64_t pos) {
  pos = std::clamp<int64_t>(pos, 0, range_);
  if (pos == pos_) return;
  pos_ = pos;
  Invalidate();
}

UiRect ScrollBar::GetThumbRect() const {
  int track = horizontal_ ? rect_.GetWidth() : rect_.GetHeight();
  if (track <= 0) return {};
  int page = track;  // the visible length equals the bar's length
  double total = double(page) + double(range_);
  // The visible length equals the bar length, so the thumb takes the bar's share of bar plus
  // range, but never less than 16 scaled pixels, or the whole bar if that is shorter. With a bar
  // of 100 and a range of 300 at scale 1: 100*100/400 = 25.
  int thumb = std::max(std::min(track, DpiManager::GetInstance()->ScaleInt(16)), int(double(track) * page / total));
  // The thumb travels over the bar minus its own length: position 150 of 300 gives an offset of
  // 75*150/300 = 37.
  int offset = range_ > 0 ? int(double(track - thumb) * double(pos_) / double(range_)) : 0;
  UiRect r = rect_;
  if (horizontal_) {
    r.left += offset;
    r.right = r.left + thumb;
  } else {
    r.top += offset;
    r.bottom = r.top + thumb;
  }
  return r;
}

void ScrollBar::HandleMessage(EventArgs& msg) {
  if (msg.isPropagationStopped()) return;
  int at = horizontal_ ? msg.ptMouse.x : msg.ptMouse.y;
  switch (msg.Type) {
    case kEventMouseButtonDown:
    case kEventMouseDoubleClick: {
      // Disabled bars, and bars with nothing to scroll, ignore presses.
      if (!enabled_ || range_ <= 0) return;
      UiRect thumb = GetThumbRect();
      // A press on the thumb starts a drag from the remembered point and position; a press
      // elsewhere pages by the bar's length toward the click.
      if (thumb.IsPointIn(msg.ptMouse)) {
        dragging_ = true;
        dragStart_ = at;
        dragStartPos_ = pos_;
      } else {
        int page = horizontal_ ? rect_.GetWidth() : rect_.GetHeight();
        bool before = horizontal_ ? msg.ptMouse.x < thumb.left : msg.ptMouse.y < thumb.top;
        SetScrollPos(pos_ + (before ? -page : page));
      }
      return;
    }
    case kEventMouseMove:
      if (dragging_) {
        UiRect thumb = GetThumbRect();
        int track = horizontal_ ? rect_.GetWidth() : rect_.GetHeight();
        int thumbLen = horizontal_ ? thumb.GetWidth() : thumb.GetHeight();
        int free = track - thumbLen;
        // Pixel movement maps to position through the free track: with 75 free pixels and a range
        // of 300, a 15-pixel move adds 60 to the start position. With no free track the position
        // stays.
        if (free > 0) SetScrollPos(dragStartPos_ + int64_t(double(at - dragStart_) * double(range_) / free));
      }
      return;
    case kEventMouseButtonUp:
      dragging_ = false;
      Control::HandleMessage(msg);
      return;
    case kEventMouseScrollWheel:
      // Wheel events go to the owner to scroll; without an owner they are dropped.
      if (owner_) owner_->HandleMessage(msg);
      return;
    default:
      Control::HandleMessage(msg);
  }
}

void ScrollBar::Paint(RenderContext* context, const UiRect&) {
  gfx::Canvas* c = context->GetCanvas();
  // The track is drawn only when its colour has a nonzero alpha byte.
  if ((trackColor_ >> 24) != 0)
    c->drawRect(QRectF(rect_.left, rect_.top, rect_.GetWidth(), rect_.GetHeight()), gfx::Paint(trackColor_));
  if (range_ <= 0) return;
  UiRect t = GetThumbRect();
  // The thumb uses the hot colour while hovered or dragged, and is inset by one pixel on each
  // side.
  uint32_t color = (state_ == kControlStateHot || dragging_) ? thumbHotColor_ : thumbColor_;
  c->drawRect(QRectF(t.left + 1, t.top + 1, t.GetWidth() - 2, t.GetHeight() - 2), gfx::Paint(color));
}

bool ScrollBar::ApplyAttribute(const std::string& name, const std::string& value) {
  if (name == "thumbcolor") thumbColor_ = ColorUtil::String2IntColor(value);
  else if (name == "thumbhotcolor") thumbHotColor_ = ColorUtil::String2IntColor(value);
  else if (name == "trackcolor") trackColor_ = ColorUtil::String2IntColor(value);
  else return Control::ApplyAttribute(name, value);
  Invalidate();
  return true;
}

}  // namespace ui
