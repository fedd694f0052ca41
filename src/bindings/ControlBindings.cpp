/*
 * Registers the toolkit's control classes with the script runtime: each Register function builds
 * one class with Class<T, Base> and chains its constructors, methods and properties. Most members
 * go through free functions taking the object by reference, which adapt arguments before the
 * toolkit call: ToIndex for unsigned indices, double for counts and a null check on control
 * pointers. Template registrars serve both the Control and Box variants of labels, check boxes,
 * options and buttons. Containers use the shared AddBody, so ownership moves to a container only
 * when it accepted a control, and options get their own delete.
 */
#include "bindings/ControlBindings.h"

#include "bindings/ControlBindingSupport.h"
#include "bindings/ScriptEvents.h"
#include "script/BindingInternal.h"

namespace bindings {
namespace {

using script::Class;
using script::Default;
using script::KeptBySelf;
using script::NotNil;

// Texts taken by reference come back to the script.
void SetAttribute(ui::Control& control, std::string& name, std::string& value) { control.SetAttribute(name, value); }
void SetClass(ui::Control& control, std::string& name) { control.SetClass(name); }
void SetBkColor(ui::Control& control, std::string& color) { control.SetBkColor(color); }
void SetColorMap(ui::Control& control, int32_t type, const std::string& color) {
  // Types outside 0..7, the span of the control-state colour constants, are ignored without a
  // toolkit call, so SetColorMap(8, anything) does nothing.
  if (type >= 0 && type < 8) control.SetColorMap(type, color);
}
// RegisterControl defaults needDpiScale to true through Default<2, true>; Default's position
// counts self as 0, so 2 is the flag after the height.
void SetFixedHeight(ui::PlaceHolder& control, int32_t height, bool needDpiScale) {
  control.SetFixedHeight(height, needDpiScale);
}
void SetMargin(ui::PlaceHolder& control, ui::UiRect margin, bool needDpiScale) {
  control.SetMargin(margin, needDpiScale);
}
void SetEnabled(ui::Control& control, bool enabled) { control.SetEnabled(enabled); }
void SetMouseEnabled(ui::Control& control, bool enabled) { control.SetMouseEnabled(enabled); }
void SetVisible(ui::Control& control, bool visible) { control.SetVisible(visible); }
bool IsKeyboardEnabled(ui::Control& control) { return control.IsKeyboardEnabled(); }
void SetFocus(ui::Control& control) { control.SetFocus(); }
void Invalidate(ui::Control& control) { control.Invalidate(); }
void AddFocusAction(ui::Control& control, ui::IFocusEvent* action) { control.AddFocusAction(action); }
// In RegisterPlaceHolder, Default<1, true> makes GetPos() with no argument pass containShadow =
// true.
ui::UiRect GetPos(ui::PlaceHolder& control, bool containShadow) { return control.GetPos(containShadow); }

ui::Control* FindSubControl(ui::Box& box, std::string& name) { return box.FindSubControl(name); }
ui::Control* GetChild(ui::Box& box, std::string& name) { return box.Get(name); }
// The count converts to double, the form Lua numbers take; ComboCount does the same.
double GetCount(ui::Box& box) { return double(box.GetCount()); }
// A nil control returns false without reaching the toolkit; ListRemove, ComboRemove and
// SetItemIndex keep the same guard.
bool Remove(ui::Box& box, ui::Control* control) { return control && box.Remove(control); }
// ToIndex maps any negative index to SIZE_MAX, so RemoveAt(-5) reaches the toolkit as SIZE_MAX
// rather than the SIZE_MAX - 4 a plain cast would give; 3 stays 3.
bool RemoveAt(ui::Box& box, int32_t index) { return box.RemoveAt(ToIndex(index)); }
void RemoveAll(ui::Box& box) { box.RemoveAll(); }
void EnableScrollBar(ui::ScrollableBox& box, bool vertical, bool horizontal) { box.EnableScrollBar(vertical, horizontal); }

// These adapt the reference the binding passes to the pointer the event helpers take.
void AttachClickEvent(ui::Control& control, ui::IMouseEvent* action) { event::AttachClickEvent(&control, action); }
void AttachSelectEvent(ui::Control& control, ui::IControlEvent* action) { event::AttachSelectEvent(&control, action); }
void SetIconFontSize(ui::IconButton& button, int32_t size) { button.SetFontSize(size); }

double GetCurSel(ui::ListBox& list) { return list.GetCurSel(); }
bool SetItemIndex(ui::ListBox& list, ui::Control* control, int32_t index) {
  return control && list.SetItemIndex(control, ToIndex(index));
}
bool ListRemove(ui::ListBox& list, ui::Control* control) { return control && list.Remove(control); }
bool ListRemoveAt(ui::ListBox& list, int32_t index) { return list.RemoveAt(ToIndex(index)); }
void ListRemoveAll(ui::ListBox& list) { list.RemoveAll(); }

std::string GetEditText(ui::RichEdit& edit) { return edit.GetUTF8Text(); }
void SetEditText(ui::RichEdit& edit, std::string& text) { edit.SetUTF8Text(text); }

bool ComboRemove(ui::Combo& combo, ui::Control* control) { return control && combo.Remove(control); }
bool ComboRemoveAt(ui::Combo& combo, int32_t index) { return combo.RemoveAt(ToIndex(index)); }
void ComboRemoveAll(ui::Combo& combo) { combo.RemoveAll(); }
void ComboActivate(ui::Combo& combo) { combo.Activate(); }
std::string ComboText(ui::Combo& combo) { return combo.GetUTF8Text(); }
double ComboCurSel(ui::Combo& combo) { return combo.GetCurSel(); }
double ComboCount(ui::Combo& combo) { return double(combo.GetCount()); }

// IconButtonOptions: the colour reads unsigned and is written through a 64-bit integer's low 32 bits.
double OptionsColor(const ui::IconButtonOptions& options) { return options.color; }
// Only the low 32 bits survive: 4278255360 keeps its value, -1 becomes 4294967295 and 4294967297
// wraps to 1.
void SetOptionsColor(ui::IconButtonOptions& options, int64_t value) { options.color = uint32_t(uint64_t(value)); }

// Label members over either base.
template <class L>
struct LabelMembers {
  static std::string GetText(L& label) { return label.GetUTF8Text(); }
  static void SetText(L& label, std::string& text) { label.SetUTF8Text(text); }
  static void SetTextId(L& label, std::string& id) { label.SetUTF8TextId(id); }
  static bool HasHotState(L& label) { return label.HasHotState(); }
  // The write converts the int32 to the toolkit's UINT, and the read below narrows back through
  // int32_t before the double, so the script deals in signed values both ways.
  static void SetTextStyle(L& label, int32_t style) { label.SetTextStyle(ui::UINT(style)); }
  static double GetTextStyle(L& label) { return double(int32_t(label.GetTextStyle())); }
  static ui::UiRect GetTextPadding(L& label) { return label.GetTextPadding(); }
  // Padding is always set with scaling on; a script has no way to turn it off here.
  static void SetTextPadding(L& label, ui::UiRect padding) { label.SetTextPadding(padding, true); }
  static bool IsSingleLine(L& label) { return label.IsSingleLine(); }
  static void SetSingleLine(L& label, bool flag) { label.SetSingleLine(flag); }
  static bool IsLineLimit(L& label) { return label.IsLineLimit(); }
  static void SetLineLimit(L& label, bool flag) { label.SetLineLimit(flag); }
};

template <class Base, class ScriptBase>
void RegisterLabel(lua_State* L, const char* luaName) {
  using T = ui::LabelTemplate<Base>;
  using M = LabelMembers<T>;
  // Unlike the other template registrars, labels get neither kDeletes nor a constructor;
  // ScriptBase is the base class given to the runtime, and every caller passes the same type as
  // Base.
  Class<T, ScriptBase>(L, luaName)
      .template Method<&M::GetText>("GetUTF8Text")
      .template Method<&M::SetText>("SetUTF8Text")
      .template Method<&M::SetTextId>("SetUTF8TextId")
      .template Method<&M::HasHotState>("HasHotState")
      .template Method<&M::SetTextStyle>("SetTextStyle")
      .template Method<&M::GetTextStyle>("GetTextStyle")
      .template Method<&M::GetTextPadding>("GetTextPadding")
      .template Method<&M::SetTextPadding>("SetTextPadding")
      .template Method<&M::IsSingleLine>("IsSingleLine")
      .template Method<&M::SetSingleLine>("SetSingleLine")
      .template Method<&M::IsLineLimit>("IsLineLimit")
      .template Method<&M::SetLineLimit>("SetLineLimit");
}

// Image and colour members pass only the state field of ControlStateValue; paths and colours here
// are wide strings, while the label texts are UTF-8.
template <class C>
struct CheckBoxMembers {
  static bool IsSelected(C& box) { return box.IsSelected(); }
  static void Selected(C& box, bool selected, bool trigger) { box.Selected(selected, trigger); }
  static std::wstring GetImage(C& box, const ControlStateValue& s) { return box.GetSelectedStateImage(s.state); }
  static void SetImage(C& box, const ControlStateValue& s, const std::wstring& path) {
    box.SetSelectedStateImage(s.state, path);
  }
  static std::wstring GetTextColor(C& box) { return box.GetSelectedTextColor(); }
  static void SetTextColor(C& box, const std::wstring& color) { box.SetSelectedTextColor(color); }
  static std::wstring GetStateColor(C& box, const ControlStateValue& s) { return box.GetSelectedStateColor(s.state); }
  static void SetStateColor(C& box, const ControlStateValue& s, const std::wstring& color) {
    box.SetSelectedStateColor(s.state, color);
  }
  static std::wstring GetForeImage(C& box, const ControlStateValue& s) {
    return box.GetSelectedForeStateImage(s.state);
  }
  static void SetForeImage(C& box, const ControlStateValue& s, const std::wstring& path) {
    box.SetSelectedForeStateImage(s.state, path);
  }
};

template <class Base>
void RegisterCheckBox(lua_State* L, const char* luaName) {
  using T = ui::CheckBoxTemplate<Base>;
  using M = CheckBoxMembers<T>;
  // The runtime base is the label over the same Base, which sits earlier in the class list.
  // Default<2, false> makes Selected(true) pass trigger = false, and NotNil<1> makes
  // AttachSelectEvent refuse a nil action.
  Class<T, ui::LabelTemplate<Base>>(L, luaName, script::kDeletes)
      .template Constructor<T()>()
      .template Method<&M::IsSelected>("IsSelected")
      .template Method<&M::Selected, Default<2, false>>("Selected")
      .template Method<&M::GetImage>("GetSelectedStateImage")
      .template Method<&M::SetImage>("SetSelectedStateImage")
      .template Method<&M::GetTextColor>("GetSelectedTextColor")
      .template Method<&M::SetTextColor>("SetSelectedTextColor")
      .template Method<&M::GetStateColor>("GetSelectStateColor")
      .template Method<&M::SetStateColor>("SetSelectedStateColor")
      .template Method<&M::GetForeImage>("GetSelectedForeStateImage")
      .template Method<&M::SetForeImage>("SetSelectedForeStateImage")
      .template Method<&AttachSelectEvent, NotNil<1>, KeptBySelf<1>>("AttachSelectEvent");
}

// `delete` of an option: only one a script made with `new` that no container holds; it empties the
// option's boxes. Anything else is refused (a container or the collector would free it again).
template <class T>
struct OptionDeleteBody {
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    using namespace script::detail;
    if (!tolua::IsUsertype(L, 1, NameOf<T>(), false, error) || !tolua::IsNoObject(L, 2, error)) return kNoMatch;
    T* self = static_cast<T*>(tolua::ToUsertype(L, 1, nullptr));
    if (!self) return kBadSelf;
    // Deleting needs both: no owning container and the made mark, which in the container bindings
    // plain new sets while new_local registers collection instead.
    if (self->HasOwner() || !tolua::internal::HasFlag(L, tolua::internal::kMade, self)) {
      lua_pushliteral(L, "the option is held by a container or by the collector");
      return kRaiseTop;
    }
    // The runtime's hold on the value at position 1 is dropped before the object is freed.
    tolua::Forget(L, 1);
    delete self;  // its destructor empties the boxes of every open state
    return 0;
  }
};

template <class Base>
void RegisterOption(lua_State* L, const char* luaName) {
  using T = ui::OptionTemplate<Base>;
  // Adds a custom delete next to the check-box members the option reaches through its runtime
  // base.
  Class<T, ui::CheckBoxTemplate<Base>>(L, luaName, script::kDeletes)
      .template Constructor<T()>()
      .template Custom<OptionDeleteBody<T>>("delete", "delete");
}

template <class Base>
void RegisterButton(lua_State* L, const char* luaName) {
  using T = ui::ButtonTemplate<Base>;
  // On top of the label members, buttons add only a default constructor and AttachClickEvent,
  // whose action may not be nil.
  Class<T, ui::LabelTemplate<Base>>(L, luaName, script::kDeletes)
      .template Constructor<T()>()
      .template Method<&AttachClickEvent, NotNil<1>, KeptBySelf<1>>("AttachClickEvent");
}

// GetIndex returns a double, while SetIndex passes the int32 as it is, without ToIndex, unlike the
// list removal calls.
double ElementIndex(ui::ListContainerElement& element) { return element.GetIndex(); }
void SetElementIndex(ui::ListContainerElement& element, int32_t index) { element.SetIndex(index); }
void SetElementText(ui::ListContainerElement& element, std::string& text) { element.SetUTF8Text(text); }
ui::Control* ElementGet(ui::ListContainerElement& element, std::string& name) { return element.Get(name); }
// As for labels, the padding is always scaled.
void ElementPadding(ui::ListContainerElement& element, ui::UiRect padding) { element.SetTextPadding(padding, true); }
void ElementDoubleClick(ui::ListContainerElement& element) { element.InvokeDoubleClickEvent(); }

}  // namespace

