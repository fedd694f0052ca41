/*
 * Parses attribute texts and implements the two base layers of every control. PlaceHolder holds
 * geometry, visibility and length rules, and any change to them asks the window to arrange again.
 * Control maps attribute names to setters, expands classes into more attributes under thread-local
 * limits, and keeps colours. Its events go through SendEvent, which runs the handlers for the type
 * and then for kEventAll; only when none stops the event does HandleMessage change the state and
 * call the MouseEnter, ButtonDown, ButtonUp and ButtonClick hooks. Painting goes background, state
 * colour, text, border.
 */
#include "ui/Control.h"

#include <QString>
#include <charconv>
#include <climits>
#include <utility>

#include "common/DestroyHook.h"
#include "common/Log.h"
#include "ui/Box.h"
#include "ui/ColorUtil.h"
#include "ui/DpiManager.h"
#include "ui/GlobalManager.h"
#include "ui/LayoutReport.h"
#include "ui/ScrollableBox.h"
#include "ui/TextUtil.h"
#include "ui/Window.h"

namespace ui {

// Accepts an optional run of spaces on each side of one integer and nothing else: " 42 " gives 42,
// while "+5", "4x" and tabs fail, since std::from_chars takes no plus sign. The value is clamped
// to plus or minus one million, so "3000000" gives 1000000; a number beyond long long fails.
bool ParseIntText(const std::string& text, int* out) {
  const char* b = text.data();
  const char* e = b + text.size();
  while (b < e && *b == ' ') ++b;
  long long v = 0;
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p == b) return false;
  while (p < e && *p == ' ') ++p;
  if (p != e) return false;
  *out = int(std::clamp<long long>(v, -1000000, 1000000));
  return true;
}

bool ParseRectText(const std::string& text, UiRect* out) {
  int v[4];
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    size_t comma = text.find(',', start);
    // The first three parts must end at a comma and the fourth must not: "1,2,3" and "1,2,3,4,5"
    // both fail.
    if ((i < 3) != (comma != std::string::npos)) return false;
    std::string part = text.substr(start, i < 3 ? comma - start : std::string::npos);
    if (!ParseIntText(part, &v[i])) return false;
    start = comma + 1;
  }
  *out = UiRect(v[0], v[1], v[2], v[3]);
  return true;
}

namespace {
constexpr int kMaxLength = 32767;  // the largest width, height or margin a skin may set
}  // namespace

// Only these two texts are true; "TRUE", "yes" and every other text are false.
bool ParseBoolText(const std::string& text) { return text == "true" || text == "1"; }

// ---- PlaceHolder ----

PlaceHolder::PlaceHolder() = default;

PlaceHolder::~PlaceHolder() { lifetime::NotifyDestroyed(this); }

std::wstring PlaceHolder::GetWName() const { return ToWide(name_); }
void PlaceHolder::SetName(const std::wstring& name) { name_ = ToUtf8(name); }

void PlaceHolder::SetWindow(Window* window, Box* parent) {
  window_ = window;
  parent_ = parent;
}

UiRect PlaceHolder::GetPos(bool) const { return rect_; }

// An inverted rectangle collapses to zero width or height at its left or top edge.
void PlaceHolder::SetPos(UiRect rect) {
  if (rect.right < rect.left) rect.right = rect.left;
  if (rect.bottom < rect.top) rect.bottom = rect.top;
  rect_ = rect;
}

// Sums the scroll positions of every scrollable ancestor, not only the nearest.
UiPoint PlaceHolder::GetScrollOffset() const {
  UiPoint offset;
  for (Box* p = parent_; p; p = p->GetParent()) {
    if (auto* s = dynamic_cast<ScrollableBox*>(p)) {
      UiSize pos = s->GetScrollPos();
      offset.x += pos.cx;
      offset.y += pos.cy;
    }
  }
  return offset;
}

void PlaceHolder::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  // The window is told only about a Control: NoteShown on showing, ReapControl with false on
  // hiding.
  if (auto* c = dynamic_cast<Control*>(this); c && window_) {
    if (visible) window_->NoteShown(c);
    else window_->ReapControl(c, false);
  }
  ArrangeAncestor();
}

