/*
 * Sets up a state's registry tables in Open, builds class tables whose family members share one
 * weak box table and whose lookup runs through metatable parents, and maps each class table to its
 * name and to the set of names it may be used as. Argument checks and ToUsertype read boxes, or
 * tables bound to one through ".c_instance", against those maps. Ownership lives in the kOwned
 * table, which maps an object address to the class under which Lua took it and which CollectEvent
 * consults. Pushing goes through the family box table, so an address keeps one box per family;
 * BorrowScope and Forget empty boxes whose objects must not be reached. Open must run before any
 * other call on a state.
 */
#include "script/BindingRuntime.h"

#include <cstring>

#include "common/Log.h"
#include "script/BindingInternal.h"
#include "thread/ThreadCheck.h"

// Functions here run inside Lua calls: they keep no C++ objects alive, so a Lua error can unwind them.

namespace tolua {
namespace internal {

// The registry maps each class table made by NewClassTable to its name, so only those metatables
// give a string here.
bool IsBox(lua_State* L, int index) {
  if (!BoxSlot(L, index) || !lua_getmetatable(L, index)) return false;
  lua_rawget(L, LUA_REGISTRYINDEX);
  const bool registered = lua_type(L, -1) == LUA_TSTRING;
  lua_pop(L, 1);
  return registered;
}

// A class without its own box table falls back to the registry's default one, created in Open.
void PushBoxTable(lua_State* L, int classTable) {
  classTable = lua_absindex(L, classTable);
  lua_pushstring(L, kBoxes);
  lua_rawget(L, classTable);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_getfield(L, LUA_REGISTRYINDEX, kBoxes);
}

// An exact name match is tried first; otherwise the class's set in kSuper is consulted, keyed by
// the class table and holding base names as true.
bool ClassIsA(lua_State* L, int classTable, const char* type) {
  classTable = lua_absindex(L, classTable);
  lua_pushvalue(L, classTable);
  lua_rawget(L, LUA_REGISTRYINDEX);
  const char* name = lua_tostring(L, -1);
  const bool same = name && std::strcmp(name, type) == 0;
  lua_pop(L, 1);
  if (same) return true;
  lua_getfield(L, LUA_REGISTRYINDEX, kSuper);
  lua_pushvalue(L, classTable);
  lua_rawget(L, -2);
  bool listed = false;
  if (lua_istable(L, -1)) {
    lua_pushstring(L, type);
    lua_rawget(L, -2);
    listed = lua_toboolean(L, -1);
    lua_pop(L, 1);
  }
  lua_pop(L, 2);
  return listed;
}

// Keys are light userdata of the address; pushing nil instead of false removes the entry entirely.
void SetFlag(lua_State* L, const char* key, const void* object, bool on) {
  lua_getfield(L, LUA_REGISTRYINDEX, key);
  lua_pushlightuserdata(L, const_cast<void*>(object));
  if (on) lua_pushboolean(L, 1);
  else lua_pushnil(L);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

bool HasFlag(lua_State* L, const char* key, const void* object) {
  lua_getfield(L, LUA_REGISTRYINDEX, key);
  lua_pushlightuserdata(L, const_cast<void*>(object));
  lua_rawget(L, -2);
  const bool on = lua_toboolean(L, -1);
  lua_pop(L, 2);
  return on;
}

}  // namespace internal

using namespace internal;

namespace {

// Pushes a new box table (weak values) and lists it among the state's box tables.
void NewBoxTable(lua_State* L) {
  // The metatable's weak values let a box be collected while the table still lists it.
  lua_newtable(L);
  lua_newtable(L);
  lua_pushliteral(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_getfield(L, LUA_REGISTRYINDEX, kBoxTables);  // [boxes, list]
  lua_pushvalue(L, -2);                            // [boxes, list, boxes]
  // Appends at length + 1, so the list stays a sequence that can be walked in order.
  lua_rawseti(L, -2, static_cast<lua_Integer>(lua_rawlen(L, -2)) + 1);
  lua_pop(L, 1);  // [boxes]
}

// Creates the class table of `name` unless it exists; true when it was created.
bool NewClassTable(lua_State* L, const char* name) {
  // luaL_newmetatable pushes the existing table and returns 0 when the name is taken; it is popped
  // to leave the stack as found.
  if (!luaL_newmetatable(L, name)) {
    lua_pop(L, 1);
    return false;
  }
  // Registers the reverse map class table to name, read by IsBox, ClassIsA, IsUsertable and
  // PushTypeName.
  lua_pushvalue(L, -1);
  lua_pushstring(L, name);
  lua_rawset(L, LUA_REGISTRYINDEX);
  InstallClassEvents(L, -1);
  lua_pop(L, 1);
  return true;
}

// `type` may be used as `base`: the set of `type` gets `base` and every name in the set of `base`.
void MapInheritance(lua_State* L, const char* type, const char* base) {
  lua_getfield(L, LUA_REGISTRYINDEX, kSuper);
  const int super = lua_gettop(L);  // [super]
  luaL_getmetatable(L, type);        // [super, class]
  lua_pushvalue(L, -1);
  lua_rawget(L, super);  // [super, class, set or nil]
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -2);
    lua_pushvalue(L, -2);
    lua_rawset(L, super);  // [super, class, set]; super[class] = set
  }
  const int set = lua_gettop(L);
  lua_pushstring(L, base);
  lua_pushboolean(L, 1);
  lua_rawset(L, set);  // set[base] = true
  // The base's set is copied as it stands now; names added to the base's set later are not seen
  // through this class.
  luaL_getmetatable(L, base);
  lua_rawget(L, super);  // [super, class, set, set of base or nil]
  if (lua_istable(L, -1)) {
    lua_pushnil(L);
    while (lua_next(L, -2)) {  // [..., base set, name, true]
      lua_pushvalue(L, -2);
      lua_insert(L, -2);
      lua_rawset(L, set);  // [..., base set, name]; set[name] = true
    }
  }
  // The stack is cut back to just below kSuper, dropping every value pushed here.
  lua_settop(L, super - 1);  // as found
}

// Gives the class table of `type` the box table and the lookup parent of `base`.
// Leaves the stack as it found it.
void SetInheritance(lua_State* L, const char* type, const char* base) {
  luaL_getmetatable(L, type);
  const int table = lua_gettop(L);  // [class]
  // An empty base marks a root: only on its first registration (no metatable yet) does it get its
  // own box table and the common class as lookup parent.
  if (*base == '\0') {
    if (!lua_getmetatable(L, table)) {
      lua_pushstring(L, kBoxes);
      NewBoxTable(L);
      lua_rawset(L, table);
      luaL_getmetatable(L, kCommonClass);
      lua_setmetatable(L, table);
    }
    lua_settop(L, table - 1);
    return;
  }
  // When the base is not registered the parent is nil, so a new box table is made and setting the
  // nil metatable leaves the class without a parent.
  luaL_getmetatable(L, base);
  const int parent = lua_gettop(L);  // [class, parent]
  lua_pushstring(L, kBoxes);         // [class, parent, key]
  if (lua_istable(L, parent)) {
    lua_pushstring(L, kBoxes);
    lua_rawget(L, parent);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      NewBoxTable(L);
    }
  } else {
    NewBoxTable(L);
  }                      // [class, parent, key, boxes]
  // Example: registering B with base A stores A's box table in B, so a B and an A at one address
  // share a single box.
  lua_rawset(L, table);  // [class, parent]; class[key] = the parent's boxes, or new ones
  lua_pushvalue(L, parent);
  lua_setmetatable(L, table);
  lua_settop(L, table - 1);
}

void SetCollector(lua_State* L, const char* type, lua_CFunction collector) {
  luaL_getmetatable(L, type);
  lua_pushliteral(L, ".collector");
  lua_pushcfunction(L, collector);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

void FillError(Error* error, int index, const char* type) {
  error->index = index;
  error->array = false;
  error->type = type;
}

// An index above the top means the argument was not passed, as opposed to passed as nil.
bool Missing(lua_State* L, int index) { return lua_gettop(L) < index; }

// A box (or a table bound to one) whose class is `type` or may be used as it.
bool IsBoxOf(lua_State* L, int index, const char* type) {
  // Made absolute because the table branch pushes before reading the value again.
  index = lua_absindex(L, index);
  if (lua_type(L, index) == LUA_TTABLE) {
    lua_pushliteral(L, ".c_instance");
    lua_rawget(L, index);
    const bool ok = lua_type(L, -1) == LUA_TUSERDATA && IsBoxOf(L, -1, type);
    lua_pop(L, 1);
    return ok;
  }
  if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return false;
  const bool ok = ClassIsA(L, -1, type);
  lua_pop(L, 1);
  return ok;
}

}  // namespace

// The boolean flag makes repeated calls return at once with the stack as found.
void Open(lua_State* L) {
  const int top = lua_gettop(L);
  lua_getfield(L, LUA_REGISTRYINDEX, kOpened);
  if (lua_isboolean(L, -1)) {
    lua_settop(L, top);
    return;
  }
  lua_pushboolean(L, 1);
  lua_setfield(L, LUA_REGISTRYINDEX, kOpened);
  // kBoxTables is made before NewBoxTable runs, since that function appends to it.
  lua_newtable(L);
  lua_setfield(L, LUA_REGISTRYINDEX, kBoxTables);
  NewBoxTable(L);
  lua_setfield(L, LUA_REGISTRYINDEX, kBoxes);
  lua_newtable(L);
  lua_setfield(L, LUA_REGISTRYINDEX, kSuper);
  lua_newtable(L);
  lua_setfield(L, LUA_REGISTRYINDEX, kOwned);
  lua_newtable(L);
  lua_setfield(L, LUA_REGISTRYINDEX, kMade);
  lua_newtable(L);
  lua_setfield(L, LUA_REGISTRYINDEX, kKept);
  // The ownership table becomes upvalue 1 and kSuper upvalue 2 of the collector, matching
  // lua_upvalueindex(1) in CollectEvent.
  lua_getfield(L, LUA_REGISTRYINDEX, kOwned);
  lua_getfield(L, LUA_REGISTRYINDEX, kSuper);
  lua_pushcclosure(L, CollectEvent, 2);
  lua_setfield(L, LUA_REGISTRYINDEX, kCollectEvent);
  // Comes after kCollectEvent is stored, because InstallClassEvents reads it for "__gc".
  NewClassTable(L, kCommonClass);
  OpenToluaModule(L);
  WatchDestruction(L);
  lua_settop(L, top);
}

// Short-circuit: the table of `type` is made only in a call that also made the const one, and only
// then is `type` mapped as usable as "const type".
void RegisterType(lua_State* L, const char* type) {
  lua_pushfstring(L, "const %s", type);
  const bool constCreated = NewClassTable(L, lua_tostring(L, -1));
  if (constCreated && NewClassTable(L, type)) MapInheritance(L, type, lua_tostring(L, -1));
  lua_pop(L, 1);
}

// Expects the module table on top of the stack; the class is stored there under luaName.
void RegisterClass(lua_State* L, const char* luaName, const char* type, const char* base,
                   lua_CFunction collector) {
  RegisterType(L, type);
  lua_pushfstring(L, "const %s", type);
  const char* constType = lua_tostring(L, -1);
  // The const class shares the box table of the plain class and looks members up through it.
  SetInheritance(L, type, base);
  SetInheritance(L, constType, type);
  // Example with base A: "const B" may be used as "const A", and B as A.
  if (*base != '\0') {
    lua_pushfstring(L, "const %s", base);
    MapInheritance(L, constType, lua_tostring(L, -1));
    lua_pop(L, 1);
    MapInheritance(L, type, base);
  }
  if (collector) SetCollector(L, type, collector);
  lua_pushstring(L, luaName);
  luaL_getmetatable(L, type);
  // Stack is [module, const name, luaName, class], so -4 is the module table.
  lua_rawset(L, -4);
  if (collector) SetCollector(L, constType, collector);
  lua_pop(L, 1);
}

// Adds an empty sub-table `name` to the table on top unless one is already there; a null name does
// nothing.
void Module(lua_State* L, const char* name) {
  if (!name) return;
  lua_pushstring(L, name);
  lua_rawget(L, -2);
  const bool exists = lua_istable(L, -1);
  lua_pop(L, 1);
  if (exists) return;
  lua_pushstring(L, name);
  lua_newtable(L);
  lua_rawset(L, -3);
}

// Pushes the module to fill, the global table for a null name; each call must be paired with
// EndModule.
void BeginModule(lua_State* L, const char* name) {
  if (!name) {
    lua_pushglobaltable(L);
    return;
  }
  lua_pushstring(L, name);
  lua_rawget(L, -2);
}

void EndModule(lua_State* L) { lua_pop(L, 1); }

void Constant(lua_State* L, const char* name, lua_Number value) {
  lua_pushstring(L, name);
  lua_pushnumber(L, value);
  lua_rawset(L, -3);
}

// Nil is accepted; a missing argument passes only when the line gives a default.
bool IsUsertype(lua_State* L, int index, const char* type, bool hasDefault, Error* error) {
  if (Missing(L, index)) {
    if (hasDefault) return true;
  } else if (lua_isnil(L, index) || IsBoxOf(L, index, type)) {
    return true;
  }
  FillError(error, index, type);
  return false;
}

// Unlike IsUsertype, nil and an emptied box both fail: the box must still hold an address.
bool IsObject(lua_State* L, int index, const char* type, Error* error) {
  if (!Missing(L, index) && IsBoxOf(L, index, type) && ToUsertype(L, index, nullptr)) return true;
  FillError(error, index, type);
  return false;
}

// A nil or emptied box of the right type fails with the expected type reported as "value".
bool IsUservalue(lua_State* L, int index, const char* type, Error* error) {
  if (Missing(L, index) || (!lua_isnil(L, index) && !IsBoxOf(L, index, type))) {
    FillError(error, index, type);
    return false;
  }
  if (lua_isnil(L, index) || !ToUsertype(L, index, nullptr)) {
    FillError(error, index, "value");
    return false;
  }
  return true;
}

// A class table matches ignoring a "const " prefix: a table registered as "const Foo" passes for
// type "Foo".
bool IsUsertable(lua_State* L, int index, const char* type, bool hasDefault, Error* error) {
  if (Missing(L, index)) {
    if (hasDefault) return true;
  } else if (lua_istable(L, index)) {
    lua_pushvalue(L, index);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const char* name = lua_tostring(L, -1);
    bool ok = false;
    if (name) {
      if (std::strncmp(name, "const ", 6) == 0) name += 6;
      ok = std::strcmp(name, type) == 0;
    }
    lua_pop(L, 1);
    if (ok) return true;
  }
  FillError(error, index, type);
  return false;
}

bool IsString(lua_State* L, int index, bool hasDefault, Error* error) {
  // lua_isstring is also true for numbers, and nil is accepted.
  if (Missing(L, index) ? hasDefault : (lua_isnil(L, index) || lua_isstring(L, index))) return true;
  FillError(error, index, "string");
  return false;
}

bool IsNumber(lua_State* L, int index, bool hasDefault, Error* error) {
  // Nil is rejected here; strings convertible to numbers pass.
  if (Missing(L, index) ? hasDefault : lua_isnumber(L, index)) return true;
  FillError(error, index, "number");
  return false;
}

bool IsBoolean(lua_State* L, int index, bool hasDefault, Error* error) {
  if (Missing(L, index) ? hasDefault : (lua_isnil(L, index) || lua_isboolean(L, index))) return true;
  FillError(error, index, "boolean");
  return false;
}

bool IsNoObject(lua_State* L, int index, Error* error) {
  if (Missing(L, index)) return true;
  FillError(error, index, "[no object]");
  return false;
}

// The fallback is used only for a missing argument; nil, other types and emptied boxes give
// nullptr.
void* ToUsertype(lua_State* L, int index, void* fallback) {
  if (Missing(L, index)) return fallback;
  index = lua_absindex(L, index);
  switch (lua_type(L, index)) {
    case LUA_TUSERDATA: {
      void** slot = BoxSlot(L, index);
      return slot ? *slot : nullptr;
    }
    case LUA_TTABLE: {
      lua_pushliteral(L, ".c_instance");
      lua_rawget(L, index);
      void** slot = BoxSlot(L, -1);
      void* object = slot ? *slot : nullptr;
      lua_pop(L, 1);
      return object;
    }
    default:
      return nullptr;
  }
}

// Records kOwned[object] = class table only when the class has a collector and no owner is
// recorded yet; true only then.
bool RegisterGc(lua_State* L, int index) {
  index = lua_absindex(L, index);
  void** slot = BoxSlot(L, index);
  if (!slot || !*slot || !lua_getmetatable(L, index)) return false;
  const int classTable = lua_gettop(L);
  lua_pushliteral(L, ".collector");
  lua_rawget(L, classTable);
  const bool collectable = lua_isfunction(L, -1);
  lua_pop(L, 1);
  bool registered = false;
  if (collectable) {
    lua_getfield(L, LUA_REGISTRYINDEX, kOwned);
    lua_pushlightuserdata(L, *slot);
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
      lua_pushlightuserdata(L, *slot);
      lua_pushvalue(L, classTable);
      lua_rawset(L, -4);
      registered = true;
    }
    lua_pop(L, 2);
  }
  lua_pop(L, 1);
  return registered;
}

