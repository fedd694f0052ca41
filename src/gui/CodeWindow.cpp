#include "gui/CodeWindow.h"

#include "common/Log.h"
#include "gui/CodeView.h"
#include "ui/GlobalManager.h"
#include "ui/WinMessages.h"

namespace gui {
namespace {

// Caption, system menu, sizing frame and minimise box; no maximise box.
constexpr ui::UINT kCodeWindowStyle = 0x00CE0000;
constexpr wchar_t kSkinFile[] = L"CodeWindow.xml";

}  // namespace

CodeWindow::CodeWindow(ui::Window* parent, const std::string& name, double number, double secondNumber)
    : parentHandle_(parent ? parent->GetHWND() : nullptr), number_(number), secondNumber_(secondNumber), name_(name) {}

CodeWindow::~CodeWindow() = default;

ui::Window* CodeWindow::OpenParent() const { return ui::GlobalManager::FindOpenWindow(parentHandle_); }

void CodeWindow::InitControls() {
  auto* container = dynamic_cast<ui::VBox*>(FindControl(std::string("content_container")));
  if (!container) {
    LOG_ERROR("the code window's skin has no vertical box \"content_container\"; the window stays empty");
    return;
  }
  codeView_ = new CodeView(this);
  codeView_->EnableScrollBar(true, false);
  container->Add(codeView_);
}

void CodeWindow::Show(int x, int y) {
  // Script numbers: clamped to what a screen shows before any sum.
  x = ui::ClampToScreen(int64_t(x));
  y = ui::ClampToScreen(int64_t(y));
  x_ = x;
  y_ = y;
  skinFile_ = kSkinFile;
  Create(OpenParent(), L"NIM_DUILIB_CODE_WINDOW", kCodeWindowStyle, 0, ui::WindowOptions(), false, ui::UiRect());
  const ui::UiRect size = GetPos(false);
  SetPos(ui::UiRect(x, y, x + size.GetWidth(), y + size.GetHeight()), false, ui::SWP_SHOWWINDOW, nullptr, false);
  ActiveWindow();
  // Typing goes to the editor from the start.
  if (codeView_ && !GetFocus()) SetFocus(codeView_);
  LOG_DEBUG("show menu");
}

void CodeWindow::Dismiss() {
  Hide();
  Close(1);
}

ui::LRESULT CodeWindow::HandleMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (msg == ui::WM_CLOSE) {
    Hide();
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
  }
  if (msg == ui::WM_KEYDOWN) {
    if (ui::Control* focus = GetFocus()) {
      // Key-downs go straight to the focused control; Escape then closes the window.
      focus->SendEvent(ui::kEventKeyDown, wParam, lParam, static_cast<uint16_t>(wParam & 0xFFFF));
      if (wParam != ui::VK_ESCAPE) return 0;
      Hide();
      LOG_WARN("menu key escape, closing...");
      Close(1);
      return 0;
    }
  }
  return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

}  // namespace gui
