#pragma once
// What Scintilla's window handle stands for: the place a windowless editor lives in. The component's
// Window operations (client size, invalidation, cursor) and its surfaces (the canvas being painted) go
// through it.
#include "codeedit/ScintillaPlatform.h"

namespace gfx {
class Canvas;
}

namespace gui {

class EditorWindow {
 public:
  virtual ~EditorWindow() = default;
  // Size of the editor, origin at its top-left corner.
  virtual Scintilla::Internal::PRectangle ClientRectangle() const = 0;
  virtual void InvalidateRectangle(Scintilla::Internal::PRectangle rc) = 0;
  virtual void SetCursor(Scintilla::Internal::Window::Cursor cursor) = 0;
  // The canvas of the paint in progress (origin at the editor's top-left), or null outside painting.
  virtual gfx::Canvas* PaintCanvas() const = 0;
  // Dots per inch used to turn font points into pixels.
  virtual int LogPixelsY() const { return 96; }

  static EditorWindow* From(Scintilla::Internal::WindowID wid) { return static_cast<EditorWindow*>(wid); }
};

}  // namespace gui
