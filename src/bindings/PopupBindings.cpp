#include "bindings/PopupBindings.h"

#include <cstdint>

#include "bindings/GuiTypes.h"
#include "bindings/TextTypes.h"
#include "bindings/ToolkitTypes.h"
#include "gui/CodeWindow.h"
#include "gui/MenuItem.h"
#include "gui/MenuWindow.h"
#include "script/Binding.h"
#include "text/RenameWindow.h"
#include "text/TextEdit.h"

namespace bindings {
namespace {

using script::Class;

// `Show` (self, x, y): once the window exists it belongs to the toolkit, which deletes it when it has closed,
// so Lua stops owning it. A script may drop an open window; it stays open until it is closed.
template <class W>
struct ShowBody {
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    using namespace script::detail;
    using Point = Params<2, int32_t, int32_t>;
    if (!tolua::IsUsertype(L, 1, NameOf<W>(), false, error) || !Point::template Check<>(L, error)) return kNoMatch;
    const auto [x, y] = Point::template Get<>(L);
    auto* self = static_cast<W*>(tolua::ToUsertype(L, 1, nullptr));
    if (!self) return kBadSelf;
    self->Show(x, y);
    if (self->GetHWND()) tolua::HandOver(L, 1);
    return 0;
  }
};

// `AddMenuItem` (self, item): true when the menu took the item, which Lua then stops owning; false for nil and
// for an item that already has an owner, which stays with it.
struct AddMenuItemBody {
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    using namespace script::detail;
    if (!tolua::IsUsertype(L, 1, NameOf<gui::MenuWindow>(), false, error) ||
        !tolua::IsUsertype(L, 2, NameOf<gui::MenuItem>(), false, error) || !tolua::IsNoObject(L, 3, error))
      return kNoMatch;
    auto* self = static_cast<gui::MenuWindow*>(tolua::ToUsertype(L, 1, nullptr));
    if (!self) return kBadSelf;
    const bool added = self->AddMenuItem(static_cast<gui::MenuItem*>(tolua::ToUsertype(L, 2, nullptr)));
    if (added) tolua::HandOver(L, 2);
    lua_pushboolean(L, added);
    return 1;
  }
};

// The rename box's editor: the box's until it is shown, then its window's; Lua never owns it.
text::TextEdit* GetTextEdit(gui::RenameWindow& box) { return box.GetTextEdit(); }

}  // namespace

void RegisterMenuWindow(lua_State* L) {
  Class<gui::MenuWindow, ui::WindowImplBase>(L, "MenuWindow", script::kDeletes)
      .Constructor<gui::MenuWindow(ui::Window*, double, double)>()
      .Method<&gui::MenuWindow::AddMenu>("AddMenu")
      .Custom<AddMenuItemBody>("AddMenuItem", "AddMenuItem")
      .Method<&gui::MenuWindow::AddSeparator>("AddSeparator")
      .Custom<ShowBody<gui::MenuWindow>>("Show", "Show")
      .Method<&gui::MenuWindow::Dismiss>("Dismiss");
}

void RegisterRenameWindow(lua_State* L) {
  Class<gui::RenameWindow, ui::WindowImplBase>(L, "RenameWindow", script::kDeletes)
      .Constructor<gui::RenameWindow(ui::Window*, const std::string&, double, double)>()
      .Custom<ShowBody<gui::RenameWindow>>("Show", "Show")
      .Method<&GetTextEdit>("GetTextEdit")
      .Method<&gui::RenameWindow::Dismiss>("Dismiss");
}

void RegisterCodeWindow(lua_State* L) {
  Class<gui::CodeWindow, ui::WindowImplBase>(L, "CodeWindow", script::kDeletes)
      .Constructor<gui::CodeWindow(ui::Window*, const std::string&, double, double)>()
      .Custom<ShowBody<gui::CodeWindow>>("Show", "Show")
      .Method<&gui::CodeWindow::Dismiss>("Dismiss");
}

}  // namespace bindings
