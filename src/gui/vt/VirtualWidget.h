/*
 * VirtualWidget gives every hook of IVirtualWidget a default: HitTest checks rect_, press, move
 * and release keep the state flags, and the other hooks only log, so a subclass overrides only
 * what it draws or reacts to.
 */
#pragma once
// A rectangle drawn inside a host control with its own hit test and mouse states (hovered, pressed,
// dragging). The host feeds it mouse events in its drawing coordinates and paints it on its canvas.
#include "gfx/Canvas.h"
#include "gui/vt/Rect.h"
#include "ui/EventArgs.h"

namespace vt {

class IVirtualWidget {
 public:
  virtual void OnMousePress(ui::EventArgs& msg) = 0;
  virtual void OnMouseMove(ui::EventArgs& msg) = 0;
  virtual void OnMouseRelease(ui::EventArgs& msg) = 0;
  virtual void Paint(gfx::Canvas* canvas) = 0;
  virtual void OnMouseHover(ui::EventArgs& msg) = 0;
  virtual void OnMouseEnter(ui::EventArgs& msg) = 0;
  virtual void OnMouseLeave(ui::EventArgs& msg) = 0;
  virtual void OnMouseDrag(ui::EventArgs& msg) = 0;
  virtual void OnMouseDragStart(ui::EventArgs& msg) = 0;
  virtual void OnMouseDragEnd(ui::EventArgs& msg) = 0;
  virtual void OnMouseOutsideDrag(ui::EventArgs& msg) = 0;
  virtual void OnMouseClick(ui::EventArgs& msg) = 0;
  virtual void OnMouseDoubleClick(ui::EventArgs& msg) = 0;
  virtual bool HitTest(int x, int y) = 0;
  virtual bool IsEnabled() = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual void SetRect(Rect rect) = 0;

 protected:
  // Protected and non-virtual, so a widget cannot be deleted through an IVirtualWidget pointer.
  ~IVirtualWidget() = default;
};

class VirtualWidget : public IVirtualWidget {
 public:
  VirtualWidget() = default;
  virtual ~VirtualWidget() = default;

  void OnMousePress(ui::EventArgs& msg) override;
  void OnMouseMove(ui::EventArgs& msg) override;
  void OnMouseRelease(ui::EventArgs& msg) override;
  void Paint(gfx::Canvas*) override {}
  void OnMouseHover(ui::EventArgs& msg) override;
  void OnMouseEnter(ui::EventArgs& msg) override;
  void OnMouseLeave(ui::EventArgs& msg) override;
  void OnMouseDrag(ui::EventArgs& msg) override;
  void OnMouseDragStart(ui::EventArgs& msg) override;
  void OnMouseDragEnd(ui::EventArgs& msg) override;
  void OnMouseOutsideDrag(ui::EventArgs& msg) override;
  void OnMouseClick(ui::EventArgs& msg) override;
  void OnMouseDoubleClick(ui::EventArgs& msg) override;
  // Strictly inside: a point on the border is outside.
  bool HitTest(int x, int y) override;
  bool IsEnabled() override { return enabled_; }
  void SetEnabled(bool enabled) override { enabled_ = enabled; }
  void SetRect(Rect rect) override { rect_ = rect; }

  const Rect& GetRect() const { return rect_; }
  bool IsHovered() const { return hovered_; }
  bool IsPressed() const { return pressed_; }
  bool IsDragging() const { return dragging_; }

 protected:
  // Kept in the host's drawing coordinates; HitTest uses it, and SetRect replaces it without
  // sending any event.
  Rect rect_;
  bool enabled_ = true;
  // Set by OnMouseMove after the enter or leave hook has run.
  bool hovered_ = false;
  // The base press sets it only for a point inside while enabled, and release clears it; while it
  // is set, moves count as drags.
  bool pressed_ = false;
  // Set by the first drag step and cleared when the drag ends.
  bool dragging_ = false;
};

}  // namespace vt
