/*
 * Runs a toolkit window on top of a Qt HostWidget. Create makes the host, registers the window
 * with GlobalManager and builds a root box. Every message then passes through WindowProcedure and
 * Dispatch into HandleMessage. From there, mouse messages go to the captured or hit-tested
 * control, and key and IME messages go to the focused control. Invalidate gathers dirty rectangles
 * in dirty_, and the host's paint hook repaints them into a persistent back buffer after any
 * pending layout. handlerDepth_ delays control deletion and the window's own end (WM_CLOSE, then
 * BeginDestroy, then Finish, then OnFinalMessage deleting this) until the outermost dispatch or
 * paint unwinds.
 */
#include "ui/Window.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include "common/DestroyHook.h"
#include "common/Log.h"
#include "ui/DpiManager.h"
#include "ui/GlobalManager.h"
#include "ui/HostWidget.h"
#include "ui/TextUtil.h"
#include "ui/WinMessages.h"
#include "ui/WindowShadow.h"

namespace ui {
namespace {

// UiRect keeps right and bottom edges while QRect takes a width and height. For example,
// UiRect(10,20,110,70) becomes QRect(10,20,100,50). FromQRect adds the width back instead of using
// QRect::right, which is one pixel less.
QRect ToQRect(const UiRect& r) { return QRect(r.left, r.top, r.GetWidth(), r.GetHeight()); }
UiRect FromQRect(const QRect& r) { return UiRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()); }
// Upper bound for any side passed to resize or setMinimumSize.
constexpr int kMaxWindowSide = 16384;

// Climbs the parent chain from control. A null control gives false, and a match on control itself
// gives true, so reaping a box also catches pointers to anything inside it.
bool IsAncestorOrSelf(const Control* ancestor, const Control* control) {
  for (const Control* c = control; c; c = c->GetParent())
    if (c == ancestor) return true;
  return false;
}

}  // namespace

Window::Window() = default;

Window::~Window() {
  // Both flags are set first, so any message that reaches Dispatch during teardown returns at
  // once.
  destroyed_ = true;
  finished_ = true;
  for (const auto& [id, qtId] : timers_)
    if (host_) host_->killTimer(qtId);
  timers_.clear();
  // Tracking pointers are cleared before the tree is deleted, so nothing is left pointing into
  // freed controls.
  hover_ = capture_ = rightCapture_ = focus_ = nullptr;
  Box* root = root_;
  // root_ is nulled before the delete, so code running while the tree is destroyed finds no root.
  root_ = nullptr;
  delete root;
  // Controls that were only detached while a handler ran are deleted with the window.
  FlushDeferred();
  canvas_.reset();
  context_.reset();
  // The shadow's pieces are child windows of the host, so they go before it.
  SetShadowAttached(false);
  if (host_) {
    host_->Detach();
    host_->hide();
    // When the host reports busy, its deletion is left to Qt's event loop instead of happening
    // here.
    if (host_->busy()) host_->deleteLater();
    else delete host_;
    host_ = nullptr;
  }
  GlobalManager::RemoveWindow(this);
  lifetime::NotifyDestroyed(this);
}

HWND Window::Create(Window* parent, const std::string& windowName, UINT style, UINT exStyle,
                    const WindowOptions& options, bool unused, const UiRect& rect) {
  // Converts the name with ToWide; the wide overload does all the work.
  return Create(parent, ToWide(windowName), style, exStyle, options, unused, rect);
}

HWND Window::Create(Window* parent, const std::wstring& windowName, UINT style, UINT, const WindowOptions& options,
                    bool, const UiRect& rect) {
  // A second Create leaves everything as it is and answers the existing host.
  if (host_) return host_;
  parentWindow_ = parent;
  // A window is a popup when the options ask for it, or when the style has kWindowStylePopup and
  // none of the 0x00C00000 bits.
  popup_ = options.popup || ((style & kWindowStylePopup) && !(style & 0x00C00000));
  className_ = windowName;
  RegisterWindowClass();
  host_ = new HostWidget(this, popup_, nullptr);
  host_->setWindowTitle(QString::fromStdWString(windowName));
  // An empty rect gives 800x600 at Qt's default place. Otherwise each side is clamped to 1..16384,
  // so a width of 20000 becomes 16384.
  int w = rect.IsEmpty() ? 800 : std::clamp(rect.GetWidth(), 1, kMaxWindowSide);
  int h = rect.IsEmpty() ? 600 : std::clamp(rect.GetHeight(), 1, kMaxWindowSide);
  host_->resize(w, h);
  if (!rect.IsEmpty()) host_->move(rect.left, rect.top);
  // A shadow asked for before Create only recorded the flag; now that the host exists it is built.
  SetShadowAttached(shadowAttached_);
  GlobalManager::AddWindow(this, !popup_);
  // BuildContent is virtual and runs only once the host exists, so subclasses can use it.
  BuildContent();
  return host_;
}

