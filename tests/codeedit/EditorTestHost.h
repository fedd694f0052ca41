#pragma once
// A minimal toolkit control that hosts a code editor: a scrollable box whose vertical scroll bar the editor
// drives, which forwards its events to the editor and paints it.
#include <memory>
#include <vector>

#include "codeedit/CodeEditor.h"
#include "ui/ScrollableBox.h"

namespace codeedittest {

class EditorTestHost : public ui::ScrollableBox, public gui::ICodeEditorDelegate {
 public:
  EditorTestHost();
  ~EditorTestHost() override;

  gui::CodeEditor* editor() const { return editor_.get(); }
  std::vector<double> heights;  // every OnContentHeightChanged
  int invalidations = 0;        // every Invalidate from the editor

  // Toolkit side.
  void SetWindow(ui::Window* window, ui::Box* parent) override;
  void HandleMessage(ui::EventArgs& msg) override;
  void SetPos(ui::UiRect rect) override;
  void Paint(ui::RenderContext* context, const ui::UiRect& rcPaint) override;
  // The editor's caret, for the input method.
  ui::UiRect GetInputCaretRect() const override {
    const QRect caret = editor_->CaretRectInWindow().toRect();
    return ui::UiRect(caret.left(), caret.top(), caret.right() + 1, caret.bottom() + 1);
  }

  // Delegate side.
  gui::EditorRect GetEditorRect() override;
  void SetCursorType(int cursorType) override { ui::Control::SetCursorType(cursorType); }
  void Invalidate() override {
    ++invalidations;
    ui::ScrollableBox::Invalidate();
  }
  ui::ScrollBar* GetVerticalScrollBar() override { return vbar_; }
  bool IsVisible() override { return ui::PlaceHolder::IsVisible(); }
  ui::Control* GetControl() override { return this; }
  void OnContentHeightChanged(gui::CodeEditor*, double height) override { heights.push_back(height); }

 private:
  std::unique_ptr<gui::CodeEditor> editor_;
};

}  // namespace codeedittest
