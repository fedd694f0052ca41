#include "text/RenameWindow.h"

#include <algorithm>
#include <cmath>

#include "common/Log.h"
#include "text/TextControl.h"
#include "text/TextEdit.h"
#include "ui/GlobalManager.h"
#include "ui/WinMessages.h"

namespace gui {
namespace {

constexpr ui::UINT kToolWindowTopmost = 0x88;
constexpr wchar_t kSkinFile[] = L"base_rename_menu.xml";

// A script's size in whole pixels, within what a window can be (a window side is at most 16384).
int ToPixels(double size) { return std::isfinite(size) ? int(std::clamp(size, 0.0, 16384.0)) : 0; }

}  // namespace

RenameWindow::RenameWindow(ui::Window* parent, const std::string& name, double width, double height)
    : parentHandle_(parent ? parent->GetHWND() : nullptr),
      edit_(new text::TextEdit(nullptr)),
      width_(width),
      height_(height),
      name_(name) {
  edit_->SetHeld(true);
}

RenameWindow::~RenameWindow() {
  // Once placed, the editor belongs to the window's controls.
  if (!editPlaced_) delete edit_;
}

void RenameWindow::InitControls() {
  auto* container = dynamic_cast<ui::VBox*>(FindControl(std::string("container")));
  if (!container) {
    LOG_ERROR("the rename box's skin has no vertical box \"container\"; the box stays empty");
    return;
  }
  edit_->SetBkColor(std::string("gray"));
  edit_->SetAttribute(std::string("width"), std::string("stretch"));
  edit_->SetAttribute(std::string("height"), std::string("stretch"));
  edit_->SetMargin(ui::UiRect(), true);
  edit_->SetHeld(false);
  editPlaced_ = container->Add(edit_);
  if (!editPlaced_) edit_->SetHeld(true);
  edit_->EnableScrollBar(false, false);
  edit_->SetText(name_);
}

void RenameWindow::Show(int x, int y) {
  if (IsClosing()) return;
  if (!GetHWND()) {
    skinFile_ = kSkinFile;
    Create(ui::GlobalManager::FindOpenWindow(parentHandle_), L"NIM_DUILIB_MENU_WINDOW", ui::kWindowStylePopup,
           kToolWindowTopmost, ui::WindowOptions{true}, false, ui::UiRect());
  }
  // The size is what the script gave, unscaled, truncated to whole pixels.
  const int width = ToPixels(width_);
  const int height = ToPixels(height_);
  SetPos(ui::PlaceInside(x, y, width, height, ui::ScreenAreaAt(x, y)), false, ui::SWP_SHOWWINDOW, ui::HWND_TOPMOST);
  ActiveWindow();
  if (editPlaced_) {
    // Typing replaces the name; the arrow keys keep it.
    edit_->GetTextControl()->MakeCursor()->SelectAll();
    SetFocus(edit_);
    edit_->Invalidate();
  }
  LOG_DEBUG("show menu");
}

void RenameWindow::Dismiss() {
  ShowWindow(false, false);
  Close(1);
}

ui::LRESULT RenameWindow::HandleMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (msg == ui::WM_KILLFOCUS) {
    Dismiss();
    return 0;
  }
  if (msg == ui::WM_KEYDOWN && wParam == ui::WPARAM(ui::VK_ESCAPE)) Dismiss();
  // One line: Enter reaches the editor's key actions as a key-down, never as a line break.
  if (msg == ui::WM_CHAR && (wParam == ui::WPARAM(ui::VK_RETURN) || wParam == ui::WPARAM('\n'))) return 0;
  return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

}  // namespace gui
