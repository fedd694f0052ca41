#include "bindings/PopupBindings.h"

#include <cstdint>

#include "gui/CodeWindow.h"
#include "gui/MenuItem.h"
#include "gui/MenuWindow.h"
#include "gui/ScriptTypes.h"
#include "script/Binding.h"
#include "script/ToolkitTypes.h"

namespace bindings {
namespace {

using script::Class;
using script::HandedOver;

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

}  // namespace

void RegisterMenuWindow(lua_State* L) {
  Class<gui::MenuWindow, ui::WindowImplBase>(L, "MenuWindow", script::kDeletes)
      .Constructor<gui::MenuWindow(ui::Window*, double, double)>()
      .Method<&gui::MenuWindow::AddMenu>("AddMenu")
      .Method<&gui::MenuWindow::AddMenuItem, HandedOver<1>>("AddMenuItem")
      .Method<&gui::MenuWindow::AddSeparator>("AddSeparator")
      .Custom<ShowBody<gui::MenuWindow>>("Show", "Show")
      .Method<&gui::MenuWindow::Dismiss>("Dismiss");
}

void RegisterCodeWindow(lua_State* L) {
  Class<gui::CodeWindow, ui::WindowImplBase>(L, "CodeWindow", script::kDeletes)
      .Constructor<gui::CodeWindow(ui::Window*, const std::string&, double, double)>()
      .Custom<ShowBody<gui::CodeWindow>>("Show", "Show")
      .Method<&gui::CodeWindow::Dismiss>("Dismiss");
}

}  // namespace bindings
