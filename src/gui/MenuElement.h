#pragma once
// The control a menu skin gets for its elements of class "MenuElement": a list element whose mouse release
// closes the menu it is in.
#include "ui/ListBox.h"

namespace gui {

class CMenuElementUI : public ui::ListContainerElement {
 public:
  CMenuElementUI();
  ~CMenuElementUI() override;

  // The control's own release handling, then the window is closed with code 1 when that handled the
  // release and the window is still open.
  bool ButtonUp(ui::EventArgs& msg) override;
};

}  // namespace gui
