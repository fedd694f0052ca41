#include "gui/CodeView.h"

#include "gfx/Canvas.h"

namespace gui {

CodeView::CodeView(ui::Window* window) : window_(window) {
  editor_ = std::make_shared<CodeEditor>(this, window, 0);
}

CodeView::~CodeView() {
  // The editor may still call its delegate while it goes.
  editor_.reset();
}

void CodeView::SetPos(ui::UiRect rect) {
  ScrollView::SetPos(rect);
  if (editor_) SendEvent(ui::kEventResize);
}

void CodeView::HandleMessage(ui::EventArgs& msg) {
  if (msg.Type != ui::kEventMouseScrollWheel) ScrollView::HandleMessage(msg);
  if (editor_) editor_->HandleMessage(msg);
}

void CodeView::PaintContent(gfx::Canvas* canvas, const ui::UiRect&) {
  const QRectF area(rect_.left, rect_.top, rect_.GetWidth(), rect_.GetHeight());
  canvas->drawRect(area, gfx::Paint(0xFFFFFFFF));
  if (!editor_) return;
  canvas->save();
  canvas->translate(rect_.left, rect_.top);
  editor_->Paint(canvas, QRectF(0, 0, rect_.GetWidth(), rect_.GetHeight()));
  canvas->restore();
}

double CodeView::GetContentHeight() {
  const double height = editor_ ? editor_->GetContentHeight() : 0;
  return height == 0 ? 100 : height;
}

EditorRect CodeView::GetEditorRect() { return {rect_.left, rect_.top, rect_.right, rect_.bottom}; }

}  // namespace gui
