/*
 * Turns each key-down record into a chord string such as "Ctrl+Shift+Enter" and runs the command
 * for it: heading levels, clipboard text and pictures, select all, bold, undo and redo, clearing
 * the note, deleting or inserting lines, and function keys that log the note or copy its plain
 * text. Most commands act on every cursor of the editor's text control. Select all, picture paste
 * and clearing act through the first cursor only. Each branch that changes what is shown calls the
 * editor's Invalidate so the next paint picks the change up.
 */
#include "text/TextEditKeyEvent.h"

#include "common/KeyNames.h"
#include "common/Log.h"
#include "common/TextCodec.h"
#include "common/Uuid.h"
#include "desktop/Clipboard.h"
#include "doc/InlineFormat.h"
#include "doc/TextCursor.h"
#include "text/TextEdit.h"
#include "thread/NoteThread.h"
#include "ui/WinMessages.h"

namespace text {

namespace {

// Key-name codes of the shortcut labels.
constexpr int kEnterName = 3, kShiftName = 4, kCtrlName = 5, kAltName = 6;
// F1 (key code 112) has the key-name code 59; F1 to F19 have names.
constexpr int kFunctionKeyNameOffset = 53;
constexpr int kLastFunctionKey = ui::VK_F1 + 18;

// Matches exactly "Alt+" followed by one digit from 0 to 7; with Ctrl or Shift also held the chord
// is longer and does not match.
bool IsHeadingChord(const std::string& chord) {
  return chord.size() == 5 && chord.compare(0, 4, "Alt+") == 0 && chord[4] >= '0' && chord[4] <= '7';
}

}  // namespace

// Modifiers are added in a fixed order, so each chord has one spelling that Execute can compare
// against. Example: F12 is key code 123, which gives name code 123 - 53 = 70.
std::string KeyChordText(const event::KeyboardEvent& record) {
  const KeyNameTable& names = ShortcutKeyNames();
  std::string chord;
  const auto add = [&chord](const std::string& part) {
    if (!chord.empty()) chord += '+';
    chord += part;
  };
  if (record.ctrlKey) add(names.GetName(kCtrlName));
  if (record.altKey) add(names.GetName(kAltName));
  if (record.shiftKey) add(names.GetName(kShiftName));
  const int key = record.keyCode;
  if (key >= ui::VK_F1 && key <= kLastFunctionKey) add(names.GetName(key - kFunctionKeyNameOffset));
  else if (key == ui::VK_RETURN) add(names.GetName(kEnterName));
  else if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) add(std::string(1, char(key)));
  return chord;
}

void TextEditKeyEvent::Execute(event::KeyboardEvent* record) {
  if (!record) return;
  const std::string chord = KeyChordText(*record);
  const std::vector<doc::TextCursor*>& cursors = editor_->GetTextControl()->GetCursors();
  doc::TextDocument* document = editor_->GetTextDocument();
  if (IsHeadingChord(chord)) {
    // The digit after "Alt+" is the heading level, 0 to 7, and it is set on every cursor's line.
    for (doc::TextCursor* cursor : cursors) cursor->SetHeading(chord[4] - '0');
    editor_->Invalidate();
  } else if (chord == "F7") {
    LOG_DEBUG("set text:%s", Utf8Head(WideToUtf8(document->GetTFXml(false)), kLoggedCharacters).c_str());
  } else if (chord == "F8") {
    ClearNote();
  } else if (chord == "F12") {
    SetClipboardText(WideToUtf8(document->GetText()));
  } else if (chord == "Ctrl+C") {
    Copy();
  } else if (chord == "Ctrl+A") {
    // Only the first cursor selects; the other cursors are left as they are.
    if (!cursors.empty()) cursors[0]->SelectAll();
    editor_->Invalidate();
  } else if (chord == "Ctrl+X") {
    Cut();
  } else if (chord == "Ctrl+V") {
    Paste();
  } else if (chord == "Ctrl+B") {
    ft::TextInlineFormat bold(document);
    bold.SetBold();
    // Cursors without a selection are skipped, so with no selection anywhere Ctrl+B changes
    // nothing.
    for (doc::TextCursor* cursor : cursors) {
      if (!cursor->HasSelection()) continue;
      cursor->SetSelectionFormat(bold);
      editor_->Invalidate();
    }
  } else if (chord == "Ctrl+Z") {
    editor_->GetTextHistory()->Undo();
    editor_->Invalidate();
  } else if (chord == "Ctrl+Y") {
    editor_->GetTextHistory()->Redo();
    editor_->Invalidate();
  } else if (chord == "Ctrl+L") {
    for (doc::TextCursor* cursor : cursors) cursor->ClearLineFormat();
    editor_->Invalidate();
  } else if (chord == "Ctrl+D") {
    DeleteLines();
  } else if (chord == "Ctrl+Enter") {
    NewLines(false);
  } else if (chord == "Ctrl+Shift+Enter") {
    NewLines(true);
  }
}

