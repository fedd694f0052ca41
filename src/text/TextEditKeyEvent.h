#pragma once
// The rich-text editor's key chords: headings (Alt+0 to Alt+7), copy, cut and paste of text and pictures,
// select all, bold, undo and redo, line commands and three function keys. Each editor adds one to its input
// controller, which runs it on every key down.
#include <QImage>
#include <memory>
#include <string>

#include "interf/HostEvents.h"

namespace text {

class TextEdit;

// The chord of a key record: "Ctrl", "Alt", "Shift" (in that order) and the key ("F1" to "F19", "Enter", a
// capital letter or a digit; other keys add nothing), joined with "+".
std::string KeyChordText(const event::KeyboardEvent& record);

class TextEditKeyEvent : public event::IKeyboardEvent {
 public:
  // `editor` owns this handler.
  explicit TextEditKeyEvent(TextEdit* editor) : editor_(editor) {}
  virtual ~TextEditKeyEvent() = default;

  // Runs the command of the record's chord; a chord without one does nothing.
  void Execute(event::KeyboardEvent* record) override;

  // A log line shows at most this many characters of a note.
  static constexpr size_t kLoggedCharacters = 200;

 private:
  void Copy();
  void Cut();
  void Paste();
  void PasteImage(std::shared_ptr<QImage> image);
  void ClearNote();
  void DeleteLines();
  void NewLines(bool before);

  TextEdit* editor_;
};

}  // namespace text