void MarkMade(lua_State* L, int index) {
  if (void** slot = BoxSlot(L, index); slot && *slot) SetFlag(L, kMade, *slot, true);
}

// Clears both the made flag and any ownership, so the box's collection no longer releases the
// object.
void HandOver(lua_State* L, int index) {
  void** slot = BoxSlot(L, index);
  if (!slot || !*slot) return;
  SetFlag(L, kMade, *slot, false);
  lua_getfield(L, LUA_REGISTRYINDEX, kOwned);
  lua_pushlightuserdata(L, *slot);
  lua_pushnil(L);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

// Entries are keyed by the holder's address and hold the values strongly, so they stay reachable
// until the set is removed.
void KeepWith(lua_State* L, int holder, int index) {
  index = lua_absindex(L, index);
  void* object = ToUsertype(L, holder, nullptr);
  if (!object || !ToUsertype(L, index, nullptr)) return;
  lua_getfield(L, LUA_REGISTRYINDEX, kKept);  // [kept]
  lua_pushlightuserdata(L, object);
  if (lua_rawget(L, -2) != LUA_TTABLE) {  // [kept, set]
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, object);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
  }
  lua_pushvalue(L, index);
  lua_pushboolean(L, 1);
  lua_rawset(L, -3);  // set[value] = true
  lua_pop(L, 2);
}

