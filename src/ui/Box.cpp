/*
 * Lays out a box's children and keeps the box's list of owned children. The plain Layout puts
 * every visible child at the inner rectangle's top-left. VLayout and HLayout share one pair of
 * routines, ArrangeLine and EstimateLine, through an Axis that turns main and cross lengths into
 * heights and widths. Changing the padding, the child margin or the children asks the window to
 * arrange again through ArrangeAncestor; Box::SetPos then places the box and has its layout place
 * the children inside rect_. Box::EstimateSize asks the layout for the content size only on sides
 * set to auto.
 */
#include "ui/Box.h"

#include <algorithm>

#include "common/Log.h"
#include "ui/DpiManager.h"
#include "ui/TextUtil.h"
#include "ui/Window.h"

namespace ui {
namespace {

// The upper bound is never below the minimum, so a maximum below the minimum gives the minimum:
// with min 50 and max 30, any width becomes 50. std::clamp needs its low bound not above its high
// bound.
int ClampW(Control* c, int w) { return std::clamp(w, c->GetMinWidth(), std::max(c->GetMinWidth(), c->GetMaxWidth())); }
int ClampH(Control* c, int h) { return std::clamp(h, c->GetMinHeight(), std::max(c->GetMinHeight(), c->GetMaxHeight())); }

// Works on a copy; the box's own rectangle is left as it is.
UiRect Inner(UiRect rect, const UiRect& padding) {
  rect.Deflate(padding);
  return rect;
}

// The column and row rules are one set along a main axis (height for a column, width for a row) and a cross
// axis; Axis maps main and cross to the sides of sizes, rectangles and controls.
struct Axis {
  // True lays children out top to bottom, with height as the main axis; false lays them out left
  // to right.
  bool vertical;
  int Main(UiSize s) const { return vertical ? s.cy : s.cx; }
  int Cross(UiSize s) const { return vertical ? s.cx : s.cy; }
  UiSize Size(int main, int cross) const { return vertical ? UiSize{cross, main} : UiSize{main, cross}; }
  int Start(const UiRect& r) const { return vertical ? r.top : r.left; }
  int End(const UiRect& r) const { return vertical ? r.bottom : r.right; }
  int CrossStart(const UiRect& r) const { return vertical ? r.left : r.top; }
  int CrossEnd(const UiRect& r) const { return vertical ? r.right : r.bottom; }
  // Takes start and end along the main axis and crossStart and crossEnd along the cross axis, and
  // puts each on the right side of the rectangle.
  UiRect Rect(int start, int crossStart, int end, int crossEnd) const {
    return vertical ? UiRect(crossStart, start, crossEnd, end) : UiRect(start, crossStart, end, crossEnd);
  }
  int FixedMain(Control* c) const { return vertical ? c->GetFixedHeight() : c->GetFixedWidth(); }
  int FixedCross(Control* c) const { return vertical ? c->GetFixedWidth() : c->GetFixedHeight(); }
  int MinMain(Control* c) const { return vertical ? c->GetMinHeight() : c->GetMinWidth(); }
  int MinCross(Control* c) const { return vertical ? c->GetMinWidth() : c->GetMinHeight(); }
  int ClampMain(Control* c, int v) const { return vertical ? ClampH(c, v) : ClampW(c, v); }
  int ClampCross(Control* c, int v) const { return vertical ? ClampW(c, v) : ClampH(c, v); }
};

constexpr Axis kColumn{true};
constexpr Axis kRow{false};

// Fixed and auto lengths first, the rest shared by stretching children; cross lengths stretch or fixed.
UiSize ArrangeLine(const Axis& a, const std::vector<Control*>& children, const UiRect& inner, int childMargin) {
  // The cross length each child may take before its cross margins, e.g. the inner width for a
  // column.
  const int cross = a.Cross({inner.GetWidth(), inner.GetHeight()});
  int fixedTotal = 0, stretchCount = 0, count = 0;
  // Indexed like children; hidden, floating and stretching children keep 0 here until the placing
  // pass.
  std::vector<int> lengths(children.size(), 0);
  for (size_t i = 0; i < children.size(); ++i) {
    Control* c = children[i];
    // Hidden and floating children take no room in the line and are not counted for gaps.
    if (!c->IsVisible() || c->IsFloat()) continue;
    ++count;
    UiRect m = c->GetMargin();
    // Main-axis margins count for every counted child, stretching ones included.
    fixedTotal += a.Start(m) + a.End(m);
    if (a.FixedMain(c) == DUI_LENGTH_STRETCH) {
      ++stretchCount;
      continue;
    }
    // Measured with a main length of 0 and the cross room left after the child's cross margins,
    // then clamped to its own min and max.
    UiSize s = c->EstimateSize(a.Size(0, std::max(0, cross - a.CrossStart(m) - a.CrossEnd(m))));
    lengths[i] = a.ClampMain(c, a.Main(s));
    fixedTotal += lengths[i];
  }
  // Gaps sit only between counted children: three children with margin 4 add 8.
  int gaps = count > 1 ? childMargin * (count - 1) : 0;
  const int available = a.Main({inner.GetWidth(), inner.GetHeight()});
  // A line too short for its children takes the excess off those sized to their content, the last first, down
  // to their least length: a text there ends in "…" within the line instead of running past its end.
  int excess = fixedTotal + gaps - available;
  // Walks from the last child to the first and stops as soon as the excess is gone.
  for (size_t i = children.size(); excess > 0 && i-- > 0;) {
    Control* c = children[i];
    if (!c->IsVisible() || c->IsFloat() || a.FixedMain(c) != DUI_LENGTH_AUTO) continue;
    // A child gives at most what it has above its least length: with excess 30, length 50 and min
    // 40, the cut is 10 and 20 is left for earlier children.
    const int cut = std::min(excess, lengths[i] - std::max(0, a.MinMain(c)));
    // Nothing to give when the child is already at or under its least length.
    if (cut <= 0) continue;
    lengths[i] -= cut;
    fixedTotal -= cut;
    excess -= cut;
  }
  // Never negative: when the line still overflows, stretching children get 0 before their own
  // clamp.
  int rest = std::max(0, available - fixedTotal - gaps);
  int each = stretchCount ? rest / stretchCount : 0;
  // The remainder goes one pixel each to the first stretching children: a rest of 10 over 3 gives
  // 4, 3, 3.
  int extra = stretchCount ? rest % stretchCount : 0;
  int pos = a.Start(inner);
  bool first = true;
  for (size_t i = 0; i < children.size(); ++i) {
    Control* c = children[i];
    // A hidden child, floating or not, is neither placed nor counted.
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) {
      // Floating children sit at the inner top-left, offset by their margins, and do not move pos.
      Layout::PlaceFloat(c, inner);
      continue;
    }
    // The child margin goes before each placed child but the first.
    if (!first) pos += childMargin;
    first = false;
    UiRect m = c->GetMargin();
    int len = lengths[i];
    if (a.FixedMain(c) == DUI_LENGTH_STRETCH) {
      // The clamp may move a child off its share, so the line can end short of or past the inner
      // rectangle.
      len = a.ClampMain(c, each + (extra > 0 ? 1 : 0));
      if (extra > 0) --extra;
    }
    const int crossAvail = std::max(0, cross - a.CrossStart(m) - a.CrossEnd(m));
    // Measured again with its final main length, so a child whose cross length depends on it gets
    // its real size.
    UiSize s = c->EstimateSize(a.Size(len, crossAvail));
    // A stretching cross length fills the room between the cross margins; otherwise the estimate
    // is used. Both are then clamped.
    int crossLen = a.FixedCross(c) == DUI_LENGTH_STRETCH ? crossAvail : a.Cross(s);
    crossLen = a.ClampCross(c, crossLen);
    const int start = pos + a.Start(m);
    const int crossStart = a.CrossStart(inner) + a.CrossStart(m);
    UiRect r = a.Rect(start, crossStart, start + len, crossStart + crossLen);
    c->SetPos(r);
    // The next child starts after this one's end margin.
    pos = a.End(r) + a.End(m);
  }
  // The main length used, from the inner start to past the last end margin (0 with no placed
  // child), and the whole cross length.
  return a.Size(pos - a.Start(inner), cross);
}

// Sums the children's main lengths with their margins and the gaps, takes the largest cross length
// with margins, then adds the padding on both axes.
UiSize EstimateLine(const Axis& a, const std::vector<Control*>& children, UiSize available, const UiRect& padding,
                    int childMargin) {
  int main = 0, cross = 0, count = 0;
  for (Control* c : children) {
    if (!c->IsVisible() || c->IsFloat()) continue;
    ++count;
    UiRect m = c->GetMargin();
    // The cross room is the available cross length less the padding and the child's cross margins;
    // the main room is 0.
    UiSize s = c->EstimateSize(a.Size(
        0, std::max(0, a.Cross(available) - a.CrossStart(padding) - a.CrossEnd(padding) - a.CrossStart(m) -
                           a.CrossEnd(m))));
    // A stretching child counts with its least length only, since it takes whatever is left when
    // arranged.
    int len = a.FixedMain(c) == DUI_LENGTH_STRETCH ? a.MinMain(c) : a.ClampMain(c, a.Main(s));
    int crossLen = a.FixedCross(c) == DUI_LENGTH_STRETCH ? a.MinCross(c) : a.ClampCross(c, a.Cross(s));
    main += len + a.Start(m) + a.End(m);
    cross = std::max(cross, crossLen + a.CrossStart(m) + a.CrossEnd(m));
  }
  if (count > 1) main += childMargin * (count - 1);
  UiSize out = a.Size(main, cross);
  out.cx += padding.left + padding.right;
  out.cy += padding.top + padding.bottom;
  return out;
}

}  // namespace

