#include "ui/WindowShadow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/DpiManager.h"

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace ui {
namespace {

constexpr int kSoftAlpha = 96;               // the soft shadow's alpha under the window, before it fades
constexpr int kBandDark = 0x80;              // the band's grey next to the window
constexpr int kBandLight = 0xC0;             // and at its outer edge
constexpr Qt::WindowFlags kShadowFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                                         Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;

int Scaled(int pixels) { return std::max(1, int(std::lround(pixels * DpiManager::GetInstance()->GetScalef()))); }

// Averages each value with its `radius` neighbours on either side along a line of `n` values `stride` apart;
// values beyond the ends count as 0.
void BoxBlurLine(float* values, int n, int stride, int radius, std::vector<double>& sums) {
  sums.assign(size_t(n) + 1, 0.0);
  for (int i = 0; i < n; ++i) sums[size_t(i) + 1] = sums[size_t(i)] + values[size_t(i) * size_t(stride)];
  const double width = 2.0 * radius + 1.0;
  for (int i = 0; i < n; ++i) {
    const int lo = std::max(0, i - radius);
    const int hi = std::min(n, i + radius + 1);
    values[size_t(i) * size_t(stride)] = float((sums[size_t(hi)] - sums[size_t(lo)]) / width);
  }
}

#if QT_CONFIG(xcb)
// The screen number of DISPLAY (":1.2" is screen 2).
int DisplayScreen() {
  const char* display = std::getenv("DISPLAY");
  const char* colon = display ? std::strrchr(display, ':') : nullptr;
  const char* dot = colon ? std::strchr(colon, '.') : nullptr;
  return dot ? std::atoi(dot + 1) : 0;
}
#endif

}  // namespace

WindowShadow::WindowShadow(QWidget* host, bool soft)
    : QWidget(host, kShadowFlags),
      host_(host),
      soft_(soft),
      blur_(Scaled(12)),
      drop_(Scaled(4)),
      offset_(Scaled(5)),
      band_(Scaled(3)) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_X11DoNotAcceptFocus);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_QuitOnClose, false);
  if (soft_) setAttribute(Qt::WA_TranslucentBackground);
  else setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  host_->installEventFilter(this);
  Follow();
}

WindowShadow::~WindowShadow() { host_->removeEventFilter(this); }

UiRect WindowShadow::GetMargins() const {
  if (soft_) return UiRect(blur_, blur_ - drop_, blur_, blur_ + drop_);
  return UiRect(0, 0, band_, band_);
}

bool WindowShadow::CompositingAvailable() {
#if QT_CONFIG(xcb)
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return false;
  // A compositing manager owns the selection _NET_WM_CM_S<screen>.
  const std::string name = "_NET_WM_CM_S" + std::to_string(DisplayScreen());
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(name.size()), name.data()), nullptr);
  bool running = false;
  if (atom && atom->atom != XCB_ATOM_NONE) {
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    running = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
  }
  std::free(atom);
  return running;
#else
  return false;
#endif
}

bool WindowShadow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == host_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::WindowStateChange: Follow(); break;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void WindowShadow::Follow() {
  if (!host_->isVisible() || host_->isMinimized()) {
    hide();
    return;
  }
  const QRect frame = host_->frameGeometry();
  const UiRect m = GetMargins();
  setGeometry(frame.adjusted(-m.left, -m.top, m.right, m.bottom));
  // The host's own area is no part of the shadow; the band leaves out the corners it is offset from.
  const QRect own(m.left, m.top, frame.width(), frame.height());
  if (soft_) {
    setMask(QRegion(rect()) - QRegion(own));
  } else {
    const int offset = std::min({offset_, own.width(), own.height()});
    setMask(QRegion(own.right() + 1, own.top() + offset, band_, own.height() - offset + band_) +
            QRegion(own.left() + offset, own.bottom() + 1, own.width() - offset, band_));
  }
  if (!isVisible()) show();
  update();
}

const QImage& WindowShadow::SoftImage() {
  if (softImage_.size() == size()) return softImage_;
  const int w = width();
  const int h = height();
  // The window's rectangle, dropped, as alpha; blurred three times over, which is close to a Gaussian.
  std::vector<float> alpha(size_t(w) * size_t(h), 0.f);
  for (int y = blur_; y < h - blur_; ++y)
    std::fill_n(alpha.begin() + ptrdiff_t(y) * w + blur_, std::max(0, w - 2 * blur_), float(kSoftAlpha));
  const int radius = std::max(1, blur_ / 3);
  std::vector<double> sums;
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) BoxBlurLine(alpha.data() + ptrdiff_t(y) * w, w, 1, radius, sums);
    for (int x = 0; x < w; ++x) BoxBlurLine(alpha.data() + x, h, w, radius, sums);
  }
  softImage_ = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(softImage_.scanLine(y));
    for (int x = 0; x < w; ++x) line[x] = qRgba(0, 0, 0, std::clamp(int(std::lround(alpha[size_t(y) * w + x])), 0, 255));
  }
  return softImage_;
}

void WindowShadow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (soft_) {
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, SoftImage());
    return;
  }
  // Rings of the band from the outside in, each one grey darker: the corner shades like the sides.
  const UiRect m = GetMargins();
  const QRect own(m.left, m.top, width() - m.left - m.right, height() - m.top - m.bottom);
  const int offset = std::min({offset_, own.width(), own.height()});
  for (int i = band_ - 1; i >= 0; --i) {
    const int grey = band_ == 1 ? kBandDark : kBandDark + (kBandLight - kBandDark) * i / (band_ - 1);
    const QColor colour(grey, grey, grey);
    painter.fillRect(QRect(own.right() + 1 + i, own.top() + offset, 1, own.height() - offset + i + 1), colour);
    painter.fillRect(QRect(own.left() + offset, own.bottom() + 1 + i, own.width() - offset + i + 1, 1), colour);
  }
}

}  // namespace ui