void Window::BuildContent() { AttachRoot(new VBox); }

// Passing the current root does nothing. An owned box is refused and the old root is kept. Null
// deletes the old root and leaves none. The new root always triggers a layout and a full repaint.
void Window::AttachRoot(Box* root) {
  if (root_ == root) return;
  if (root && root->HasOwner()) {
    LOG_WARN("box \"%s\" already has an owner; not made the window's root", root->GetName().c_str());
    return;
  }
  delete root_;
  root_ = root;
  if (root_) root_->SetWindow(this, nullptr);
  NeedLayout();
}

std::wstring Window::GetWindowClassName() const { return className_; }
bool Window::RegisterWindowClass() { return true; }
Control* Window::CreateControl(const std::wstring&) { return nullptr; }
// The window is gone after this returns; callers must not touch members afterwards.
void Window::OnFinalMessage(HWND) { delete this; }

void Window::Close(UINT code) {
  // closeRequested_ drops repeated requests until the WM_CLOSE is handled. Dispatch clears it
  // again when the handler keeps the window open.
  if (closeRequested_ || destroyed_ || !host_) return;
  closeRequested_ = true;
  PostMessage(WM_CLOSE, code, 0);
}

void Window::ShowWindow(bool show, bool takeFocus) {
  if (!host_ || destroyed_) return;
  if (!show) {
    host_->hide();
    return;
  }
  if (takeFocus) {
    host_->show();
    host_->raise();
    host_->activateWindow();
    host_->setFocus(Qt::ActiveWindowFocusReason);
  } else {
    // Keeps Qt from activating the window as it appears.
    host_->setAttribute(Qt::WA_ShowWithoutActivating);
    host_->show();
  }
}

UiRect PlaceInside(int x, int y, int width, int height, const UiRect& area) {
  // In a wider type: a point near the ends of the int range plus a size would overflow.
  const auto place = [](int64_t start, int64_t size, int64_t low, int64_t high) {
    // Example: with area (0,0,1920,1080), x=1800 and width=300, start becomes 1620 and the right
    // edge 1920. With width=2000 at x=100, start is -80 and max raises it to 0, so the rectangle
    // runs past the right edge.
    if (start + size > high) start = high - size;
    return std::max(start, low);
  };
  // Negative sizes count as zero.
  width = std::max(width, 0);
  height = std::max(height, 0);
  const int64_t left = place(x, width, area.left, area.right);
  const int64_t top = place(y, height, area.top, area.bottom);
  // Caps the right or bottom edge at INT32_MAX so the narrowing cast cannot wrap.
  const auto edge = [](int64_t v) { return int32_t(std::min<int64_t>(v, INT32_MAX)); };
  return UiRect(int32_t(left), int32_t(top), edge(left + width), edge(top + height));
}

UiRect ScreenAreaAt(int x, int y) {
  QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
  if (!screen) screen = QGuiApplication::primaryScreen();
  // With no screen at all the area is unbounded, so PlaceInside keeps the asked point unless the
  // edge would pass INT32_MAX.
  if (!screen) return UiRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  return FromQRect(screen->availableGeometry());
}

void Window::CenterWindow() {
  if (!host_) return;
  QScreen* screen = host_->screen() ? host_->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect area = screen->availableGeometry();
  // A window with a hosted parent is centered over the parent's frame instead of the screen.
  if (parentWindow_ && parentWindow_->host_) area = parentWindow_->host_->frameGeometry();
  QRect g = host_->frameGeometry();
  // Example: an area centered at (960,540) and a 400x300 frame move the window to (760,390).
  host_->move(area.center() - QPoint(g.width() / 2, g.height() / 2));
}

void Window::ActiveWindow() {
  if (!host_ || destroyed_) return;
  // A minimized window is restored first, because raising or activating it alone leaves it
  // minimized.
  if (host_->isMinimized()) host_->showNormal();
  host_->raise();
  host_->activateWindow();
  // The window itself holds the keyboard focus, so that it hears when the focus goes elsewhere.
  if (!host_->hasFocus()) host_->setFocus(Qt::ActiveWindowFocusReason);
}

