/*
 * Binds tabs, the tab strip, sense widgets, menu items, tab groups, tab buttons, the Property
 * record and the tab icon button options as script classes. Most entries are thin adapters
 * forwarding to one member. SetContentBody is written by hand so that ownership of a control moves
 * to the tab only when the tab really took it. Classes registered with a constructor also pass
 * script::kDeletes. Tab has no constructor; scripts reach tabs through CreateNewTab and
 * GetActiveTab.
 */
#include "bindings/TabBindings.h"

#include "bindings/DataTypes.h"
#include "bindings/EventTypes.h"
#include "bindings/GuiTypes.h"
#include "bindings/ToolkitTypes.h"
#include "gui/MenuItem.h"
#include "gui/TabButton.h"
#include "gui/TabStrip.h"
#include "script/Binding.h"

namespace bindings {
namespace {

using script::Class;
using script::KeptBySelf;
using script::NotNil;

// Colour is stored as uint32_t. The getter returns a double, so 0xFFFFFFFF reads as 4294967295
// rather than -1. The setter keeps the low 32 bits of the Lua integer, so -1 writes 0xFFFFFFFF.
double OptionsColor(const gui::TabIconButtonOptions& options) { return options.color; }
void SetOptionsColor(gui::TabIconButtonOptions& options, int64_t value) { options.color = uint32_t(uint64_t(value)); }

// `SetContent` (self, control or nil): the strip's content box owns the control once it took it; a refused
// control stays with whoever owned it.
struct SetContentBody {
  // Accepts a Tab at 1, then nil or a Control at 2, then nothing at 3.
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    using namespace script::detail;
    if (!tolua::IsUsertype(L, 1, NameOf<gui::Tab>(), false, error)) return kNoMatch;
    // A missing second argument is refused, while an explicit nil is allowed. When either check
    // fails, `error` names Control at index 2.
    if (lua_isnone(L, 2) || (!lua_isnil(L, 2) && !tolua::IsUsertype(L, 2, NameOf<ui::Control>(), false, error))) {
      error->index = 2;
      error->array = false;
      error->type = NameOf<ui::Control>();
      return kNoMatch;
    }
    if (!tolua::IsNoObject(L, 3, error)) return kNoMatch;
    // A nil argument yields a null control, which is passed on to SetContent unchanged.
    auto* control = static_cast<ui::Control*>(tolua::ToUsertype(L, 2, nullptr));
    auto* self = static_cast<gui::Tab*>(tolua::ToUsertype(L, 1, nullptr));
    if (!self) return kBadSelf;
    self->SetContent(control);
    // Hand-over happens only when the tab now reports this very control as its content; nil hands
    // nothing over.
    if (control && self->GetContent() == control) tolua::HandOver(L, 2);
    return 0;
  }
};

ui::Control* GetContent(gui::Tab& tab) { return tab.GetContent(); }
void Close(gui::Tab& tab) { tab.Close(); }
gui::TabStrip* GetTabController(gui::Tab& tab) { return tab.GetStrip(); }
void SetEdgeColor(gui::Tab& tab, const std::string& color) { tab.SetEdgeColor(color); }
// Selection goes through the tab's own strip.
void SetActive(gui::Tab& tab) { tab.GetStrip()->SelectTab(&tab); }
void AddCloseAction(gui::Tab& tab, event::IEvent* action) { tab.AddCloseAction(action); }
std::string GetTitle(gui::Tab& tab) { return tab.GetTitle(); }
void SetTitle(gui::Tab& tab, std::string& title) { tab.SetTitle(title); }

gui::Tab* CreateNewTab(gui::TabStrip& strip, std::string& title) { return strip.CreateNewTab(title); }
void SelectTabAt(gui::TabStrip& strip, int32_t index) { strip.SelectTab(index); }
void SelectTab(gui::TabStrip& strip, gui::Tab* tab) { strip.SelectTab(tab); }
// The count reaches scripts as a double.
double GetTabCount(gui::TabStrip& strip) { return strip.GetTabCount(); }
void CloseTab(gui::TabStrip& strip, gui::Tab* tab) { strip.CloseTab(tab); }
gui::Tab* GetActiveTab(gui::TabStrip& strip) { return strip.GetActiveTab(); }

// Registered with KeptBySelf<1>, so the event's box lives as long as the widget's box.
void AddClickAction(gui::SenseWidget& widget, ui::IMouseEvent* action) { widget.AddClickAction(action); }
bool IsSelected(gui::TabButton& button) { return button.IsSelected(); }

}  // namespace

