#include "codeedit/CodeEditor.h"

namespace gui {

void CodeEditor::HandleMessage(ui::EventArgs&) {}

int64_t CodeEditor::HostScrollPos() { return 0; }
void CodeEditor::SetHostScrollPos(int64_t) {}
bool CodeEditor::SetHostScrollRange(int64_t) { return false; }

}  // namespace gui