Anchor::Anchor(lua_State* L, int index)
    : main_(MainThreadOf(L)), serial_(WatchSerial(MainThreadOf(L))), ref_(LUA_NOREF) {
  lua_pushvalue(L, index);
  ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
}

// Serial 0 means the state is no longer watched; a state opened later at the same main thread gets
// a larger serial, so a stale anchor fails the comparison.
bool Anchor::Alive() const { return serial_ != 0 && WatchSerial(main_) == serial_; }

lua_State* Anchor::Push() const {
  if (!Alive()) return nullptr;
  lua_rawgeti(main_, LUA_REGISTRYINDEX, ref_);
  return main_;
}

Anchor::~Anchor() {
  // The reference is released only on the main thread and while its state is still the one it was
  // taken in.
  if (thread::IsMainThread() && Alive()) luaL_unref(main_, LUA_REGISTRYINDEX, ref_);
}

namespace {
// The innermost live scope; each scope links to the one it shadows through outer_.
BorrowScope* g_borrowScope = nullptr;
}  // namespace

// The box table is cached in the registry under AddressSlot(staticType), so later pushes skip the
// metatable lookup.
void PushRecord(lua_State* L, void* record, const char* staticType) {
  // The class's box table, cached in the registry under the type name's address.
  if (lua_rawgeti(L, LUA_REGISTRYINDEX, AddressSlot(staticType)) != LUA_TTABLE) {  // [boxes or nil]
    lua_pop(L, 1);
    if (luaL_getmetatable(L, staticType) != LUA_TTABLE) {  // [class]
      lua_pop(L, 1);
      tolua_pushusertype(L, record, staticType);
      return;
    }
    PushBoxTable(L, -1);  // [class, boxes]
    lua_remove(L, -2);    // [boxes]
    lua_pushvalue(L, -1);
    lua_rawseti(L, LUA_REGISTRYINDEX, AddressSlot(staticType));
  }
  if (lua_rawgetp(L, -1, record) == LUA_TUSERDATA) {  // [boxes, box]
    // The box keeps the record's class: a record class has no script subclass that could take it over.
    auto* slot = static_cast<void**>(lua_touserdata(L, -1));
    // An emptied box is refilled and noted for the current scope; a box holding another address
    // falls through to the general push.
    if (!*slot || *slot == record) {
      if (!*slot) {
        *slot = record;
        BorrowScope::Note(L, -1, record);
      }
      lua_replace(L, -2);  // [box]
      return;
    }
  }
  // Drops the box table and whatever value the lookup pushed.
  lua_pop(L, 2);
  tolua_pushusertype(L, record, staticType);
}