void RegisterPlaceHolder(lua_State* L) {
  Class<ui::PlaceHolder>(L, "PlaceHolder").Method<&GetPos, Default<1, true>>("GetPos");
}

void RegisterControl(lua_State* L) {
  // Default<1, true> on SetMouseEnabled, SetEnabled and SetVisible makes each call without an
  // argument pass true. NotNil<1> and KeptBySelf<1> on AddFocusAction apply to the action
  // argument, position 1 with self as 0.
  Class<ui::Control, ui::PlaceHolder>(L, "Control")
      .Method<&AddFocusAction, NotNil<1>, KeptBySelf<1>>("AddFocusAction")
      .Method<&ui::Control::IsCaptionOverwrite>("IsCaptionOverwrite")
      .Method<&SetColorMap>("SetColorMap")
      .Method<&ui::Control::SetCaptionOverwrite>("SetCaptionOverwrite")
      .Method<&SetMargin, Default<2, true>>("SetMargin")
      .Method<&SetAttribute>("SetAttribute")
      .Method<&SetMouseEnabled, Default<1, true>>("SetMouseEnabled")
      .Method<&IsKeyboardEnabled>("IsKeyboardEnabled")
      .Method<&SetEnabled, Default<1, true>>("SetEnabled")
      .Method<&ui::Control::IsEnabled>("IsEnabled")
      .Method<&SetVisible, Default<1, true>>("SetVisible")
      .Method<&SetFocus>("SetFocus")
      .Method<&Invalidate>("Invalidate")
      .Method<&SetClass>("SetClass")
      .Method<&SetFixedHeight, Default<2, true>>("SetFixedHeight")
      .Method<&SetBkColor>("SetBkColor");
}

