#pragma once
// A caret and selection in a document (position and anchor), and the edits made at it. Positions follow the
// document's changes. An edit is one undo step; a change bracket (BeginChange/EndChange) makes several one.
#include <QTextCursor>
#include <string>

#include "doc/InlineFormat.h"
#include "doc/ParagraphFormat.h"
#include "doc/TextDocument.h"

namespace doc {

class TextCursor {
 public:
  explicit TextCursor(TextDocument* document);

  TextDocument* GetDocument() const {
    Revive();
    return document_;
  }
  // Moves the cursor into another document (such as a table cell), at a position with no selection.
  void SetDocument(TextDocument* document, int position);

  int Position() const {
    Revive();
    return cursor_.position();
  }
  int Anchor() const {
    Revive();
    return cursor_.anchor();
  }
  // Moves the position; with `moveAnchor` the anchor too, else the anchor stays and the range between is selected.
  void SetPosition(int position, bool moveAnchor);
  PositionDeep GetPositionDeep() const { return PositionDeep(GetDocument(), Position()); }
  // Moves the cursor to a deep position (into its document when that is another one).
  void SetPositionDeep(const PositionDeep& deep);
  bool HasSelection() const {
    Revive();
    return cursor_.hasSelection();
  }
  void ClearSelection();
  void SelectAll();
  // The selected text; lines joined with "\n", each element as U+FFFC.
  std::u16string GetSelectedText() const;
  int GetLine() const;
  ft::LineFormat GetLineFormat() const;

  // Moves by n characters (a surrogate pair or other cluster counts once) or lines, dropping the selection.
  // False when the cursor could not move at all.
  bool MoveBack(int n);
  bool MoveForward(int n);
  bool MoveUp(int n);
  bool MoveDown(int n);

  // Inserts at the position (the selection is not replaced: the anchor joins the position). "\n", "\r\n" and
  // "\r" start new lines; characters a line cannot hold become U+FFFD.
  void InsertText(const std::u16string& text);
  // Splits the line at the position. A heading's new line is plain text; list items and quotes go on.
  void InsertNewLine();
  // Deletes up to n units after the position; false when there was nothing to delete.
  bool Delete(int n);
  bool DeleteSelection();
  // Empties the document: one empty text line.
  void ClearDocument();
  void InsertImage(const std::string& url, int width, int height);
  void InsertLatex(const std::string& formula);
  // A code block or a table (rows x cols) on a line of its own after the cursor's line; the cursor stays after it.
  void InsertCodeBlock();
  void InsertTable(int rows, int cols);
  // 0: the lines of the selection become list items (level 1); 1: they leave the list.
  void SetListItem(int operation);
  // 0 removes the heading; 1..7.
  void SetHeading(int level);
  // Applies the set fields of the format to the selected text. An on/off format that every selected character
  // already has is switched off instead.
  void SetSelectionFormat(const ft::TextInlineFormat& format);
  void DeleteSelectionFormat();
  // The lines of the selection become plain text lines (no heading, list or quote).
  void ClearLineFormat();

  void BeginChange();
  void EndChange();

 private:
  // A cursor whose document left (a table cell of a replaced note) returns to the start of the outermost document.
  void Revive() const;
  template <typename F>
  void Edit(F change, bool joinPreviousStep = false);
  template <typename F>
  void ForEachSelectedLine(F change);
  QTextCharFormat TypingFormat() const;
  // At the start of a code block's or table's line, in front of the block.
  bool AtObjectLineStart() const;
  void InsertObjectLine(std::shared_ptr<ft::ParagraphFormat> record, int objectType);
  void SetLineRecord(const QTextBlock& block, std::shared_ptr<ft::ParagraphFormat> record);

  TextDocument* root_;
  mutable TextDocument* document_;
  mutable QTextCursor cursor_;
};

}  // namespace doc
