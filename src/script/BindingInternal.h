#pragma once
// Pieces of the binding runtime shared between its source files.
#include <lua.hpp>

#include <cstdint>

namespace tolua::internal {

// Registry keys.
inline constexpr const char kOpened[] = "tolua_opened";
inline constexpr const char kBoxes[] = "tolua_ubox";
inline constexpr const char kSuper[] = "tolua_super";
inline constexpr const char kOwned[] = "tolua_gc";
inline constexpr const char kCollectEvent[] = "tolua_gc_event";
inline constexpr const char kCommonClass[] = "tolua_commonclass";
// Objects that a script made with `new` and nobody owns: only these may be given to Lua by takeownership.
inline constexpr const char kMade[] = "quorvel_made";
// Per holder address, the set of values it holds (KeepWith): kept reachable until the holder ends.
inline constexpr const char kKept[] = "quorvel_kept";
// The list of every box table of the state, and the sentinel whose collection ends its watch.
inline constexpr const char kBoxTables[] = "tolua_ubox_tables";
inline constexpr const char kWatch[] = "tolua_watch";

// The registry key of a hot entry kept under the address of its static name: that address as a negative
// integer. luaL_ref hands out positive numbers only, and an integer key is found faster than a light userdata
// (whose hash takes a division) or a string.
inline lua_Integer AddressSlot(const void* name) {
  return -static_cast<lua_Integer>(reinterpret_cast<uintptr_t>(name));
}

// The object address in a box (a full userdata large enough to hold one).
inline void** BoxSlot(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) < sizeof(void*)) return nullptr;
  return static_cast<void**>(lua_touserdata(L, index));
}

// True when the value is a box: a userdata whose metatable is a registered class table.
bool IsBox(lua_State* L, int index);

// Pushes the box table of the class family of `classTable`: its own, else the registry's default one.
void PushBoxTable(lua_State* L, int classTable);

// True when the class table `classTable` is `type` or may be used as it (its set names it).
bool ClassIsA(lua_State* L, int classTable, const char* type);

// Sets entry `object` of the registry table `key` to true, or clears it.
void SetFlag(lua_State* L, const char* key, const void* object, bool on);
bool HasFlag(lua_State* L, const char* key, const void* object);

// Sets the class events on the table at `index`.
void InstallClassEvents(lua_State* L, int index);

// The "__gc" event of boxes; upvalues: the ownership table and the table of sets.
int CollectEvent(lua_State* L);

// From now until the state is closed, a host object that reports its end (lifetime::NotifyDestroyed) has its
// boxes in this state emptied and forgotten, and Lua's ownership of it dropped. Main thread; once per state.
void WatchDestruction(lua_State* L);
// The serial number of the open state whose main thread is `L` (states opened later get larger ones); 0 when
// the state is not watched (closed). UI thread.
unsigned long long WatchSerial(lua_State* L);
lua_State* MainThreadOf(lua_State* L);

// Creates the global `tolua` table (unless one exists) and fills it.
void OpenToluaModule(lua_State* L);

}  // namespace tolua::internal