// Covers the half-open range [record, record + size) and makes this the innermost scope until
// destroyed.
BorrowScope::BorrowScope(lua_State* L, const void* record, std::size_t size)
    : L_(L),
      begin_(static_cast<const char*>(record)),
      end_(static_cast<const char*>(record) + size),
      boxes_(LUA_NOREF),
      outer_(g_borrowScope) {
  g_borrowScope = this;
}

// Restores the outer scope first. Example: with begin 100 and size 16, a noted box holding 108 is
// emptied and one holding 116 is left.
BorrowScope::~BorrowScope() {
  g_borrowScope = outer_;
  if (boxes_ == LUA_NOREF) return;
  lua_rawgeti(L_, LUA_REGISTRYINDEX, boxes_);  // [boxes]
  const lua_Integer count = static_cast<lua_Integer>(lua_rawlen(L_, -1));
  for (lua_Integer i = 1; i <= count; ++i) {
    lua_rawgeti(L_, -1, i);  // [boxes, box]
    if (void** slot = BoxSlot(L_, -1); slot && *slot >= begin_ && *slot < end_) *slot = nullptr;
    lua_pop(L_, 1);
  }
  lua_pop(L_, 1);
  luaL_unref(L_, LUA_REGISTRYINDEX, boxes_);
}

