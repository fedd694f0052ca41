/*
 * Implements the Lua `log` module: each function writes its one argument through LOG_AS at a fixed
 * severity, labelled by the severity's integer value.
 */
#include "common/Log.h"
#include "modules/SmallModules.h"

namespace modules {
namespace {

template <qlog::Severity severity>
int Write(lua_State* L) {
  static const char* const kNames[] = {"", "", "log_error", "log_warn", "log_info", "log_debug"};
  // A non-string argument raises, but numbers are accepted as text.
  const char* text = luaL_checkstring(L, 1);
  LOG_AS(severity, kNames[static_cast<int>(severity)], "%s", text);
  return 0;
}

}  // namespace

int OpenLog(lua_State* L) {
  static const luaL_Reg functions[] = {{"debug", Write<qlog::Severity::debug>},
                                       {"info", Write<qlog::Severity::info>},
                                       {"warn", Write<qlog::Severity::warning>},
                                       {"error", Write<qlog::Severity::error>},
                                       {nullptr, nullptr}};
  luaL_newlib(L, functions);
  return 1;
}

}  // namespace modules
