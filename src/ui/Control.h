#pragma once
// The control tree: PlaceHolder (place, size, visibility, name) and Control (colours, state, events, painting).
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/EventArgs.h"
#include "ui/RenderContext.h"
#include "ui/Types.h"

namespace ui {

class Box;
class LayoutReport;
class Window;

enum ControlStateType { kControlStateNormal = 0, kControlStateHot = 1, kControlStatePushed = 2, kControlStateDisabled = 3 };

// Colour slots of SetColorMap, in the order scripts number them.
enum ControlStateColorType {
  kControlStateNormalColor = 0,
  kControlStateNormalBgColor,
  kControlStateHoverColor,
  kControlStateHoverBgColor,
  kControlStatePushedColor,
  kControlStatePushedBgColor,
  kControlStateDisabledColor,
  kControlStateDisabledBgColor,
};

enum CursorType { kCursorArrow = 0, kCursorHand = 1, kCursorIBeam = 2 };

// While one lives (the build of one skin), class expansion warns once at most, and all of the skin's controls
// together take at most kMaxSteps steps.
class ClassExpansionScope {
 public:
  explicit ClassExpansionScope(std::string source);
  ~ClassExpansionScope();
  ClassExpansionScope(const ClassExpansionScope&) = delete;
  ClassExpansionScope& operator=(const ClassExpansionScope&) = delete;

  static constexpr int kMaxSteps = 1 << 20;
  const std::string source;
  bool warned = false;
  bool warnedUnknown = false;
  int stepsLeft = kMaxSteps;

 private:
  ClassExpansionScope* outer_;
};

class PlaceHolder {
 public:
  PlaceHolder();
  virtual ~PlaceHolder();
  PlaceHolder(const PlaceHolder&) = delete;
  PlaceHolder& operator=(const PlaceHolder&) = delete;

  std::string GetName() const { return name_; }
  std::wstring GetWName() const;
  void SetName(const std::string& name) { name_ = name; }
  void SetName(const std::wstring& name);
  Window* GetWindow() const { return window_; }
  Box* GetParent() const { return parent_; }
  // Attaches the control (and its children) to a window and parent; called by Box::Add.
  virtual void SetWindow(Window* window, Box* parent);
  // A control has one owner: a box, a window (its root) or a holder that is neither (a menu keeping an item
  // until it shows it, a window keeping a removed control until its deferred deletion). Holders refuse a
  // control that already has an owner.
  bool HasOwner() const { return parent_ || window_ || held_; }
  // Set and cleared by a holder that is neither a box nor a window.
  void SetHeld(bool held) { held_ = held; }

  virtual UiRect GetPos(bool containShadow = true) const;
  virtual void SetPos(UiRect rect);
  int GetWidth() const { return rect_.GetWidth(); }
  int GetHeight() const { return rect_.GetHeight(); }
  // The sum of the scroll positions of the scrollable boxes this control is inside.
  UiPoint GetScrollOffset() const;

  bool IsVisible() const { return visible_; }
  virtual void SetVisible(bool visible);
  bool IsFloat() const { return float_; }
  void SetFloat(bool isFloat);

  // Fixed sizes in pixels (scaled by the DPI when needDpiScale), DUI_LENGTH_STRETCH or DUI_LENGTH_AUTO.
  int GetFixedWidth() const { return fixedWidth_; }
  int GetFixedHeight() const { return fixedHeight_; }
  void SetFixedWidth(int width, bool needDpiScale = true);
  void SetFixedHeight(int height, bool needDpiScale = true);
  int GetMinWidth() const { return minWidth_; }
  int GetMaxWidth() const { return maxWidth_; }
  int GetMinHeight() const { return minHeight_; }
  int GetMaxHeight() const { return maxHeight_; }
  void SetMinWidth(int v, bool needDpiScale = true);
  void SetMaxWidth(int v, bool needDpiScale = true);
  void SetMinHeight(int v, bool needDpiScale = true);
  void SetMaxHeight(int v, bool needDpiScale = true);
  UiRect GetMargin() const { return margin_; }
  virtual void SetMargin(UiRect margin, bool needDpiScale = true);

  // The size the control wants inside `available` (fixed sizes as given; auto sizes from the content).
  virtual UiSize EstimateSize(UiSize available);
  // Repaints the control's rectangle.
  virtual void Invalidate();
  // Asks for a new layout of the parent (size or visibility changed).
  void ArrangeAncestor();

 protected:
  std::string name_;
  Window* window_ = nullptr;
  Box* parent_ = nullptr;
  UiRect rect_;
  UiRect margin_;
  bool visible_ = true;
  bool float_ = false;
  bool held_ = false;
  int fixedWidth_ = DUI_LENGTH_STRETCH;
  int fixedHeight_ = DUI_LENGTH_STRETCH;
  int minWidth_ = 0, maxWidth_ = 1 << 20, minHeight_ = 0, maxHeight_ = 1 << 20;
};

class Control : public PlaceHolder {
 public:
  Control();
  ~Control() override;

  // Attribute by name as in a skin; the wide form is the one controls override.
  virtual void SetAttribute(const std::wstring& name, const std::wstring& value);
  virtual void SetAttribute(const std::string& name, const std::string& value);
  // Applies the attributes of each class named (blank-separated) from the global class table. A class may name
  // classes in turn; past kMaxClassDepth levels or kMaxClassSteps steps (a class applied, or one of its
  // attributes) for one call the rest is skipped with a WARN, once per ClassExpansionScope.
  void SetClass(const std::string& className);
  static constexpr int kMaxClassDepth = 16;
  static constexpr int kMaxClassSteps = 4096;
  void SetClass(const std::wstring& className);
  std::string GetClass() const { return class_; }

