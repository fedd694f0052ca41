#pragma once
// Script type names of the toolkit's windows, controls, geometry records, event records and event
// interfaces, and of the script events that implement those interfaces. Windows and controls belong to
// the toolkit (their boxes are emptied when they are destroyed); event records are borrowed for one
// Execute; geometry records returned by bindings are new copies that Lua owns.
#include "bindings/ScriptEvents.h"
#include "script/BindingPolicies.h"
#include "ui/EventArgs.h"
#include "ui/Types.h"

namespace ui {
class Box;
class Control;
class Window;
class WindowImplBase;
}  // namespace ui

namespace script {
// "CPoint": a point that scripts own (a screen point handed out as a new record). "POINT" is the
// toolkit's point itself, as the event record embeds it.
struct ScreenPoint : ui::UiPoint {
  ScreenPoint() = default;
  explicit ScreenPoint(ui::UiPoint point) : ui::UiPoint(point) {}
};
}  // namespace script

QUORVEL_SCRIPT_TYPE(ui::Window, "Window");
QUORVEL_SCRIPT_TYPE(ui::WindowImplBase, "WindowImplBase");
QUORVEL_SCRIPT_TYPE(ui::Control, "Control");
QUORVEL_SCRIPT_TYPE(ui::Box, "Box");
QUORVEL_SCRIPT_TYPE(ui::UiPoint, "POINT");
QUORVEL_SCRIPT_TYPE(script::ScreenPoint, "CPoint");
QUORVEL_SCRIPT_TYPE(ui::UiRect, "UiRect");
QUORVEL_SCRIPT_TYPE(ui::EventArgs, "EventArgs");
QUORVEL_SCRIPT_TYPE(ui::FocusEvent, "FocusEvent");
QUORVEL_SCRIPT_TYPE(ui::MouseEvent, "MouseEvent");
QUORVEL_SCRIPT_TYPE(ui::MessageEvent, "MessageEvent");
QUORVEL_SCRIPT_TYPE(ui::IFocusEvent, "IFocusEvent");
QUORVEL_SCRIPT_TYPE(ui::IMouseEvent, "IMouseEvent");
QUORVEL_SCRIPT_TYPE(ui::IMessageEvent, "IMessageEvent");
QUORVEL_SCRIPT_TYPE(ui::IControlEvent, "IControlEvent");
QUORVEL_SCRIPT_TYPE(event::ScriptFocusEvent, "ScriptFocusEvent");
QUORVEL_SCRIPT_TYPE(event::ScriptMouseEvent, "ScriptMouseEvent");
QUORVEL_SCRIPT_TYPE(event::ScriptMessageEvent, "ScriptMessageEvent");
QUORVEL_SCRIPT_TYPE(event::ScriptControlEvent, "ScriptControlEvent");
