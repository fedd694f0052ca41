#pragma once
// The input controller of a rich-text editor: its cursors, the editing keys and typed characters, the
// mouse (press, drag, double click selects a word) and the key-chord handlers. Event points arrive in
// document-relative pixels.
#include <memory>
#include <string>
#include <vector>

#include "doc/TextCursor.h"
#include "interf/HostEvents.h"
#include "ui/EventArgs.h"

namespace text {

class TextEdit;

class TextControl {
 public:
  TextControl(doc::TextDocument* document, TextEdit* editor);
  virtual ~TextControl();
  TextControl(const TextControl&) = delete;
  TextControl& operator=(const TextControl&) = delete;

  virtual void OnEvent(ui::EventArgs& event);
  virtual void OnKeyDown(ui::EventArgs& event);
  virtual void OnChar(ui::EventArgs& event);
  virtual void OnMouseDown(int x, int y);
  virtual void OnDoubleClick(int x, int y);
  virtual void OnMouseMove(int x, int y);
  virtual void OnMouseUp(int x, int y);
  // Not owned; runs on every key down, in the order added.
  virtual void AddKeyEvent(event::IKeyboardEvent* handler);
  // Every key-chord handler gets the key down (an ordinary or an Alt combination).
  void RunKeyHandlers(ui::EventArgs& event);

  // The selected texts of the cursors that have one, joined with "\n".
  std::u16string GetSelectedText() const;
  // Empty until the first press (or MakeCursor), then one cursor (more through AddCursor).
  const std::vector<doc::TextCursor*>& GetCursors() const { return cursors_; }
  // The first cursor, made at the start of the document when there is none yet.
  doc::TextCursor* MakeCursor();
  // One more cursor, at a position of the document. The pointer places the first cursor only; the editing keys,
  // the chords and the formatting actions work at every cursor, each action as one undo step.
  doc::TextCursor* AddCursor(int position);

 private:
  std::vector<doc::TextCursor*> cursors_;  // owned
  doc::TextDocument* document_;
  TextEdit* editor_;
  bool mouseDown_ = false;
  char16_t highSurrogate_ = 0;  // the first half of a character whose second half is still to come
  std::vector<event::IKeyboardEvent*> keyHandlers_;
};

}  // namespace text
