#pragma once
// A window with one code editor in it, built from the skin "main/CodeWindow.xml" (a vertical box named
// "content_container" receives the code view). Scripts make it, show it at a screen point and dismiss it;
// Escape in the editor and the window's close button close it too. Like every toolkit window it deletes
// itself once it has closed.
#include <string>

#include "ui/WindowImplBase.h"

namespace gui {

class CodeView;

class CodeWindow : public ui::WindowImplBase {
 public:
  // `parent` may be null. The name and the two numbers are kept; nothing reads them.
  CodeWindow(ui::Window* parent, const std::string& name, double number, double secondNumber);
  ~CodeWindow() override;

  std::wstring GetWindowClassName() const override { return L"Scintilla"; }
  ui::LRESULT HandleMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam) override;
  void OnWindowInit() override { InitControls(); }
  ui::Control* CreateControl(const std::wstring&) override { return nullptr; }
  std::wstring GetSkinFolder() override { return L"main"; }
  std::wstring GetSkinFile() override { return skinFile_; }

  // Puts the code view into the skin's "content_container".
  virtual void InitControls();
  // Creates the window (the first time), places its top-left corner at the screen point without moving it
  // into a screen's work area, shows it, brings it to the front and gives the editor the focus.
  void Show(int x, int y);
  // Hides the window and closes it with code 1.
  void Dismiss();

  // Null until the window has been created from a skin that has the container.
  CodeView* GetCodeView() const { return codeView_; }

 private:
  // The parent, when it is still an open toolkit window.
  ui::Window* OpenParent() const;
  void Hide() { ShowWindow(false, false); }

  ui::HWND parentHandle_;
  int x_ = 0;
  int y_ = 0;
  std::wstring skinFile_;
  double number_;
  double secondNumber_;
  std::string name_;
  CodeView* codeView_ = nullptr;  // owned by the control tree
};

}  // namespace gui
