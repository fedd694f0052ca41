#pragma once
// The script host: the one Lua state of the application, its entry script and its 10 ms tick.
#include <memory>
#include <string>

#include "interf/IScriptService.h"

struct lua_State;
struct uv_loop_s;

namespace interf {
class Sandbox;
}
namespace thread {
class RepeatingUiTask;
}

namespace service {

class ScriptService : public IScriptService {
 public:
  // Opens the host's libraries in a new state, run protected after Lua's standard libraries: a
  // lua_CFunction with no results (bindings::OpenHostLibraries, given by the service roster).
  using HostOpener = int (*)(lua_State* L);

  // A null opener leaves the state with Lua's standard libraries alone.
  ScriptService(interf::Sandbox* sandbox, router::IRouter* router, double tickRate, HostOpener openHost);
  ScriptService(const ScriptService&) = delete;
  ScriptService& operator=(const ScriptService&) = delete;
  // The application keeps the service until the process ends; tests close the state here.
  virtual ~ScriptService();

  // Builds the state, runs "resources/scripts/main/entry.lua", calls its OnScriptServiceInit with the
  // service container and this service, and arms the tick. False after an error line on any failure.
  bool Start() override;
  // Calls the script's OnScriptServiceDestroy. The state and the tick stay.
  void Stop() override;
  // Ends the tick, the state (its objects are collected) and the event loop; the service then runs no script,
  // and what holds it finds it without a state. The windows that hold the state's event objects end first.
  // Not from inside a script.
  void Close();
  [[noreturn]] void Exit(std::string reason) override;
  // Hands the message to the script's OnRouterMessage as compact JSON text.
  void OnRouteMessage(std::string topic, nlohmann::json value) override;
  router::IRouter* GetRouter() override;
  void RegisterRouter(std::string topic) override;

  void SetActiveEnvironment(std::string name) override;
  std::string GetActiveEnvironment() const override;
  void DoString(std::string& chunk) override;
  void DoFile(std::string path) override;
  lua_State* GetState() override;
  void CheckState() override;
  // One pass of the private event loop without waiting, when it has live handles or pending work.
  void Tick() override;
  int RefScriptFunction(int index) override;
  void PushScriptFunction(int id) override;
  bool CallWindowScript(const WindowScriptCall& call, std::string* error) override;

  // Starts the tick, once: one timer of the UI loop that calls Tick every 1000 / tick rate milliseconds while
  // the event loop has live handles or pending work, and sleeps while it has none.
  void FireTick();

 private:
  lua_State* state_ = nullptr;
  std::string activeEnvironment_;
  interf::Sandbox* sandbox_;
  router::IRouter* router_;
  double tickRate_;
  HostOpener openHost_;
  uv_loop_s* loop_ = nullptr;
  std::unique_ptr<thread::RepeatingUiTask> tick_;
};

}  // namespace service
