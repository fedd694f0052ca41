#pragma once
// The frame shown around a selected image, with eight circular handles that resize it. The frame keeps
// the image at least 1 x 1 pixel and follows the image's intrinsic aspect ratio when it has one.
#include <memory>
#include <vector>

#include "gui/vt/ImageResizeHost.h"
#include "gui/vt/VirtualWidget.h"

namespace vt {

class ImageResizeWidget;

// Handle indices: 0 top-left, 1 bottom-left, 2 top-right, 3 bottom-right, 4 left, 5 right, 6 top, 7 bottom.
class ResizeCircleWidget : public VirtualWidget {
 public:
  static constexpr double kRadius = 6;
  static constexpr uint32_t kPressedColor = 0xFF4E6EF2;
  static constexpr uint32_t kColor = 0xFF8E8E8E;

  ResizeCircleWidget(IImageResizeHost* host, int index, ImageResizeWidget* owner);

  void OnMousePress(ui::EventArgs& msg) override;
  void Paint(gfx::Canvas* canvas) override;
  void OnMouseEnter(ui::EventArgs& msg) override;
  void OnMouseLeave(ui::EventArgs& msg) override;
  void OnMouseDrag(ui::EventArgs& msg) override;
  void OnMouseOutsideDrag(ui::EventArgs& msg) override;
  void OnMouseDragEnd(ui::EventArgs& msg) override;

  void SetCenter(double x, double y);
  void SetCenterX(double x) { SetCenter(x, centerY_); }
  void SetCenterY(double y) { SetCenter(centerX_, y); }
  double GetCenterX() const { return centerX_; }
  double GetCenterY() const { return centerY_; }
  int GetIndex() const { return index_; }

 private:
  void Follow(ui::EventArgs& msg);

  double centerX_ = 0;
  double centerY_ = 0;
  IImageResizeHost* host_;
  int index_;
  ImageResizeWidget* owner_;
};

class ImageResizeWidget : public VirtualWidget {
 public:
  explicit ImageResizeWidget(IImageResizeHost* host);
  ~ImageResizeWidget() override;

  void OnMousePress(ui::EventArgs& msg) override;
  void OnMouseMove(ui::EventArgs& msg) override;
  void OnMouseRelease(ui::EventArgs& msg) override;
  void Paint(gfx::Canvas* canvas) override;
  void OnMouseHover(ui::EventArgs&) override {}
  void OnMouseEnter(ui::EventArgs& msg) override;
  void OnMouseLeave(ui::EventArgs& msg) override;

  virtual void SetImage(std::shared_ptr<HitImage> hit);
  virtual void LayoutHandles();
  virtual void OnHandleMoved(ResizeCircleWidget* handle, double x, double y);
  virtual void OnHandleReleased();

  const std::vector<std::unique_ptr<ResizeCircleWidget>>& GetHandles() const { return handles_; }
  // The anchor of handle `index` on a rectangle.
  static void Anchor(int index, const Rect& rect, double* x, double* y);

 private:
  void RecentreHandles();

  std::shared_ptr<HitImage> hit_;
  std::vector<std::unique_ptr<ResizeCircleWidget>> handles_;
  IImageResizeHost* host_;
};

}  // namespace vt
