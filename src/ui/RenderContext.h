#pragma once
// What a control paints on: the window's canvas, and a clip that lasts for one scope.
#include "gfx/Canvas.h"
#include "ui/Types.h"

namespace ui {

class RenderContext {
 public:
  explicit RenderContext(gfx::Canvas* canvas) : canvas_(canvas) {}
  gfx::Canvas* GetCanvas() const { return canvas_; }

 private:
  gfx::Canvas* canvas_;
};

// Clips the render context to a rectangle until the end of the scope (no clip when `clip` is false).
class AutoClip {
 public:
  AutoClip(RenderContext* context, const UiRect& rect, bool clip = true);
  ~AutoClip();
  AutoClip(const AutoClip&) = delete;
  AutoClip& operator=(const AutoClip&) = delete;

 private:
  RenderContext* context_;
  bool clip_;
};

}  // namespace ui
