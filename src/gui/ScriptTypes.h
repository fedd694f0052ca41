#pragma once
// Script type names of the program's windows and controls. Windows and controls belong to the toolkit:
// their boxes are emptied when they are destroyed.
#include "script/BindingPolicies.h"

namespace gui {
class BaseWindow;
class BasePopupWindow;
class BaseControl;
class BaseScrollbox;
class ToolbarIconButton;
}  // namespace gui

QUORVEL_SCRIPT_TYPE(gui::BaseWindow, "BaseWindow");
QUORVEL_SCRIPT_TYPE(gui::BasePopupWindow, "BasePopupWindow");
QUORVEL_SCRIPT_TYPE(gui::BaseControl, "BaseControl");
QUORVEL_SCRIPT_TYPE(gui::BaseScrollbox, "BaseScrollbox");
QUORVEL_SCRIPT_TYPE(gui::ToolbarIconButton, "ToolbarIconButton");