void TextEditKeyEvent::Copy() { SetClipboardText(WideToUtf8(editor_->GetTextControl()->GetSelectedText())); }

void TextEditKeyEvent::Cut() {
  Copy();
  for (doc::TextCursor* cursor : editor_->GetTextControl()->GetCursors())
    if (cursor->HasSelection()) cursor->DeleteSelection();
  editor_->Invalidate();
}

void TextEditKeyEvent::Paste() {
  bool refused = false;
  // A picture on the clipboard wins over text. When the clipboard's picture was refused, the
  // editor is told and the text paste still goes on.
  if (std::shared_ptr<QImage> image = GetClipboardImage(&refused)) {
    PasteImage(std::move(image));
    return;
  }
  if (refused) editor_->FirePictureRefused();
  const std::u16string text = GetClipboardText();
  if (text.empty()) return;
  for (doc::TextCursor* cursor : editor_->GetTextControl()->GetCursors()) {
    // Replacing the selection and inserting are one step to undo.
    cursor->BeginChange();
    if (cursor->HasSelection()) cursor->DeleteSelection();
    cursor->InsertText(text);
    cursor->EndChange();
  }
  editor_->Invalidate();
}

void TextEditKeyEvent::PasteImage(std::shared_ptr<QImage> image) {
  const std::vector<doc::TextCursor*>& cursors = editor_->GetTextControl()->GetCursors();
  if (cursors.empty()) return;
  // A fresh UUID gives each pasted picture its own file name, so pastes do not share a URL.
  const std::string uuid = GenerateUuid();
  const std::string name = uuid + ".png";
  const std::string url = "local://.image/" + name;
  // Shown from the cache at once; the file is written on the IO thread.
  TextResourceManager* resources = editor_->GetTextResourceManager();
  resources->SetImage(url, image);
  // Only the first cursor gets the picture, sized in the document by the picture's pixel width and
  // height.
  cursors[0]->InsertImage(url, image->width(), image->height());
  editor_->Invalidate();
  // The task keeps the manager, not the editor: a note closed meanwhile still gets its picture.
  std::shared_ptr<TextResourceManager> saver = resources->shared_from_this();
  // The lambda holds its own QImage value rather than the caller's shared pointer.
  const auto save = [saver, name, url, picture = QImage(*image)] { saver->SaveDeviceImage(name, url, picture); };
  // Without the IO thread (start-up, shutdown) the picture is saved here rather than lost.
  if (!thread::NoteThread::PostTask(thread::NoteThread::IO,
                                    thread::Location("text::TextEditKeyEvent::Execute", __FILE__, __LINE__), save))
    save();
}

void TextEditKeyEvent::ClearNote() {
  const std::vector<doc::TextCursor*>& cursors = editor_->GetTextControl()->GetCursors();
  if (cursors.empty()) return;
  // One change that undo takes back whole: the elements stay with the document, so that undo finds its
  // images, formulas, code blocks and tables again.
  doc::TextDocument* document = editor_->GetTextDocument();
  // A temporary cursor on the document does the clearing, and the first cursor is then set back to
  // position 0 of the same document.
  doc::TextCursor(document).ClearDocument();
  cursors[0]->SetDocument(document, 0);
  editor_->Invalidate();
}

void TextEditKeyEvent::DeleteLines() {
  for (doc::TextCursor* cursor : editor_->GetTextControl()->GetCursors()) {
    // The cursor's own document: in a table cell, the line of the cell.
    doc::TextDocument* document = cursor->GetDocument();
    // The line's content is deleted from its start, then one more character, the line break, so
    // the next line moves up. Example: for a line "abc" starting at 10, the three characters from
    // 10 go first and then the break.
    const int line = document->GetLine(cursor->Position());
    const int length = int(document->GetLineContent(line).size());
    const int start = document->GetLinePosition(line);
    // BeginChange and EndChange make the two deletions a single step for undo.
    cursor->BeginChange();
    cursor->SetPosition(start, true);
    cursor->Delete(length);
    cursor->Delete(1);
    cursor->EndChange();
    editor_->Invalidate();
  }
}

void TextEditKeyEvent::NewLines(bool before) {
  for (doc::TextCursor* cursor : editor_->GetTextControl()->GetCursors()) {
    doc::TextDocument* document = cursor->GetDocument();
    const int line = document->GetLine(cursor->Position());
    const int start = document->GetLinePosition(line);
    if (before) {
      cursor->SetPosition(start, true);
      // A break inserted at the line start pushes the line down; MoveBack(1) then steps back over
      // the break onto the new empty line above.
      cursor->InsertNewLine();
      cursor->MoveBack(1);
    } else {
      // The break goes after the line's content, so the new empty line follows it.
      cursor->SetPosition(start + int(document->GetLineContent(line).size()), true);
      cursor->InsertNewLine();
    }
    editor_->Invalidate();
  }
}

}  // namespace text
