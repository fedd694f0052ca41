#pragma once
// A text field on Qt's text layout: caret and selection (keys, mouse drag, double-click word), clipboard,
// undo and redo, the running input-method composition shown at the caret, single or multi line (wrapped),
// and a prompt text while empty and unfocused. Ctrl+A/C/X/V/Z/Y work as users expect. A password field shows
// a bullet for each character and never puts its text on the clipboard.
#include <string>
#include <vector>

#include "gfx/TextLayout.h"
#include "ui/ScrollableBox.h"

class QTextLayout;

namespace ui {

class RichEdit : public ScrollableBox {
 public:
  RichEdit();
  ~RichEdit() override;

  virtual std::string GetUTF8Text() const;
  // Replaces the text (not undoable: the undo history starts again), caret at the end.
  virtual void SetUTF8Text(const std::string& text);
  std::wstring GetText() const;
  void SetText(const std::wstring& text);
  bool IsMultiLine() const { return multiLine_; }
  void SetMultiLine(bool multiLine);
  bool IsReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool IsPassword() const { return password_; }
  void SetPassword(bool password);
  void SetPromptText(const std::string& text) { prompt_ = text; }

  // Caret and selection in UTF-16 units; the selection runs from the anchor to the caret.
  int GetCaret() const { return caret_; }
  void SetCaret(int position, bool extend = false);
  void SetSel(int anchor, int caret);
  void GetSel(int* start, int* end) const;
  void SelectAll() { SetSel(0, int(text_.size())); }
  std::string GetSelectedText() const;
  // Replaces the selection with the text, as typing does (undoable).
  void ReplaceSel(const std::string& text);

  void Copy() const;
  void Cut();
  void Paste();
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  void Undo();
  void Redo();

  using Control::SetAttribute;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void HandleMessage(EventArgs& msg) override;
  void Paint(RenderContext* context, const UiRect& rcPaint) override;

 private:
  struct Snapshot {
    std::u16string text;
    int anchor;
    int caret;
  };
  // Replaces [start, end) with `text`; `typing` merges with the previous typing step for undo.
  void Replace(int start, int end, const std::u16string& text, bool typing);
  void PushUndo(bool typing);
  // Restores the last state of `from`, saving the current one on `to` (undo and redo).
  void StepHistory(std::vector<Snapshot>& from, std::vector<Snapshot>& to);
  void Changed();
  UiRect TextRect() const;
  // The text laid out for the text rectangle (wrapped when multi-line), lines relative to its top-left.
  void LayOut(QTextLayout* layout, const std::u16string& text) const;
  // What is drawn for the text: the text itself, or one bullet per UTF-16 unit in a password field.
  std::u16string Shown(const std::u16string& text) const;
  int PositionAt(UiPoint point) const;
  int LineMove(int delta) const;
  int LineEdge(bool end) const;
  int WordBoundary(int from, int direction) const;
  int ClampPosition(int position) const;

  std::u16string text_;
  int caret_ = 0;
  int anchor_ = 0;
  bool multiLine_ = false;
  bool readOnly_ = false;
  bool password_ = false;
  bool selecting_ = false;
  bool lastWasTyping_ = false;
  std::vector<Snapshot> undo_;
  std::vector<Snapshot> redo_;
  std::string font_ = "system_14";
  uint32_t textColor_ = 0xFF333333;
  uint32_t selectionColor_ = 0xFFB3D4FC;
  std::string prompt_;
  uint32_t promptColor_ = 0xFFA0A0A0;
  mutable double scrollX_ = 0;  // single line: how far the text is shifted left to keep the caret seen
};

}  // namespace ui
