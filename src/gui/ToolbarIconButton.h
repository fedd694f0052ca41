#pragma once
// An icon button whose click runs its click actions (not owned) in the order they were added.
#include <vector>

#include "ui/IconButton.h"

namespace gui {

class ToolbarIconButton : public ui::IconButton {
 public:
  ToolbarIconButton();
  ToolbarIconButton(char16_t icon, const ui::IconButtonOptions& options);
  ~ToolbarIconButton() override;

  bool ButtonClick(ui::EventArgs& msg) override;
  virtual void AddClickAction(ui::IMouseEvent* action);

 private:
  std::vector<ui::IMouseEvent*> clickActions_;
};

}  // namespace gui