// Walks outward to the innermost scope whose range holds the address; outside every scope nothing
// is noted.
void BorrowScope::Note(lua_State* L, int index, const void* object) {
  BorrowScope* scope = g_borrowScope;
  const char* address = static_cast<const char*>(object);
  while (scope && !(address >= scope->begin_ && address < scope->end_)) scope = scope->outer_;
  if (!scope) return;
  index = lua_absindex(L, index);
  luaL_checkstack(L, 3, "borrowed record");
  // The list of boxes is made only when the first box is noted.
  if (scope->boxes_ == LUA_NOREF) {
    lua_newtable(L);
    scope->boxes_ = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, scope->boxes_);  // [boxes]
  lua_pushvalue(L, index);                            // [boxes, box]
  lua_rawseti(L, -2, static_cast<lua_Integer>(lua_rawlen(L, -2)) + 1);
  lua_pop(L, 1);
}

// The family entry is cleared only when it is this very box, so a newer box for the address stays
// listed.
void Forget(lua_State* L, int index) {
  index = lua_absindex(L, index);
  void** slot = BoxSlot(L, index);
  if (!slot || !*slot) return;
  void* object = *slot;
  if (lua_getmetatable(L, index)) {  // [class]
    PushBoxTable(L, -1);             // [class, boxes]
    lua_pushlightuserdata(L, object);
    lua_rawget(L, -2);  // [class, boxes, box or nil]
    if (lua_rawequal(L, -1, index)) {
      lua_pushlightuserdata(L, object);
      lua_pushnil(L);
      lua_rawset(L, -4);  // boxes[object] = nil
    }
    lua_pop(L, 3);  // []
  }
  lua_getfield(L, LUA_REGISTRYINDEX, kOwned);
  lua_pushlightuserdata(L, object);
  lua_pushnil(L);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  // Ownership and the made flag go with the address, and emptying the slot makes later reads
  // through the box give nullptr.
  SetFlag(L, kMade, object, false);
  *slot = nullptr;
}

