// Boxes of destroyed host objects. A host object that scripts may hold calls lifetime::NotifyDestroyed from
// its destructor; every state with the binding runtime open then empties the object's boxes, so that a later
// use raises "invalid 'self'" and an object made later at the same address gets a box of its own.
//
// The listener runs inside a C++ destructor, possibly while Lua is running or collecting: it must not raise.
// It only reads, and writes nil over keys that exist, which never allocates.
//
// When a state closes, the objects its scripts made with `new` and neither deleted nor handed on are kept for
// the rest of the process, as they would have been with the state open.
#include <algorithm>
#include <vector>

#include "common/DestroyHook.h"
#include "common/FatalExit.h"
#include "script/BindingInternal.h"
#include "thread/ThreadCheck.h"

namespace tolua::internal {
namespace {

struct Watched {
  lua_State* state;
  unsigned long long serial;
};

// The states with the runtime open, until each is closed. Main thread only; reachable for the process.
std::vector<Watched>& WatchedStates() {
  static auto* states = new std::vector<Watched>;
  return *states;
}

// t[key] = nil for the table at `table` when the key is there: [] -> []
void RemoveIfPresent(lua_State* L, int table, void* key) {
  lua_pushlightuserdata(L, key);
  if (lua_rawget(L, table) != LUA_TNIL) {
    lua_pushlightuserdata(L, key);
    lua_pushnil(L);
    lua_rawset(L, table);
  }
  lua_pop(L, 1);
}

// Empties and forgets every box of `object` in the state, drops Lua's ownership and the mark of a
// script-made object: [] -> []
void EmptyBoxes(lua_State* L, void* object) {
  QCHECK(lua_checkstack(L, 6), "no stack left to empty the boxes of a destroyed object");
  lua_getfield(L, LUA_REGISTRYINDEX, kBoxTables);  // [list]
  const int list = lua_gettop(L);
  const lua_Integer count = static_cast<lua_Integer>(lua_rawlen(L, list));
  for (lua_Integer i = 1; i <= count; ++i) {
    lua_rawgeti(L, list, i);  // [list, boxes]
    const int boxes = lua_gettop(L);
    lua_pushlightuserdata(L, object);
    lua_rawget(L, boxes);  // [list, boxes, box or nil]
    if (void** slot = BoxSlot(L, -1); slot && *slot == object) *slot = nullptr;
    lua_pop(L, 1);  // [list, boxes]
    RemoveIfPresent(L, boxes, object);
    lua_pop(L, 1);  // [list]
  }
  lua_pop(L, 1);  // []
  for (const char* key : {kOwned, kMade, kKept}) {
    lua_getfield(L, LUA_REGISTRYINDEX, key);  // [table]
    RemoveIfPresent(L, lua_gettop(L), object);
    lua_pop(L, 1);  // []
  }
}

void OnObjectDestroyed(const void* object) {
  QUORVEL_ASSERT_UI_THREAD();
  for (const Watched& watched : WatchedStates()) EmptyBoxes(watched.state, const_cast<void*>(object));
}

// Objects that scripts made with `new` and neither deleted nor handed on live until the process ends, also past
// their state: a host object may still point at one. Reachable for the process.
std::vector<void*>& Outliving() {
  static auto* objects = new std::vector<void*>;
  return *objects;
}

// "__gc" of the state's sentinel: the state is closing.
int Unwatch(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kMade);  // [made]
  if (lua_istable(L, -1)) {
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {  // [made, object, true]
      Outliving().push_back(lua_touserdata(L, -2));
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);  // []
  std::vector<Watched>& states = WatchedStates();
  lua_State* main = MainThreadOf(L);
  std::erase_if(states, [main](const Watched& watched) { return watched.state == main; });
  if (states.empty()) lifetime::SetDestroyListener(nullptr);
  return 0;
}

}  // namespace

void WatchDestruction(lua_State* L) {
  QUORVEL_ASSERT_UI_THREAD();
  lua_newuserdata(L, 1);         // [sentinel]
  lua_newtable(L);               // [sentinel, meta]
  lua_pushcfunction(L, Unwatch);  // [sentinel, meta, Unwatch]
  lua_setfield(L, -2, "__gc");   // [sentinel, meta]
  lua_setmetatable(L, -2);       // [sentinel]
  lua_setfield(L, LUA_REGISTRYINDEX, kWatch);  // []
  static unsigned long long serials = 0;
  WatchedStates().push_back({MainThreadOf(L), ++serials});
  lifetime::SetDestroyListener(&OnObjectDestroyed);
}

lua_State* MainThreadOf(lua_State* L) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
  lua_State* main = lua_tothread(L, -1);
  lua_pop(L, 1);
  return main;
}

unsigned long long WatchSerial(lua_State* L) {
  for (const Watched& watched : WatchedStates())
    if (watched.state == L) return watched.serial;
  return 0;
}

}  // namespace tolua::internal