void Window::SetIcon(UINT) {}  // the application icon is set once for all windows

HWND Window::GetHWND() const { return host_; }
QWidget* Window::GetHostWidget() const { return host_; }

void Window::SetShadowAttached(bool attached) {
  // Before Create this only records the flag. Attaching twice keeps the existing shadow, and
  // detaching deletes it.
  shadowAttached_ = attached;
  if (attached && host_ && !shadow_) shadow_ = new WindowShadow(host_, WindowShadow::CompositingAvailable());
  if (!attached) {
    delete shadow_;
    shadow_ = nullptr;
  }
}

UiRect Window::GetPos(bool containShadow) const {
  if (!host_) return {};
  // Qt's geometry excludes the frame. With containShadow, margins of 10 turn (100,100,500,400)
  // into (90,90,510,410).
  UiRect r = FromQRect(host_->geometry());
  if (containShadow && shadow_) {
    const UiRect m = shadow_->GetMargins();
    r = UiRect(r.left - m.left, r.top - m.top, r.right + m.right, r.bottom + m.bottom);
  }
  return r;
}

void Window::SetPos(const UiRect& rect, bool needDpiScale, UINT flags, HWND insertAfter, bool containShadow) {
  if (!host_) return;
  UiRect r = rect.ClampedToScreen();
  if (containShadow && shadow_) {
    const UiRect m = shadow_->GetMargins();
    // max keeps the right and bottom edges from crossing the left and top when the margins exceed
    // the rectangle.
    r = UiRect(r.left + m.left, r.top + m.top, std::max(r.left + m.left, r.right - m.right),
               std::max(r.top + m.top, r.bottom - m.bottom));
  }
  if (needDpiScale) {
    DpiManager* dpi = DpiManager::GetInstance();
    // Only the size is scaled by ScaleInt; the position stays as given.
    r = UiRect(r.left, r.top, r.left + dpi->ScaleInt(r.GetWidth()), r.top + dpi->ScaleInt(r.GetHeight()));
  }
  if (!(flags & SWP_NOSIZE))
    host_->resize(std::clamp(r.GetWidth(), 1, kMaxWindowSide), std::clamp(r.GetHeight(), 1, kMaxWindowSide));
  if (!(flags & SWP_NOMOVE)) host_->move(r.left, r.top);
  if (insertAfter == HWND_TOPMOST) host_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // With both SWP_SHOWWINDOW and SWP_HIDEWINDOW set, the hide runs last.
  if (flags & SWP_SHOWWINDOW) {
    host_->show();
    host_->raise();
  }
  if (flags & SWP_HIDEWINDOW) host_->hide();
}

UiRect Window::GetClientRect() const {
  if (!host_) return {};
  return UiRect(0, 0, host_->width(), host_->height());
}

void Window::SetCaption(const std::string& caption) {
  if (host_) host_->setWindowTitle(ToQString(caption));
}

void Window::SetMinSize(int width, int height) {
  // Negative minimum sizes are clamped to 0.
  if (host_) host_->setMinimumSize(std::clamp(width, 0, kMaxWindowSide), std::clamp(height, 0, kMaxWindowSide));
}

void Window::SetWindowsImeEnabled(bool enabled) {
  if (host_) host_->setAttribute(Qt::WA_InputMethodEnabled, enabled);
}

// Runs synchronously through Dispatch, so a send from inside a handler nests and deepens
// handlerDepth_.
LRESULT Window::SendMessageW(UINT msg, WPARAM wParam, LPARAM lParam) { return WindowProcedure(this, msg, wParam, lParam); }

void Window::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!host_) return;
  QPointer<HostWidget> host(host_);
  // host_ is the timer's context, so Qt drops the call if the host is destroyed first. The lambda
  // also checks that the host still exists and still belongs to a window.
  QTimer::singleShot(0, host_, [host, msg, wParam, lParam] {
    if (host && host->window()) Window::WindowProcedure(host->window(), msg, wParam, lParam);
  });
}

LRESULT Window::WindowProcedure(Window* window, UINT msg, WPARAM wParam, LPARAM lParam) {
  return window ? window->Dispatch(msg, wParam, lParam) : 0;
}

