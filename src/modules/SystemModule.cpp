#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "common/FileUtil.h"
#include "modules/SmallModules.h"

namespace modules {
namespace {

int Type(lua_State* L) {
  lua_pushliteral(L, "Linux");
  return 1;
}

// Regular files only: a FIFO or device would block or never end. Nothing for a file that cannot be read;
// a file over the read limit raises, naming it.
int File(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  bool tooLarge = false;
  {
    ReadFailure failure = ReadFailure::kNone;
    std::optional<std::string> content = ReadFileBytes(path, kMaxFileRead, &failure);
    if (content) {
      lua_pushlstring(L, content->data(), content->size());
      return 1;
    }
    tooLarge = failure == ReadFailure::kTooLarge;
  }
  if (!tooLarge) return 0;
  // Raised with no C++ object left to skip.
  return luaL_error(L, "system.file: %s is larger than %I bytes", path, static_cast<lua_Integer>(kMaxFileRead));
}

// Whole seconds; a negative, non-integral or non-numeric argument sleeps 0.
int Sleep(lua_State* L) {
  int isInteger = 0;
  const lua_Integer seconds = lua_tointegerx(L, 1, &isInteger);
  if (isInteger && seconds > 0) std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return 0;
}

int Time(lua_State* L) {
  using namespace std::chrono;
  lua_pushinteger(L, duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
  return 1;
}

int GetPid(lua_State* L) {
  lua_pushinteger(L, getpid());
  return 1;
}

// A process id that names one process: ids of 0 and below name groups or every process.
bool OneProcess(lua_State* L, pid_t* pid) {
  int isInteger = 0;
  const lua_Integer id = lua_tointegerx(L, 1, &isInteger);
  if (!isInteger || id <= 0 || id > INT32_MAX) return false;
  *pid = static_cast<pid_t>(id);
  return true;
}

// Sends SIGTERM; for the program itself this is its orderly exit with status 0.
int Kill(lua_State* L) {
  pid_t pid = 0;
  lua_pushboolean(L, OneProcess(L, &pid) && kill(pid, SIGTERM) == 0);
  return 1;
}

int IsPidValid(lua_State* L) {
  pid_t pid = 0;
  lua_pushboolean(L, OneProcess(L, &pid) && (kill(pid, 0) == 0 || errno == EPERM));
  return 1;
}

int HideConsole(lua_State*) { return 0; }

}  // namespace

int OpenSystem(lua_State* L) {
  static const luaL_Reg functions[] = {{"type", Type},        {"file", File},   {"sleep", Sleep},
                                       {"time", Time},        {"getpid", GetPid}, {"kill", Kill},
                                       {"is_pid_valid", IsPidValid}, {"hide_console", HideConsole},
                                       {nullptr, nullptr}};
  luaL_newlib(L, functions);
  return 1;
}

}  // namespace modules
