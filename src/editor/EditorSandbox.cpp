#include "editor/EditorSandbox.h"

#include "common/Log.h"

namespace editor {

EditorSandbox::EditorSandbox(interf::SandboxObserver* observer, ServiceRoster roster)
    : observer_(observer), context_(std::make_unique<EditorSandboxContext>(this, std::move(roster))) {}

void EditorSandbox::Start(std::vector<std::string> arguments) {
  arguments_ = arguments;
  context_->Start(std::move(arguments));
}

void EditorSandbox::Restart() { LOG_WARN("sandbox restart is not supported; nothing done"); }

void EditorSandbox::Exit() {
  if (observer_ != nullptr) observer_->OnSandboxExit(this);
}

}  // namespace editor
