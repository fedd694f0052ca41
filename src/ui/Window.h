#pragma once
// A toolkit window: one host QWidget, a control tree under a root box, a persistent back buffer of which only
// invalidated rectangles are repainted, and Win32-coded messages that reach HandleMessage and then the controls.
#include <QImage>
#include <QRegion>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gfx/Canvas.h"
#include "ui/Box.h"
#include "ui/EventArgs.h"
#include "ui/RenderContext.h"
#include "ui/Types.h"

class QWidget;

namespace ui {

class HostWidget;
class WindowShadow;
using HWND = QWidget*;

// Window styles: a popup is frameless, stays on top and closes like a menu when it loses the focus.
inline constexpr UINT kWindowStyleTopLevel = 0x00CF0000;  // WS_OVERLAPPEDWINDOW
inline constexpr UINT kWindowStylePopup = 0x80000000;     // WS_POPUP
// SetPos flags and insert-after values.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(-1);

// Where a popup of `width` x `height` asked for at the point (x, y) goes in a screen area: at the point when
// it fits; otherwise moved, never resized, just far enough to lie inside (one larger than the area keeps
// to the area's left or top edge).
UiRect PlaceInside(int x, int y, int width, int height, const UiRect& area);
// The available area (without panels) of the screen that holds the point, else of the primary screen.
UiRect ScreenAreaAt(int x, int y);

struct WindowOptions {
  bool popup = false;  // also implied by kWindowStylePopup
};

class Window {
 public:
  Window();
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Makes the host widget (hidden) and the window's content (BuildContent).
  HWND Create(Window* parent, const std::wstring& windowName, UINT style, UINT exStyle = 0,
              const WindowOptions& options = {}, bool unused = false, const UiRect& rect = {});
  HWND Create(Window* parent, const std::string& windowName, UINT style, UINT exStyle = 0,
              const WindowOptions& options = {}, bool unused = false, const UiRect& rect = {});
  // Queues WM_CLOSE (with the code in wParam); a request for a window already closing is dropped.
  virtual void Close(UINT code = 0);
  virtual void ShowWindow(bool show = true, bool takeFocus = true);
  void CenterWindow();
  // Brings the window to the front with the keyboard focus (SetForegroundWindow).
  virtual void ActiveWindow();
  void SetIcon(UINT resourceId);
  HWND GetHWND() const;
  QWidget* GetHostWidget() const;
  bool IsPopup() const { return popup_; }
  bool IsClosing() const { return closeRequested_ || destroyed_; }
  Window* GetParentWindow() const { return parentWindow_; }
  // Screen rectangle of the window; with `containShadow`, of the window and its shadow together.
  UiRect GetPos(bool containShadow = false) const;
  // With `containShadow` the rectangle holds the shadow too, and the window takes what the shadow leaves.
  void SetPos(const UiRect& rect, bool needDpiScale, UINT flags, HWND insertAfter = nullptr, bool containShadow = false);
  // A shadow around the window (WindowShadow), asked for before or after Create. It adds nothing to the
  // window's own size.
  void SetShadowAttached(bool attached);
  bool IsShadowAttached() const { return shadowAttached_; }
  // The shadow while the window has one (from Create on).
  WindowShadow* GetShadow() const { return shadow_; }
  UiRect GetClientRect() const;
  void SetCaption(const std::string& caption);
  void SetMinSize(int width, int height);
  void SetWindowsImeEnabled(bool enabled);