void PlaceHolder::SetFloat(bool isFloat) {
  if (float_ == isFloat) return;
  float_ = isFloat;
  ArrangeAncestor();
}

namespace {
int ScaleLength(int v, bool needDpiScale) {
  // Every negative below DUI_LENGTH_AUTO becomes DUI_LENGTH_STRETCH; other negatives pass through
  // unscaled. Only non-negative lengths are DPI-scaled.
  if (v < 0) return v < DUI_LENGTH_AUTO ? DUI_LENGTH_STRETCH : v;
  return needDpiScale ? DpiManager::GetInstance()->ScaleInt(v) : v;
}
}  // namespace

void PlaceHolder::SetFixedWidth(int width, bool needDpiScale) {
  int w = ScaleLength(width, needDpiScale);
  if (w == fixedWidth_) return;
  fixedWidth_ = w;
  ArrangeAncestor();
}

void PlaceHolder::SetFixedHeight(int height, bool needDpiScale) {
  int h = ScaleLength(height, needDpiScale);
  if (h == fixedHeight_) return;
  fixedHeight_ = h;
  ArrangeAncestor();
}

// These bounds are never negative, so a special negative length becomes 0. Unlike the fixed
// lengths, they ask for an arrange even when unchanged.
void PlaceHolder::SetMinWidth(int v, bool s) { minWidth_ = std::max(0, ScaleLength(v, s)); ArrangeAncestor(); }
void PlaceHolder::SetMaxWidth(int v, bool s) { maxWidth_ = std::max(0, ScaleLength(v, s)); ArrangeAncestor(); }
void PlaceHolder::SetMinHeight(int v, bool s) { minHeight_ = std::max(0, ScaleLength(v, s)); ArrangeAncestor(); }
void PlaceHolder::SetMaxHeight(int v, bool s) { maxHeight_ = std::max(0, ScaleLength(v, s)); ArrangeAncestor(); }

void PlaceHolder::SetMargin(UiRect margin, bool needDpiScale) {
  if (needDpiScale) DpiManager::GetInstance()->ScaleRect(margin);
  margin_ = margin;
  ArrangeAncestor();
}

UiSize PlaceHolder::EstimateSize(UiSize available) {
  UiSize s{fixedWidth_, fixedHeight_};
  // Auto counts as 0 here, stretch takes all of the available length, and a fixed length is
  // answered as set.
  if (s.cx == DUI_LENGTH_AUTO) s.cx = 0;
  if (s.cy == DUI_LENGTH_AUTO) s.cy = 0;
  if (s.cx == DUI_LENGTH_STRETCH) s.cx = available.cx;
  if (s.cy == DUI_LENGTH_STRETCH) s.cy = available.cy;
  return s;
}

void PlaceHolder::Invalidate() {
  if (window_ && visible_) window_->Invalidate(rect_);
}

void PlaceHolder::ArrangeAncestor() {
  // Only flags the window; nothing is arranged until the window acts on the flag.
  if (window_) window_->NeedArrange();
}

// ---- Control ----

Control::Control() = default;

Control::~Control() {
  if (window_) window_->ReapControl(this, true);
}

void Control::SetAttribute(const std::wstring& name, const std::wstring& value) {
  std::string n = ToUtf8(name);
  if (!ApplyAttribute(n, ToUtf8(value))) LOG_WARN("unknown attribute \"%s\" skipped", n.c_str());
}

void Control::SetAttribute(const std::string& name, const std::string& value) {
  // The UTF-8 form reaches the wide one, which controls override.
  SetAttribute(ToWide(name), ToWide(value));
}

