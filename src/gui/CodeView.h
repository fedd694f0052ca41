#pragma once
// The control of the code window: a scroll view that owns one code editor, hands it every event it gets and
// paints it over a white background. The editor drives the view's vertical scroll bar in document positions.
#include <memory>

#include "codeedit/CodeEditor.h"
#include "codeedit/ICodeEditorDelegate.h"
#include "gui/ScrollView.h"

namespace gui {

class CodeView : public ScrollView, public ICodeEditorDelegate {
 public:
  // Makes the view's editor (technology 0) for the window the view is shown in.
  explicit CodeView(ui::Window* window);
  ~CodeView() override;

  CodeEditor* editor() const { return editor_.get(); }

  // Toolkit side. After placement the editor is told its new size, which also puts the scroll bar's range
  // back into document positions (the scroll view sets it in pixels).
  void SetPos(ui::UiRect rect) override;
  // Every event goes to the scrollable box and then to the editor; the wheel goes to the editor alone,
  // since the box would move the bar by pixels where the editor counts document positions.
  void HandleMessage(ui::EventArgs& msg) override;
  void PaintContent(gfx::Canvas* canvas, const ui::UiRect& rcPaint) override;
  // The editor's content height; 100 while it reports none.
  double GetContentHeight() override;
  // The editor's caret, for the input method.
  ui::UiRect GetInputCaretRect() const override;

  // Editor side.
  EditorRect GetEditorRect() override;
  void SetCursorType(int cursorType) override { ui::Control::SetCursorType(cursorType); }
  void Invalidate() override { ScrollView::Invalidate(); }
  ui::ScrollBar* GetVerticalScrollBar() override { return vbar_; }
  bool IsVisible() override { return ui::PlaceHolder::IsVisible(); }
  ui::Control* GetControl() override { return this; }
  void OnContentHeightChanged(CodeEditor*, double) override {}

 private:
  std::shared_ptr<CodeEditor> editor_;
};

}  // namespace gui