  // Colours.
  void SetBkColor(const std::string& color);
  void SetBkColor(const std::wstring& color);
  std::string GetBkColor() const { return bkColorText_; }
  void SetColorMap(int type, const std::string& color);
  std::string GetStateColor(int type) const;
  void SetBorderColor(const std::string& color);
  void SetBorderSize(int size);
  bool IsCaptionOverwrite() const { return captionOverwrite_; }
  void SetCaptionOverwrite(bool flag) { captionOverwrite_ = flag; }

  // State and input.
  bool IsEnabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled = true);
  bool IsMouseEnabled() const { return mouseEnabled_; }
  virtual void SetMouseEnabled(bool enabled = true) { mouseEnabled_ = enabled; }
  bool IsMouseChildEnabled() const { return mouseChildEnabled_; }
  void SetMouseChildEnabled(bool enabled) { mouseChildEnabled_ = enabled; }
  virtual bool IsKeyboardEnabled() const { return keyboardEnabled_; }
  void SetKeyboardEnabled(bool enabled) { keyboardEnabled_ = enabled; }
  bool IsWantTab() const { return wantTab_; }
  void SetWantTab(bool want) { wantTab_ = want; }
  void SetVisible(bool visible) override;
  ControlStateType GetState() const { return state_; }
  void SetState(ControlStateType state);
  int GetCursorType() const { return cursorType_; }
  // 0 arrow, 1 hand, 2 text I-beam; takes effect at once when the mouse is over the control.
  void SetCursorType(int type);
  virtual void SetFocus();
  // Where an input method shows its composition for this control while it has the focus (window pixels):
  // by default a one-pixel column at the control's left edge.
  virtual UiRect GetInputCaretRect() const;
  bool IsFocused() const;

  // Events: ordered handler lists per type; kEventAll lists see every type.
  void AttachEvent(EventType type, const EventCallback& callback);
  void AttachAllEvents(const EventCallback& callback) { AttachEvent(kEventAll, callback); }
  void AttachClick(const EventCallback& callback) { AttachEvent(kEventClick, callback); }
  void DetachEvent(EventType type);
  // Runs the handlers of the event's type (then those of kEventAll), then HandleMessage unless a handler
  // answered false or stopped the event.
  void SendEvent(EventArgs& msg);
  void SendEvent(EventType type, WPARAM wParam = 0, LPARAM lParam = 0, uint16_t key = 0, UiPoint point = {});
  virtual void HandleMessage(EventArgs& msg);
  virtual void AddFocusAction(IFocusEvent* action);

  // Mouse hooks of HandleMessage; they answer whether they handled the event.
  virtual bool MouseEnter(EventArgs& msg);
  virtual bool MouseLeave(EventArgs& msg);
  virtual bool ButtonDown(EventArgs& msg);
  virtual bool ButtonUp(EventArgs& msg);
  // A release inside after a press on the control; by default fires kEventClick.
  virtual bool ButtonClick(EventArgs& msg);

  // Painting: AlphaPaint paints the control (Paint) and its children (PaintChild) where they meet rcPaint.
  void AlphaPaint(RenderContext* context, const UiRect& rcPaint);
  virtual void Paint(RenderContext* context, const UiRect& rcPaint);
  virtual void PaintChild(RenderContext* context, const UiRect& rcPaint);
  RenderContext* GetRenderContext();
  // Finds the control at a window point (this or a descendant); null outside or when not hit-testable.
  virtual Control* FindControlAt(UiPoint point);
  // Adds the control's entries to the layout report (ui/LayoutReport.h): its rectangle under its name when it
  // has one. A control that draws parts of its own (a tree's rows) adds those too.
  virtual void Report(LayoutReport& report);

 protected:
  // Attribute handling shared by the wide and UTF-8 forms; answers false for a name it does not know.
  virtual bool ApplyAttribute(const std::string& name, const std::string& value);
  // Runs the handler lists of the event's type and of kEventAll; false when one ended the dispatch.
  bool RunHandlers(const EventArgs& msg);
  virtual void PaintBkColor(RenderContext* context);
  virtual void PaintStateColors(RenderContext* context);
  virtual void PaintText(RenderContext* context);
  virtual void PaintBorder(RenderContext* context);
  uint32_t StateColorValue(int type) const { return stateColorValues_[size_t(type)]; }
  bool HasStateColor(int type) const { return !stateColors_[size_t(type)].empty(); }

  std::string class_;
  std::string bkColorText_;
  uint32_t bkColor_ = 0;
  std::array<std::string, 8> stateColors_;
  std::array<uint32_t, 8> stateColorValues_{};
  uint32_t borderColor_ = 0;
  int borderSize_ = 0;
  bool enabled_ = true;
  bool mouseEnabled_ = true;
  bool mouseChildEnabled_ = true;
  bool keyboardEnabled_ = true;
  bool wantTab_ = false;
  bool captionOverwrite_ = false;
  bool pressed_ = false;
  int cursorType_ = kCursorArrow;
  ControlStateType state_ = kControlStateNormal;
  std::map<int, std::vector<EventCallback>> handlers_;
  std::vector<IFocusEvent*> focusActions_;  // not owned
};

// Parses "l,t,r,b" (numbers); false when it is not four integers.
bool ParseRectText(const std::string& text, UiRect* out);
// Parses an integer attribute; false when it is not one. Values are clamped to +-1,000,000.
bool ParseIntText(const std::string& text, int* out);
bool ParseBoolText(const std::string& text);

}  // namespace ui