bool Control::ApplyAttribute(const std::string& name, const std::string& value) {
  int n = 0;
  UiRect r;
  // Names are tried in order. A numeric attribute whose text fails to parse falls through to the
  // final false, so the caller logs it as unknown.
  if (name == "name") SetName(value);
  else if (name == "class") SetClass(value);
  else if (name == "width" || name == "height") {
    // -100 only marks text that is neither keyword and sends it to ParseIntText.
    int len = value == "stretch" ? DUI_LENGTH_STRETCH : value == "auto" ? DUI_LENGTH_AUTO : -100;
    if (len == -100 && !ParseIntText(value, &len)) return false;
    if (len < DUI_LENGTH_AUTO) len = 0;
    // Lengths above kMaxLength are capped with a warning, e.g. 40000 becomes 32767.
    if (len > kMaxLength) {
      LOG_WARN("%s %d is too large; %d used", name.c_str(), len, kMaxLength);
      len = kMaxLength;
    }
    if (name == "width") SetFixedWidth(len);
    else SetFixedHeight(len);
  } else if (name == "minwidth" && ParseIntText(value, &n)) SetMinWidth(n);
  else if (name == "maxwidth" && ParseIntText(value, &n)) SetMaxWidth(n);
  else if (name == "minheight" && ParseIntText(value, &n)) SetMinHeight(n);
  else if (name == "maxheight" && ParseIntText(value, &n)) SetMaxHeight(n);
  else if (name == "margin" && ParseRectText(value, &r)) {
    // A too-large margin is dropped but still answers true, so it is not also logged as unknown.
    if (std::max({r.left, r.top, r.right, r.bottom}) > kMaxLength) {
      LOG_WARN("margin %s is too large; skipped", value.c_str());
      return true;
    }
    SetMargin(r);
  }
  else if (name == "float") SetFloat(ParseBoolText(value));
  else if (name == "visible") SetVisible(ParseBoolText(value));
  else if (name == "enabled") SetEnabled(ParseBoolText(value));
  else if (name == "mouse") SetMouseEnabled(ParseBoolText(value));
  else if (name == "mousechild") SetMouseChildEnabled(ParseBoolText(value));
  else if (name == "keyboard") SetKeyboardEnabled(ParseBoolText(value));
  else if (name == "wanttab") SetWantTab(ParseBoolText(value));
  else if (name == "bkcolor") SetBkColor(value);
  else if (name == "normalcolor") SetColorMap(kControlStateNormalBgColor, value);
  else if (name == "hotcolor") SetColorMap(kControlStateHoverBgColor, value);
  else if (name == "pushedcolor") SetColorMap(kControlStatePushedBgColor, value);
  else if (name == "disabledcolor") SetColorMap(kControlStateDisabledBgColor, value);
  else if (name == "bordercolor") SetBorderColor(value);
  else if (name == "bordersize" && ParseIntText(value, &n)) SetBorderSize(n);
  else if (name == "cursortype") {
    // A number picks a cursor directly, and SetCursorType clamps it to 0..2.
    if (value == "arrow") SetCursorType(kCursorArrow);
    else if (value == "hand") SetCursorType(kCursorHand);
    else if (value == "ibeam") SetCursorType(kCursorIBeam);
    else if (ParseIntText(value, &n)) SetCursorType(n);
    else return false;
  } else return false;
  return true;
}

namespace {

// Where class expansion stands on this thread: how deep the class attributes being applied are nested, the
// steps left for the outermost SetClass, and the skin being built (null outside one).
struct ClassExpansion {
  // How deeply SetClass calls are nested on this thread right now; 0 outside any.
  int depth = 0;
  // Steps left in the current outermost expansion; each class applied costs 1 plus its attribute
  // count.
  int steps = 0;
  // The innermost ClassExpansionScope on this thread.
  ClassExpansionScope* skin = nullptr;
};
thread_local ClassExpansion g_expansion;

// One WARN per skin (per outermost SetClass outside a skin).
void WarnClassLimit(const std::string& name, bool& warnedOutsideSkin) {
  // Inside a skin the flag lives in the scope, so one warning covers the whole skin; outside one,
  // each outermost SetClass resets the flag.
  bool& warned = g_expansion.skin ? g_expansion.skin->warned : warnedOutsideSkin;
  if (warned) return;
  warned = true;
  LOG_WARN("class expansion stopped at class \"%s\"%s%s: classes nest deeper than %d or take more than %d steps",
           name.c_str(), g_expansion.skin ? " in " : "", g_expansion.skin ? g_expansion.skin->source.c_str() : "",
           Control::kMaxClassDepth, Control::kMaxClassSteps);
}

}  // namespace

// Scopes form a stack: each remembers the one it covers and restores it when destroyed.
ClassExpansionScope::ClassExpansionScope(std::string source) : source(std::move(source)), outer_(g_expansion.skin) {
  g_expansion.skin = this;
}

