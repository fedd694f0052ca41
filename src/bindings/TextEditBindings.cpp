/*
 * Exposes the rich-text editor to Lua as TextEdit, a scroll box built from a data source device.
 * Small free functions adapt the editor's members to the shapes the binding template takes, and
 * each forwards one call. Numbers going out are widened to double, and numbers coming in are taken
 * as int32_t. The five Add*Action methods are registered with KeptBySelf<1>, which ties the action
 * passed to the editor's Lua object, since the editor keeps actions without owning them.
 */
#include "bindings/TextEditBindings.h"

#include <string>

#include "bindings/DataTypes.h"
#include "bindings/EventTypes.h"
#include "bindings/GuiTypes.h"
#include "bindings/TextTypes.h"
#include "bindings/ToolkitTypes.h"
#include "script/Binding.h"
#include "text/TextEdit.h"

namespace bindings {
namespace {

using script::Class;
using script::KeptBySelf;
using text::TextEdit;

double GetChangeDelta(TextEdit& edit) { return edit.GetChangeDelta(); }
void SetChangeDelta(TextEdit& edit, int32_t count) { edit.SetChangeDelta(count); }
void ClearChangeDelta(TextEdit& edit) { edit.ClearChangeDelta(); }
void SetImeOffset(TextEdit& edit, int32_t x, int32_t y) { edit.SetImeOffset(x, y); }
// Actions are kept, not owned; nil is not added.
void AddClickAction(TextEdit& edit, ui::IMouseEvent* action) { edit.AddClickAction(action); }
void AddMessageAction(TextEdit& edit, ui::IMessageEvent* action) { edit.AddMessageAction(action); }
void AddKeyboardAction(TextEdit& edit, event::IKeyboardEvent* action) { edit.AddKeyboardAction(action); }
void AddContentChangeAction(TextEdit& edit, event::IEvent* action) { edit.AddContentChangeAction(action); }
void AddPictureRefusedAction(TextEdit& edit, event::IEvent* action) { edit.AddPictureRefusedAction(action); }
// Both setters echo the text they were given.
void SetText(TextEdit& edit, std::string& text) { edit.SetText(text); }
std::string GetText(TextEdit& edit) { return edit.GetText(); }
void SetTFXml(TextEdit& edit, std::string& xml) { edit.SetTFXml(xml); }
std::string GetTFXml(TextEdit& edit) { return edit.GetTFXml(); }
// 0 loaded, 1 refused and shown as editable plain text, 2 too large and shown read-only as plain text.
double GetLoadStatus(TextEdit& edit) { return edit.GetLoadStatus(); }
std::string GetHtml(TextEdit& edit) { return edit.GetHtml(); }
std::string GetSelectedText(TextEdit& edit) { return edit.GetSelectedText(); }

}  // namespace

void RegisterTextEdit(lua_State* L) {
  // kDeletes lets the binding free an editor that Lua still owns; once a container takes the
  // editor, the toolkit deletes it with that container. Arguments are numbered from the first one
  // after the editor, so KeptBySelf<1> names the action.
  Class<TextEdit, gui::BaseScrollbox>(L, "TextEdit", script::kDeletes)
      .Constructor<TextEdit(data::IDataSourceDevice*)>()
      .Method<&GetChangeDelta>("GetChangeDelta")
      .Method<&SetChangeDelta>("SetChangeDelta")
      .Method<&ClearChangeDelta>("ClearChangeDelta")
      .Method<&SetImeOffset>("SetImeOffset")
      .Method<&AddClickAction, KeptBySelf<1>>("AddClickAction")
      .Method<&AddMessageAction, KeptBySelf<1>>("AddMessageAction")
      .Method<&SetText>("SetText")
      .Method<&GetText>("GetText")
      .Method<&SetTFXml>("SetTFXml")
      .Method<&GetTFXml>("GetTFXml")
      .Method<&GetLoadStatus>("GetLoadStatus")
      .Method<&GetHtml>("GetHtml")
      .Method<&GetSelectedText>("GetSelectedText")
      .Method<&AddKeyboardAction, KeptBySelf<1>>("AddKeyboardAction")
      .Method<&AddContentChangeAction, KeptBySelf<1>>("AddContentChangeAction")
      .Method<&AddPictureRefusedAction, KeptBySelf<1>>("AddPictureRefusedAction");
}

}  // namespace bindings
