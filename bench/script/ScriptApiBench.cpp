// The script interface against hand-written Lua C API code doing the same, measured in the same run:
// - a host-to-script event: ScriptMouseEvent::Execute reaching the Lua function, against lua_rawgeti of the
//   same function, a new full userdata of the record's class (whose collection it pays), and lua_pcall;
// - listing 10,000 notes from a script (the list and its records handed to Lua, then collected), against
//   listJotletFiles called from C++.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bindings/DataTypes.h"
#include "bindings/HostLibraries.h"
#include "bindings/ToolkitTypes.h"
#include "data/DataSourceDeviceLocal.h"
#include "interf/IScriptService.h"
#include "script/Binding.h"
#include "script/FunctionRefs.h"
#include "script/ServiceTypes.h"
#include "support/BenchReport.h"

namespace {

constexpr int kEvents = 100000;  // per round
constexpr int kListings = 20;
constexpr int kNotes = 10000;
constexpr int kRuns = 5;
constexpr int kEventRounds = 41;

// The script service as the events see it: the state and its function references.
class BenchScriptService final : public service::IScriptService {
 public:
  bool Start() override { return true; }
  void Stop() override {}
  void Exit(std::string) override {}
  void OnRouteMessage(std::string, nlohmann::json) override {}
  router::IRouter* GetRouter() override { return nullptr; }
  void RegisterRouter(std::string) override {}
  void SetActiveEnvironment(std::string) override {}
  std::string GetActiveEnvironment() const override { return ""; }
  void DoString(std::string&) override {}
  void DoFile(std::string) override {}
  lua_State* GetState() override { return state; }
  void CheckState() override {}
  void Tick() override {}
  int RefScriptFunction(int index) override { return script::RefScriptFunction(state, index); }
  void PushScriptFunction(int id) override { script::PushScriptFunction(state, id); }
  bool CallWindowScript(const service::WindowScriptCall&, std::string*) override { return true; }
  lua_State* state = nullptr;
};

bool Check(lua_State* L, int status) {
  if (status == LUA_OK) return true;
  std::fprintf(stderr, "bench_script_api: %s\n", lua_tostring(L, -1));
  lua_pop(L, 1);
  return false;
}

bool EventBench(lua_State* L, BenchScriptService& service) {
  const char* chunk =
      "hits = 0 local function onClick(e) hits = hits + 1 end "
      "handler = ScriptMouseEvent.new_local(ScriptMouseEvent, scripts, onClick) return onClick";
  if (!Check(L, luaL_loadstring(L, chunk)) || !Check(L, lua_pcall(L, 0, 1, 0))) return false;
  const int rawRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_getglobal(L, "handler");
  auto* handler = static_cast<event::ScriptMouseEvent*>(tolua::ToUsertype(L, -1, nullptr));
  lua_pop(L, 1);

  ui::MouseEvent record;
  record.msg.Type = ui::kEventClick;
  record.x = 10;
  record.y = 20;
  const auto ours = [&] {
    for (int i = 0; i < kEvents; ++i) static_cast<ui::IMouseEvent*>(handler)->Execute(record);
  };
  const auto raw = [&] {
    for (int i = 0; i < kEvents; ++i) {
      ui::MouseEvent copy = record;
      lua_rawgeti(L, LUA_REGISTRYINDEX, rawRef);
      *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = &copy;
      luaL_setmetatable(L, "MouseEvent");
      if (lua_pcall(L, 1, 0, 0) != LUA_OK) lua_pop(L, 1);
    }
  };
  // Rounds in turns, each side first in every other round, the median of each: a busy moment of the machine
  // falls on both alike and a few disturbed rounds do not move the result. A full collection ahead of each
  // round starts both sides without debt; the baseline's garbage (a userdata per event, with a finalizer) is
  // collected while it runs, and a round is long enough for that to reach its steady pace, as it does in the
  // program. Ours reuses the record's box and makes no garbage. Best-of-runs would instead pick the baseline's
  // rare round in which the collector hardly ran.
  const auto collect = [&] { lua_gc(L, LUA_GCCOLLECT, 0); };
  for (int i = 0; i < 2; ++i) ours(), raw();  // warm up both
  const auto [oursSeconds, rawSeconds] = bench::MedianSecondsInTurns(kEventRounds, ours, raw, collect);
  (void)service;
  return bench::Report("script_mouse_event_execute", oursSeconds / kEvents * 1e9, rawSeconds / kEvents * 1e9,
                       "ns/event", 1.5);
}

bool ListingBench(lua_State* L, data::DataSourceDeviceLocal& device) {
  const std::string folder = device.getLocalPath() + "/many";
  std::filesystem::create_directories(folder);
  for (int i = 0; i < kNotes; ++i) std::ofstream(folder + "/n" + std::to_string(i) + ".jotlet") << "";
  script::Push(L, static_cast<data::IDataSourceDevice*>(&device));
  lua_setglobal(L, "device");
  const char* chunk = "local list = device:listJotletFiles('many') assert(list:size() == 10000) list = nil collectgarbage()";
  const auto ours = [&] {
    for (int i = 0; i < kListings; ++i) {
      if (!Check(L, luaL_loadstring(L, chunk)) || !Check(L, lua_pcall(L, 0, 0, 0))) return;
    }
  };
  std::size_t listed = 0;
  const auto host = [&] {
    for (int i = 0; i < kListings; ++i) listed += device.listJotletFiles("many").size();
  };
  double best = 1e300, baseline = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    baseline = std::min(baseline, bench::Seconds(host));
    best = std::min(best, bench::Seconds(ours));
  }
  if (listed != static_cast<std::size_t>(kNotes) * kListings * kRuns) std::fprintf(stderr, "bench_script_api: short listing\n");
  return bench::Report("script_list_10000_notes", best / kListings * 1e3, baseline / kListings * 1e3, "ms/listing", 1.5);
}

}  // namespace

int main() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_newtable(L);
  lua_setfield(L, LUA_REGISTRYINDEX, script::kFunctionRefs);
  lua_pushcfunction(L, bindings::OpenBindings);
  if (!Check(L, lua_pcall(L, 0, 0, 0))) return 1;
  BenchScriptService service;
  service.state = L;
  script::Push<service::IScriptService>(L, &service);
  lua_setglobal(L, "scripts");

  bool met = EventBench(L, service);
  {
    data::DataSourceDeviceLocal device;
    met = ListingBench(L, device) && met;
    lua_close(L);
  }
  return met ? 0 : 1;
}
