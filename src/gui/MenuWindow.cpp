/*
 * A popup menu that collects MenuItem controls before its window exists, moves them into the
 * skin's "container" box in InitControls, and sizes itself from the item count. The menu owns its
 * items until InitControls hands them to the control tree; the destructor deletes only the ones
 * never placed. Show creates the window on its first call and places it at the point; losing the
 * focus or Escape dismisses it.
 */
#include "gui/MenuWindow.h"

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
  // Both sizes are scaled once here: width 200 at scale 1.5 becomes 300.
  const double scale = ui::DpiManager::GetInstance()->GetScalef();
  width_ = scale * width;
  itemHeight_ = scale * itemHeight;
  SetShadowAttached(true);
}

MenuWindow::~MenuWindow() {
  // Items that never reached the window's controls are the menu's own.
  for (size_t i = placedItems_; i < items_.size(); ++i) delete items_[i];
}

ui::Control* MenuWindow::CreateControl(const std::wstring& className) {
  // Other class names get null.
  return className == L"MenuElement" ? new CMenuElementUI : nullptr;
}

bool MenuWindow::AddMenuItem(MenuItem* item) {
  if (!item) return false;
  // An item already in a control tree is refused, so it is never owned twice.
  if (item->HasOwner()) {
    LOG_WARN("menu item \"%s\" already has an owner; not added", item->GetText().c_str());
    return false;
  }
  item->SetHeld(true);
  items_.push_back(item);
  return true;
}

void MenuWindow::InitControls() {
  auto* container = dynamic_cast<ui::VBox*>(FindControl(std::string("container")));
  if (!container) {
    LOG_ERROR("the menu's skin has no vertical box \"container\"; the menu stays empty");
    return;
  }
  for (MenuItem* item : items_) {
    item->SetHeld(false);
    container->Add(item);
  }
  // Set after the loop, so every item up to this count now belongs to the container.
  placedItems_ = items_.size();
}

void MenuWindow::Show(int x, int y) {
  // A window that is closing is not shown again.
  if (IsClosing()) return;
  if (!GetHWND()) {
    skinFile_ = kSkinFile;
    // Counted once, at creation; items added later do not change the menu's height.
    shownItems_ = items_.size();
    Create(ui::GlobalManager::FindOpenWindow(parentHandle_), L"NIM_DUILIB_MENU_WINDOW", ui::kWindowStylePopup,
           kToolWindowTopmost, ui::WindowOptions{true}, true, ui::UiRect());
  }
  // Placed and shown in one step: hiding an open menu first would take its focus and so close it.
  // Script numbers: clamped to what a screen shows before any sum.
  x = ui::ClampToScreen(int64_t(x));
  y = ui::ClampToScreen(int64_t(y));
  const int width = ui::ClampToScreen(width_);
  // Worked: 3 items of 30 px give 90 plus kExtraTop and kExtraBottom, clamped before turning into
  // an int.
  const int height = ui::ClampToScreen(double(shownItems_) * itemHeight_ + kExtraTop + kExtraBottom);
  SetPos(ui::PlaceInside(x, y, width, height, ui::ScreenAreaAt(x, y)), false, ui::SWP_SHOWWINDOW, ui::HWND_TOPMOST);
  ActiveWindow();
  LOG_DEBUG("show menu");
}

void MenuWindow::Dismiss() {
  ShowWindow(false, false);
  Close(1);
}

ui::LRESULT MenuWindow::HandleMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam) {
  // Focus loss ends the menu without the base handling the message.
  if (msg == ui::WM_KILLFOCUS) {
    Dismiss();
    return 0;
  }
  // Escape dismisses, and the key still goes to the base handling.
  if (msg == ui::WM_KEYDOWN && wParam == ui::WPARAM(ui::VK_ESCAPE)) Dismiss();
  return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

}  // namespace gui
