/*
 * Implements the resize frame around a selected image: SetImage places the frame and builds the
 * handles, the frame passes press, move and release on to every handle, and a dragged handle
 * reports its new centre through OnHandleMoved. That method clamps the edges, applies the aspect
 * ratio and recentres the handles. It also resizes the image on each drag step, and
 * OnHandleReleased then snaps the frame to the laid-out rectangle.
 */
#include "gui/vt/ImageResizeWidget.h"

#include <algorithm>
#include <cmath>

#include "common/Log.h"
#include "gfx/Paint.h"
#include "ui/Control.h"

namespace vt {
namespace {

// The order in which LayoutHandles creates the handles, and so the order in which they paint and
// get events; from the fifth entry on, a handle's place in handles_ is not its index, so use
// GetIndex.
constexpr int kListOrder[] = {0, 1, 2, 3, 4, 6, 5, 7};

// Display sizes are whole pixels, at least one.
int DisplayLength(double length) {
  // NaN, infinity and anything under one pixel become 1; larger values are capped at one million
  // and truncated, so 12.9 gives 12.
  if (!std::isfinite(length) || length < 1) return 1;
  return length > 1e6 ? 1000000 : static_cast<int>(length);
}

}  // namespace

ResizeCircleWidget::ResizeCircleWidget(IImageResizeHost* host, int index, ImageResizeWidget* owner)
    : host_(host), index_(index), owner_(owner) {}

void ResizeCircleWidget::SetCenter(double x, double y) {
  centerX_ = x;
  centerY_ = y;
  // The hit rectangle is the 12 x 12 square around the centre, and VirtualWidget::HitTest counts
  // only its strict interior.
  rect_ = Rect{x - kRadius, y - kRadius, 2 * kRadius, 2 * kRadius};
}

void ResizeCircleWidget::OnMousePress(ui::EventArgs& msg) {
  if (HitTest(msg.ptMouse.x, msg.ptMouse.y)) {
    pressed_ = true;
    // Stopping propagation keeps the press from the editor beneath; pressed_ makes the moves that
    // follow count as drags.
    msg.stopPropagation();
  }
}

void ResizeCircleWidget::Paint(gfx::Canvas* canvas) {
  if (!canvas) return;
  canvas->drawCircle(QPointF(centerX_, centerY_), kRadius,
                     gfx::Paint(pressed_ ? kPressedColor : kColor, gfx::PaintStyle::stroke, 0, true));
}

void ResizeCircleWidget::OnMouseEnter(ui::EventArgs& msg) {
  if (host_) host_->SetCursorType(ui::kCursorArrow);
  msg.stopPropagation();
}

void ResizeCircleWidget::OnMouseLeave(ui::EventArgs&) {
  if (host_) host_->SetCursorType(ui::kCursorIBeam);
}

void ResizeCircleWidget::Follow(ui::EventArgs& msg) {
  double x = centerX_, y = centerY_;
  // Side handles move along one axis only: 4 and 5 keep their y, and 6 and 7 keep their x.
  if (index_ != 6 && index_ != 7) x = msg.ptMouse.x;
  if (index_ != 4 && index_ != 5) y = msg.ptMouse.y;
  SetCenter(x, y);
  // The owner recomputes the frame and recentres every handle, this one included, so after
  // clamping or the ratio the centre may sit off the pointer.
  if (owner_) owner_->OnHandleMoved(this, centerX_, centerY_);
  SetCenter(centerX_, centerY_);
  if (host_) host_->Invalidate();
}

void ResizeCircleWidget::OnMouseDrag(ui::EventArgs& msg) {
  VirtualWidget::OnMouseDrag(msg);
  Follow(msg);
}

// A fast drag easily leaves the 12-pixel square, and the handle keeps following the pointer until
// release.
void ResizeCircleWidget::OnMouseOutsideDrag(ui::EventArgs& msg) { OnMouseDrag(msg); }

void ResizeCircleWidget::OnMouseDragEnd(ui::EventArgs&) {
  dragging_ = false;
  LOG_DEBUG("mouse drag end %d", index_);
  if (owner_) owner_->OnHandleReleased();
}

ImageResizeWidget::ImageResizeWidget(IImageResizeHost* host) : host_(host) {}
ImageResizeWidget::~ImageResizeWidget() = default;

// Corners 0 to 3 take both edges, 4 and 5 the vertical middle of a side, and 6 and 7 the
// horizontal middle; for r = {10, 20, 100, 50}, index 5 gives (110, 45).
void ImageResizeWidget::Anchor(int index, const Rect& r, double* x, double* y) {
  const bool left = index == 0 || index == 1 || index == 4;
  const bool right = index == 2 || index == 3 || index == 5;
  const bool top = index == 0 || index == 2 || index == 6;
  const bool bottom = index == 1 || index == 3 || index == 7;
  *x = left ? r.x : right ? r.x + r.width : r.x + r.width * 0.5;
  *y = top ? r.y : bottom ? r.y + r.height : r.y + r.height * 0.5;
}

void ImageResizeWidget::OnMousePress(ui::EventArgs& msg) {
  LOG_VERB("mouse press rect(%d %d %d %d) mouse(%d %d)", int(rect_.x), int(rect_.y), int(rect_.width),
           int(rect_.height), msg.ptMouse.x, msg.ptMouse.y);
  VirtualWidget::OnMousePress(msg);
  if (!IsEnabled()) return;
  for (auto& handle : handles_) handle->OnMousePress(msg);
}

void ImageResizeWidget::OnMouseMove(ui::EventArgs& msg) {
  VirtualWidget::OnMouseMove(msg);
  for (auto& handle : handles_) handle->OnMouseMove(msg);
}

void ImageResizeWidget::OnMouseRelease(ui::EventArgs& msg) {
  VirtualWidget::OnMouseRelease(msg);
  for (auto& handle : handles_) handle->OnMouseRelease(msg);
}

void ImageResizeWidget::Paint(gfx::Canvas* canvas) {
  for (auto& handle : handles_) handle->Paint(canvas);
}

void ImageResizeWidget::OnMouseEnter(ui::EventArgs&) {
  if (host_) host_->SetCursorType(ui::kCursorArrow);
}

void ImageResizeWidget::OnMouseLeave(ui::EventArgs&) {
  if (host_) host_->SetCursorType(ui::kCursorIBeam);
}

void ImageResizeWidget::SetImage(std::shared_ptr<HitImage> hit) {
  hit_ = std::move(hit);
  if (hit_) {
    const ImageBox& r = hit_->rect;
    // The frame is kept in document coordinates: the image's rectangle in its line, moved down by
    // the line's offset. A null hit keeps the previous frame.
    rect_ = Rect{r.left, double(r.top) + hit_->lineOffset, double(r.right) - r.left, double(r.bottom) - r.top};
  }
  LayoutHandles();
}

void ImageResizeWidget::LayoutHandles() {
  // Rebuilding drops the old handles together with any pressed or dragging state.
  handles_.clear();
  for (int index : kListOrder) {
    auto handle = std::make_unique<ResizeCircleWidget>(host_, index, this);
    double x = 0, y = 0;
    Anchor(index, rect_, &x, &y);
    handle->SetCenter(x, y);
    handles_.push_back(std::move(handle));
  }
}

void ImageResizeWidget::RecentreHandles() {
  for (auto& handle : handles_) {
    double x = 0, y = 0;
    Anchor(handle->GetIndex(), rect_, &x, &y);
    handle->SetCenter(x, y);
  }
}

void ImageResizeWidget::OnHandleMoved(ResizeCircleWidget* handle, double nx, double ny) {
  if (!handle) return;
  float left = float(rect_.x), top = float(rect_.y);
  float right = float(rect_.x + rect_.width), bottom = float(rect_.y + rect_.height);
  const int index = handle->GetIndex();
  const bool movesLeft = index == 0 || index == 1 || index == 4;
  const bool movesRight = index == 2 || index == 3 || index == 5;
  const bool movesTop = index == 0 || index == 2 || index == 6;
  const bool movesBottom = index == 1 || index == 3 || index == 7;
  // The moved edge stops one pixel before the opposite one.
  if (movesLeft) left = std::min(float(nx), right - 1);
  if (movesRight) right = std::max(float(nx), left + 1);
  if (movesTop) top = std::min(float(ny), bottom - 1);
  if (movesBottom) bottom = std::max(float(ny), top + 1);
  rect_ = Rect{left, top, double(right) - left, double(bottom) - top};
  IResizableImage* image = hit_ ? hit_->image : nullptr;
  if (image && image->GetIntrinsicWidth() > 0 && image->GetIntrinsicHeight() > 0) {
    const double ratio = double(image->GetIntrinsicWidth()) / double(image->GetIntrinsicHeight());
    // Height follows width through the intrinsic ratio, and the top edge stays put: a 400 x 200
    // image dragged to width 150 gets height 75.
    rect_.height = std::max(1.0, rect_.width / ratio);
  }
  RecentreHandles();
  // Without an image only the frame moves; with one, every drag step resizes the image and counts
  // as a document change.
  if (!image) return;
  image->SetDisplaySize(DisplayLength(rect_.width), DisplayLength(rect_.height));
  if (host_) {
    host_->UpdateNode(hit_->nodeIndex);
    host_->OnDocumentChanged();
  }
}

void ImageResizeWidget::OnHandleReleased() {
  if (hit_ && hit_->image) {
    const ImageBox laid = hit_->image->GetLayoutRect();
    rect_ = Rect{laid.left, laid.top, double(laid.right) - laid.left, double(laid.bottom) - laid.top};
    // The layout rectangle is relative to the image's node, so the node's top is added to get back
    // to document coordinates.
    if (host_) rect_.y += host_->GetNodeRect(hit_->nodeIndex).y;
  }
  RecentreHandles();
  if (host_) host_->Invalidate();
}

}  // namespace vt
