#pragma once
// A scrollable control whose content is painted straight onto the canvas by a subclass: the subclass
// gives the content height and paints; the view sets the vertical range from the height on placement,
// places its bars and clips its children to the inner rectangle.
#include "gfx/Canvas.h"
#include "ui/ScrollableBox.h"

namespace gui {

class ScrollView : public ui::ScrollableBox {
 public:
  ScrollView();
  ~ScrollView() override;

  void SetPos(ui::UiRect rect) override;
  void Paint(ui::RenderContext* context, const ui::UiRect& rcPaint) override;
  void PaintChild(ui::RenderContext* context, const ui::UiRect& rcPaint) override;
  void HandleMessage(ui::EventArgs& msg) override;

  virtual void PaintContent(gfx::Canvas* canvas, const ui::UiRect& rcPaint) = 0;
  virtual double GetContentHeight() = 0;

  // A paint of this many milliseconds or more is logged as slow.
  static constexpr int kSlowPaintMs = 3;
  static bool IsSlowPaint(long long elapsedMs) { return elapsedMs >= kSlowPaintMs; }
};

// Paints the children and scroll bars of a box whose content is painted directly: nothing when rcPaint misses
// the box; children clipped to the box less its padding and the bars with a range, floating children also
// when only the padding or the bar strip is painted; then the bars.
void PaintContentChildren(ui::ScrollableBox& box, ui::RenderContext* context, const ui::UiRect& rcPaint);

}  // namespace gui
