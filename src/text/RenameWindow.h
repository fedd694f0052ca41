#pragma once
// The rename box: a popup holding one rich-text editor, built from the skin "menu/base_rename_menu.xml" (a
// vertical box named "container" receives the editor), opened at a screen point with the current name
// selected. It closes when it loses the focus, on Escape and on Dismiss; like every toolkit window it then
// deletes itself, and the editor with it. Enter is the script's: it adds a keyboard action to the editor,
// reads the name and dismisses the box. The editor keeps to one line.
#include <string>

#include "ui/WindowImplBase.h"

namespace text {
class TextEdit;
}

namespace gui {

class RenameWindow : public ui::WindowImplBase {
 public:
  // `parent` may be null. Width and height are pixels, not scaled. The editor is made here, with no device.
  RenameWindow(ui::Window* parent, const std::string& name, double width, double height);
  ~RenameWindow() override;

  std::wstring GetWindowClassName() const override { return L"RenameWnd"; }
  ui::LRESULT HandleMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam) override;
  void OnWindowInit() override { InitControls(); }
  ui::Control* CreateControl(const std::wstring&) override { return nullptr; }
  std::wstring GetSkinFolder() override { return L"menu"; }
  std::wstring GetSkinFile() override { return skinFile_; }

  // Puts the editor, filled with the name, into the skin's "container".
  virtual void InitControls();

  // Creates the window (the first time), places its top-left corner at the screen point (moved inside the
  // screen when it would leave it), exactly as large as given, shows it in front and gives the editor the
  // focus with the name selected. A box that is closing is not shown again.
  void Show(int x, int y);
  // Hides the box and closes it with code 1.
  void Dismiss();

  // The box's editor: held by the box until it is shown, then by the window's controls.
  text::TextEdit* GetTextEdit() const { return edit_; }
  const std::string& GetName() const { return name_; }
  double GetWidth() const { return width_; }
  double GetHeight() const { return height_; }

 private:
  ui::HWND parentHandle_;
  std::wstring skinFile_;
  text::TextEdit* edit_;
  bool editPlaced_ = false;  // handed to the container
  double width_;
  double height_;
  std::string name_;
};

}  // namespace gui