void PushTypeName(lua_State* L, int index) {
  // Zero or negative indices are reported as no object rather than read relative to the top.
  if (index <= 0 || Missing(L, index)) {
    lua_pushliteral(L, "[no object]");
    return;
  }
  switch (lua_type(L, index)) {
    case LUA_TUSERDATA:
      if (!lua_getmetatable(L, index)) {
        lua_pushliteral(L, "userdata");
        return;
      }
      // The metatable on top is the key, replaced by its registered name or nil.
      lua_rawget(L, LUA_REGISTRYINDEX);
      if (lua_type(L, -1) != LUA_TSTRING) {
        lua_pop(L, 1);
        lua_pushliteral(L, "[undefined]");
      }
      return;
    case LUA_TTABLE:
      lua_pushvalue(L, index);
      lua_rawget(L, LUA_REGISTRYINDEX);
      if (lua_type(L, -1) == LUA_TSTRING) {
        lua_pushfstring(L, "class %s", lua_tostring(L, -1));
        lua_remove(L, -2);
      } else {
        lua_pop(L, 1);
        lua_pushliteral(L, "table");
      }
      return;
    default:
      lua_pushstring(L, luaL_typename(L, index));
      return;
  }
}

void RaiseError(lua_State* L, const char* message, const Error* error) {
  // A "#f" prefix formats an argument error and "#v" a value error. Example: "#fbad call" with
  // index 2 yields "bad call", then "argument #2 is 'number'; 'Foo' expected.".
  if (message[0] == '#' && (message[1] == 'f' || message[1] == 'v')) {
    const char* text = message + 2;
    PushTypeName(L, error->index);
    const char* provided = lua_tostring(L, -1);
    if (message[1] == 'f') {
      if (error->array)
        lua_pushfstring(L, "%s\n     argument #%d is array of '%s'; array of '%s' expected.\n", text, error->index,
                        provided, error->type);
      else
        lua_pushfstring(L, "%s\n     argument #%d is '%s'; '%s' expected.\n", text, error->index, provided,
                        error->type);
    } else {
      if (error->array)
        lua_pushfstring(L, "%s\n     value is array of '%s'; array of '%s' expected.\n", text, provided,
                        error->type);
      else
        lua_pushfstring(L, "%s\n     value is '%s'; '%s' expected.\n", text, provided, error->type);
    }
  } else {
    lua_pushstring(L, message);
  }
  // lua_error does not return; it unwinds to the enclosing protected call.
  lua_error(L);
  __builtin_unreachable();
}

}  // namespace tolua

