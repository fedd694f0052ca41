/*
 * Exposes the program's windows, popup windows, base controls, scrollboxes, toolbar icon buttons
 * and the Rect record to Lua. Each Register function builds one script class with script::Class
 * and attaches small free-function adapters. Each adapter takes the object by reference as its
 * first parameter and forwards the call to the matching member. Actions passed to
 * AddKeyboardAction, AddCloseAction and AddClickAction are refused when nil, and the event's box
 * is kept alive by the receiver's box (KeptBySelf). AddTimerAction instead uses a hand-written
 * body that gives the timer task a BoxKeeper over the event's box.
 */
#include "bindings/GuiBindings.h"

#include <QPoint>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "bindings/ControlTypes.h"
#include "bindings/EventTypes.h"
#include "bindings/GuiTypes.h"
#include "gui/BaseControl.h"
#include "gui/BasePopupWindow.h"
#include "gui/ToolbarIconButton.h"
#include "interf/IScriptService.h"
#include "script/Binding.h"
#include "script/ServiceTypes.h"

namespace bindings {
namespace {

using script::Class;
using script::Default;
using script::KeptBySelf;
using script::NotNil;
using script::Text;

// Bound as a static; Default<3, Text("")> lets a script omit the options string, which then
// arrives empty.
gui::BaseWindow* CreateBaseWindow(const std::string& name, service::IScriptService* service,
                                  const std::string& options) {
  return gui::BaseWindow::CreateBaseWindow(name, service, options);
}

// The window's title; its skin names it until then.
void SetCaption(gui::BaseWindow& window, std::string& caption) { window.SetCaption(caption); }

// Here the options argument is the fourth, so Default<4, Text("")> covers it.
gui::BasePopupWindow* CreatePopupWindow(ui::Window* parent, const std::string& name,
                                        service::IScriptService* service, const std::string& options) {
  return gui::BasePopupWindow::CreatePopupWindow(parent, name, service, options);
}

std::string ToString(gui::BaseWindow&) {
  char text[64];
  std::snprintf(text, sizeof text, "BaseWindow width %d height %d", 0, 0);
  return text;
}

// Maps a point in the window's own coordinates to the screen through the host widget's
// QWidget::mapToGlobal, e.g. (10, 20) on a widget whose top-left sits at (300, 200) on screen
// gives (310, 220). Without a host widget the point passes through unchanged.
script::ScreenPoint GetScreenPoint(gui::BaseWindow& window, int32_t x, int32_t y) {
  QPoint point(x, y);
  if (QWidget* host = window.GetHostWidget()) point = host->mapToGlobal(point);
  return script::ScreenPoint(ui::UiPoint{point.x(), point.y()});
}

// Scripts call this as "Get", not FindControl.
ui::Control* FindControl(gui::BaseWindow& window, std::string& name) { return window.FindControl(name); }
// Keeps an event's box (and so the event) until the timer task has run or been dropped.
class BoxKeeper final : public event::IEventKeeper {
 public:
  // Anchors the Lua value at `index` of L, which is the event's box; Alive answers exactly as the
  // anchor does.
  BoxKeeper(lua_State* L, int index) : anchor_(L, index) {}
  bool Alive() const override { return anchor_.Alive(); }

