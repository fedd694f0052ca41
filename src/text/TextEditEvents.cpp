// Event routing of the rich-text editor.
#include <algorithm>
#include <cmath>

#include "common/Log.h"
#include "gui/KeyboardRecord.h"
#include "text/TextEdit.h"
#include "ui/DpiManager.h"
#include "ui/LayoutReport.h"
#include "ui/WinMessages.h"
#include "ui/Window.h"

namespace text {

ui::UiRect TextEdit::TextArea() const {
  ui::UiRect area = Bounds();
  area.Deflate(GetLayout()->GetPadding());
  return area;
}

ui::UiPoint TextEdit::TextOrigin() const {
  const ui::UiRect area = TextArea();
  return {area.left, area.top};
}

void TextEdit::ToDocumentPoint(ui::EventArgs& msg) const {
  const ui::UiPoint origin = TextOrigin();
  msg.ptMouse.x -= origin.x;
  msg.ptMouse.y -= origin.y - int(ScrollY() * Scale());
}

void TextEdit::FromDocumentPoint(ui::EventArgs& msg) const {
  const ui::UiPoint origin = TextOrigin();
  msg.ptMouse.x += origin.x;
  msg.ptMouse.y = origin.y - int(ScrollY() * Scale()) + msg.ptMouse.y;
}

namespace {

bool IsPointerEvent(int32_t type) {
  switch (type) {
    case ui::kEventMouseButtonDown:
    case ui::kEventMouseButtonUp:
    case ui::kEventMouseDoubleClick:
    case ui::kEventInternalDoubleClick:
    case ui::kEventMouseMove:
    case ui::kEventMouseRightButtonDown:
    case ui::kEventMouseRightButtonUp:
      return true;
    default:
      return false;
  }
}

}  // namespace

void TextEdit::HandleMessage(ui::EventArgs& msg) {
  const bool typed = msg.Type == ui::kEventKeyDown || msg.Type == ui::kEventSystemKey || msg.Type == ui::kEventChar;
  if (readOnlyText_) {
    ui::ScrollableBox::HandleMessage(msg);  // read-only text only scrolls
  } else if (!IsEnabled() && (typed || IsPointerEvent(msg.Type))) {
    // A note taking no input (its server copy is on its way) keeps the keyboard but changes nothing.
  } else {
    // Moving over, scrolling or focusing a note still loading in steps lets it go on; anything else may edit it:
    // all lines first.
    switch (msg.Type) {
      case ui::kEventMouseMove:
      case ui::kEventMouseEnter:
      case ui::kEventMouseLeave:
      case ui::kEventMouseHover:
      case ui::kEventMouseScrollWheel:
      case ui::kEventSetFocus:
      case ui::kEventKillFocus:
      case ui::kEventSetCursor:
        break;
      default:
        FinishLoad();
    }
    // The margins around the text are the note's too: a press there goes to the nearest place of the text.
    const ui::POINT point = msg.ptMouse;
    if (IsPointerEvent(msg.Type)) {
      const ui::UiRect text = GetInnerRect();
      msg.ptMouse.x = std::clamp<int>(msg.ptMouse.x, text.left, std::max(text.left, text.right - 1));
      msg.ptMouse.y = std::clamp<int>(msg.ptMouse.y, text.top, std::max(text.top, text.bottom - 1));
    }
    DispatchOverlayEvent(msg);
    if (!msg.isPropagationStopped()) DispatchInputEvent(msg);
    msg.ptMouse = point;
    UpdateCodeEditorFocus();
  }
  for (ui::IMessageEvent* action : messageActions_) {
    ui::MessageEvent record;
    record.msg = msg;
    action->Execute(record);
  }
}

void TextEdit::DispatchOverlayEvent(ui::EventArgs& msg) {
  ToDocumentPoint(msg);
  ForwardToCodeBlocks(msg);
  ForwardToImageResizer(msg);
  FromDocumentPoint(msg);
}

void TextEdit::ForwardToCodeBlocks(ui::EventArgs& msg) {
  if (msg.isPropagationStopped() || msg.Type == ui::kEventMouseScrollWheel) return;
  const double s = Scale();
  const int px = int(msg.ptMouse.x / s), py = int(msg.ptMouse.y / s);
  const bool captured = codeBlockCapture_ == 1;
  // The capture ends with the next release, wherever it goes.
  if (msg.Type == ui::kEventMouseButtonUp) codeBlockCapture_ = 0;
  // A press into a block the caret is not in puts the caret on the block's line first; the block then takes the
  // press like any other, and its own caret goes where it was pressed.
  if (msg.Type == ui::kEventMouseButtonDown) {
    const CodeBlockPlace pressed = CodeBlockAt(QPointF(px, py));
    const std::vector<doc::TextCursor*>& cursors = control_->GetCursors();
    if (pressed.line > 0 && (cursors.empty() || cursors[0]->GetDocument() != pressed.document ||
                             cursors[0]->GetLine() != pressed.line)) {
      control_->OnMouseDown(msg.ptMouse.x, msg.ptMouse.y);
      control_->OnMouseUp(msg.ptMouse.x, msg.ptMouse.y);  // the block has the press from here on
    }
  }
  for (doc::TextCursor* cursor : control_->GetCursors()) {
    // A block of the note or of a table cell: its line is one of its own document.
    doc::TextDocument* holder = cursor->GetDocument();
    const int line = cursor->GetLine();
    ft::ParagraphFormat* format = cursor->GetLineFormat().GetParagraphFormat();
    if (!format || !format->IsCodeBlock()) continue;
    const QRectF block = CodeBlockRect(holder, line);
    const bool inside = block.left() < px && px < block.right() && block.top() < py && py < block.bottom();
    switch (msg.Type) {
      case ui::kEventMouseButtonDown:
        if (!inside) continue;
        codeBlockCapture_ = 1;
        break;
      case ui::kEventMouseButtonUp:
      case ui::kEventMouseMove:
        if (!inside && !captured) continue;
        break;
      default:
        break;
    }
    msg.stopPropagation();
    // The event is the block's, painted yet or not: a block not painted yet gets its code editor now.
    gui::CodeEditor* editor = CodeEditorOf(holder, line);
    if (!editor) return;
    const uint64_t revision = editor->TextRevision();
    const auto caret = editor->SendMessage(Scintilla::Message::GetCurrentPos);
    const int height = format->GetCodeBlock()->height;
    // The code editor paints in document units at the block's corner; it gets its points the same way.
    const ui::POINT saved = msg.ptMouse;
    const int64_t savedParam = msg.lParam;
    msg.ptMouse.x = int(int(msg.ptMouse.x - block.left() * s) / s);
    msg.ptMouse.y = int(int(msg.ptMouse.y - block.top() * s) / s);
    msg.lParam = ((int64_t(msg.ptMouse.y) & 0xFFFF) << 16) | (int64_t(msg.ptMouse.x) & 0xFFFF);
    editor->HandleMessage(msg);
    msg.ptMouse = saved;
    msg.lParam = savedParam;
    const bool changed = editor->TextRevision() != revision;
    // The block is as tall as its lines: laid out again at once, so that the caret's line can be shown.
    if (changed && format->GetCodeBlock()->height != height) holder->UpdateNode(line);
    const bool key = msg.Type == ui::kEventKeyDown || msg.Type == ui::kEventSystemKey || msg.Type == ui::kEventChar;
    if (key && (changed || editor->SendMessage(Scintilla::Message::GetCurrentPos) != caret)) ScrollToCaret();
    // A key the code editor has no use for is a shortcut of the note, as in the text.
    if (msg.Type != ui::kEventChar && key && !editor->LastKeyConsumed()) RunNoteShortcuts(msg);
    // An edit of the code is an edit of the note.
    if (changed) OnDocumentChanged();
    return;
  }
}

TextEdit::CodeBlockPlace TextEdit::CodeBlockAt(QPointF point) {
  const doc::PositionDeep deep = document_->HitTestDeep(point);
  doc::TextDocument* holder = deep.GetDocument();
  if (!holder) return {};
  const int line = holder->GetLine(deep.GetPosition());
  ft::ParagraphFormat* format = holder->GetLineFormat(line).GetParagraphFormat();
  if (!format || !format->IsCodeBlock()) return {};
  const QRectF block = CodeBlockRect(holder, line);
  const bool inside = block.left() < point.x() && point.x() < block.right() && block.top() < point.y() &&
                      point.y() < block.bottom();
  return inside ? CodeBlockPlace{holder, line} : CodeBlockPlace{};
}

void TextEdit::RunNoteShortcuts(ui::EventArgs& msg) {
  const KeyMark before = MarkKey();
  control_->RunKeyHandlers(msg);
  if (MarkKey() != before) ScrollToCaret();
  if (msg.Type == ui::kEventKeyDown) FireKeyboardActions(msg);
}

void TextEdit::ForwardToImageResizer(ui::EventArgs& msg) {
  const double s = Scale();
  const ui::POINT saved = msg.ptMouse;
  msg.ptMouse.x = int(msg.ptMouse.x / s);
  msg.ptMouse.y = int(msg.ptMouse.y / s);
  switch (msg.Type) {
    case ui::kEventMouseDoubleClick: resizer_->OnMouseDoubleClick(msg); break;
    case ui::kEventMouseMove: resizer_->OnMouseMove(msg); break;
    case ui::kEventMouseButtonDown: resizer_->OnMousePress(msg); break;
    case ui::kEventMouseButtonUp: resizer_->OnMouseRelease(msg); break;
    default: break;
  }
  msg.ptMouse = saved;
}

void TextEdit::DispatchInputEvent(ui::EventArgs& msg) {
  // A key that moves the caret or changes the note brings the caret's line into view.
  const bool key = msg.Type == ui::kEventKeyDown || msg.Type == ui::kEventSystemKey || msg.Type == ui::kEventChar;
  const KeyMark before = key ? MarkKey() : KeyMark{};
  ToDocumentPoint(msg);
  control_->OnEvent(msg);
  if (key && MarkKey() != before) ScrollToCaret();
  switch (msg.Type) {
    case ui::kEventKeyDown: FireKeyboardActions(msg); break;
    case ui::kEventKeyUp: OnKeyUp(msg); break;
    case ui::kEventImeStartComposition:
      PlaceIme();
      imeComposing_ = true;
      break;
    case ui::kEventImeEndComposition: imeComposing_ = false; break;
    default: break;
  }
  FromDocumentPoint(msg);
  if (msg.isPropagationStopped()) return;
  ForwardToVirtualWidget(msg);
  ui::ScrollableBox::HandleMessage(msg);
}

void TextEdit::ForwardToVirtualWidget(ui::EventArgs& msg) {
  switch (msg.Type) {
    case ui::kEventMouseDoubleClick: vt::VirtualWidget::OnMouseDoubleClick(msg); break;
    case ui::kEventMouseMove: vt::VirtualWidget::OnMouseMove(msg); break;
    case ui::kEventMouseButtonDown:
    case ui::kEventMouseRightButtonDown: OnMousePress(msg); break;
    case ui::kEventMouseButtonUp:
    case ui::kEventMouseRightButtonUp: vt::VirtualWidget::OnMouseRelease(msg); break;
    default: break;
  }
}

void TextEdit::OnMousePress(ui::EventArgs& msg) {
  vt::VirtualWidget::OnMousePress(msg);
  if (ui::Window* window = GetWindow()) {
    window->SetWindowsImeEnabled(false);
    window->SetWindowsImeEnabled(true);
  }
}

void TextEdit::OnMouseClick(ui::EventArgs& msg) {
  LOG_VERB("mouse click");
  for (ui::IMouseEvent* action : clickActions_) action->Execute(ui::MouseEventFrom(msg));
}

void TextEdit::FireKeyboardActions(ui::EventArgs& msg) {
  for (event::IKeyboardEvent* action : keyboardActions_) {
    event::KeyboardEvent record = gui::MakeKeyboardRecord(this, int32_t(msg.wParam), msg.chKey);
    action->Execute(&record);
  }
}

TextEdit::KeyMark TextEdit::MarkKey() const {
  const std::vector<doc::TextCursor*>& cursors = control_->GetCursors();
  if (cursors.empty()) return {nullptr, 0, changeCount_};
  return {cursors[0]->GetDocument(), cursors[0]->Position(), changeCount_};
}

QRectF TextEdit::CaretLine() const {
  const doc::TextCursor* cursor = control_->GetCursors().front();
  // In a code block, the code editor's caret; its points are relative to the block's corner.
  gui::CodeEditor* code = GetCodeEditor(cursor->GetDocument(), cursor->GetLine());
  if (!code) return document_->GetPositionRect(cursor->Position(), cursor->GetPositionDeep());
  const QRectF block = CodeBlockRect(cursor->GetDocument(), cursor->GetLine());
  return code->CaretRectInWindow().translated(block.topLeft());
}

void TextEdit::ScrollToCaret() {
  const std::vector<doc::TextCursor*>& cursors = control_->GetCursors();
  if (!vbar_ || readOnlyText_ || cursors.empty()) return;
  // A code block the caret is on (one just made, say) gets its code editor first, and with it its height.
  doc::TextDocument* holder = cursors[0]->GetDocument();
  const int at = cursors[0]->GetLine();
  if (!GetCodeEditor(holder, at) && CodeEditorOf(holder, at)) holder->UpdateNode(at);
  const QRectF line = CaretLine();
  // The range first: the key may have made the note taller.
  scrollRangeDirty_ = true;
  UpdateScrollRange();
  const double view = TextArea().GetHeight() / Scale();
  const int top = ScrollY();
  int64_t to = top;
  if (line.top() < top) to = int64_t(std::floor(line.top()));
  else if (line.bottom() > top + view) to = int64_t(std::ceil(std::min(line.top(), line.bottom() - view)));
  if (to != top) SetScrollPosY(std::clamp<int64_t>(to, 0, vbar_->GetScrollRange()));
}

void TextEdit::Report(ui::LayoutReport& report) {
  gui::BaseScrollbox::Report(report);
  if (GetName().empty()) return;
  report.Add(GetName() + "/text", TextArea());
  if (control_->GetCursors().empty()) return;
  report.Add(GetName() + "/caret", CaretRect());
}

ui::UiRect TextEdit::CaretRect() const {
  const double s = Scale();
  if (control_->GetCursors().empty()) return {};
  const QRectF r = CaretLine();
  const ui::UiPoint origin = TextOrigin();
  const double x = r.left() + origin.x / s;
  const double y1 = r.top() + origin.y / s - ScrollY();
  const double y2 = r.bottom() + origin.y / s - ScrollY();
  return ui::UiRect(int(x * s), int(y1 * s), int((x + s) * s), int(y2 * s));
}

void TextEdit::PlaceIme() {
  const ui::UiRect caret = CaretRect();
  const ui::UiPoint offset = GetScrollOffset();
  imePoint_.x = std::max(1, int(caret.left - offset.x + imeOffsetX_));
  imePoint_.y = std::max(1, int(caret.top - offset.y + imeOffsetY_));
}

ui::UiRect TextEdit::GetInputCaretRect() const {
  const ui::UiRect caret = CaretRect();
  if (control_->GetCursors().empty()) return ui::Control::GetInputCaretRect();
  const int x = int(caret.left + imeOffsetX_), y = int(caret.top + imeOffsetY_);
  return ui::UiRect(x, y, x + 1, y + caret.GetHeight());
}

}  // namespace text
