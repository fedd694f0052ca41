#include "text/TextAction.h"

#include <QColor>
#include <QString>
#include <memory>
#include <vector>

#include "common/TextCodec.h"
#include "doc/InlineFormat.h"
#include "doc/TextCursor.h"
#include "doc/UndoStep.h"
#include "text/TextControl.h"
#include "text/TextEdit.h"

namespace text {

namespace {

// The cursors the editor has now. A copy: what runs during an action may add one.
std::vector<doc::TextCursor*> CursorsOf(TextEdit* editor) { return editor->GetTextControl()->GetCursors(); }

// Applies `change` to every cursor with a selection as one undo step, then repaints; nothing at all when no
// cursor has a selection.
template <typename F>
void AtSelections(TextEdit* editor, F change) {
  if (!editor) return;
  std::vector<doc::TextCursor*> selected;
  for (doc::TextCursor* cursor : CursorsOf(editor))
    if (cursor->HasSelection()) selected.push_back(cursor);
  if (selected.empty()) return;
  {
    doc::UndoStep step(selected);
    for (doc::TextCursor* cursor : selected) change(cursor);
  }
  editor->Invalidate();
}

// Applies `change` to every cursor as one undo step, then repaints; nothing without a cursor.
template <typename F>
void AtCursors(TextEdit* editor, F change) {
  if (!editor) return;
  const std::vector<doc::TextCursor*> cursors = CursorsOf(editor);
  if (cursors.empty()) return;
  {
    doc::UndoStep step(cursors);
    for (doc::TextCursor* cursor : cursors) change(cursor);
  }
  editor->Invalidate();
}

// Asks the editor's colour chooser once per selection and gives the selection the chosen text or background
// colour. The chooser may run a modal loop, and with it scripts that close the editor's window: after each
// answer the editor must still exist. Nothing of the action object is used once a chooser ran.
void ColorSelections(TextEdit* editor, bool background) {
  if (!editor) return;
  const std::weak_ptr<TextEdit*> alive = editor->Lifetime();
  bool selected = false;
  for (doc::TextCursor* cursor : CursorsOf(editor)) {
    if (!cursor->HasSelection()) continue;
    selected = true;
    const TextEdit::ColorChooser choose = editor->GetColorChooser();
    const QColor colour = choose(QColor(TextEdit::kInitialColor), QStringLiteral("Font Color"));
    if (alive.expired()) return;
    // Cursors live as long as their editor; the selection may have gone meanwhile.
    if (!colour.isValid() || !cursor->HasSelection()) continue;
    ft::TextInlineFormat format(nullptr, 0);
    const uint32_t argb = colour.rgba();
    if (background) {
      format.SetBackgroundColor(argb);
    } else {
      format.SetColor(argb);
    }
    cursor->SetSelectionFormat(format);
  }
  if (selected) editor->Invalidate();
}

}  // namespace

void TextActionBold::Execute(TextEdit* editor) {
  AtSelections(editor, [](doc::TextCursor* c) { c->SetSelectionFormat(ft::TextInlineFormat::TextFormatBold); });
}

void TextActionItalic::Execute(TextEdit* editor) {
  AtSelections(editor, [](doc::TextCursor* c) { c->SetSelectionFormat(ft::TextInlineFormat::TextFormatItalic); });
}

void TextActionUnderline::Execute(TextEdit* editor) {
  AtSelections(editor,
               [](doc::TextCursor* c) { c->SetSelectionFormat(ft::TextInlineFormat::TextFormatUnderline); });
}

void TextActionDeleteFormat::Execute(TextEdit* editor) {
  AtSelections(editor, [](doc::TextCursor* c) { c->DeleteSelectionFormat(); });
}

void TextActionFontColor::Execute(TextEdit* editor) { ColorSelections(editor, false); }

void TextActionFontBackgroundColor::Execute(TextEdit* editor) { ColorSelections(editor, true); }

void TextActionInsertLatex::Execute(TextEdit* editor) {
  AtSelections(editor, [](doc::TextCursor* c) {
    const std::string formula = WideToUtf8(c->GetSelectedText());
    c->DeleteSelection();
    c->InsertLatex(formula);
  });
}

void TextActionInsertCode::Execute(TextEdit* editor) {
  AtCursors(editor, [](doc::TextCursor* c) { c->InsertCodeBlock(); });
  // The new block has the caret: it is shown, wherever in the note it went.
  if (editor) editor->ScrollToCaret();
}

void TextActionInsertTable::Execute(TextEdit* editor) {
  AtCursors(editor, [](doc::TextCursor* c) { c->InsertTable(kRows, kColumns); });
}

void TextActionListItem::Execute(TextEdit* editor) {
  // 1 takes a line that is in a list out of it, 0 makes the line a list item.
  AtCursors(editor, [](doc::TextCursor* c) {
    c->SetListItem(c->GetDocument()->GetListLevel(c->GetLine()) > 0 ? 1 : 0);
  });
}

}  // namespace text