ClassExpansionScope::~ClassExpansionScope() { g_expansion.skin = outer_; }

void Control::SetClass(const std::string& className) {
  class_ = className;
  // A class may name classes in its own "class" attribute, itself included: nesting and the steps of one
  // expansion (each class applied and each of its attributes) are bounded.
  static thread_local bool warnedOutsideSkin = false;
  ClassExpansionScope* skin = g_expansion.skin;
  const bool outermost = g_expansion.depth == 0;
  if (outermost) {
    // The outermost call gets the fixed step budget, or the skin's remaining steps when those are
    // fewer.
    g_expansion.steps = skin ? std::min(kMaxClassSteps, skin->stepsLeft) : kMaxClassSteps;
    warnedOutsideSkin = false;
  }
  const int stepsBefore = g_expansion.steps;
  ++g_expansion.depth;
  // A class value is a list of names separated by blanks; each names attributes in the class table.
  size_t start = 0;
  // Names are split at single blanks; empty pieces from doubled blanks are skipped.
  while (start < className.size()) {
    size_t end = className.find(' ', start);
    if (end == std::string::npos) end = className.size();
    std::string one = className.substr(start, end - start);
    start = end + 1;
    if (one.empty()) continue;
    const auto* attrs = GlobalManager::GetClassAttributes(one);
    if (!attrs) {
      // In a skin only the first unknown class warns; outside one, each unknown class does.
      if (!skin || !skin->warnedUnknown) LOG_WARN("unknown class \"%s\"%s", one.c_str(), skin ? " (and maybe more in this skin)" : "");
      if (skin) skin->warnedUnknown = true;
      continue;
    }
    // The min keeps 1 plus the count from overflowing int. Nesting too deep or too few steps left
    // zeroes the steps, so each enclosing expansion stops at its next class as well.
    if (g_expansion.depth > kMaxClassDepth || g_expansion.steps < 1 + int(std::min<size_t>(attrs->size(), INT_MAX - 1))) {
      g_expansion.steps = 0;
      WarnClassLimit(one, warnedOutsideSkin);
      break;
    }
    // With 10 steps left, a class of 3 attributes costs 4 and leaves 6.
    g_expansion.steps -= 1 + int(attrs->size());
    const AttributeList copy = *attrs;  // an attribute may change the class table
    // A "class" attribute comes back into SetClass one level deeper and spends from the same
    // steps.
    for (const auto& [n, v] : copy) SetAttribute(ToWide(n), ToWide(v));
  }
  --g_expansion.depth;
  // Only the outermost call charges the skin, with everything the whole expansion spent.
  if (outermost && skin) skin->stepsLeft -= stepsBefore - g_expansion.steps;
}

void Control::SetClass(const std::wstring& className) { SetClass(ToUtf8(className)); }

void Control::SetBkColor(const std::string& color) {
  bkColorText_ = color;
  // Empty text gives 0, whose zero alpha makes PaintBkColor draw nothing.
  bkColor_ = color.empty() ? 0 : ColorUtil::String2IntColor(color);
  Invalidate();
}

void Control::SetBkColor(const std::wstring& color) { SetBkColor(ToUtf8(color)); }

void Control::SetColorMap(int type, const std::string& color) {
  // Types outside the table are ignored.
  if (type < 0 || type >= int(stateColors_.size())) return;
  stateColors_[size_t(type)] = color;
  stateColorValues_[size_t(type)] = color.empty() ? 0 : ColorUtil::String2IntColor(color);
  Invalidate();
}

std::string Control::GetStateColor(int type) const {
  if (type < 0 || type >= int(stateColors_.size())) return {};
  return stateColors_[size_t(type)];
}

void Control::SetBorderColor(const std::string& color) {
  borderColor_ = ColorUtil::String2IntColor(color);
  Invalidate();
}

void Control::SetBorderSize(int size) {
  // The size is always DPI-scaled, then kept within 0..1000.
  borderSize_ = std::clamp(DpiManager::GetInstance()->ScaleInt(size), 0, 1000);
  Invalidate();
}

void Control::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // Enabling or disabling resets the state, dropping any hot or pushed look.
  state_ = enabled ? kControlStateNormal : kControlStateDisabled;
  Invalidate();
}

