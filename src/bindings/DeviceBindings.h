#pragma once
// Script classes of note storage: devices (borrowed from the device service), note entries and version
// records (new records for each call, shared with the lists that hold them and released by the collector).
#include <lua.hpp>

namespace bindings {

void RegisterGitLog(lua_State* L);
void RegisterJotletFile(lua_State* L);
void RegisterDataSourceDevice(lua_State* L);

}  // namespace bindings
