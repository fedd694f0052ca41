#pragma once
// A code editor host of a fixed size at the origin, always visible, with no scroll bar or control behind it.
#include "codeedit/CodeEditor.h"

namespace benchsetup {

template <int Width, int Height>
class FixedHost : public gui::ICodeEditorDelegate {
 public:
  gui::EditorRect GetEditorRect() override { return {0, 0, Width, Height}; }
  void SetCursorType(int) override {}
  void Invalidate() override {}
  ui::ScrollBar* GetVerticalScrollBar() override { return nullptr; }
  bool IsVisible() override { return true; }
  ui::Control* GetControl() override { return nullptr; }
  void OnContentHeightChanged(gui::CodeEditor*, double) override {}
};

}  // namespace benchsetup