LRESULT Window::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (finished_) return 0;
  // Counts nesting, so deferred deletes and the window's end happen only when the outermost
  // message finishes.
  ++handlerDepth_;
  LRESULT result = HandleMessage(msg, wParam, lParam);
  --handlerDepth_;
  if (msg == WM_CLOSE && !destroyed_) closeRequested_ = false;  // a handler kept the window open
  if (handlerDepth_ == 0) {
    FlushDeferred();
    // Nothing after this reads members; result is a local, so returning it after Finish deletes
    // the window is fine.
    if (destroyed_ && !finished_) Finish();  // may delete this
  }
  return result;
}

LRESULT Window::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  // After BeginDestroy, messages still on the way are swallowed.
  if (destroyed_) return 0;
  switch (msg) {
    case WM_CLOSE:
      BeginDestroy();
      return 0;
    case WM_SIZE:
      NeedLayout();
      // The root hears of the new size through kEventWindowSize, with the message's wParam and
      // lParam passed on unchanged.
      if (root_) SendTo(root_, kEventWindowSize, {}, wParam, lParam);
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
    case WM_MOUSELEAVE:
      DispatchMouse(msg, wParam, lParam);
      return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
    case WM_IME_STARTCOMPOSITION:
      DispatchKey(msg, wParam, lParam);
      return 0;
    case WM_IME_COMPOSITION:
      // The focused control shows the composition: it is painted again as that changes.
      if (focus_ && (lParam & GCS_COMPSTR)) focus_->Invalidate();
      return 0;
    case WM_IME_ENDCOMPOSITION:
      DispatchKey(msg, wParam, lParam);
      if (focus_) focus_->Invalidate();  // the composition it showed is gone
      return 0;
    case WM_KILLFOCUS:
      // The window lost the keyboard: a held button is released.
      capture_ = rightCapture_ = nullptr;
      return 0;
    default:
      return 0;
  }
}

void Window::SendTo(Control* control, EventType type, UiPoint point, WPARAM wParam, LPARAM lParam, int button,
                    uint16_t key) {
  if (!control) return;
  EventArgs msg;
  msg.Type = type;
  msg.pSender = control;
  // A millisecond timestamp truncated to 32 bits, which wraps.
  msg.dwTimestamp = uint32_t(QDateTime::currentMSecsSinceEpoch());
  msg.button = button;
  msg.ptMouse = point;
  msg.chKey = key;
  msg.wParam = wParam;
  msg.lParam = lParam;
  control->SendEvent(msg);
}

void Window::UpdateHover(UiPoint point, WPARAM wParam) {
  Control* now = FindControl(point);
  if (now != hover_) {
    Control* old = hover_;
    hover_ = now;
    if (old) SendTo(old, kEventMouseLeave, point, wParam, MakeLParam(point.x, point.y));
    // Enter is sent only if the leave handler left hover_ on the new control; a handler that
    // reaped it or moved the hover suppresses it.
    if (now && hover_ == now) SendTo(now, kEventMouseEnter, point, wParam, MakeLParam(point.x, point.y));
  }
}

