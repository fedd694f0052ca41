#include "ui/Box.h"

#include <algorithm>

#include "common/Log.h"
#include "ui/DpiManager.h"
#include "ui/TextUtil.h"
#include "ui/Window.h"

namespace ui {
namespace {

int ClampW(Control* c, int w) { return std::clamp(w, c->GetMinWidth(), std::max(c->GetMinWidth(), c->GetMaxWidth())); }
int ClampH(Control* c, int h) { return std::clamp(h, c->GetMinHeight(), std::max(c->GetMinHeight(), c->GetMaxHeight())); }

UiRect Inner(UiRect rect, const UiRect& padding) {
  rect.Deflate(padding);
  return rect;
}

}  // namespace

// ---- Layout ----

Layout::~Layout() = default;

void Layout::SetPadding(UiRect padding, bool needDpiScale) {
  if (needDpiScale) DpiManager::GetInstance()->ScaleRect(padding);
  padding_ = padding;
  if (owner_) owner_->ArrangeAncestor();
}

void Layout::SetChildMargin(int margin, bool needDpiScale) {
  childMargin_ = std::max(0, needDpiScale ? DpiManager::GetInstance()->ScaleInt(margin) : margin);
  if (owner_) owner_->ArrangeAncestor();
}

bool Layout::SetAttribute(const std::string& name, const std::string& value) {
  UiRect r;
  int n = 0;
  if (name == "padding" && ParseRectText(value, &r)) SetPadding(r);
  else if (name == "childmargin" && ParseIntText(value, &n)) SetChildMargin(n);
  else return false;
  return true;
}

UiRect Layout::PlaceFloat(Control* child, const UiRect& inner) {
  UiRect m = child->GetMargin();
  UiSize avail{std::max(0, inner.GetWidth() - m.left - m.right), std::max(0, inner.GetHeight() - m.top - m.bottom)};
  UiSize s = child->EstimateSize(avail);
  UiRect r(inner.left + m.left, inner.top + m.top, 0, 0);
  r.right = r.left + ClampW(child, s.cx);
  r.bottom = r.top + ClampH(child, s.cy);
  child->SetPos(r);
  return r;
}

UiSize Layout::ArrangeChild(const std::vector<Control*>& children, UiRect rect) {
  UiRect inner = Inner(rect, padding_);
  UiSize used;
  for (Control* c : children) {
    if (!c->IsVisible()) continue;
    UiRect r = PlaceFloat(c, inner);
    if (!c->IsFloat()) {
      used.cx = std::max(used.cx, r.right - inner.left + c->GetMargin().right);
      used.cy = std::max(used.cy, r.bottom - inner.top + c->GetMargin().bottom);
    }
  }
  return used;
}

UiSize Layout::EstimateContent(const std::vector<Control*>& children, UiSize available) {
  UiSize out;
  for (Control* c : children) {
    if (!c->IsVisible() || c->IsFloat()) continue;
    UiRect m = c->GetMargin();
    UiSize s = c->EstimateSize({0, 0});
    out.cx = std::max(out.cx, s.cx + m.left + m.right);
    out.cy = std::max(out.cy, s.cy + m.top + m.bottom);
  }
  (void)available;
  out.cx += padding_.left + padding_.right;
  out.cy += padding_.top + padding_.bottom;
  return out;
}

// Column: fixed and auto heights first, the rest shared by stretching children; widths stretch or fixed.
UiSize VLayout::ArrangeChild(const std::vector<Control*>& children, UiRect rect) {
  UiRect inner = Inner(rect, padding_);
  const int width = inner.GetWidth();
  int fixedTotal = 0, stretchCount = 0, count = 0;
  std::vector<int> heights(children.size(), 0);
  for (size_t i = 0; i < children.size(); ++i) {
    Control* c = children[i];
    if (!c->IsVisible() || c->IsFloat()) continue;
    ++count;
    UiRect m = c->GetMargin();
    fixedTotal += m.top + m.bottom;
    if (c->GetFixedHeight() == DUI_LENGTH_STRETCH) {
      ++stretchCount;
      continue;
    }
    UiSize s = c->EstimateSize({std::max(0, width - m.left - m.right), 0});
    heights[i] = ClampH(c, s.cy);
    fixedTotal += heights[i];
  }
  int gaps = count > 1 ? childMargin_ * (count - 1) : 0;
  int left = std::max(0, inner.GetHeight() - fixedTotal - gaps);
  int each = stretchCount ? left / stretchCount : 0;
  int extra = stretchCount ? left % stretchCount : 0;
  int y = inner.top;
  bool first = true;
  for (size_t i = 0; i < children.size(); ++i) {
    Control* c = children[i];
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) {
      PlaceFloat(c, inner);
      continue;
    }
    if (!first) y += childMargin_;
    first = false;
    UiRect m = c->GetMargin();
    int h = heights[i];
    if (c->GetFixedHeight() == DUI_LENGTH_STRETCH) {
      h = ClampH(c, each + (extra > 0 ? 1 : 0));
      if (extra > 0) --extra;
    }
    UiSize s = c->EstimateSize({std::max(0, width - m.left - m.right), h});
    int w = c->GetFixedWidth() == DUI_LENGTH_STRETCH ? std::max(0, width - m.left - m.right) : s.cx;
    w = ClampW(c, w);
    UiRect r(inner.left + m.left, y + m.top, inner.left + m.left + w, y + m.top + h);
    c->SetPos(r);
    y = r.bottom + m.bottom;
  }
  return {width, y - inner.top};
}

