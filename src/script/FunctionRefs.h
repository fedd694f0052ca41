#pragma once
// Lua functions kept for the host under numeric ids: the registry table
// "toluafix_refid_function_mapping" (made by the script service) maps each id to its function. Ids count
// from 1 in each state and are never reused; id 0 means no function. Entries are never removed.
#include <lua.hpp>

namespace script {

inline constexpr char kFunctionRefs[] = "toluafix_refid_function_mapping";

// Keeps the function at stack `index` under a new id; 0, keeping nothing, when the value is not a
// function. The stack is left as found.
int RefScriptFunction(lua_State* L, int index);

// Pushes the function kept under `id`; nil when there is none. Pushes exactly one value.
void PushScriptFunction(lua_State* L, int id);

}  // namespace script