void RegisterBox(lua_State* L) {
  // Add goes through AddBody, which gives up Lua's ownership only when Box::Add reports success;
  // the removal wrappers do no ownership work of their own.
  Class<ui::Box, ui::Control>(L, "Box")
      .Custom<AddBody<ui::Box, false>>("Add", "Add")
      .Method<&GetCount>("GetCount")
      .Method<&FindSubControl>("FindSubControl")
      .Method<&GetChild>("Get")
      .Method<&Remove>("Remove")
      .Method<&RemoveAt>("RemoveAt")
      .Method<&RemoveAll>("RemoveAll");
}

void RegisterIconButtonOptions(lua_State* L) {
  SetOpaqueCollector<ui::UiSize>(L);
  SetOpaqueCollector<std::wstring>(L);
  // Both collectors are set before the class is built. color goes through OptionsColor and
  // SetOptionsColor, so reads are unsigned and any 64-bit integer can be written, while the other
  // fields are bound directly as variables.
  Class<ui::IconButtonOptions>(L, "IconButtonOptions", script::kDeletes)
      .Constructor<ui::IconButtonOptions()>()
      .Property<&OptionsColor, &SetOptionsColor>("color")
      .Variable<&ui::IconButtonOptions::width>("width")
      .Variable<&ui::IconButtonOptions::height>("height")
      .Variable<&ui::IconButtonOptions::font>("font")
      .Variable<&ui::IconButtonOptions::font_size>("font_size");
}

