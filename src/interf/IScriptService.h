#pragma once
// The script host: the one Lua state of the application. Implemented by service::ScriptService.
// Bound to scripts as `IScriptService`. Owned by the sandbox context for the life of the process; scripts
// borrow it.
#include <string>
#include <string_view>

#include "interf/IService.h"

struct lua_State;

namespace service {

// A call of a window script's hook: <table>.<function>(<table>, options), where <table> is the global
// table of the window script.
struct WindowScriptCall {
  std::string table;
  const char* function = "";
  std::string file;              // run first when not empty
  void* window = nullptr;        // the global `this` during the call
  const char* windowClass = "";  // the script class of `window`
  std::string_view options;
};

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
  // Runs a window script's hook: makes `call.table` the active environment, runs `call.file` (when given),
  // sets the global `this` to the window and calls the hook protected, then restores the environment and
  // the stack. False with the error's text in `error` when the call failed; true, without a call, when
  // there is no state.
  virtual bool CallWindowScript(const WindowScriptCall& call, std::string* error) = 0;

 protected:
  ~IScriptService() = default;
};

}  // namespace service
