#pragma once
// The application's sandbox: starts its context (the services) with the program's arguments and reports its
// exit to the main thread. Made and owned by the main thread; used on the UI thread.
#include <memory>
#include <string>
#include <vector>

#include "editor/EditorSandboxContext.h"
#include "interf/Sandbox.h"

namespace editor {

// The application's one sandbox; owns its context. Lives until the process ends. Used on the main thread.
class EditorSandbox : public interf::Sandbox {
 public:
  explicit EditorSandbox(interf::SandboxObserver* observer, ServiceRoster roster = CreateServices);
  EditorSandbox(const EditorSandbox&) = delete;
  EditorSandbox& operator=(const EditorSandbox&) = delete;
  virtual ~EditorSandbox() = default;

  // Keeps a copy of the arguments and starts the context.
  void Start(std::vector<std::string> arguments) override;
  // Exits the context, makes a fresh one, retires the old context's services (ScriptService::Close and the
  // rest, ServiceRoster.h) and destroys it, then starts the fresh one with the kept arguments. The retired
  // services and their router stay with the sandbox: posted tasks may still reach them. Run from the UI loop,
  // not from inside a script or a window's handler.
  void Restart() override;
  // Reports this sandbox to the observer, which ends the loop when it was the last one.
  void Exit() override;
  interf::ISandboxContext* GetContext() override { return context_.get(); }

 private:
  interf::SandboxObserver* observer_;
  ServiceRoster roster_;
  std::unique_ptr<EditorSandboxContext> context_;
  std::vector<std::string> arguments_;
  std::vector<RetiredServices> retired_;
};

}  // namespace editor