// Two constructors: the default one, and one from an int32 and an options record taken by const
// reference.
void RegisterIconButton(lua_State* L) {
  Class<ui::IconButton, ui::Control>(L, "IconButton", script::kDeletes)
      .Constructor<ui::IconButton()>()
      .Constructor<ui::IconButton(int32_t, const ui::IconButtonOptions&)>()
      .Method<&SetAttribute>("SetAttribute")
      .Method<&AttachClickEvent, NotNil<1>, KeptBySelf<1>>("AttachClickEvent")
      .Method<&SetIconFontSize>("SetFontSize");
}

// VBox and HBox add only a default constructor and kDeletes to Box.
void RegisterVBox(lua_State* L) { Class<ui::VBox, ui::Box>(L, "VBox", script::kDeletes).Constructor<ui::VBox()>(); }

void RegisterHBox(lua_State* L) { Class<ui::HBox, ui::Box>(L, "HBox", script::kDeletes).Constructor<ui::HBox()>(); }

void RegisterScrollableBox(lua_State* L) {
  // With the defaults, EnableScrollBar() passes vertical = true and horizontal = false, and
  // EnableScrollBar(false) passes false for both.
  Class<ui::ScrollableBox, ui::Box>(L, "ScrollableBox")
      .Method<&EnableScrollBar, Default<1, true>, Default<2, false>>("EnableScrollBar");
}