 private:
  tolua::Anchor anchor_;
};

// AddTimerAction(milliseconds, event): the task keeps the event's box until it has run.
struct AddTimerActionBody {
  // Checks, in order: a BaseWindow at 1, a number at 2, an IEvent at 3 and nothing at 4. Any
  // failure returns kNoMatch, with `error` filled by the failing check.
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    using script::detail::NameOf;
    if (!tolua::IsUsertype(L, 1, NameOf<gui::BaseWindow>(), false, error) || !tolua::IsNumber(L, 2, false, error) ||
        !tolua::IsObject(L, 3, NameOf<event::IEvent>(), error) || !tolua::IsNoObject(L, 4, error))
      return script::detail::kNoMatch;
    auto* self = static_cast<gui::BaseWindow*>(tolua::ToUsertype(L, 1, nullptr));
    // kBadSelf covers a box of the right type that holds null, such as a window's box emptied when
    // the toolkit destroyed it.
    if (!self) return script::detail::kBadSelf;
    auto* action = static_cast<event::IEvent*>(tolua::ToUsertype(L, 3, nullptr));
    try {
      // The keeper anchors stack slot 3 before AddTimerAction stores it, and ToNumber converts the
      // delay to int32_t. Run is noexcept, so any exception from make_shared or AddTimerAction is
      // caught and handed to PushCurrentException rather than escaping into Lua.
      self->AddTimerAction(script::detail::ToNumber<int32_t>(L, 2), action, std::make_shared<BoxKeeper>(L, 3));
      return 0;
    } catch (...) {
      return script::detail::PushCurrentException(L);
    }
  }
};
// Registered with NotNil<1> and KeptBySelf<1>: a nil action is refused, and the event's box lives
// as long as the window's box.
void AddKeyboardAction(gui::BaseWindow& window, event::IKeyboardEvent* action) { window.AddKeyboardAction(action); }
void AddCloseAction(gui::BaseWindow& window, event::IEvent* action) { window.AddCloseAction(action); }

void Show(gui::BasePopupWindow& popup, int32_t x, int32_t y) { popup.Show(x, y); }

// The Lua integer passes through uint64_t to uint32_t, keeping its low 32 bits, so 0xFF336699 and
// its negative form -13408615 give the same colour.
void SetBackground(gui::BaseControl& control, int64_t argb) { control.SetBackground(uint32_t(uint64_t(argb))); }
void SetControlAttribute(gui::BaseControl& control, std::string& name, std::string& value) {
  control.SetAttribute(name, value);
}
void SetScrollboxAttribute(gui::BaseScrollbox& box, std::string& name, std::string& value) {
  box.SetAttribute(name, value);
}
void AddClickAction(gui::ToolbarIconButton& button, ui::IMouseEvent* action) { button.AddClickAction(action); }

}  // namespace

void RegisterBaseControl(lua_State* L) {
  Class<gui::BaseControl, ui::Control>(L, "BaseControl")
      .Method<&SetBackground>("SetBackground")
      .Method<&SetControlAttribute>("SetAttribute");
}

void RegisterBaseWindow(lua_State* L) {
  Class<gui::BaseWindow, ui::WindowImplBase>(L, "BaseWindow")
      .Static<&CreateBaseWindow, Default<3, Text("")>>("CreateBaseWindow")
      .Method<&ToString>("ToString")
      .Method<&GetScreenPoint>("GetScreenPoint")
      .Method<&FindControl>("Get")
      .Method<&SetCaption>("SetCaption")
      .Custom<AddTimerActionBody>("AddTimerAction", "AddTimerAction")
      .Method<&AddKeyboardAction, NotNil<1>, KeptBySelf<1>>("AddKeyboardAction")
      .Method<&AddCloseAction, NotNil<1>, KeptBySelf<1>>("AddCloseAction");
}

void RegisterBasePopupWindow(lua_State* L) {
  Class<gui::BasePopupWindow, gui::BaseWindow>(L, "BasePopupWindow")
      .Static<&CreatePopupWindow, Default<4, Text("")>>("CreatePopupWindow")
      .Method<&gui::BasePopupWindow::SetParentNotifyKeyeventMessage>("SetParentNotifyKeyeventMessage")
      .Method<&Show>("Show")
      .Method<&gui::BasePopupWindow::Dismiss>("Dismiss");
}

void RegisterRect(lua_State* L) {
  // Only the four fields are bound, each read and written directly on the record as a script
  // field.
  Class<vt::Rect>(L, "Rect", script::kDeletes)
      .Variable<&vt::Rect::x>("x")
      .Variable<&vt::Rect::y>("y")
      .Variable<&vt::Rect::width>("width")
      .Variable<&vt::Rect::height>("height");
}

void RegisterBaseScrollbox(lua_State* L) {
  Class<gui::BaseScrollbox, ui::ScrollableBox>(L, "BaseScrollbox").Method<&SetScrollboxAttribute>("SetAttribute");
}

void RegisterToolbarIconButton(lua_State* L) {
  // Two constructors are bound: a default one, and one taking an int32_t and IconButtonOptions.
  Class<gui::ToolbarIconButton, ui::IconButton>(L, "ToolbarIconButton", script::kDeletes)
      .Constructor<gui::ToolbarIconButton()>()
      .Constructor<gui::ToolbarIconButton(int32_t, const ui::IconButtonOptions&)>()
      .Method<&AddClickAction, NotNil<1>, KeptBySelf<1>>("AddClickAction");
}

}  // namespace bindings
