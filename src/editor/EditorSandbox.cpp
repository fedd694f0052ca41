/*
 * Runs the one application sandbox: Start keeps the arguments and starts a context, Restart stops
 * and retires the current context's services and starts a fresh context with the same arguments,
 * and Exit tells the observer.
 */
#include "editor/EditorSandbox.h"

#include "thread/ThreadCheck.h"

namespace editor {

EditorSandbox::EditorSandbox(interf::SandboxObserver* observer, ServiceRoster roster)
    : observer_(observer),
      roster_(std::move(roster)),
      context_(std::make_unique<EditorSandboxContext>(this, roster_)) {}

void EditorSandbox::Start(std::vector<std::string> arguments) {
  // Kept so that Restart can start each fresh context with the same arguments.
  arguments_ = arguments;
  context_->Start(std::move(arguments));
}

void EditorSandbox::Restart() {
  QUORVEL_ASSERT_UI_THREAD();
  context_->Exit();
  auto fresh = std::make_unique<EditorSandboxContext>(this, roster_);
  retired_.push_back(context_->Retire());
  context_ = std::move(fresh);  // the old context is destroyed here
  context_->Start(arguments_);
}

void EditorSandbox::Exit() {
  // With no observer, nothing is reported.
  if (observer_ != nullptr) observer_->OnSandboxExit(this);
}

}  // namespace editor
