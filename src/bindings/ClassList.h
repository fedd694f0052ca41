#pragma once
// The one list of what the binding open function registers, in registration order: every bound class
// (with its members) and the groups of global constants between them. A class that lands later takes
// its place in the list by its position number.
#include <lua.hpp>

#include <span>

namespace bindings {

struct ClassEntry {
  // The class's position in the script interface's class list, counted from 1; a group of constants
  // carries the position of the class it follows.
  int position;
  // The class's Lua name; null for a group of constants.
  const char* luaName;
  // Registers the class (or the constants) in the current table.
  void (*open)(lua_State* L);
};

std::span<const ClassEntry> ClassList();

// The type names registered before any class: those of every class, and ten that no class uses.
std::span<const char* const> TypeNames();

// Registers TypeNames() and then every entry of ClassList() in the current table.
void RegisterClassList(lua_State* L);

}  // namespace bindings