// ---- Layout ----

Layout::~Layout() = default;

// Scaled before storing, so padding_ holds device pixels; the change takes effect at the window's
// next arrange.
void Layout::SetPadding(UiRect padding, bool needDpiScale) {
  if (needDpiScale) DpiManager::GetInstance()->ScaleRect(padding);
  padding_ = padding;
  if (owner_) owner_->ArrangeAncestor();
}

void Layout::SetChildMargin(int margin, bool needDpiScale) {
  // Scaled first, then any negative result becomes 0.
  childMargin_ = std::max(0, needDpiScale ? DpiManager::GetInstance()->ScaleInt(margin) : margin);
  if (owner_) owner_->ArrangeAncestor();
}

// A known name whose text fails to parse also answers false, so Box::SetAttribute goes on to the
// control attributes and logs it as unknown.
bool Layout::SetAttribute(const std::string& name, const std::string& value) {
  UiRect r;
  int n = 0;
  if (name == "padding" && ParseRectText(value, &r)) SetPadding(r);
  else if (name == "childmargin" && ParseIntText(value, &n)) SetChildMargin(n);
  else return false;
  return true;
}

// Offsets the child by its left and top margins and sizes it from its clamped estimate: an inner
// rectangle at (10,10) with margin 5,5 puts the child's top-left at (15,15). Returns the rectangle
// it set.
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