void tolua_pushusertype(lua_State* L, void* object, const char* type) {
  using namespace tolua::internal;
  // A null address and an unregistered type both push nil, the latter also logging.
  if (!object) {
    lua_pushnil(L);
    return;
  }
  luaL_getmetatable(L, type);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_pushnil(L);
    LOG_ERROR("cannot push an object of the unregistered type %s", type);
    return;
  }
  const int classTable = lua_gettop(L);  // [class]
  PushBoxTable(L, classTable);            // [class, boxes]
  if (lua_rawgetp(L, -1, object) == LUA_TNIL) {  // [class, boxes, box or nil]
    lua_pop(L, 1);
    lua_pushlightuserdata(L, object);  // [class, boxes, object]
    *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = object;  // [class, boxes, object, box]
    lua_pushvalue(L, classTable);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    // A copy of the new box goes below the class table; rawset then stores boxes[object] = box and
    // settop leaves only that copy.
    lua_insert(L, classTable);  // the result, below the class table
    lua_rawset(L, -3);          // box table[object] = box
    lua_settop(L, classTable);
    tolua::BorrowScope::Note(L, -1, object);
    return;
  }
  // An existing box keeps its class when pushed as one of its bases, and takes the pushed class otherwise.
  // A box emptied at the end of a borrowed record's call serves the next record at that address.
  lua_replace(L, classTable + 1);  // [class table, box]
  if (auto* slot = static_cast<void**>(lua_touserdata(L, -1)); slot && !*slot) {
    *slot = object;
    tolua::BorrowScope::Note(L, -1, object);
  }
  lua_getmetatable(L, -1);
  // Example: a Derived box pushed as Base stays Derived, since Derived may be used as Base; a Base
  // box pushed as Derived is switched to Derived.
  const bool keep = lua_rawequal(L, -1, classTable) || ClassIsA(L, -1, type);
  lua_pop(L, 1);
  if (!keep) {
    lua_pushvalue(L, classTable);
    lua_setmetatable(L, -2);
  }
  lua_remove(L, classTable);
}