UiSize VLayout::EstimateContent(const std::vector<Control*>& children, UiSize available) {
  UiSize out;
  int count = 0;
  for (Control* c : children) {
    if (!c->IsVisible() || c->IsFloat()) continue;
    ++count;
    UiRect m = c->GetMargin();
    UiSize s = c->EstimateSize({std::max(0, available.cx - padding_.left - padding_.right - m.left - m.right), 0});
    int h = c->GetFixedHeight() == DUI_LENGTH_STRETCH ? c->GetMinHeight() : ClampH(c, s.cy);
    int w = c->GetFixedWidth() == DUI_LENGTH_STRETCH ? c->GetMinWidth() : ClampW(c, s.cx);
    out.cy += h + m.top + m.bottom;
    out.cx = std::max(out.cx, w + m.left + m.right);
  }
  if (count > 1) out.cy += childMargin_ * (count - 1);
  out.cx += padding_.left + padding_.right;
  out.cy += padding_.top + padding_.bottom;
  return out;
}

// Row: the column rules with width and height exchanged.
UiSize HLayout::ArrangeChild(const std::vector<Control*>& children, UiRect rect) {
  UiRect inner = Inner(rect, padding_);
  const int height = inner.GetHeight();
  int fixedTotal = 0, stretchCount = 0, count = 0;
  std::vector<int> widths(children.size(), 0);
  for (size_t i = 0; i < children.size(); ++i) {
    Control* c = children[i];
    if (!c->IsVisible() || c->IsFloat()) continue;
    ++count;
    UiRect m = c->GetMargin();
    fixedTotal += m.left + m.right;
    if (c->GetFixedWidth() == DUI_LENGTH_STRETCH) {
      ++stretchCount;
      continue;
    }
    UiSize s = c->EstimateSize({0, std::max(0, height - m.top - m.bottom)});
    widths[i] = ClampW(c, s.cx);
    fixedTotal += widths[i];
  }
  int gaps = count > 1 ? childMargin_ * (count - 1) : 0;
  int left = std::max(0, inner.GetWidth() - fixedTotal - gaps);
  int each = stretchCount ? left / stretchCount : 0;
  int extra = stretchCount ? left % stretchCount : 0;
  int x = inner.left;
  bool first = true;
  for (size_t i = 0; i < children.size(); ++i) {
    Control* c = children[i];
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) {
      PlaceFloat(c, inner);
      continue;
    }
    if (!first) x += childMargin_;
    first = false;
    UiRect m = c->GetMargin();
    int w = widths[i];
    if (c->GetFixedWidth() == DUI_LENGTH_STRETCH) {
      w = ClampW(c, each + (extra > 0 ? 1 : 0));
      if (extra > 0) --extra;
    }
    UiSize s = c->EstimateSize({w, std::max(0, height - m.top - m.bottom)});
    int h = c->GetFixedHeight() == DUI_LENGTH_STRETCH ? std::max(0, height - m.top - m.bottom) : s.cy;
    h = ClampH(c, h);
    UiRect r(x + m.left, inner.top + m.top, x + m.left + w, inner.top + m.top + h);
    c->SetPos(r);
    x = r.right + m.right;
  }
  return {x - inner.left, height};
}

UiSize HLayout::EstimateContent(const std::vector<Control*>& children, UiSize available) {
  UiSize out;
  int count = 0;
  for (Control* c : children) {
    if (!c->IsVisible() || c->IsFloat()) continue;
    ++count;
    UiRect m = c->GetMargin();
    UiSize s = c->EstimateSize({0, std::max(0, available.cy - padding_.top - padding_.bottom - m.top - m.bottom)});
    int w = c->GetFixedWidth() == DUI_LENGTH_STRETCH ? c->GetMinWidth() : ClampW(c, s.cx);
    int h = c->GetFixedHeight() == DUI_LENGTH_STRETCH ? c->GetMinHeight() : ClampH(c, s.cy);
    out.cx += w + m.left + m.right;
    out.cy = std::max(out.cy, h + m.top + m.bottom);
  }
  if (count > 1) out.cx += childMargin_ * (count - 1);
  out.cx += padding_.left + padding_.right;
  out.cy += padding_.top + padding_.bottom;
  return out;
}

// ---- Box ----

Box::Box(Layout* layout) : layout_(layout ? layout : new Layout) { layout_->SetOwner(this); }