void Window::DispatchMouse(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Coordinates are client-local for every message except the wheel, whose point is on screen and
  // mapped below.
  UiPoint pt{GetXLParam(lParam), GetYLParam(lParam)};
  switch (msg) {
    case WM_MOUSEMOVE: {
      // While a button holds a control, moves go only to that control and the hover stays put, so
      // a drag keeps its target.
      if (capture_) {
        SendTo(capture_, kEventMouseMove, pt, wParam, lParam, kMouseButtonLeft);
        return;
      }
      UpdateHover(pt, wParam);
      if (hover_) {
        Control* target = hover_;
        SendTo(target, kEventSetCursor, pt, wParam, lParam);
        SendTo(target, kEventMouseMove, pt, wParam, lParam);
      } else {
        // Over empty space, no control sets the cursor, so it returns to the arrow.
        ApplyCursor(kCursorArrow);
      }
      return;
    }
    case WM_MOUSELEAVE:
      // A leave during capture is ignored; the button-up recomputes the hover.
      if (hover_ && !capture_) {
        Control* old = hover_;
        hover_ = nullptr;
        SendTo(old, kEventMouseLeave, pt, wParam, lParam);
      }
      return;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      UpdateHover(pt, wParam);
      // The hit test runs again after the enter and leave events that UpdateHover sent.
      Control* c = FindControl(pt);
      if (!c || !c->IsEnabled()) return;
      // Focus moves before the press event, so the control already has focus when it handles the
      // press.
      if (c->IsKeyboardEnabled()) SetFocus(c);
      capture_ = c;
      SendTo(c, msg == WM_LBUTTONDOWN ? kEventMouseButtonDown : kEventMouseDoubleClick, pt, wParam, lParam,
             kMouseButtonLeft);
      return;
    }
    case WM_LBUTTONUP: {
      Control* c = capture_;
      capture_ = nullptr;
      // The release goes to the pressed control even if the pointer left it. With no capture,
      // nothing is sent.
      if (c) SendTo(c, kEventMouseButtonUp, pt, wParam, lParam, kMouseButtonLeft);
      UpdateHover(pt, wParam);
      return;
    }
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: {
      UpdateHover(pt, wParam);
      Control* c = FindControl(pt);
      if (!c || !c->IsEnabled()) return;
      if (c->IsKeyboardEnabled()) SetFocus(c);
      rightCapture_ = c;
      SendTo(c, kEventMouseRightButtonDown, pt, wParam, lParam, kMouseButtonRight);
      return;
    }
    case WM_RBUTTONUP: {
      // Without a captured right press, the control under the pointer gets the release.
      Control* c = rightCapture_ ? rightCapture_ : FindControl(pt);
      rightCapture_ = nullptr;
      if (c) SendTo(c, kEventMouseRightButtonUp, pt, wParam, lParam, kMouseButtonRight);
      return;
    }
    case WM_MOUSEWHEEL: {
      QPoint local = host_ ? host_->mapFromGlobal(QPoint(pt.x, pt.y)) : QPoint(pt.x, pt.y);
      UiPoint lp{local.x(), local.y()};
      Control* c = FindControl(lp);
      // Wheel events over empty space go to the root; a null root is ignored by SendTo.
      if (!c) c = root_;
      SendTo(c, kEventMouseScrollWheel, lp, wParam, lParam);
      return;
    }
    default:
      return;
  }
}

void Window::DispatchKey(UINT msg, WPARAM wParam, LPARAM lParam) {
  Control* target = focus_;
  // Without a focused control, key and IME messages are dropped.
  if (!target) return;
  // The key is the low 16 bits of wParam. Key-up and sys-key-up share one event, while
  // sys-key-down has its own.
  uint16_t key = uint16_t(wParam & 0xFFFF);
  switch (msg) {
    case WM_KEYDOWN: SendTo(target, kEventKeyDown, {}, wParam, lParam, 0, key); break;
    case WM_SYSKEYDOWN: SendTo(target, kEventSystemKey, {}, wParam, lParam, 0, key); break;
    case WM_KEYUP:
    case WM_SYSKEYUP: SendTo(target, kEventKeyUp, {}, wParam, lParam, 0, key); break;
    case WM_CHAR:
    case WM_SYSCHAR: SendTo(target, kEventChar, {}, wParam, lParam, 0, key); break;
    case WM_IME_STARTCOMPOSITION: SendTo(target, kEventImeStartComposition, {}, wParam, lParam); break;
    case WM_IME_ENDCOMPOSITION: SendTo(target, kEventImeEndComposition, {}, wParam, lParam); break;
    default: break;
  }
}

Control* Window::FindControl(const std::wstring& name) const { return FindControl(ToUtf8(name)); }

Control* Window::FindControl(const std::string& name) const {
  if (!root_) return nullptr;
  // The root's own name is compared first; FindSubControl then searches below it.
  if (root_->GetName() == name) return root_;
  return root_->FindSubControl(name);
}

Control* Window::FindControl(UiPoint point) const { return root_ ? root_->FindControlAt(point) : nullptr; }

void Window::SetFocus(Control* control) {
  // The host takes Qt's keyboard focus even when the control is unchanged, but only while it is
  // visible.
  if (host_ && !destroyed_ && !host_->hasFocus() && host_->isVisible()) host_->setFocus(Qt::OtherFocusReason);
  if (control == focus_) return;
  // A control belonging to another window is refused. Null clears the focus and sends kill-focus
  // to the old control.
  if (control && control->GetWindow() != this) return;
  EndImeComposition();  // in the control it was typed in
  // focus_ is checked again after the composition ends; if it already equals control, no focus
  // events are sent.
  if (focus_ == control) return;
  Control* old = focus_;
  focus_ = control;
  if (old) SendTo(old, kEventKillFocus, {}, 0, 0);
  // Set-focus is skipped if the kill-focus handler moved the focus elsewhere.
  if (control && focus_ == control) SendTo(control, kEventSetFocus, {}, 0, 0);
}

