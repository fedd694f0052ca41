#pragma once
// The shadow of a window (Window::SetShadowAttached): small windows of its own that lie around the host
// widget's frame, follow its moves, sizes and visibility, take no input and never cover the host. Where a
// compositing manager runs it is a soft translucent shadow on every side, deepest below; elsewhere, where
// nothing can be translucent, it is a darker band along the right and bottom edges, offset down and right.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <vector>

#include "ui/Types.h"

namespace ui {

class ShadowPiece;

class WindowShadow : public QObject {
 public:
  // Follows `host`, which must outlive the shadow. A soft shadow when `soft`.
  WindowShadow(QWidget* host, bool soft);
  ~WindowShadow() override;
  WindowShadow(const WindowShadow&) = delete;
  WindowShadow& operator=(const WindowShadow&) = delete;

  bool IsSoft() const { return soft_; }
  // How far the shadow reaches past the host's frame on each side (left, top, right, bottom), in pixels.
  UiRect GetMargins() const;
  // The screen area of the shown shadow (empty while it is hidden), and the rectangle that holds it.
  QRegion GetScreenRegion() const;
  QRect GetBounds() const { return bounds_; }
  // Whether a compositing manager runs on the X display (false on any other platform).
  static bool CompositingAvailable();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Parts of the bounds (in its own coordinates) that the pieces cover: never the host's frame.
  std::vector<QRect> PieceRects() const;
  // Shown around the host's frame while the host shows, hidden otherwise.
  void Follow();
  void Draw();

  QWidget* host_;
  bool soft_;
  int blur_;    // soft: how far the shadow fades out
  int drop_;    // soft: how far the shadow lies below the window
  int offset_;  // band: how far the band starts from the window's top-right and bottom-left corners
  int band_;    // band: its width
  QRect bounds_;    // screen rectangle of the host's frame with the margins
  QImage picture_;  // the whole shadow over the bounds; each piece shows its part
  std::vector<QPointer<ShadowPiece>> pieces_;  // child windows of the host
};

}  // namespace ui
