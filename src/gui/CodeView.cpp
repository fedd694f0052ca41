/*
 * Hands the toolkit's placement, events and painting on to the view's one code editor, and answers
 * the editor's questions about the view's rectangle and caret.
 */
#include "gui/CodeView.h"

#include "gfx/Canvas.h"

namespace gui {

// The view passes itself as the editor's delegate, so the editor reaches back through the methods
// below.
CodeView::CodeView(ui::Window* window) : editor_(std::make_shared<CodeEditor>(this, window, 0)) {}

CodeView::~CodeView() = default;

void CodeView::SetPos(ui::UiRect rect) {
  ScrollView::SetPos(rect);
  SendEvent(ui::kEventResize);
}

void CodeView::HandleMessage(ui::EventArgs& msg) {
  if (msg.Type != ui::kEventMouseScrollWheel) ScrollView::HandleMessage(msg);
  editor_->HandleMessage(msg);
}

void CodeView::PaintContent(gfx::Canvas* canvas, const ui::UiRect&) {
  // The whole editor is painted each time, over white.
  canvas->drawRect(QRectF(rect_.left, rect_.top, rect_.GetWidth(), rect_.GetHeight()), gfx::Paint(0xFFFFFFFF));
  // The translation lets the editor paint from 0,0; restore keeps it from reaching later painting.
  canvas->save();
  canvas->translate(rect_.left, rect_.top);
  editor_->Paint(canvas, QRectF(0, 0, rect_.GetWidth(), rect_.GetHeight()));
  canvas->restore();
}

double CodeView::GetContentHeight() {
  const double height = editor_->GetContentHeight();
  return height == 0 ? 100 : height;
}

ui::UiRect CodeView::GetInputCaretRect() const {
  const QRect caret = editor_->CaretRectInWindow().toRect();
  // A QRect's right and bottom are inclusive, hence the +1: a 1-wide caret at x 5 gives left 5,
  // right 6.
  return ui::UiRect(caret.left(), caret.top(), caret.right() + 1, caret.bottom() + 1);
}

// The view's rectangle in window coordinates, as left, top, right, bottom.
EditorRect CodeView::GetEditorRect() { return {rect_.left, rect_.top, rect_.right, rect_.bottom}; }

}  // namespace gui
