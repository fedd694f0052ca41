/*
 * Hosts a code editor inside a scrollable box. The editor is created once, when the box first gets
 * a window. It takes the box's unstopped events and a resize event after each move. It paints
 * clipped to the box's inner rectangle, with its origin at that rectangle's top-left corner.
 */
#include "EditorTestHost.h"

#include "gfx/Canvas.h"
#include "ui/RenderContext.h"

namespace codeedittest {

EditorTestHost::EditorTestHost() {
  EnableScrollBar(true, false);
  SetWantTab(true);
  SetKeyboardEnabled(true);
}

EditorTestHost::~EditorTestHost() { editor_.reset(); }

void EditorTestHost::SetWindow(ui::Window* window, ui::Box* parent) {
  ui::ScrollableBox::SetWindow(window, parent);
  if (window && !editor_) editor_ = std::make_unique<gui::CodeEditor>(this, window, 0);
}

void EditorTestHost::HandleMessage(ui::EventArgs& msg) {
  // Events an earlier handler stopped never reach the editor.
  if (msg.isPropagationStopped()) return;
  if (editor_) editor_->HandleMessage(msg);
}

void EditorTestHost::SetPos(ui::UiRect rect) {
  ui::ScrollableBox::SetPos(rect);
  // The editor only exists after SetWindow, so a move before that sends no resize.
  if (editor_) SendEvent(ui::kEventResize);
}

void EditorTestHost::Paint(ui::RenderContext* context, const ui::UiRect& rcPaint) {
  if (!editor_) return;
  ui::UiRect inner = GetInnerRect();
  ui::UiRect area = inner;
  if (!area.Intersect(rcPaint)) return;
  gfx::Canvas* canvas = context->GetCanvas();
  canvas->save();
  canvas->clipRect(QRectF(area.left, area.top, area.GetWidth(), area.GetHeight()));
  canvas->translate(inner.left, inner.top);
  // The dirty area is passed in editor coordinates, matching the translate above.
  editor_->Paint(canvas, QRectF(area.left - inner.left, area.top - inner.top, area.GetWidth(), area.GetHeight()));
  canvas->restore();
}

gui::EditorRect EditorTestHost::GetEditorRect() {
  const ui::UiRect inner = GetInnerRect();
  return {inner.left, inner.top, inner.right, inner.bottom};
}

}  // namespace codeedittest
