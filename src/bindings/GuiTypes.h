#pragma once
// Script type names of the program's windows and controls. Windows and controls belong to the toolkit:
// their boxes are emptied when they are destroyed. A menu or code window that a script made is its own until
// `Show` creates it; the toolkit then deletes it once it has closed. Tabs belong to their strip (emptied when it closes
// them or ends); tab groups and the tab icon button options are plain records. Tree nodes belong to
// whoever made them (a view owns only its root); their boxes are emptied when they are destroyed.
#include <vector>

#include "script/BindingPolicies.h"

namespace gui {
class BaseWindow;
class BasePopupWindow;
class BaseControl;
class BaseScrollbox;
class ToolbarIconButton;
class Tab;
class TabStrip;
class SenseWidget;
class MenuItem;
class TabGroup;
class TabButton;
class TabIconButton;
struct TabIconButtonOptions;
class VirtualTreeNode;
class NoteTreeNode;
class VirtualTreeView;
class NoteTreeView;
class FontOutlineView;
class MenuWindow;
class CodeWindow;
}  // namespace gui

QUORVEL_SCRIPT_TYPE(gui::BaseWindow, "BaseWindow");
QUORVEL_SCRIPT_TYPE(gui::BasePopupWindow, "BasePopupWindow");
QUORVEL_SCRIPT_TYPE(gui::BaseControl, "BaseControl");
QUORVEL_SCRIPT_TYPE(gui::BaseScrollbox, "BaseScrollbox");
QUORVEL_SCRIPT_TYPE(gui::ToolbarIconButton, "ToolbarIconButton");
QUORVEL_SCRIPT_TYPE(gui::Tab, "Tab");
QUORVEL_SCRIPT_TYPE(gui::TabStrip, "TabStrip");
QUORVEL_SCRIPT_TYPE(gui::SenseWidget, "SenseWidget");
QUORVEL_SCRIPT_TYPE(gui::MenuItem, "MenuItem");
QUORVEL_SCRIPT_TYPE(gui::TabGroup, "TabGroup");
QUORVEL_SCRIPT_TYPE(gui::TabButton, "TabButton");
QUORVEL_SCRIPT_TYPE(gui::TabIconButton, "TabIconButton");
QUORVEL_SCRIPT_TYPE(gui::TabIconButtonOptions, "TabIconButtonOptions");
QUORVEL_SCRIPT_TYPE(gui::VirtualTreeNode, "VirtualTreeNode");
QUORVEL_SCRIPT_TYPE(gui::NoteTreeNode, "NoteTreeNode");
QUORVEL_SCRIPT_TYPE(gui::VirtualTreeView, "VirtualTreeView");
QUORVEL_SCRIPT_TYPE(gui::NoteTreeView, "NoteTreeView");
QUORVEL_SCRIPT_TYPE(gui::FontOutlineView, "FontOutlineView");
QUORVEL_SCRIPT_TYPE(gui::MenuWindow, "MenuWindow");
QUORVEL_SCRIPT_TYPE(gui::CodeWindow, "CodeWindow");
// A copy of a node's child list; no class reads it.
QUORVEL_SCRIPT_TYPE(std::vector<gui::VirtualTreeNode*>, "vector<VirtualTreeNode*>");