// Every visible child goes through PlaceFloat, so children overlap at the top-left. The answer
// covers only non-floating ones: their farthest right and bottom edges plus margin, measured from
// the inner corner.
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

// The largest child with its margins, each measured with a zero available size, plus the padding.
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

UiSize VLayout::ArrangeChild(const std::vector<Control*>& children, UiRect rect) {
  return ArrangeLine(kColumn, children, Inner(rect, padding_), childMargin_);
}

UiSize VLayout::EstimateContent(const std::vector<Control*>& children, UiSize available) {
  return EstimateLine(kColumn, children, available, padding_, childMargin_);
}

UiSize HLayout::ArrangeChild(const std::vector<Control*>& children, UiRect rect) {
  return ArrangeLine(kRow, children, Inner(rect, padding_), childMargin_);
}

UiSize HLayout::EstimateContent(const std::vector<Control*>& children, UiSize available) {
  return EstimateLine(kRow, children, available, padding_, childMargin_);
}

// ---- Box ----

Box::Box(Layout* layout) : layout_(layout ? layout : new Layout) { layout_->SetOwner(this); }

Box::~Box() {
  // Children go first, while this box is still a whole Box.
  std::vector<Control*> items;
  // items_ is emptied before any delete, so during each child's destruction this box lists none of
  // them.
  items.swap(items_);
  for (Control* c : items) delete c;
}

void Box::SetAttribute(const std::wstring& name, const std::wstring& value) {
  std::string n = ToUtf8(name);
  std::string v = ToUtf8(value);
  // Layout attributes (padding, childmargin) are tried first; the rest go through the
  // ApplyAttribute chain.
  if (layout_->SetAttribute(n, v)) return;
  if (!ApplyAttribute(n, v)) LOG_WARN("unknown attribute \"%s\" skipped", n.c_str());
}

