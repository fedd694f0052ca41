/*
 * Creates a script window as a popup owned by a parent and handles its messages. Focus loss and
 * Escape hide the popup and close it with code 1. Key, character and IME composition messages can
 * be forwarded to the parent while that window is still registered with the toolkit and not
 * closing. Show moves the already-created window to a screen point and keeps its size.
 */
#include "gui/BasePopupWindow.h"

#include <algorithm>

#include "common/Log.h"
#include "ui/GlobalManager.h"
#include "ui/WinMessages.h"

namespace gui {
namespace {

constexpr ui::UINT kToolWindowTopmost = 0x88;
constexpr ui::WPARAM kEscape = 27;

}  // namespace

BasePopupWindow::BasePopupWindow(ui::Window* parent, service::IScriptService* service, std::string options,
                                 const std::string& windowName)
    : BaseWindow(service, std::move(options), windowName), parent_(parent) {}

BasePopupWindow* BasePopupWindow::CreatePopupWindow(ui::Window* parent, const std::string& windowName,
                                                    service::IScriptService* service, const std::string& options) {
  // Both checks run before anything is allocated, so a failed call creates nothing.
  if (!parent) {
    LOG_ERROR("no parent window; popup %s not opened", windowName.c_str());
    return nullptr;
  }
  if (!service) {
    LOG_ERROR("no script service; popup %s not opened", windowName.c_str());
    return nullptr;
  }
  auto* popup = new BasePopupWindow(parent, service, options, windowName);
  popup->CreateFromSkin(parent, L"NIM_DUILIB_MENU_WINDOW", ui::kWindowStylePopup, kToolWindowTopmost, true);
  popup->ShowWindow(false, true);
  return popup;
}

ui::LRESULT BasePopupWindow::HandleMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam) {
  // Returns at once, so the base window never sees the focus-loss message.
  if (msg == ui::WM_KILLFOCUS) {
    ShowWindow(false, false);
    Close(1);
    return 0;
  }
  const bool imeMessage = msg == ui::WM_IME_STARTCOMPOSITION || msg == ui::WM_IME_ENDCOMPOSITION;
  // Unlike focus loss, Escape does not return here: after the close, the key still goes to the
  // parent and to the base handler.
  if ((msg == ui::WM_KEYDOWN || imeMessage) && wParam == kEscape) {
    ShowWindow(false, false);
    Close(1);
  }
  if ((msg == ui::WM_KEYDOWN || msg == ui::WM_CHAR || imeMessage) && notifyParent_ && ParentIsOpen())
    parent_->SendMessageW(msg, wParam, lParam);
  return BaseWindow::HandleMessage(msg, wParam, lParam);
}

bool BasePopupWindow::ParentIsOpen() const {
  // The parent may have ended before its popup: only a window the toolkit still has is told.
  const std::vector<ui::Window*> windows = ui::GlobalManager::GetWindows();
  // The pointer is compared against the toolkit's live window list before the parent is
  // dereferenced, so an ended parent is never called.
  return parent_ && std::find(windows.begin(), windows.end(), parent_) != windows.end() && !parent_->IsClosing();
}

void BasePopupWindow::Show(int x, int y) {
  // Only the current size is kept. Example: a 200 x 100 popup shown at (50, 60) gets the rect (50,
  // 60, 250, 160).
  ui::UiRect rect = GetPos(false);
  const int width = rect.GetWidth();
  const int height = rect.GetHeight();
  rect = ui::UiRect(x, y, x + width, y + height);
  SetPos(rect, false, ui::SWP_SHOWWINDOW, ui::HWND_TOPMOST, false);
  ActiveWindow();
}

void BasePopupWindow::Dismiss() {
  ShowWindow(false, false);
  Close(1);
}

}  // namespace gui
