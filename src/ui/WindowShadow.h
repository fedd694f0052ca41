#pragma once
// The shadow of a window (Window::SetShadowAttached): a window of its own that lies around the host widget's
// frame, follows its moves, sizes and visibility, takes no input and never covers the host. Where a
// compositing manager runs it is a soft translucent shadow on every side, deepest below; elsewhere, where
// nothing can be translucent, it is a darker band along the right and bottom edges, offset down and right.
#include <QImage>
#include <QWidget>

#include "ui/Types.h"

namespace ui {

class WindowShadow : public QWidget {
 public:
  // Follows `host`, which must outlive the shadow. A soft shadow when `soft`.
  WindowShadow(QWidget* host, bool soft);
  ~WindowShadow() override;
  WindowShadow(const WindowShadow&) = delete;
  WindowShadow& operator=(const WindowShadow&) = delete;

  bool IsSoft() const { return soft_; }
  // How far the shadow reaches past the host's frame on each side (left, top, right, bottom), in pixels.
  UiRect GetMargins() const;
  // Whether a compositing manager runs on the X display (false on any other platform).
  static bool CompositingAvailable();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Shown around the host's frame while the host shows, hidden otherwise.
  void Follow();
  const QImage& SoftImage();

  QWidget* host_;
  bool soft_;
  int blur_;    // soft: how far the shadow fades out
  int drop_;    // soft: how far the shadow lies below the window
  int offset_;  // band: how far the band starts from the window's top-right and bottom-left corners
  int band_;    // band: its width
  QImage softImage_;
};

}  // namespace ui
