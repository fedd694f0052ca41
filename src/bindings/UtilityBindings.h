#pragma once
// Bound classes and function tables that are not native modules (they reach the clipboard, the toolkit's
// skin builder, the key-value store, ini files and paths), each registered into the current table by the
// binding open function at its place in the registration order:
//   text: SetClipboardText, SetClipboardHtml
//   utils: CreateBox, stringUnescape, stringEscape, GetFileContent, IsDebug, openExplorer, getValidFileName
//   LevelDB, RedisDB: the key-value store's members (scripts get no object of either from the host)
//   CSimpleIniA: an ini file's members (no constructor)
//   PathHelper: the path functions, static, called on the class table
#include <lua.hpp>

namespace bindings {

void RegisterTextModule(lua_State* L);
void RegisterUtilsModule(lua_State* L);
void RegisterLevelDB(lua_State* L);
void RegisterRedisDB(lua_State* L);
void RegisterSimpleIni(lua_State* L);
void RegisterPathHelper(lua_State* L);

}  // namespace bindings