void Window::EndImeComposition() {
  if (host_) host_->EndComposition();
}

void Window::ApplyCursor(int cursorType) {
  // The type is recorded even without a host. Any value other than hand or I-beam shows the arrow.
  cursorType_ = cursorType;
  if (!host_) return;
  Qt::CursorShape shape = cursorType == kCursorHand ? Qt::PointingHandCursor
                          : cursorType == kCursorIBeam ? Qt::IBeamCursor
                                                       : Qt::ArrowCursor;
  if (host_->cursor().shape() != shape) host_->setCursor(shape);
}

void Window::Invalidate(const UiRect& rect) {
  if (!host_ || destroyed_) return;
  // Only the part inside the client area counts. For example, (-10,-10,50,50) on 800x600 becomes
  // (0,0,50,50), and a rectangle fully outside does nothing.
  QRect r = ToQRect(rect) & QRect(0, 0, host_->width(), host_->height());
  if (r.isEmpty()) return;
  dirty_ += r;
  host_->update(r);
}

void Window::NeedLayout() {
  // Layout itself resizes controls, and marks made while it runs would trigger a pointless second
  // pass.
  if (arranging_) return;
  needLayout_ = true;
  Invalidate(GetClientRect());
}

void Window::NeedArrange() {
  if (arranging_ || !host_ || destroyed_) return;
  needLayout_ = true;
  // Requests coalesce: one queued call serves all requests until it runs.
  if (arrangeQueued_) return;
  arrangeQueued_ = true;
  QMetaObject::invokeMethod(
      host_,
      [host = host_] {
        if (Window* window = host->window()) {
          window->arrangeQueued_ = false;
          window->ArrangeNow();
        }
      },
      Qt::QueuedConnection);
}

namespace {

// Where each shown control is.
void CollectPlaces(Control* control, std::map<Control*, UiRect>* places) {
  // A hidden control and its whole subtree are left out.
  if (!control || !control->IsVisible()) return;
  (*places)[control] = control->GetPos();
  if (auto* box = dynamic_cast<Box*>(control))
    for (Control* child : box->GetChildren()) CollectPlaces(child, places);
}

}  // namespace

void Window::ArrangeNow() {
  if (!needLayout_ || !root_ || !host_) return;
  std::map<Control*, UiRect> before, after;
  CollectPlaces(root_, &before);
  // While arranging_ is set, NeedLayout and NeedArrange from controls being placed are ignored.
  // Example: a control moved from (0,0,100,20) to (0,30,100,50) has both rectangles invalidated
  // below.
  arranging_ = true;
  root_->SetPos(GetClientRect());
  arranging_ = false;
  needLayout_ = false;
  // The controls that moved, changed size, appeared or went are repainted, at their old and new places.
  CollectPlaces(root_, &after);
  for (const auto& [control, place] : before) {
    const auto now = after.find(control);
    if (now != after.end() && now->second == place) continue;
    Invalidate(place);
    if (now != after.end()) Invalidate(now->second);
  }
  for (const auto& [control, place] : after)
    if (!before.count(control)) Invalidate(place);
  // A control shown again still had the place it had when it was hidden, and painted nowhere: where it is now is
  // repainted, also when that is the same place. (The set is only searched, never read through.)
  for (Control* control : shown_)
    if (const auto now = after.find(control); now != after.end()) Invalidate(now->second);
  shown_.clear();
}

void Window::EnsureBackBuffer() {
  if (!host_) return;
  // At least 1x1, so a zero-sized host still gets a valid image.
  QSize size(std::max(1, host_->width()), std::max(1, host_->height()));
  if (backBuffer_.size() == size && canvas_) return;
  // The context holds the canvas pointer, and the canvas draws into the image, so both are dropped
  // before the image is replaced.
  context_.reset();
  canvas_.reset();
  backBuffer_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
  backBuffer_.fill(QColor::fromRgba(bkColor_));
  canvas_ = std::make_unique<gfx::Canvas>(&backBuffer_);
  context_ = std::make_unique<RenderContext>(canvas_.get());
  // A new buffer starts as bkColor_ only, so all of it is marked dirty.
  dirty_ = QRegion(0, 0, size.width(), size.height());
}

