#pragma once
// A script window shown as a popup over a parent: hidden until Show, it closes on focus loss and on
// Escape, and can pass its keys on to the parent.
#include "gui/BaseWindow.h"

namespace gui {

class BasePopupWindow : public BaseWindow {
 public:
  // Null after an ERROR line when there is no parent or no script service.
  static BasePopupWindow* CreatePopupWindow(ui::Window* parent, const std::string& windowName,
                                            service::IScriptService* service, const std::string& options);

  std::wstring GetWindowClassName() const override { return L"BasePopupWindow"; }
  ui::LRESULT HandleMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam) override;
  void OnCreate() override { BaseWindow::OnCreate(); }

  void SetParentNotifyKeyeventMessage(bool notify) { notifyParent_ = notify; }
  bool GetParentNotifyKeyeventMessage() const { return notifyParent_; }
  // Places the popup's top-left corner at the screen point and shows it in front.
  void Show(int x, int y);
  // Hides the popup and closes it with code 1.
  void Dismiss();

 private:
  BasePopupWindow(ui::Window* parent, service::IScriptService* service, std::string options,
                  const std::string& windowName);
  bool ParentIsOpen() const;

  ui::Window* parent_;
  bool notifyParent_ = false;
};

}  // namespace gui
