#pragma once
// A scroll bar of a scrollable box: range, position, thumb dragging, page steps on the track.
#include <cstdint>

#include "ui/Control.h"

namespace ui {

class ScrollableBox;

class ScrollBar : public Control {
 public:
  explicit ScrollBar(bool horizontal = false);
  ~ScrollBar() override;

  void SetOwner(ScrollableBox* owner) { owner_ = owner; }
  ScrollableBox* GetOwner() const { return owner_; }
  bool IsHorizontal() const { return horizontal_; }
  int64_t GetScrollRange() const { return range_; }
  void SetScrollRange(int64_t range);
  int64_t GetScrollPos() const { return pos_; }
  // Clamped to 0..range; tells the owner.
  void SetScrollPos(int64_t pos);
  // Sets the position without telling the owner (the owner's own scrolling).
  void StorePos(int64_t pos);
  int GetLineSize() const { return lineSize_; }
  void SetLineSize(int size) { lineSize_ = std::max(1, size); }
  UiRect GetThumbRect() const;
  bool IsDragging() const { return dragging_; }

  using Control::SetAttribute;
  void HandleMessage(EventArgs& msg) override;
  void Paint(RenderContext* context, const UiRect& rcPaint) override;

 protected:
  bool ApplyAttribute(const std::string& name, const std::string& value) override;

 private:
  ScrollableBox* owner_ = nullptr;
  bool horizontal_;
  int64_t range_ = 0;
  int64_t pos_ = 0;
  int lineSize_ = 20;
  bool dragging_ = false;
  int dragStart_ = 0;
  int64_t dragStartPos_ = 0;
  uint32_t thumbColor_ = 0xFFC1C1C1;
  uint32_t thumbHotColor_ = 0xFFA8A8A8;
  uint32_t trackColor_ = 0x00000000;
};

}  // namespace ui