bool Box::ApplyAttribute(const std::string& name, const std::string& value) {
  return Control::ApplyAttribute(name, value);
}

bool Box::Add(Control* control) { return AddAt(control, items_.size()); }

bool Box::AddAt(Control* control, size_t index) {
  // index may equal the count, which appends.
  if (!control || control == this || index > items_.size()) return false;
  if (control->HasOwner()) {
    // Two owners would both delete it.
    LOG_WARN("control \"%s\" already has an owner; not added", control->GetName().c_str());
    return false;
  }
  for (Box* p = parent_; p; p = p->GetParent())
    if (p == control) return false;  // no cycles
  items_.insert(items_.begin() + std::ptrdiff_t(index), control);
  // Hands the child this box's window and this box as parent; a child box passes them down its own
  // subtree.
  control->SetWindow(window_, this);
  ArrangeAncestor();
  return true;
}

int Box::GetItemIndex(Control* control) const {
  auto it = std::find(items_.begin(), items_.end(), control);
  // -1 when the control is not a direct child.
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
  // Repaints the area the removed child covered.
  if (window_) window_->Invalidate(c->GetPos());
  if (window_ && window_->IsInHandler()) window_->DeleteLater(c);  // it may be the control being dispatched to
  else delete c;
  ArrangeAncestor();
  return true;
}

// Unlike RemoveAt, this leaves the control alive. The window is told with false, as when a control
// is hidden, and the control loses its window and parent.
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

// Removes from the end so no element shifts; each goes through RemoveAt, with its repaint and
// possibly deferred delete.
void Box::RemoveAll() {
  while (!items_.empty()) RemoveAt(items_.size() - 1);
}

Control* Box::FindSubControl(const std::string& name) {
  // Pre-order: a child's own name is checked before its descendants, and a whole earlier subtree
  // before a later sibling; the first match wins.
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
  // Passes the window down the whole subtree, each child getting this box as parent.
  for (Control* c : items_) c->SetWindow(window, this);
}

void Box::SetPos(UiRect rect) {
  Control::SetPos(rect);
  // Uses rect_ rather than rect, so the children see the rectangle after PlaceHolder::SetPos has
  // turned an inverted one into an empty one.
  layout_->ArrangeChild(items_, rect_);
}

UiSize Box::EstimateSize(UiSize available) {
  UiSize s = Control::EstimateSize(available);
  // Fixed and stretching sides keep the base result; only auto sides take the content size,
  // padding included.
  if (fixedWidth_ == DUI_LENGTH_AUTO || fixedHeight_ == DUI_LENGTH_AUTO) {
    UiSize content = layout_->EstimateContent(items_, available);
    if (fixedWidth_ == DUI_LENGTH_AUTO) s.cx = content.cx;
    if (fixedHeight_ == DUI_LENGTH_AUTO) s.cy = content.cy;
  }
  return s;
}

void Box::PaintChild(RenderContext* context, const UiRect& rcPaint) {
  UiRect clip = rect_;
  // Nothing is painted when the box and the paint area do not overlap; children are clipped to
  // their intersection.
  if (!clip.Intersect(rcPaint)) return;
  AutoClip autoClip(context, clip, true);
  // Children paint in list order, so later ones cover earlier ones.
  for (Control* c : items_) {
    if (!c->IsVisible() || !c->GetPos().Intersects(rcPaint)) continue;
    c->AlphaPaint(context, rcPaint);
  }
}

Control* Box::FindControlAt(UiPoint point) {
  if (!visible_ || !rect_.IsPointIn(point)) return nullptr;
  if (mouseChildEnabled_) {
    // Searched from last to first so the child painted on top wins.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
      if (Control* hit = (*it)->FindControlAt(point)) return hit;
  }
  // The box itself answers only when no child took the point (or child hits are off) and the box
  // takes the mouse.
  return mouseEnabled_ ? this : nullptr;
}

void Box::SetEnabled(bool enabled) {
  Control::SetEnabled(enabled);
  // Every child follows, so enabling the box also enables a child that was disabled on its own.
  for (Control* c : items_) c->SetEnabled(enabled);
}

}  // namespace ui
