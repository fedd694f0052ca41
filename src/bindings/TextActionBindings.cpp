/*
 * Registers the rich-text toolbar's formatting actions as Lua classes. One interface class exposes
 * Execute, and each concrete action gets its own registration function. All of those functions are
 * built by one template that names the interface as their base, so scripts can pass any action
 * where an ITextAction is wanted.
 */
#include "bindings/TextActionBindings.h"

#include "bindings/TextTypes.h"
#include "script/Binding.h"
#include "text/TextAction.h"
#include "text/TextEdit.h"

namespace bindings {
namespace {

// An action class: made with no argument, run on an editor (nil: nothing happens).
template <class Action>
void RegisterAction(lua_State* L, const char* name) {
  // kDeletes lets the binding free an action that Lua owns. The no-argument constructor is the
  // only way this template lets scripts build one.
  script::Class<Action, text::ITextAction>(L, name, script::kDeletes)
      .template Constructor<Action()>()
      .template Method<&Action::Execute>("Execute");
}

}  // namespace

void RegisterTextActionInterface(lua_State* L) {
  // No constructor and no kDeletes: scripts reach this class as the base that the concrete action
  // classes name.
  script::Class<text::ITextAction>(L, "ITextAction").Method<&text::ITextAction::Execute>("Execute");
}

void RegisterTextActionDeleteFormat(lua_State* L) {
  RegisterAction<text::TextActionDeleteFormat>(L, "TextActionDeleteFormat");
}
void RegisterTextActionInsertTable(lua_State* L) {
  RegisterAction<text::TextActionInsertTable>(L, "TextActionInsertTable");
}
void RegisterTextActionFontColor(lua_State* L) { RegisterAction<text::TextActionFontColor>(L, "TextActionFontColor"); }
void RegisterTextActionFontBackgroundColor(lua_State* L) {
  RegisterAction<text::TextActionFontBackgroundColor>(L, "TextActionFontBackgroundColor");
}
void RegisterTextActionBold(lua_State* L) { RegisterAction<text::TextActionBold>(L, "TextActionBold"); }
void RegisterTextActionListItem(lua_State* L) { RegisterAction<text::TextActionListItem>(L, "TextActionListItem"); }
void RegisterTextActionItalic(lua_State* L) { RegisterAction<text::TextActionItalic>(L, "TextActionItalic"); }
void RegisterTextActionUnderline(lua_State* L) {
  RegisterAction<text::TextActionUnderline>(L, "TextActionUnderline");
}
void RegisterTextActionInsertCode(lua_State* L) {
  RegisterAction<text::TextActionInsertCode>(L, "TextActionInsertCode");
}
void RegisterTextActionInsertLatex(lua_State* L) {
  RegisterAction<text::TextActionInsertLatex>(L, "TextActionInsertLatex");
}

}  // namespace bindings