std::vector<UiRect> Window::PaintInvalidated() {
  std::vector<UiRect> painted;
  if (!host_ || destroyed_) return painted;
  EnsureBackBuffer();
  // Arranging comes before reading dirty_, because it adds the places of moved controls.
  ArrangeNow();
  QRegion region = dirty_ & QRect(QPoint(0, 0), backBuffer_.size());
  dirty_ = QRegion();
  if (region.isEmpty()) return painted;
  // Beyond 16 pieces, one bounding rectangle is painted instead of many small ones.
  if (region.rectCount() > 16) painted.push_back(FromQRect(region.boundingRect()));
  else
    for (const QRect& r : region) painted.push_back(FromQRect(r));
  ++handlerDepth_;  // controls removed while painting are deleted afterwards
  for (const UiRect& r : painted) {
    canvas_->save();
    canvas_->clipRect(QRectF(ToQRect(r)));
    // Source mode replaces the old pixels with the background, including its alpha, instead of
    // blending over them.
    canvas_->painter()->setCompositionMode(QPainter::CompositionMode_Source);
    canvas_->drawRect(QRectF(ToQRect(r)), gfx::Paint(bkColor_));
    canvas_->painter()->setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (root_) root_->AlphaPaint(context_.get(), r);
    canvas_->restoreToCount(1);
  }
  --handlerDepth_;
  if (handlerDepth_ == 0) FlushDeferred();
  return painted;
}

void Window::OnHostPaint(QPainter& painter, const QRect& rect) {
  PaintInvalidated();
  // Only the exposed rect is copied from the back buffer.
  painter.drawImage(rect, backBuffer_, rect);
}

void Window::OnHostResized(int, int) {
  EnsureBackBuffer();
  NeedLayout();
}

bool Window::SetTimer(UINT id, UINT milliseconds) {
  if (!host_ || destroyed_) return false;
  KillTimer(id);
  // The delay is capped at 2^30 ms so the cast to int cannot overflow. Qt's 0 means failure, and
  // then nothing is recorded.
  int qtId = host_->startTimer(int(std::min<UINT>(milliseconds, 1u << 30)));
  if (!qtId) return false;
  timers_[id] = qtId;
  return true;
}

void Window::KillTimer(UINT id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  if (host_) host_->killTimer(it->second);
  timers_.erase(it);
}

void Window::ReapControl(Control* control, bool) {
  if (!control) return;
  // Each pointer that targets the control or anything inside it is cleared, so none dangles once
  // the control goes.
  if (IsAncestorOrSelf(control, hover_)) hover_ = nullptr;
  if (IsAncestorOrSelf(control, capture_)) capture_ = nullptr;
  if (IsAncestorOrSelf(control, rightCapture_)) rightCapture_ = nullptr;
  if (IsAncestorOrSelf(control, focus_)) focus_ = nullptr;
}

void Window::NoteShown(Control* control) {
  if (control) shown_.insert(control);
}

void Window::DeleteLater(Control* control) {
  if (!control) return;
  ReapControl(control, true);
  // The control is detached at once but stays allocated until FlushDeferred.
  control->SetWindow(nullptr, nullptr);
  control->SetHeld(true);  // nobody may take it before it goes
  deferredDeletes_.push_back(control);
}

void Window::FlushDeferred() {
  // Deleting a control may queue more; swapping first lets the loop catch them in the next round.
  while (!deferredDeletes_.empty()) {
    std::vector<Control*> doomed;
    doomed.swap(deferredDeletes_);
    for (Control* c : doomed) delete c;
  }
}

void Window::BeginDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  // focus_ is left as it is; the window object lives on until Dispatch reaches depth 0 and calls
  // Finish.
  for (const auto& [id, qtId] : timers_) host_->killTimer(qtId);
  timers_.clear();
  hover_ = capture_ = rightCapture_ = nullptr;
  if (host_) host_->hide();
}

void Window::Finish() {
  // finished_ is set before deletion, so Dispatch delivers nothing more.
  finished_ = true;
  GlobalManager::RemoveWindow(this);
  OnFinalMessage(host_);
}

void Window::DestroyNow() {
  // Does the same as Finish without waiting for a message, and returns at once if the window has
  // already ended.
  if (finished_) return;
  destroyed_ = true;
  finished_ = true;
  GlobalManager::RemoveWindow(this);
  OnFinalMessage(host_);
}

}  // namespace ui
