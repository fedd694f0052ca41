#include "gui/MenuWindow.h"

#include <set>

#include "common/Log.h"
#include "gui/MenuElement.h"
#include "gui/MenuItem.h"
#include "ui/DpiManager.h"
#include "ui/GlobalManager.h"
#include "ui/WinMessages.h"

namespace gui {
namespace {

constexpr ui::UINT kToolWindowTopmost = 0x88;
constexpr wchar_t kSkinFile[] = L"base_menu.xml";

}  // namespace

MenuWindow::MenuWindow(ui::Window* parent, double width, double itemHeight)
    : parentHandle_(parent ? parent->GetHWND() : nullptr) {
  const double scale = ui::DpiManager::GetInstance()->GetScalef();
  width_ = scale * width;
  itemHeight_ = scale * itemHeight;
}

MenuWindow::~MenuWindow() {
  // Items that never reached the window's controls are the menu's own.
  std::set<MenuItem*> doomed(items_.begin() + std::ptrdiff_t(placedItems_), items_.end());
  for (size_t i = 0; i < placedItems_; ++i) doomed.erase(items_[i]);
  for (MenuItem* item : doomed) delete item;
}

ui::Control* MenuWindow::CreateControl(const std::wstring& className) {
  return className == L"MenuElement" ? new CMenuElementUI : nullptr;
}

void MenuWindow::AddMenuItem(MenuItem* item) {
  if (item) items_.push_back(item);
}

void MenuWindow::InitControls() {
  auto* container = dynamic_cast<ui::VBox*>(FindControl(std::string("container")));
  if (!container) {
    LOG_ERROR("the menu's skin has no vertical box \"container\"; the menu stays empty");
    return;
  }
  for (MenuItem* item : items_) container->Add(item);
  placedItems_ = items_.size();
}

void MenuWindow::Show(int x, int y) {
  if (IsClosing()) return;
  if (!GetHWND()) {
    skinFile_ = kSkinFile;
    shownItems_ = items_.size();
    Create(ui::GlobalManager::FindOpenWindow(parentHandle_), L"NIM_DUILIB_MENU_WINDOW", ui::kWindowStylePopup,
           kToolWindowTopmost, ui::WindowOptions{true}, true, ui::UiRect());
  }
  // Placed and shown in one step: hiding an open menu first would take its focus and so close it.
  // Script numbers: clamped to what a screen shows before any sum.
  x = ui::ClampToScreen(int64_t(x));
  y = ui::ClampToScreen(int64_t(y));
  const int width = ui::ClampToScreen(width_);
  const int height = ui::ClampToScreen(double(shownItems_) * itemHeight_ + kExtraTop + kExtraBottom);
  SetPos(ui::UiRect(x, y, x + width, y + height), false, ui::SWP_SHOWWINDOW, ui::HWND_TOPMOST);
  ActiveWindow();
  LOG_DEBUG("show menu");
}

void MenuWindow::Dismiss() {
  ShowWindow(false, false);
  Close(1);
}

ui::LRESULT MenuWindow::HandleMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (msg == ui::WM_KILLFOCUS) {
    Dismiss();
    return 0;
  }
  if (msg == ui::WM_KEYDOWN && wParam == ui::WPARAM(ui::VK_ESCAPE)) Dismiss();
  return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

}  // namespace gui