void RegisterListBox(lua_State* L) {
  // A list box is built from a ui::Layout pointer. AddAt reads its index through ClampToInteger
  // and then ToIndex, so AddAt(c, -1) reaches the toolkit as SIZE_MAX.
  Class<ui::ListBox, ui::ScrollableBox>(L, "ListBox", script::kDeletes)
      .Constructor<ui::ListBox(ui::Layout*)>()
      .Method<&GetCurSel>("GetCurSel")
      .Method<&ui::ListBox::GetTopItem>("GetTopItem")
      .Method<&SetItemIndex>("SetItemIndex")
      .Method<&ui::ListBox::Previous>("Previous")
      .Method<&ui::ListBox::Next>("Next")
      .Method<&ui::ListBox::ActiveItem>("ActiveItem")
      .Custom<AddBody<ui::ListBox, false>>("Add", "Add")
      .Custom<AddBody<ui::ListBox, true>>("AddAt", "AddAt")
      .Method<&ListRemove>("Remove")
      .Method<&ListRemoveAt>("RemoveAt")
      .Method<&ListRemoveAll>("RemoveAll")
      .Method<&ui::ListBox::GetScrollSelect>("GetScrollSelect")
      .Method<&ui::ListBox::SetScrollSelect>("SetScrollSelect")
      .Method<&ui::ListBox::SelectNextWhenActiveRemoved>("SelectNextWhenActiveRemoved");
}

