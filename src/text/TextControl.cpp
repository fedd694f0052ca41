/*
 * Turns the editor's toolkit events into changes of the document through the controller's cursors.
 * OnEvent dispatches each event that no one has stopped yet: key downs go to the cursors and then
 * to the chord handlers, typed characters become text, and all key events are stopped there, while
 * mouse events pass on. The pointer works on the first cursor only, and makes it on the first
 * press; keys and characters act at every cursor. Mouse points are divided by the display scale
 * before hit testing, and each handler asks the editor to repaint once after its changes.
 */
#include "text/TextControl.h"

#include <QChar>

#include "doc/JotletTable.h"
#include "gui/KeyboardRecord.h"
#include "search/WordBreaker.h"
#include "text/TextEdit.h"
#include "ui/DpiManager.h"
#include "ui/WinMessages.h"

namespace text {

namespace {

// Pixels to document units: at a scale of 1.5 the point (300, 150) becomes (200, 100).
QPointF DocumentPoint(int x, int y, double scale) { return QPointF(float(x / scale), float(y / scale)); }

// The manager's scale divided by 100, so a scale of 150 gives 1.5.
double ScalePercent() { return ui::DpiManager::GetInstance()->GetScale() / 100.0; }

}  // namespace

TextControl::TextControl(doc::TextDocument* document, TextEdit* editor) : document_(document), editor_(editor) {}

TextControl::~TextControl() {
  // Only the cursors are deleted; the key handlers belong to whoever added them.
  for (doc::TextCursor* cursor : cursors_) delete cursor;
}

void TextControl::AddKeyEvent(event::IKeyboardEvent* handler) {
  if (handler) keyHandlers_.push_back(handler);
}

doc::TextCursor* TextControl::MakeCursor() {
  if (cursors_.empty()) cursors_.push_back(new doc::TextCursor(document_));
  return cursors_[0];
}

doc::TextCursor* TextControl::AddCursor(int position) {
  auto* cursor = new doc::TextCursor(document_);
  // `true` places the cursor with nothing selected; a drag passes `false` and moves only the caret
  // end.
  cursor->SetPosition(position, true);
  cursors_.push_back(cursor);
  return cursor;
}

void TextControl::OnEvent(ui::EventArgs& event) {
  // An event another control has handled is ignored here.
  if (event.isPropagationStopped()) return;
  const int x = event.ptMouse.x, y = event.ptMouse.y;
  switch (event.Type) {
    // The toolkit reports a double click as the mouse's own event type.
    case ui::kEventInternalDoubleClick:
    case ui::kEventMouseDoubleClick: OnDoubleClick(x, y); break;
    case ui::kEventKeyDown:
      OnKeyDown(event);
      event.stopPropagation();
      break;
    // Alt combinations (system keys) are chords only.
    case ui::kEventSystemKey:
      RunKeyHandlers(event);
      event.stopPropagation();
      break;
    case ui::kEventKeyUp: event.stopPropagation(); break;
    case ui::kEventChar:
      OnChar(event);
      event.stopPropagation();
      break;
    case ui::kEventMouseMove: OnMouseMove(x, y); break;
    case ui::kEventMouseButtonDown: OnMouseDown(x, y); break;
    case ui::kEventMouseButtonUp: OnMouseUp(x, y); break;
    default: break;
  }
}

void TextControl::OnKeyDown(ui::EventArgs& event) {
  bool edited = false;
  for (doc::TextCursor* cursor : cursors_) {
    switch (event.wParam) {
      case ui::VK_BACK:
        // At the start of the document MoveBack fails and nothing is deleted; otherwise the
        // character before the caret is removed.
        if (cursor->HasSelection()) edited |= cursor->DeleteSelection();
        else if (cursor->MoveBack(1)) edited |= cursor->Delete(1);
        break;
      // A caret move changes no text, but its marks still need a repaint.
      case ui::VK_LEFT: cursor->MoveBack(1); edited = true; break;
      case ui::VK_UP: cursor->MoveUp(1); edited = true; break;
      case ui::VK_RIGHT: cursor->MoveForward(1); edited = true; break;
      case ui::VK_DOWN: cursor->MoveDown(1); edited = true; break;
      case ui::VK_DELETE:
        if (cursor->HasSelection()) cursor->DeleteSelection();
        else cursor->Delete(1);
        edited = true;
        break;
      default: break;
    }
  }
  // The chord handlers see every key down, even one the cursors have already used.
  RunKeyHandlers(event);
  // One repaint for all cursors, and none for a key that changed nothing.
  if (edited) editor_->RepaintChanges();
}

void TextControl::RunKeyHandlers(ui::EventArgs& event) {
  for (event::IKeyboardEvent* handler : keyHandlers_) {
    // Each handler gets a record of its own, built afresh from the key code and the character.
    event::KeyboardEvent record = gui::MakeKeyboardRecord(this, int32_t(event.wParam), event.chKey);
    handler->Execute(&record);
  }
}

void TextControl::OnChar(ui::EventArgs& event) {
  // Backspace was already handled on key down; Escape is not text.
  if (event.wParam == ui::VK_BACK || event.wParam == ui::VK_ESCAPE) return;
  // Characters typed with Ctrl or Alt held belong to chords.
  if (ui::IsKeyDown(ui::VK_CONTROL) || ui::IsKeyDown(ui::VK_MENU)) return;
  if (event.wParam == ui::kCharCtrlV) return;
  // Control characters are never text, but for a tab, a line feed and the carriage return of Enter.
  const bool control = event.wParam < 0x20 || event.wParam == 0x7F;
  if (control && event.wParam != '\t' && event.wParam != '\n' && event.wParam != ui::VK_RETURN) return;
  // Without a caret (before the first click) a character goes nowhere.
  if (cursors_.empty()) return;
  if (event.wParam == ui::VK_RETURN) {
    // Enter adds a line break at each cursor; tab and line feed go through the text path below.
    for (doc::TextCursor* cursor : cursors_) cursor->InsertNewLine();
  } else {
    // A character beyond the basic plane arrives as two messages, one per surrogate: it is inserted whole.
    const char16_t unit = char16_t(event.chKey);
    std::u16string character(1, unit);
    // For example, U+1F600 arrives as 0xD83D, which is kept here, then 0xDE00, which completes it.
    // Nothing is repainted in between.
    if (QChar::isHighSurrogate(unit)) {
      highSurrogate_ = unit;
      return;
    }
    // A low half with no high half waiting is inserted alone, and a waiting high half that is not
    // followed by a low one is dropped.
    if (QChar::isLowSurrogate(unit) && highSurrogate_) character.insert(character.begin(), highSurrogate_);
    highSurrogate_ = 0;
    for (doc::TextCursor* cursor : cursors_) {
      if (cursor->HasSelection()) cursor->DeleteSelection();
      cursor->InsertText(character);
    }
  }
  editor_->RepaintChanges();
}

void TextControl::OnMouseDown(int x, int y) {
  mouseDown_ = true;
  const QPointF p = DocumentPoint(x, y, ui::DpiManager::GetInstance()->GetScalef());
  std::shared_ptr<doc::HitImageResult> hit = document_->HitTestImage(p);
  // A click on an image opens the resize frame; the cursors keep their place.
  if (hit && hit->image) {
    editor_->ShowImageResizer(hit);
    return;
  }
  // Hiding the image frame repaints the whole editor; a placed caret only its own marks.
  const bool frameShown = editor_->GetImageResizer()->IsEnabled();
  editor_->GetImageResizer()->SetEnabled(false);
  // The hit may lie in a nested document such as a table cell, and the first cursor moves into
  // that document.
  const doc::PositionDeep deep = document_->HitTestDeep(p);
  if (cursors_.empty()) {
    auto* cursor = new doc::TextCursor(deep.GetDocument());
    cursor->SetPosition(deep.GetPosition(), true);
    cursor->SetPositionDeep(deep);
    cursors_.push_back(cursor);
  } else {
    cursors_[0]->SetDocument(deep.GetDocument(), deep.GetPosition());
    cursors_[0]->SetPositionDeep(deep);
  }
  cursors_[0]->ClearSelection();
  if (frameShown) editor_->Invalidate();
  else editor_->RepaintChanges();
}

void TextControl::OnMouseMove(int x, int y) {
  if (cursors_.empty()) return;
  doc::TextCursor* cursor = cursors_[0];
  const doc::PositionDeep deep = document_->HitTestDeep(DocumentPoint(x, y, ScalePercent()));
  // A drag never carries the selection out of the document it started in.
  if (deep.GetDocument() != cursor->GetPositionDeep().GetDocument()) return;
  // Only with the button held and the point on a new position; `false` keeps the anchor, so the
  // selection grows.
  if (cursor->Position() == deep.GetPosition() || !mouseDown_) return;
  cursor->SetPosition(deep.GetPosition(), false);
  editor_->RepaintChanges();
}

void TextControl::OnMouseUp(int, int) { mouseDown_ = false; }

void TextControl::OnDoubleClick(int x, int y) {
  const doc::PositionDeep deep = document_->HitTestDeep(DocumentPoint(x, y, ScalePercent()));
  if (cursors_.empty() || !deep.GetDocument()) return;
  pt::IJotletTable* table = deep.GetDocument()->GetJotletTable();
  const pt::JotletRecord record = table->GetRecord(deep.GetPosition());
  const std::u16string line = table->GetLineText(record.key);
  int start = 0;
  for (const search::WordRange& range : search::WordBreaker(0, line).GetWordRanges()) {
    const int length = range.second;
    // Word ranges are taken as lying end to end, so `start` adds up their lengths. An offset on a
    // boundary picks the earlier word: in "ab cd" (lengths 2, 1, 2), offset 2 selects "ab".
    if (start <= record.offset && record.offset <= start + length) {
      const int a = table->GetPosition(record.key, start);
      const int b = table->GetPosition(record.key, start + length);
      // An empty range selects nothing, and the search still ends.
      if (a < b) {
        cursors_[0]->SetPosition(a + 1, true);
        cursors_[0]->SetPosition(b + 1, false);
      }
      return;
    }
    start += length;
  }
}

std::u16string TextControl::GetSelectedText() const {
  std::u16string text;
  bool first = true;
  for (doc::TextCursor* cursor : cursors_) {
    if (!cursor->HasSelection()) continue;
    if (!first) text += u'\n';
    text += cursor->GetSelectedText();
    first = false;
  }
  return text;
}

}  // namespace text
