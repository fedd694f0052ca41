#pragma once
// The formatting commands of the note window's toolbar. Each works on the editor's cursors, makes one undo
// step of its change and asks the editor to repaint; without an editor or a cursor nothing happens. The
// actions hold no data: one object serves any number of editors and calls.
namespace text {

class TextEdit;

class ITextAction {
 public:
  virtual ~ITextAction() = default;
  virtual void Execute(TextEdit* editor) = 0;
};

// Selection actions: they change the selected text of each cursor that has a selection and repaint when
// at least one had. Bold, italic and underline switch off when every selected character has them already.
class TextActionBold : public ITextAction {
 public:
  void Execute(TextEdit* editor) override;
};

class TextActionItalic : public ITextAction {
 public:
  void Execute(TextEdit* editor) override;
};

class TextActionUnderline : public ITextAction {
 public:
  void Execute(TextEdit* editor) override;
};

// Removes every inline format from the selection.
class TextActionDeleteFormat : public ITextAction {
 public:
  void Execute(TextEdit* editor) override;
};

// Text and background colour from the editor's colour chooser, asked once per selection; a cancelled choice
// changes nothing.
class TextActionFontColor : public ITextAction {
 public:
  void Execute(TextEdit* editor) override;
};

class TextActionFontBackgroundColor : public ITextAction {
 public:
  void Execute(TextEdit* editor) override;
};

// The selected text becomes the source of one formula element in its place.
class TextActionInsertLatex : public ITextAction {
 public:
  void Execute(TextEdit* editor) override;
};

// Actions at every cursor, selection or not: a code block, a table of 3 x 4, and the list item switch (a line
// in a list leaves it, any other line becomes a list item).
class TextActionInsertCode : public ITextAction {
 public:
  void Execute(TextEdit* editor) override;
};

class TextActionInsertTable : public ITextAction {
 public:
  static constexpr int kRows = 3;
  static constexpr int kColumns = 4;
  void Execute(TextEdit* editor) override;
};

class TextActionListItem : public ITextAction {
 public:
  void Execute(TextEdit* editor) override;
};

}  // namespace text
