#pragma once
// A context menu: a popup of menu items stacked in the skin "menu/base_menu.xml" (a vertical box named
// "container" receives them), sized from the number of items. It closes when it loses the focus, on Escape,
// on a release over a "MenuElement" of its skin and on Dismiss; like every toolkit window it then deletes
// itself. A click on an item runs the item's actions only: they dismiss the menu when they are done with it.
// The menu has a window shadow (ui::WindowShadow).
#include <cstddef>
#include <string>
#include <vector>

#include "ui/WindowImplBase.h"

namespace gui {

class MenuItem;

class MenuWindow : public ui::WindowImplBase {
 public:
  // `parent` may be null. Width and item height are 96-DPI pixels, scaled here once.
  MenuWindow(ui::Window* parent, double width, double itemHeight);
  ~MenuWindow() override;

  std::wstring GetWindowClassName() const override { return L"MenuWnd"; }
  ui::LRESULT HandleMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam) override;
  void OnWindowInit() override { InitControls(); }
  // A menu element for "MenuElement"; the toolkit's own control for any other class.
  ui::Control* CreateControl(const std::wstring& className) override;
  std::wstring GetSkinFolder() override { return L"menu"; }
  std::wstring GetSkinFile() override { return skinFile_; }

  // Puts the items, in order, into the skin's "container".
  virtual void InitControls();

  // The menu takes the item: the window's controls own it once it is shown in the menu, the menu deletes
  // it otherwise. Items added after Show are neither shown nor counted. False for a null item, and for an
  // item that already has an owner (this or another menu, a box), after a WARN line.
  bool AddMenuItem(MenuItem* item);
  // A menu has neither sub-menus nor separators: both are accepted and ignored.
  void AddMenu(MenuWindow*) {}
  void AddSeparator() {}
  const std::vector<MenuItem*>& GetItems() const { return items_; }

  // Creates the window (the first time), places its top-left corner at the screen point, as wide as the
  // scaled width and as high as the items plus 17 pixels, shows it in front and gives it the focus. A menu
  // that would leave the screen there is moved inside it.
  // A menu that is closing is not shown again.
  void Show(int x, int y);
  // Hides the menu and closes it with code 1.
  void Dismiss();

  double GetWidth() const { return width_; }
  double GetItemHeight() const { return itemHeight_; }

  // Added to the items' height: above and below them (unscaled pixels).
  static constexpr int kExtraTop = 8;
  static constexpr int kExtraBottom = 9;

 private:
  ui::HWND parentHandle_;
  std::wstring skinFile_;
  std::vector<MenuItem*> items_;
  size_t placedItems_ = 0;  // the first items, handed to the container
  size_t shownItems_ = 0;   // the items counted in the height, fixed at the first Show
  double width_;
  double itemHeight_;
};

}  // namespace gui