Box::~Box() {
  // Children go first, while this box is still a whole Box.
  std::vector<Control*> items;
  items.swap(items_);
  for (Control* c : items) delete c;
}

void Box::SetAttribute(const std::wstring& name, const std::wstring& value) {
  std::string n = ToUtf8(name);
  std::string v = ToUtf8(value);
  if (layout_->SetAttribute(n, v)) return;
  if (!ApplyAttribute(n, v)) LOG_WARN("unknown attribute \"%s\" skipped", n.c_str());
}

bool Box::ApplyAttribute(const std::string& name, const std::string& value) {
  return Control::ApplyAttribute(name, value);
}

bool Box::Add(Control* control) { return AddAt(control, items_.size()); }

bool Box::AddAt(Control* control, size_t index) {
  if (!control || control == this || index > items_.size()) return false;
  if (std::find(items_.begin(), items_.end(), control) != items_.end()) return false;
  for (Box* p = parent_; p; p = p->GetParent())
    if (p == control) return false;  // no cycles
  if (Box* old = control->GetParent()) {
    // Moving between boxes: detach without deleting.
    auto& v = old->items_;
    v.erase(std::remove(v.begin(), v.end(), control), v.end());
    if (control->GetWindow()) control->GetWindow()->ReapControl(control, false);
  }
  items_.insert(items_.begin() + std::ptrdiff_t(index), control);
  control->SetWindow(window_, this);
  ArrangeAncestor();
  return true;
}

int Box::GetItemIndex(Control* control) const {
  auto it = std::find(items_.begin(), items_.end(), control);
  return it == items_.end() ? -1 : int(it - items_.begin());
}

bool Box::Remove(Control* control) {
  int i = GetItemIndex(control);
  return i >= 0 && RemoveAt(size_t(i));
}

bool Box::RemoveAt(size_t index) {
  if (index >= items_.size()) return false;
  Control* c = items_[index];
  items_.erase(items_.begin() + std::ptrdiff_t(index));
  if (window_) window_->Invalidate(c->GetPos());
  if (window_ && window_->IsInHandler()) window_->DeleteLater(c);  // it may be the control being dispatched to
  else delete c;
  ArrangeAncestor();
  return true;
}

bool Box::Detach(Control* control) {
  int i = GetItemIndex(control);
  if (i < 0) return false;
  items_.erase(items_.begin() + i);
  if (window_) {
    window_->Invalidate(control->GetPos());
    window_->ReapControl(control, false);
  }
  control->SetWindow(nullptr, nullptr);
  ArrangeAncestor();
  return true;
}

void Box::RemoveAll() {
  while (!items_.empty()) RemoveAt(items_.size() - 1);
}

Control* Box::FindSubControl(const std::string& name) {
  for (Control* c : items_) {
    if (c->GetName() == name) return c;
    if (auto* b = dynamic_cast<Box*>(c))
      if (Control* found = b->FindSubControl(name)) return found;
  }
  return nullptr;
}

Control* Box::FindSubControl(const std::wstring& name) { return FindSubControl(ToUtf8(name)); }

Control* Box::Get(const std::string& name) {
  for (Control* c : items_)
    if (c->GetName() == name) return c;
  return nullptr;
}

Control* Box::Get(const std::wstring& name) { return Get(ToUtf8(name)); }

void Box::SetWindow(Window* window, Box* parent) {
  Control::SetWindow(window, parent);
  for (Control* c : items_) c->SetWindow(window, this);
}

void Box::SetPos(UiRect rect) {
  Control::SetPos(rect);
  layout_->ArrangeChild(items_, rect_);
}

UiSize Box::EstimateSize(UiSize available) {
  UiSize s = Control::EstimateSize(available);
  if (fixedWidth_ == DUI_LENGTH_AUTO || fixedHeight_ == DUI_LENGTH_AUTO) {
    UiSize content = layout_->EstimateContent(items_, available);
    if (fixedWidth_ == DUI_LENGTH_AUTO) s.cx = content.cx;
    if (fixedHeight_ == DUI_LENGTH_AUTO) s.cy = content.cy;
  }
  return s;
}

void Box::PaintChild(RenderContext* context, const UiRect& rcPaint) {
  UiRect clip = rect_;
  if (!clip.Intersect(rcPaint)) return;
  AutoClip autoClip(context, clip, true);
  for (Control* c : items_) {
    if (!c->IsVisible() || !c->GetPos().Intersects(rcPaint)) continue;
    c->AlphaPaint(context, rcPaint);
  }
}

Control* Box::FindControlAt(UiPoint point) {
  if (!visible_ || !rect_.IsPointIn(point)) return nullptr;
  if (mouseChildEnabled_) {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
      if (Control* hit = (*it)->FindControlAt(point)) return hit;
  }
  return mouseEnabled_ ? this : nullptr;
}

void Box::SetEnabled(bool enabled) {
  Control::SetEnabled(enabled);
  for (Control* c : items_) c->SetEnabled(enabled);
}

}  // namespace ui