void Control::SetVisible(bool visible) {
  if (visible_ == visible) return;
  if (visible_) Invalidate();  // the old place
  // Runs after the repaint above, since PlaceHolder::Invalidate does nothing for a hidden control.
  PlaceHolder::SetVisible(visible);
}

void Control::SetState(ControlStateType state) {
  if (state_ == state) return;
  state_ = state;
  Invalidate();
}

void Control::SetCursorType(int type) {
  cursorType_ = std::clamp(type, 0, 2);
  // Applied at once when the mouse is over this control; otherwise a set-cursor event applies it.
  if (window_ && window_->GetHoverControl() == this) window_->ApplyCursor(cursorType_);
}

void Control::SetFocus() {
  if (window_) window_->SetFocus(this);
}

// A one-pixel-wide line at the left edge, full height.
UiRect Control::GetInputCaretRect() const { return UiRect(rect_.left, rect_.top, rect_.left + 1, rect_.bottom); }

bool Control::IsFocused() const { return window_ && window_->GetFocus() == this; }

void Control::AttachEvent(EventType type, const EventCallback& callback) {
  // Empty callbacks are ignored; handlers of one type run in the order they were attached.
  if (callback) handlers_[type].push_back(callback);
}

// Drops every handler of that type.
void Control::DetachEvent(EventType type) { handlers_.erase(type); }

bool Control::RunHandlers(const EventArgs& msg) {
  // Handlers for the event's own type run before the catch-all ones. A handler that answers false
  // or stops propagation ends the dispatch with false.
  for (int list : {int(msg.Type), int(kEventAll)}) {
    auto it = handlers_.find(list);
    if (it == handlers_.end()) continue;
    // A handler may attach more handlers; this dispatch walks the list as it was.
    std::vector<EventCallback> copy = it->second;
    for (const EventCallback& cb : copy)
      if (!cb(msg) || msg.isPropagationStopped()) return false;
  }
  return true;
}

void Control::SendEvent(EventArgs& msg) {
  if (!msg.pSender) msg.pSender = this;
  // HandleMessage runs only when every handler let the event through.
  if (RunHandlers(msg)) HandleMessage(msg);
}

void Control::SendEvent(EventType type, WPARAM wParam, LPARAM lParam, uint16_t key, UiPoint point) {
  EventArgs msg;
  msg.Type = type;
  msg.pSender = this;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.chKey = key;
  msg.ptMouse = point;
  SendEvent(msg);
}

void Control::HandleMessage(EventArgs& msg) {
  if (msg.isPropagationStopped()) return;
  switch (msg.Type) {
    case kEventSetCursor:
      if (window_) window_->ApplyCursor(cursorType_);
      break;
    case kEventMouseEnter:
      if (enabled_) {
        // Entering while pressed keeps the pushed look.
        if (state_ != kControlStatePushed) SetState(kControlStateHot);
        MouseEnter(msg);
      }
      break;
    case kEventMouseLeave:
      if (enabled_) {
        SetState(kControlStateNormal);
        MouseLeave(msg);
      }
      break;
    case kEventMouseButtonDown:
    // A double click counts as a fresh press.
    case kEventMouseDoubleClick:
      if (enabled_) {
        pressed_ = true;
        SetState(kControlStatePushed);
        ButtonDown(msg);
      }
      break;
    case kEventMouseButtonUp: {
      if (!enabled_) break;
      bool wasPressed = pressed_;
      pressed_ = false;
      bool inside = rect_.IsPointIn(msg.ptMouse);
      SetState(inside ? kControlStateHot : kControlStateNormal);
      ButtonUp(msg);
      // A click needs both the press and the release on this control: pressing inside, dragging
      // out and releasing gives no click.
      if (wasPressed && inside) ButtonClick(msg);
      break;
    }
    case kEventMouseScrollWheel:
      // Bubbles to the nearest scrollable box.
      if (parent_) parent_->HandleMessage(msg);
      break;
    case kEventSetFocus:
    case kEventKillFocus: {
      FocusEvent fe;
      fe.msg = msg;
      fe.focus = msg.Type == kEventSetFocus;
      // Copied so an action may add actions while this runs.
      std::vector<IFocusEvent*> actions = focusActions_;
      for (IFocusEvent* a : actions) a->Execute(fe);
      Invalidate();
      break;
    }
    default:
      break;
  }
}