void RegisterRichEdit(lua_State* L) {
  // Texts pass through the UTF-8 accessors, and the getter returns the text by value.
  Class<ui::RichEdit, ui::ScrollableBox>(L, "RichEdit", script::kDeletes)
      .Constructor<ui::RichEdit()>()
      .Method<&GetEditText>("GetUTF8Text")
      .Method<&SetEditText>("SetUTF8Text");
}

void RegisterCombo(lua_State* L) {
  // Combo names no runtime base class, unlike the other controls here, yet its Add still uses
  // AddBody with the same ownership rule.
  Class<ui::Combo>(L, "Combo", script::kDeletes)
      .Constructor<ui::Combo()>()
      .Custom<AddBody<ui::Combo, false>>("Add", "Add")
      .Method<&ComboRemove>("Remove")
      .Method<&ComboRemoveAt>("RemoveAt")
      .Method<&ComboRemoveAll>("RemoveAll")
      .Method<&ComboActivate>("Activate")
      .Method<&ComboText>("GetUTF8Text")
      .Method<&ui::Combo::GetListBox>("GetListBox")
      .Method<&ui::Combo::GetDropBoxSize>("GetDropBoxSize")
      .Method<&ui::Combo::SetDropBoxSize>("SetDropBoxSize")
      .Method<&ui::Combo::SetPopupTop>("SetPopupTop")
      .Method<&ui::Combo::IsPopupTop>("IsPopupTop")
      .Method<&ui::Combo::SelectItem>("SelectItem")
      .Method<&ui::Combo::GetItemAt>("GetItemAt")
      .Method<&ComboCurSel>("GetCurSel")
      .Method<&ComboCount>("GetCount")
      .Method<&ui::Combo::AttachSelect>("AttachSelect");
}

// Labels pass the base itself as their runtime base; the check-box, option and button registrars
// choose theirs internally.
void RegisterLabelControl(lua_State* L) { RegisterLabel<ui::Control, ui::Control>(L, "LabelTemplate_Control_"); }
void RegisterLabelBox(lua_State* L) { RegisterLabel<ui::Box, ui::Box>(L, "LabelTemplate_Box_"); }
void RegisterCheckBoxControl(lua_State* L) { RegisterCheckBox<ui::Control>(L, "CheckBoxTemplate_Control_"); }
void RegisterCheckBoxBox(lua_State* L) { RegisterCheckBox<ui::Box>(L, "CheckBoxTemplate_Box_"); }
void RegisterOptionControl(lua_State* L) { RegisterOption<ui::Control>(L, "OptionTemplate_Control_"); }
void RegisterOptionBox(lua_State* L) { RegisterOption<ui::Box>(L, "OptionTemplate_Box_"); }
void RegisterButtonControl(lua_State* L) { RegisterButton<ui::Control>(L, "ButtonTemplate_Control_"); }
void RegisterButtonBox(lua_State* L) { RegisterButton<ui::Box>(L, "ButtonTemplate_Box_"); }

void RegisterListContainerElement(lua_State* L) {
  // SetTextPadding here always scales, as for labels.
  Class<ui::ListContainerElement, ui::Control>(L, "ListContainerElement", script::kDeletes)
      .Constructor<ui::ListContainerElement()>()
      .Method<&ui::ListContainerElement::GetOwner>("GetOwner")
      .Method<&ui::ListContainerElement::SetOwner>("SetOwner")
      .Method<&ElementIndex>("GetIndex")
      .Method<&SetElementIndex>("SetIndex")
      .Method<&ElementDoubleClick>("InvokeDoubleClickEvent")
      .Method<&SetElementText>("SetUTF8Text")
      .Method<&ElementGet>("Get")
      .Method<&AttachSelectEvent, NotNil<1>, KeptBySelf<1>>("AttachSelectEvent")
      .Method<&ElementPadding>("SetTextPadding")
      .Method<&SetElementText>("SetUTF8Text");
}

}  // namespace bindings
