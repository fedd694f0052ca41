#include "script/BindingShared.h"

#include <new>

#include "script/BindingRuntime.h"

namespace script {
namespace {

constexpr char kShared[] = "quorvel_shared";
constexpr char kReferenceMeta[] = "quorvel_shared_ref";

using Reference = std::shared_ptr<void>;

int DestroyReference(lua_State* L) {
  auto* reference = static_cast<Reference*>(luaL_checkudata(L, 1, kReferenceMeta));
  reference->~Reference();
  new (reference) Reference();
  return 0;
}

// Pushes the registry table of kept references, creating it on first use.
void PushSharedTable(lua_State* L) {
  if (lua_getfield(L, LUA_REGISTRYINDEX, kShared) == LUA_TTABLE) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, kShared);
}

// Pushes the reference userdata kept for `object` (or nil).
void PushReference(lua_State* L, const void* object) {
  PushSharedTable(L);                                      // [table]
  lua_pushlightuserdata(L, const_cast<void*>(object));     // [table, key]
  lua_rawget(L, -2);                                       // [table, reference]
  lua_remove(L, -2);                                       // [reference]
}

}  // namespace

namespace detail {

void KeepShared(lua_State* L, std::shared_ptr<void> owner) {
  if (!owner || !tolua::RegisterGc(L, -1)) return;  // Lua holds its reference already
  luaL_checkstack(L, 4, "shared record");
  PushSharedTable(L);                               // [box, table]
  lua_pushlightuserdata(L, owner.get());            // [box, table, key]
  new (lua_newuserdata(L, sizeof(Reference))) Reference(std::move(owner));  // [box, table, key, reference]
  if (luaL_newmetatable(L, kReferenceMeta)) {
    lua_pushcfunction(L, DestroyReference);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  lua_rawset(L, -3);  // [box, table]; table[key] = reference
  lua_pop(L, 1);      // [box]
}

std::shared_ptr<void> FindShared(lua_State* L, int index) {
  void* object = tolua::ToUsertype(L, index, nullptr);
  if (!object) return nullptr;
  PushReference(L, object);
  Reference found;
  if (auto* reference = static_cast<Reference*>(luaL_testudata(L, -1, kReferenceMeta))) found = *reference;
  lua_pop(L, 1);
  return found;
}

}  // namespace detail

int ReleaseShared(lua_State* L) {
  void* object = tolua::ToUsertype(L, 1, nullptr);
  if (!object) return 0;
  PushReference(L, object);  // [reference]
  if (auto* reference = static_cast<Reference*>(luaL_testudata(L, -1, kReferenceMeta))) reference->reset();
  lua_pop(L, 1);
  PushSharedTable(L);
  lua_pushlightuserdata(L, object);
  lua_pushnil(L);
  lua_rawset(L, -3);  // table[object] = nil
  lua_pop(L, 1);
  return 0;
}

}  // namespace script
