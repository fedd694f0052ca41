#pragma once
// A window built from a skin (GetSkinFolder/GetSkinFile under the resource path) with message hooks.
#include <string>

#include "ui/Window.h"

namespace ui {

class WindowImplBase : public Window {
 public:
  WindowImplBase();
  ~WindowImplBase() override;

  // Sends each message to its On... hook; what a hook leaves unhandled goes to the toolkit (Window).
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  virtual std::wstring GetSkinFolder() { return L""; }
  virtual std::wstring GetSkinFile() { return L""; }
  // After the controls are built: layout hook, then the initialisation hook.
  virtual void OnInitLayout() {}
  virtual void OnWindowInit() {}

  // Hooks; set handled to keep the message from the controls.
  virtual LRESULT OnClose(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnSize(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnChar(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnKeyDown(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnKillFocus(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnSetFocus(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnLButtonDown(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnLButtonUp(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnMouseMove(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnMouseWheel(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnMouseHover(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);

 protected:
  void BuildContent() override;
};

}  // namespace ui
