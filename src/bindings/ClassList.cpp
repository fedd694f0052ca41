/*
 * Holds the ordered table of everything the script binding registers, plus the list of type names
 * that go in ahead of it. RegisterClassList first registers every type name, then calls each table
 * entry's open function from top to bottom, so every name is known before any class or constant
 * group is built. A constant group is an entry with a null Lua name that repeats the position of
 * the class before it, which keeps the class positions running from 1 to 100 without gaps.
 * ClassList and TypeNames hand out read-only views of the same two static arrays.
 */
#include "bindings/ClassList.h"

#include <array>
#include <string>

#include "bindings/ContainerBindings.h"
#include "bindings/ControlBindings.h"
#include "bindings/DeviceBindings.h"
#include "bindings/EventBindings.h"
#include "bindings/GuiBindings.h"
#include "bindings/PopupBindings.h"
#include "bindings/ServiceBindings.h"
#include "bindings/TabBindings.h"
#include "bindings/TextActionBindings.h"
#include "bindings/TextEditBindings.h"
#include "bindings/ToolkitBindings.h"
#include "bindings/TreeBindings.h"
#include "bindings/UtilityBindings.h"
#include "common/EventTypeNames.h"
#include "script/BindingRuntime.h"

namespace bindings {
namespace {

// Sets the eight control-state colour constants in the current table, each to its array position:
// kControlStateNormalColor is 0, kControlStateHoverBgColor is 3 and kControlStateDisabledBgColor
// is 7. SetColorMap in the control bindings accepts exactly this range, 0..7.
void OpenControlStateColors(lua_State* L) {
  static constexpr const char* kNames[] = {
      "kControlStateNormalColor",  "kControlStateNormalBgColor",  "kControlStateHoverColor",
      "kControlStateHoverBgColor", "kControlStatePushedColor",    "kControlStatePushedBgColor",
      "kControlStateDisabledColor", "kControlStateDisabledBgColor"};
  // The bound 8 is written out, so it has to grow with kNames; a name past it would never be set.
  for (int i = 0; i < 8; ++i) tolua::Constant(L, kNames[i], i);
}

// The six tree-view colour constants follow the same scheme, with background and text alternating
// for normal, hover and selected, so TreeViewColorTypeNodeTextHover is 3 and
// TreeViewColorTypeNodeTextSelected is 5.
void OpenTreeViewColors(lua_State* L) {
  static constexpr const char* kNames[] = {
      "TreeViewColorTypeNodeBackgroundNormal", "TreeViewColorTypeNodeTextNormal",
      "TreeViewColorTypeNodeBackgroundHover",  "TreeViewColorTypeNodeTextHover",
      "TreeViewColorTypeNodeBackgroundSelected", "TreeViewColorTypeNodeTextSelected"};
  // As above, the bound 6 must match the number of names.
  for (int i = 0; i < 6; ++i) tolua::Constant(L, kNames[i], i);
}

// Each event type name gets its index in EventTypeNames as its value, so scripts compare against
// the same numbering the table defines. The std::string temporary gives Constant a zero-terminated
// name and lives until the call returns.
void OpenEventTypes(lua_State* L) {
  for (std::size_t i = 0; i < EventTypeNames.size(); ++i)
    tolua::Constant(L, std::string(EventTypeNames[i]).c_str(), static_cast<lua_Number>(i));
}

// RegisterClassList reads this table from top to bottom. Class positions rise by one from 1 to
// 100; the three constant groups carry 5, 42 and 49, so they open right after PlaceHolder,
// BaseScrollbox and POINT. Each class that the control bindings name as a runtime base, such as
// PlaceHolder for Control or Control for Box, sits above the class that names it.
constexpr ClassEntry kClassList[] = {
    {1, "FocusEvent", RegisterFocusEvent},
    {2, "GitLog", RegisterGitLog},
    {3, "IFocusEvent", RegisterFocusEventInterface},
    {4, "ScriptFocusEvent", RegisterScriptFocusEvent},
    {5, "PlaceHolder", RegisterPlaceHolder},
    {5, nullptr, OpenControlStateColors},
    {6, "Control", RegisterControl},
    {7, "Property", RegisterProperty},
    {8, "vector_int_", RegisterIntVector},
    {9, "vector_string_", RegisterStringVector},
    {10, "vector_std__string_", RegisterStdStringVector},
    {11, "vector_double_", RegisterDoubleVector},
    {12, "vector_JotletFile__", RegisterJotletFileVector},
    {13, "vector_IDataSourceDevice__", RegisterDeviceVector},
    {14, "vector_GitLog__", RegisterGitLogVector},
    {15, "Box", RegisterBox},
    {16, "BaseControl", RegisterBaseControl},
    {17, "TabIconButtonOptions", RegisterTabIconButtonOptions},
    {18, "IconButtonOptions", RegisterIconButtonOptions},
    {19, "IconButton", RegisterIconButton},
    {20, "VBox", RegisterVBox},
    {21, "HBox", RegisterHBox},
    {22, "IRouter", RegisterRouter},
    {23, "IService", RegisterService},
    {24, "IScriptService", RegisterScriptService},
    {25, "ISearchEngine", RegisterSearchEngine},
    {26, "LevelDB", RegisterLevelDB},
    {27, "RedisDB", RegisterRedisDB},
    {28, "JotletFile", RegisterJotletFile},
    {29, "IDataSourceDevice", RegisterDataSourceDevice},
    {30, "IDeviceService", RegisterDeviceService},
    {31, "Window", RegisterWindow},
    {32, "WindowImplBase", RegisterWindowImplBase},
    {33, "CPoint", RegisterScreenPoint},
    {34, "BaseWindow", RegisterBaseWindow},
    {35, "BasePopupWindow", RegisterBasePopupWindow},
    {36, "ISandboxContext", RegisterSandboxContext},
    {37, "ScrollableBox", RegisterScrollableBox},
    {38, "UiRect", RegisterUiRect},
    {39, "Rect", RegisterRect},
    {40, "VirtualTreeNode", RegisterVirtualTreeNode},
    {41, "NoteTreeNode", RegisterNoteTreeNode},
    {42, "BaseScrollbox", RegisterBaseScrollbox},
    {42, nullptr, OpenTreeViewColors},
    {43, "VirtualTreeView", RegisterVirtualTreeView},
    {44, "NoteTreeView", RegisterNoteTreeView},
    {45, "IEvent", RegisterEvent},
    {46, "ScriptEvent", RegisterScriptEvent},
    {47, "IMouseEvent", RegisterMouseEventInterface},
    {48, "IMessageEvent", RegisterMessageEventInterface},
    {49, "POINT", RegisterPoint},
    {49, nullptr, OpenEventTypes},
    {50, "EventArgs", RegisterEventArgs},
    {51, "MouseEvent", RegisterMouseEvent},
    {52, "MessageEvent", RegisterMessageEvent},
    {53, "ScriptMouseEvent", RegisterScriptMouseEvent},
    {54, "ScriptMessageEvent", RegisterScriptMessageEvent},
    {55, "Tab", RegisterTab},
    {56, "TabStrip", RegisterTabStrip},
    {57, "TextEdit", RegisterTextEdit},
    {58, "KeyboardEvent", RegisterKeyboardEvent},
    {59, "IKeyboardEvent", RegisterKeyboardEventInterface},
    {60, "ScriptKeyboardEvent", RegisterScriptKeyboardEvent},
    {61, "SenseWidget", RegisterSenseWidget},
    {62, "MenuItem", RegisterMenuItem},
    {63, "TabGroup", RegisterTabGroup},
    {64, "TabButton", RegisterTabButton},
    {65, "TabIconButton", RegisterTabIconButton},
    {66, "MenuWindow", RegisterMenuWindow},
    {67, "RenameWindow", RegisterRenameWindow},
    {68, "ITextAction", RegisterTextActionInterface},
    {69, "TextActionDeleteFormat", RegisterTextActionDeleteFormat},
    {70, "TextActionInsertTable", RegisterTextActionInsertTable},
    {71, "TextActionFontColor", RegisterTextActionFontColor},
    {72, "TextActionFontBackgroundColor", RegisterTextActionFontBackgroundColor},
    {73, "TextActionBold", RegisterTextActionBold},
    {74, "TextActionListItem", RegisterTextActionListItem},
    {75, "TextActionItalic", RegisterTextActionItalic},
    {76, "TextActionUnderline", RegisterTextActionUnderline},
    {77, "TextActionInsertCode", RegisterTextActionInsertCode},
    {78, "TextActionInsertLatex", RegisterTextActionInsertLatex},
    {79, "ToolbarIconButton", RegisterToolbarIconButton},
    {80, "CodeWindow", RegisterCodeWindow},
    {81, "ListBox", RegisterListBox},
    {82, "LabelTemplate_Control_", RegisterLabelControl},
    {83, "LabelTemplate_Box_", RegisterLabelBox},
    {84, "CheckBoxTemplate_Control_", RegisterCheckBoxControl},
    {85, "CheckBoxTemplate_Box_", RegisterCheckBoxBox},
    {86, "OptionTemplate_Control_", RegisterOptionControl},
    {87, "OptionTemplate_Box_", RegisterOptionBox},
    {88, "ListContainerElement", RegisterListContainerElement},
    {89, "IControlEvent", RegisterControlEventInterface},
    {90, "ScriptControlEvent", RegisterScriptControlEvent},
    {91, "ButtonTemplate_Control_", RegisterButtonControl},
    {92, "ButtonTemplate_Box_", RegisterButtonBox},
    {93, "CSimpleIniA", RegisterSimpleIni},
    {94, "PathHelper", RegisterPathHelper},
    {95, "FontOutlineView", RegisterFontOutlineView},
    {96, "FontManager", RegisterFontManager},
    {97, "RichEdit", RegisterRichEdit},
    {98, "Combo", RegisterCombo},
    {99, "IJotletSaveService", RegisterJotletSaveService},
    {100, "IWebdavService", RegisterWebdavService},
};

// The C++ spelling of each class entry's type, in the same order as kClassList (vector<int> for
// vector_int_, LabelTemplate<Box> for LabelTemplate_Box_), then ten names that no entry builds a
// class for. A new class entry needs its name here in the matching place.
constexpr const char* kTypeNames[] = {
    "FocusEvent", "GitLog", "IFocusEvent", "ScriptFocusEvent", "PlaceHolder", "Control", "Property",
    "vector<int>", "vector<string>", "vector<std::string>", "vector<double>", "vector<JotletFile*>",
    "vector<IDataSourceDevice*>", "vector<GitLog*>", "Box", "BaseControl", "TabIconButtonOptions",
    "IconButtonOptions", "IconButton", "VBox", "HBox", "IRouter", "IService", "IScriptService", "ISearchEngine",
    "LevelDB", "RedisDB", "JotletFile", "IDataSourceDevice", "IDeviceService", "Window", "WindowImplBase",
    "CPoint", "BaseWindow", "BasePopupWindow", "ISandboxContext", "ScrollableBox", "UiRect", "Rect",
    "VirtualTreeNode", "NoteTreeNode", "BaseScrollbox", "VirtualTreeView", "NoteTreeView", "IEvent",
    "ScriptEvent", "IMouseEvent", "IMessageEvent", "POINT", "EventArgs", "MouseEvent", "MessageEvent",
    "ScriptMouseEvent", "ScriptMessageEvent", "Tab", "TabStrip", "TextEdit", "KeyboardEvent", "IKeyboardEvent",
    "ScriptKeyboardEvent", "SenseWidget", "MenuItem", "TabGroup", "TabButton", "TabIconButton", "MenuWindow",
    "RenameWindow", "ITextAction", "TextActionDeleteFormat", "TextActionInsertTable", "TextActionFontColor",
    "TextActionFontBackgroundColor", "TextActionBold", "TextActionListItem", "TextActionItalic",
    "TextActionUnderline", "TextActionInsertCode", "TextActionInsertLatex", "ToolbarIconButton", "CodeWindow",
    "ListBox", "LabelTemplate<Control>", "LabelTemplate<Box>", "CheckBoxTemplate<Control>",
    "CheckBoxTemplate<Box>", "OptionTemplate<Control>", "OptionTemplate<Box>", "ListContainerElement",
    "IControlEvent", "ScriptControlEvent", "ButtonTemplate<Control>", "ButtonTemplate<Box>", "CSimpleIniA",
    "PathHelper", "FontOutlineView", "FontManager", "RichEdit", "Combo", "IJotletSaveService", "IWebdavService",
    // Registered, though no class uses them.
    "std::wstring", "vector<std::pair<std::string,std::string> >", "vector<VirtualTreeNode*>", "CSize", "Layout",
    "IListOwner", "ControlStateType", "LUA_FUNCTION", "ui::FocusEvent", "EventCallback"};

}  // namespace

// A view of a static array stays valid for the whole program, so callers may keep the span.
std::span<const ClassEntry> ClassList() { return kClassList; }

// Includes the ten names that no class uses.
std::span<const char* const> TypeNames() { return kTypeNames; }

// Both passes work on the table the caller has made current.
void RegisterClassList(lua_State* L) {
  // All type names go in first, so a class's open function can refer to any of them, even one
  // whose class comes later in the table.
  for (const char* name : kTypeNames) tolua::RegisterType(L, name);
  // Entries open strictly in table order; a constant group opens directly after the class it
  // follows.
  for (const ClassEntry& entry : kClassList) entry.open(L);
}

}  // namespace bindings