void Control::AddFocusAction(IFocusEvent* action) {
  if (action) focusActions_.push_back(action);
}

bool Control::MouseEnter(EventArgs&) { return true; }
bool Control::MouseLeave(EventArgs&) { return true; }
bool Control::ButtonDown(EventArgs&) { return true; }
bool Control::ButtonUp(EventArgs&) { return true; }

bool Control::ButtonClick(EventArgs& msg) {
  EventArgs click = msg;
  click.Type = kEventClick;
  click.pSender = this;
  // Only the click handlers run; the event does not go through HandleMessage, and their answer is
  // not used.
  RunHandlers(click);
  return true;
}

void Control::AlphaPaint(RenderContext* context, const UiRect& rcPaint) {
  // A hidden control, or one outside the paint area, paints neither itself nor its children.
  if (!visible_ || !rect_.Intersects(rcPaint)) return;
  Paint(context, rcPaint);
  PaintChild(context, rcPaint);
}

void Control::Report(LayoutReport& report) {
  // Unnamed controls are left out of the report.
  if (!name_.empty()) report.Add(name_, GetPos());
}

void Control::Paint(RenderContext* context, const UiRect&) {
  // Bottom to top: each step paints over the earlier ones.
  PaintBkColor(context);
  PaintStateColors(context);
  PaintText(context);
  PaintBorder(context);
}

void Control::PaintChild(RenderContext*, const UiRect&) {}

RenderContext* Control::GetRenderContext() { return window_ ? window_->GetRenderContext() : nullptr; }

Control* Control::FindControlAt(UiPoint point) {
  // Answers itself, never a child; Box overrides this to look inside.
  if (!visible_ || !mouseEnabled_ || !rect_.IsPointIn(point)) return nullptr;
  return this;
}

namespace {
QRectF ToQRect(const UiRect& r) { return QRectF(r.left, r.top, r.GetWidth(), r.GetHeight()); }
}  // namespace

void Control::PaintBkColor(RenderContext* context) {
  // The top byte is alpha; zero alpha draws nothing.
  if ((bkColor_ >> 24) == 0) return;
  context->GetCanvas()->drawRect(ToQRect(rect_), gfx::Paint(bkColor_));
}

void Control::PaintStateColors(RenderContext* context) {
  int slot = -1;
  switch (state_) {
    case kControlStateHot: slot = kControlStateHoverBgColor; break;
    case kControlStatePushed:
      // Pushed falls back to the hover colour, and any state without its own colour falls back to
      // the normal one: a hot control with no hover colour paints the normal colour.
      slot = HasStateColor(kControlStatePushedBgColor) ? kControlStatePushedBgColor : kControlStateHoverBgColor;
      break;
    case kControlStateDisabled: slot = kControlStateDisabledBgColor; break;
    default: slot = kControlStateNormalBgColor; break;
  }
  if (!HasStateColor(slot)) slot = kControlStateNormalBgColor;
  uint32_t c = StateColorValue(slot);
  if ((c >> 24) == 0) return;
  context->GetCanvas()->drawRect(ToQRect(rect_), gfx::Paint(c));
}

void Control::PaintText(RenderContext*) {}

void Control::PaintBorder(RenderContext* context) {
  if (borderSize_ <= 0 || (borderColor_ >> 24) == 0) return;
  gfx::Canvas* c = context->GetCanvas();
  gfx::Paint p(borderColor_);
  int b = borderSize_;
  const UiRect& r = rect_;
  // The top and bottom bands span the full width and the side bands fit between them, so each
  // corner is drawn once: a 100 by 30 rectangle with b of 2 gives 100x2 bars and 2x26 sides.
  c->drawRect(QRectF(r.left, r.top, r.GetWidth(), b), p);
  c->drawRect(QRectF(r.left, r.bottom - b, r.GetWidth(), b), p);
  c->drawRect(QRectF(r.left, r.top + b, b, r.GetHeight() - 2 * b), p);
  c->drawRect(QRectF(r.right - b, r.top + b, b, r.GetHeight() - 2 * b), p);
}

}  // namespace ui
