#include "gui/MenuElement.h"

#include "ui/GlobalManager.h"
#include "ui/Window.h"

namespace gui {

CMenuElementUI::CMenuElementUI() = default;
CMenuElementUI::~CMenuElementUI() = default;

bool CMenuElementUI::ButtonUp(ui::EventArgs& msg) {
  // The window is looked up again afterwards: the release may have ended it.
  const ui::HWND host = GetWindow() ? GetWindow()->GetHWND() : nullptr;
  const bool handled = ui::Control::ButtonUp(msg);
  if (handled)
    if (ui::Window* window = ui::GlobalManager::FindOpenWindow(host)) window->Close(1);
  return handled;
}

}  // namespace gui