  // Messages: SendMessageW runs HandleMessage now; PostMessage queues it to the UI loop.
  LRESULT SendMessageW(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  void PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  // The window procedure: every message of the host goes through here.
  static LRESULT WindowProcedure(Window* window, UINT msg, WPARAM wParam, LPARAM lParam);
  // The toolkit's own handling: the control dispatch and the window's end on WM_CLOSE.
  virtual LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  virtual std::wstring GetWindowClassName() const;
  virtual bool RegisterWindowClass();
  // Skin classes beyond the toolkit's; null for the toolkit's own.
  virtual Control* CreateControl(const std::wstring& className);
  // Called when the window has ended, after its last message; deletes the window.
  virtual void OnFinalMessage(HWND hwnd);

  // Controls.
  Box* GetRoot() const { return root_; }
  // Takes the root box (the old root is deleted); a box that already has an owner is refused.
  void AttachRoot(Box* root);
  Control* FindControl(const std::wstring& name) const;
  Control* FindControl(const std::string& name) const;
  Control* FindControl(UiPoint point) const;
  void SetFocus(Control* control);
  Control* GetFocus() const { return focus_; }
  Control* GetHoverControl() const { return hover_; }
  Control* GetCaptureControl() const { return capture_; }
  void ApplyCursor(int cursorType);
  int GetCursorType() const { return cursorType_; }
  // The text of the running IME composition (UTF-16), and the last committed text.
  const std::u16string& GetImeCompositionText() const { return imeComposition_; }
  const std::u16string& GetImeResultText() const { return imeResult_; }
  // Ends a running composition where it was typed (the input method commits or drops it); the focus moving to
  // another control ends it too.
  void EndImeComposition();

  // Painting.
  void Invalidate(const UiRect& rect);
  void NeedLayout();
  // Arranges the window again soon (a control's size or visibility changed), repainting only the controls that
  // moved, changed size, appeared or went.
  void NeedArrange();
  // Lays out now when needed.
  void ArrangeNow();
  // Repaints the invalidated rectangles into the back buffer; answers the rectangles painted.
  std::vector<UiRect> PaintInvalidated();
  const QImage& GetBackBuffer() const { return backBuffer_; }
  RenderContext* GetRenderContext() { return context_.get(); }
  void SetBkColor(uint32_t argb) { bkColor_ = argb; }

  // Timers: WM_TIMER with the id in wParam, until KillTimer.
  bool SetTimer(UINT id, UINT milliseconds);
  void KillTimer(UINT id);

  // Used by controls and the host.
  void ReapControl(Control* control, bool destroying);
  // A control shown again: the next arrangement repaints it where it goes, even at the place it had before.
  void NoteShown(Control* control);
  bool IsInHandler() const { return handlerDepth_ > 0; }
  void DeleteLater(Control* control);
  // While one lives, a control removed from the window is only detached; it is deleted at the end of the next
  // outermost dispatch or paint (or with the window). Code that runs script callbacks from inside a control
  // keeps the control alive this way even outside an event handler.
  class DeferDeletes {
   public:
    explicit DeferDeletes(Window* window) : window_(window) {
      if (window_) ++window_->handlerDepth_;
    }
    ~DeferDeletes() {
      if (window_) --window_->handlerDepth_;
    }
    DeferDeletes(const DeferDeletes&) = delete;
    DeferDeletes& operator=(const DeferDeletes&) = delete;

   private:
    Window* window_;
  };
  // Ends the window now (toolkit shutdown); no messages are delivered.
  void DestroyNow();
  // Host hooks.
  void OnHostResized(int width, int height);
  void OnHostPaint(class QPainter& painter, const QRect& rect);

 protected:
  // Fills the window after the host exists; the base makes an empty root box.
  virtual void BuildContent();

 private:
  friend class HostWidget;
  LRESULT Dispatch(UINT msg, WPARAM wParam, LPARAM lParam);
  void DispatchMouse(UINT msg, WPARAM wParam, LPARAM lParam);
  void DispatchKey(UINT msg, WPARAM wParam, LPARAM lParam);
  void UpdateHover(UiPoint point, WPARAM wParam);
  void SendTo(Control* control, EventType type, UiPoint point, WPARAM wParam, LPARAM lParam, int button = 0,
              uint16_t key = 0);
  void BeginDestroy();
  void Finish();
  void FlushDeferred();
  void EnsureBackBuffer();

  HostWidget* host_ = nullptr;
  WindowShadow* shadow_ = nullptr;  // its pieces are child windows of the host: deleted before the host
  bool shadowAttached_ = false;
  Window* parentWindow_ = nullptr;
  Box* root_ = nullptr;
  bool popup_ = false;
  bool closeRequested_ = false;
  bool destroyed_ = false;
  bool finished_ = false;
  int handlerDepth_ = 0;
  bool needLayout_ = true;
  bool arranging_ = false;
  bool arrangeQueued_ = false;
  std::set<Control*> shown_;  // shown since the last arrangement
  Control* hover_ = nullptr;
  Control* capture_ = nullptr;
  Control* rightCapture_ = nullptr;
  Control* focus_ = nullptr;
  int cursorType_ = 0;
  uint32_t bkColor_ = 0xFFFFFFFF;
  QImage backBuffer_;
  std::unique_ptr<gfx::Canvas> canvas_;
  std::unique_ptr<RenderContext> context_;
  QRegion dirty_;
  std::vector<Control*> deferredDeletes_;
  std::map<UINT, int> timers_;  // id -> Qt timer id
  std::u16string imeComposition_;
  std::u16string imeResult_;
  std::wstring className_;
};

}  // namespace ui
