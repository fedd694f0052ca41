#pragma once
// What a code editor needs from the toolkit control that hosts it.
#include <cstdint>

namespace ui {
class Control;
class ScrollBar;
}  // namespace ui

namespace gui {

class CodeEditor;

// A rectangle in the host window's coordinates.
struct EditorRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

class ICodeEditorDelegate {
 public:
  virtual ~ICodeEditorDelegate() = default;
  // The editor's rectangle in window coordinates; mouse points are taken relative to its top-left corner.
  virtual EditorRect GetEditorRect() = 0;
  // The toolkit's cursor type (2 is the text I-beam).
  virtual void SetCursorType(int cursorType) = 0;
  virtual void Invalidate() = 0;
  // A part of the editor (editor coordinates, as painted) must be repainted; by default the whole host is.
  virtual void InvalidateRect(const EditorRect& /*part*/) { Invalidate(); }
  // The part of the editor the user can see now (editor coordinates). A paint styles the text as far as the end
  // of this part, not of the whole editor: a host that shows only some of a tall editor says which part here.
  virtual EditorRect GetShownRect() { return GetEditorRect(); }
  virtual ui::ScrollBar* GetVerticalScrollBar() = 0;
  virtual bool IsVisible() = 0;
  virtual ui::Control* GetControl() = 0;
  virtual void OnContentHeightChanged(CodeEditor* editor, double height) = 0;
};

}  // namespace gui
