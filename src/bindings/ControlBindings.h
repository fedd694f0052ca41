#pragma once
// The toolkit's controls for scripts: placeholders, controls, boxes, scrollable boxes, icon buttons,
// list boxes, rich edits and combos; and the label, button, check-box, option and list-element templates.
#include <lua.hpp>

namespace bindings {

void RegisterPlaceHolder(lua_State* L);
void RegisterControl(lua_State* L);
void RegisterBox(lua_State* L);
void RegisterIconButtonOptions(lua_State* L);
void RegisterIconButton(lua_State* L);
void RegisterVBox(lua_State* L);
void RegisterHBox(lua_State* L);
void RegisterScrollableBox(lua_State* L);
void RegisterListBox(lua_State* L);
void RegisterRichEdit(lua_State* L);
void RegisterCombo(lua_State* L);

void RegisterLabelControl(lua_State* L);
void RegisterLabelBox(lua_State* L);
void RegisterCheckBoxControl(lua_State* L);
void RegisterCheckBoxBox(lua_State* L);
void RegisterOptionControl(lua_State* L);
void RegisterOptionBox(lua_State* L);
void RegisterListContainerElement(lua_State* L);
void RegisterButtonControl(lua_State* L);
void RegisterButtonBox(lua_State* L);

}  // namespace bindings
