#pragma once
// A box whose content can be taller (or wider) than itself, with scroll bars and wheel scrolling.
#include "ui/Box.h"
#include "ui/ScrollBar.h"

namespace ui {

class ScrollableBox : public Box {
 public:
  explicit ScrollableBox(Layout* layout = nullptr);
  ~ScrollableBox() override;

  using Control::SetAttribute;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  virtual void EnableScrollBar(bool vertical = true, bool horizontal = false);
  ScrollBar* GetVerticalScrollBar() const { return vbar_; }
  ScrollBar* GetHorizontalScrollBar() const { return hbar_; }
  UiSize GetScrollPos() const;
  UiSize GetScrollRange() const;
  virtual void SetScrollPos(UiSize pos);
  void SetScrollPosY(int64_t y);
  void LineUp();
  void LineDown();
  // Content size from the last placement, padding excluded.
  UiSize GetContentSize() const { return content_; }

  void SetWindow(Window* window, Box* parent) override;
  void SetPos(UiRect rect) override;
  void HandleMessage(EventArgs& msg) override;
  void PaintChild(RenderContext* context, const UiRect& rcPaint) override;
  Control* FindControlAt(UiPoint point) override;
  // The rectangle children are shown in: the control's minus padding and visible bars.
  UiRect GetInnerRect() const;

 protected:
  // Places the children for the current scroll positions.
  void ArrangeContent();
  // Makes `bar` (a horizontal one when `horizontal`) when `shown` and it is missing; ends it when not `shown`.
  void SetBarShown(ScrollBar*& bar, bool shown, bool horizontal);

  ScrollBar* vbar_ = nullptr;  // owned
  ScrollBar* hbar_ = nullptr;  // owned
  UiSize content_;
};

}  // namespace ui
