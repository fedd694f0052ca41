#pragma once
// Script type names of the toolkit's controls, their option records and the opaque values some members
// take or give. Controls belong to the toolkit once added to a container (their boxes are emptied when
// they are destroyed); controls made with `new_local` and records returned by value are Lua's.
#include <string>

#include "bindings/ToolkitTypes.h"
#include "gui/vt/Rect.h"
#include "script/BindingPolicies.h"
#include "ui/Box.h"
#include "ui/Combo.h"
#include "ui/IconButton.h"
#include "ui/Label.h"
#include "ui/ListBox.h"
#include "ui/RichEdit.h"
#include "ui/ScrollableBox.h"

namespace bindings {
// A control state; no binding makes one, so the members that take one always raise their argument error.
struct ControlStateValue {
  ui::ControlStateType state = ui::kControlStateNormal;
};
}  // namespace bindings

QUORVEL_SCRIPT_TYPE(ui::PlaceHolder, "PlaceHolder");
QUORVEL_SCRIPT_TYPE(ui::VBox, "VBox");
QUORVEL_SCRIPT_TYPE(ui::HBox, "HBox");
QUORVEL_SCRIPT_TYPE(ui::Layout, "Layout");
QUORVEL_SCRIPT_TYPE(ui::ScrollableBox, "ScrollableBox");
QUORVEL_SCRIPT_TYPE(ui::IconButton, "IconButton");
QUORVEL_SCRIPT_TYPE(ui::IconButtonOptions, "IconButtonOptions");
QUORVEL_SCRIPT_TYPE(ui::ListBox, "ListBox");
QUORVEL_SCRIPT_TYPE(ui::IListOwner, "IListOwner");
QUORVEL_SCRIPT_TYPE(ui::RichEdit, "RichEdit");
QUORVEL_SCRIPT_TYPE(ui::Combo, "Combo");
QUORVEL_SCRIPT_TYPE(ui::UiSize, "CSize");
QUORVEL_SCRIPT_TYPE(ui::EventCallback, "EventCallback");
QUORVEL_SCRIPT_TYPE(std::wstring, "std::wstring");
QUORVEL_SCRIPT_TYPE(bindings::ControlStateValue, "ControlStateType");
QUORVEL_SCRIPT_TYPE(ui::LabelTemplate<ui::Control>, "LabelTemplate<Control>");
QUORVEL_SCRIPT_TYPE(ui::LabelTemplate<ui::Box>, "LabelTemplate<Box>");
QUORVEL_SCRIPT_TYPE(ui::CheckBoxTemplate<ui::Control>, "CheckBoxTemplate<Control>");
QUORVEL_SCRIPT_TYPE(ui::CheckBoxTemplate<ui::Box>, "CheckBoxTemplate<Box>");
QUORVEL_SCRIPT_TYPE(ui::OptionTemplate<ui::Control>, "OptionTemplate<Control>");
QUORVEL_SCRIPT_TYPE(ui::OptionTemplate<ui::Box>, "OptionTemplate<Box>");
QUORVEL_SCRIPT_TYPE(ui::ListContainerElement, "ListContainerElement");
QUORVEL_SCRIPT_TYPE(ui::ButtonTemplate<ui::Control>, "ButtonTemplate<Control>");
QUORVEL_SCRIPT_TYPE(ui::ButtonTemplate<ui::Box>, "ButtonTemplate<Box>");
QUORVEL_SCRIPT_TYPE(vt::Rect, "Rect");