void RegisterProperty(lua_State* L) {
  Class<data::Property>(L, "Property")
      .Method<&data::Property::GetProperty>("GetProperty")
      .Method<&data::Property::SetProperty>("SetProperty");
}

void RegisterTabIconButtonOptions(lua_State* L) {
  // Colour is bound as a property through the two adapters above; the other fields are plain
  // variables.
  Class<gui::TabIconButtonOptions>(L, "TabIconButtonOptions", script::kDeletes)
      .Constructor<gui::TabIconButtonOptions()>()
      .Property<&OptionsColor, &SetOptionsColor>("color")
      .Variable<&gui::TabIconButtonOptions::width>("width")
      .Variable<&gui::TabIconButtonOptions::height>("height")
      .Variable<&gui::TabIconButtonOptions::font>("font")
      .Variable<&gui::TabIconButtonOptions::font_size>("font_size");
}

void RegisterTab(lua_State* L) {
  // Tab names data::Property as its base, so GetProperty and SetProperty also work on tabs.
  Class<gui::Tab, data::Property>(L, "Tab")
      .Custom<SetContentBody>("SetContent", "SetContent")
      .Method<&GetContent>("GetContent")
      .Method<&Close>("Close")
      .Method<&GetTabController>("GetTabController")
      .Method<&SetEdgeColor>("SetEdgeColor")
      .Method<&SetActive>("SetActive")
      .Method<&AddCloseAction, NotNil<1>, KeptBySelf<1>>("AddCloseAction")
      .Method<&GetTitle>("GetTitle")
      .Method<&SetTitle>("SetTitle");
}

void RegisterTabStrip(lua_State* L) {
  // SelectTab is registered twice under one name: the integer form selects by index and the Tab
  // form selects by object, chosen by the argument's type.
  Class<gui::TabStrip, gui::BaseControl>(L, "TabStrip", script::kDeletes)
      .Constructor<gui::TabStrip()>()
      .Method<&CreateNewTab>("CreateNewTab")
      .Method<&SelectTabAt>("SelectTab")
      .Method<&GetTabCount>("GetTabCount")
      .Method<&CloseTab>("CloseTab")
      .Method<&SelectTab>("SelectTab")
      .Method<&GetActiveTab>("GetActiveTab");
}

void RegisterSenseWidget(lua_State* L) {
  Class<gui::SenseWidget, gui::BaseControl>(L, "SenseWidget", script::kDeletes)
      .Constructor<gui::SenseWidget()>()
      .Method<&AddClickAction, KeptBySelf<1>>("AddClickAction");
}

void RegisterMenuItem(lua_State* L) {
  // MenuItem derives from SenseWidget, so it gets AddClickAction; its constructor takes an int32_t
  // and two strings.
  Class<gui::MenuItem, gui::SenseWidget>(L, "MenuItem", script::kDeletes)
      .Constructor<gui::MenuItem(int32_t, const std::string&, const std::string&)>();
}

void RegisterTabGroup(lua_State* L) {
  Class<gui::TabGroup>(L, "TabGroup", script::kDeletes).Constructor<gui::TabGroup()>();
}

void RegisterTabButton(lua_State* L) {
  Class<gui::TabButton, gui::SenseWidget>(L, "TabButton").Method<&IsSelected>("IsSelected");
}

void RegisterTabIconButton(lua_State* L) {
  // The constructor takes a TabGroup pointer, an int32_t and a TabIconButtonOptions record.
  Class<gui::TabIconButton, gui::TabButton>(L, "TabIconButton", script::kDeletes)
      .Constructor<gui::TabIconButton(gui::TabGroup*, int32_t, const gui::TabIconButtonOptions&)>();
}

}  // namespace bindings
