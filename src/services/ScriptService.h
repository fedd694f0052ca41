#pragma once
// The script host: the one Lua state of the application, its entry script and its 10 ms tick.
#include <memory>
#include <string>

#include "interf/IService.h"

struct lua_State;
struct uv_loop_s;

namespace interf {
class Sandbox;
}
namespace thread {
class RepeatingUiTask;
}

namespace service {

class IScriptService : public IService {
 public:
  // Redirects reads of missing globals and writes of new globals to the global table `name`, created on
  // first use; "" ends the redirection. A name that is not a Lua identifier is refused.
  virtual void SetActiveEnvironment(std::string name) = 0;
  virtual std::string GetActiveEnvironment() const = 0;
  // Runs a text chunk; an error is logged. The chunk is taken by reference so scripts get it back.
  virtual void DoString(std::string& chunk) = 0;
  // Runs the text file at `path` (relative to the working directory); an error is logged.
  virtual void DoFile(std::string path) = 0;
  virtual lua_State* GetState() = 0;
  // Logs an error when values have piled up on the state's stack.
  virtual void CheckState() = 0;
  virtual void Tick() = 0;
  // Keeps the function at stack `index` under a new id (counted from 1, never reused); 0 when the value
  // is not a function.
  virtual int RefScriptFunction(int index) = 0;
  // Pushes the function kept under `id`, nil when there is none.
  virtual void PushScriptFunction(int id) = 0;

 protected:
  ~IScriptService() = default;
};

class ScriptService : public IScriptService {
 public:
  ScriptService(interf::Sandbox* sandbox, router::IRouter* router, double tickRate);
  ScriptService(const ScriptService&) = delete;
  ScriptService& operator=(const ScriptService&) = delete;
  // The application keeps the service until the process ends; tests close the state here.
  virtual ~ScriptService();

  // Builds the state, runs "resources/scripts/main/entry.lua", calls its OnScriptServiceInit with the
  // service container and this service, and arms the tick. False after an error line on any failure.
  bool Start() override;
  // Calls the script's OnScriptServiceDestroy. The state and the tick stay.
  void Stop() override;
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

  // Starts the tick, once: one timer of the UI loop that calls Tick every 1000 / tick rate milliseconds.
  void FireTick();

 private:
  lua_State* state_ = nullptr;
  std::string activeEnvironment_;
  interf::Sandbox* sandbox_;
  router::IRouter* router_;
  double tickRate_;
  uv_loop_s* loop_ = nullptr;
  std::unique_ptr<thread::RepeatingUiTask> tick_;
  int lastFunctionRef_ = 0;
};

}  // namespace service
