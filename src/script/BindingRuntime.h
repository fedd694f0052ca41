#pragma once
// The binding runtime: how host objects cross into a Lua 5.3 state and back.
//
// Every registered type has a class table (its metatable) in the registry under its type name, and a
// const form ("const " + name) that inherits from it. A host object handed to Lua is wrapped in one box
// per class family: a userdata holding the object's address, reused while it lives; when the object reports
// its end (lifetime::NotifyDestroyed, common/DestroyHook.h) its boxes are emptied. Member lookup walks
// the class tables upwards; argument checks fill an Error that RaiseError turns into the script's error.
//
// Nothing here throws. Functions that run inside Lua calls keep no C++ objects alive when they raise.
#include <lua.hpp>

#include <cstddef>

namespace tolua {

// Why an argument check failed: the argument's stack index and the expected type name.
struct Error {
  int index = 0;
  bool array = false;
  const char* type = nullptr;
};

// Opens the runtime in the state (registry tables, the class root, the global `tolua`). Once per state.
void Open(lua_State* L);

// Creates the class tables of `type` and of its const form. Existing tables are left as they are.
void RegisterType(lua_State* L, const char* type);
// Publishes the class table of `type` in the current table under `luaName`, with `base` (may be "")
// as the next class in member lookup. `collector` deletes an object that Lua owns (may be null).
void RegisterClass(lua_State* L, const char* luaName, const char* type, const char* base,
                   lua_CFunction collector);

// The current table is the one on top of the stack. Module makes sure it has a table under `name`;
// BeginModule pushes that table (the global table for a null name) and EndModule pops it.
void Module(lua_State* L, const char* name);
void BeginModule(lua_State* L, const char* name);
void EndModule(lua_State* L);
// A number in the current table (a Lua float).
void Constant(lua_State* L, const char* name, lua_Number value);

// Argument checks. An index beyond the stack is a missing argument: refused unless `hasDefault`.
// Object: nil, a box of the type or of a type that may be used as it, or a table bound to such a box.
bool IsUsertype(lua_State* L, int index, const char* type, bool hasDefault, Error* error);
// The class table of the type or of its const form.
bool IsUsertable(lua_State* L, int index, const char* type, bool hasDefault, Error* error);
// Text: nil, a string or a number.
bool IsString(lua_State* L, int index, bool hasDefault, Error* error);
// A number or a string convertible to one.
bool IsNumber(lua_State* L, int index, bool hasDefault, Error* error);
// Nil or a boolean.
bool IsBoolean(lua_State* L, int index, bool hasDefault, Error* error);
// An object that must be there: as IsUsertype, but nil and a box emptied by `delete` are refused.
bool IsObject(lua_State* L, int index, const char* type, Error* error);
// A record passed by value: as IsObject, but nil and an emptied box report the expected type "value".
bool IsUservalue(lua_State* L, int index, const char* type, Error* error);
// Nothing at the index: the stack holds fewer values.
bool IsNoObject(lua_State* L, int index, Error* error);

// The object address in the box at the index (or in the box bound to a table); null for anything else,
// `fallback` when the index is beyond the stack.
void* ToUsertype(lua_State* L, int index, void* fallback);

// Lua takes ownership of the object in the box at the index: its class collector will delete it once the
// box is collected. False when Lua owns it already or when the class has no collector.
// (The script function `tolua.takeownership` accepts only objects marked by MarkMade.)
bool RegisterGc(lua_State* L, int index);
// The object in the box at the index was made by a script's `new` and is owned by nobody.
void MarkMade(lua_State* L, int index);
// A holder that outlives the call now keeps the object in the box at the index: Lua stops owning it, and
// takeownership refuses it from then on.
void HandOver(lua_State* L, int index);
// The object at `holder` now holds the value at `index` (a box or a bound table): the value stays reachable
// until the holder reports its end (lifetime::NotifyDestroyed). Nothing for a holder or value that is no
// object.
void KeepWith(lua_State* L, int holder, int index);

// Keeps the value at `index` reachable (a registry reference) while the anchor lives. Alive() tells whether
// the state is still open; an anchor that outlives its state, or ends off the UI thread, releases nothing.
class Anchor {
 public:
  Anchor(lua_State* L, int index);
  ~Anchor();
  Anchor(const Anchor&) = delete;
  Anchor& operator=(const Anchor&) = delete;
  bool Alive() const;
  // Pushes the value on its state's main thread and answers that thread; null, pushing nothing, once the state
  // has closed. UI thread.
  lua_State* Push() const;

 private:
  lua_State* main_;
  unsigned long long serial_;
  int ref_;
};

// tolua_pushusertype for a record lent to a script function, fast for the box kept at the record's address:
// `staticType` must be a string with static storage (its address is a cache key) naming a class without
// script subclasses (the box found keeps its class). Needs 5 free stack slots.
void PushRecord(lua_State* L, void* record, const char* staticType);

// A call that lends a record to scripts (an event record on the host's stack). While the scope lives, every
// box made or filled for an address inside the record (the record's parts, reached through its variables)
// is noted; when it ends, those boxes are emptied, so that a script that kept one gets "invalid 'self'".
// An emptied box stays its address's box: a record lent later at that address fills it again.
// Scopes nest; the UI thread alone uses them.
class BorrowScope {
 public:
  BorrowScope(lua_State* L, const void* record, std::size_t size);
  ~BorrowScope();
  BorrowScope(const BorrowScope&) = delete;
  BorrowScope& operator=(const BorrowScope&) = delete;

  // Called for each box made or filled: notes the box at `index` when `object` lies in an open scope.
  static void Note(lua_State* L, int index, const void* object);

 private:
  lua_State* L_;
  const char* begin_;
  const char* end_;
  int boxes_;  // registry reference of the table of noted boxes, LUA_NOREF before the first
  BorrowScope* outer_;
};
// Detaches the box at the index from its object before the object is deleted by a script: the box is
// emptied, and Lua neither owns the object nor finds the box for its address any more.
void Forget(lua_State* L, int index);

// Pushes the name scripts see for the value's type ("IScriptService", "class IService", "number", ...).
void PushTypeName(lua_State* L, int index);

// Raises the script error for a failed check. A message starting with "#f" (function argument) or "#v"
// (variable value) is expanded with the error record; any other message is raised as it is.
[[noreturn]] void RaiseError(lua_State* L, const char* message, const Error* error);

}  // namespace tolua

// The one way a host object is handed to scripts: pushes its box under the registered type name.
// A null object pushes nil; an unregistered type name pushes nil and logs an error.
void tolua_pushusertype(lua_State* L, void* object, const char* type);
