/*
 * Draws a window's shadow into one shared picture and shows it through separate frameless child
 * windows placed around the host's frame. The constructor creates the pieces and installs an event
 * filter on the host. Every move, resize, show, hide or state change of the host then runs Follow.
 * Follow recomputes the bounds from the frame geometry plus the margins, calls Draw only when the
 * size changed, and places each piece over its rectangle from PieceRects. Each piece paints its
 * part of picture_ through a pointer, so the picture must stay alive until the destructor deletes
 * the pieces.
 */
#include "ui/WindowShadow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/DpiManager.h"

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace ui {
namespace {

constexpr int kSoftAlpha = 96;   // the soft shadow's alpha under the window, before it fades
constexpr int kBandDark = 0x80;  // the band's grey next to the window
constexpr int kBandLight = 0xC0;  // and at its outer edge
constexpr Qt::WindowFlags kPieceFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                                        Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;

int Scaled(int pixels) { return std::max(1, int(std::lround(pixels * DpiManager::GetInstance()->GetScalef()))); }

// Averages each value with its `radius` neighbours on either side along a line of `n` values `stride` apart;
// values beyond the ends count as 0.
void BoxBlurLine(float* values, int n, int stride, int radius, std::vector<double>& sums) {
  // Prefix sums: sums[i] is the total of the first i values, so any window's total is one
  // subtraction.
  sums.assign(size_t(n) + 1, 0.0);
  for (int i = 0; i < n; ++i) sums[size_t(i) + 1] = sums[size_t(i)] + values[ptrdiff_t(i) * stride];
  // The divisor is the full window even where the window is cut off at an end, which is what makes
  // missing values count as 0. For example, with all values 1 and radius 1, the first value
  // becomes 2/3.
  const double width = 2.0 * radius + 1.0;
  for (int i = 0; i < n; ++i) {
    const int lo = std::max(0, i - radius);
    const int hi = std::min(n, i + radius + 1);
    values[ptrdiff_t(i) * stride] = float((sums[size_t(hi)] - sums[size_t(lo)]) / width);
  }
}

#if QT_CONFIG(xcb)
// The screen number of DISPLAY (":1.2" is screen 2).
int DisplayScreen() {
  // The last colon is used, so "host:0.1" gives screen 1. An unset DISPLAY, or one with no dot,
  // gives screen 0.
  const char* display = std::getenv("DISPLAY");
  const char* colon = display ? std::strrchr(display, ':') : nullptr;
  const char* dot = colon ? std::strchr(colon, '.') : nullptr;
  return dot ? std::atoi(dot + 1) : 0;
}
#endif

}  // namespace

// One rectangle of the shadow, a window of its own: shapes (masks) are not there on every platform.
class ShadowPiece : public QWidget {
 public:
  // With a parent and the Tool flag the piece is its own top-level window that belongs to the
  // host. The picture pointer is not owned.
  ShadowPiece(QWidget* host, bool translucent, const QImage* picture) : QWidget(host, kPieceFlags), picture_(picture) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(translucent ? Qt::WA_TranslucentBackground : Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
  }
  // Where in the picture the piece is.
  void SetPart(const QRect& part) { part_ = part; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Source composition replaces the pixels with the picture's own, transparent ones included,
    // instead of blending over what was there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // part_ has the same size as the piece's geometry (Follow sets both from one rectangle), so
    // the part fills the widget exactly.
    painter.drawImage(QPoint(0, 0), *picture_, part_);
  }

 private:
  // Points at the owning WindowShadow's picture_, which Draw replaces in place.
  const QImage* picture_;
  QRect part_;
};

// The blur, drop, offset and band widths are scaled once here and kept for the shadow's lifetime.
WindowShadow::WindowShadow(QWidget* host, bool soft)
    : host_(host), soft_(soft), blur_(Scaled(12)), drop_(Scaled(4)), offset_(Scaled(5)), band_(Scaled(3)) {
  // A soft shadow has top, bottom, left and right strips. The band has right and bottom pieces, in
  // the order PieceRects returns them.
  const size_t count = soft_ ? 4 : 2;
  for (size_t i = 0; i < count; ++i) pieces_.emplace_back(new ShadowPiece(host_, soft_, &picture_));
  host_->installEventFilter(this);
  // Places the pieces for the host's current state at once, without waiting for a host event.
  Follow();
}

WindowShadow::~WindowShadow() {
  host_->removeEventFilter(this);
  // A QPointer is null when the host has already deleted the piece along with its children, and
  // deleting null does nothing.
  for (const QPointer<ShadowPiece>& piece : pieces_) delete piece.data();
}

UiRect WindowShadow::GetMargins() const {
  // With blur 12 and drop 4 the margins are 12, 8, 12 and 16, so the shadow reaches further below
  // the window than above it.
  if (soft_) return UiRect(blur_, blur_ - drop_, blur_, blur_ + drop_);
  return UiRect(0, 0, band_, band_);
}

QRegion WindowShadow::GetScreenRegion() const {
  QRegion region;
  for (const QPointer<ShadowPiece>& piece : pieces_)
    if (piece && piece->isVisible()) region += piece->geometry();
  return region;
}

bool WindowShadow::CompositingAvailable() {
#if QT_CONFIG(xcb)
  // Without the X11 native interface (no X connection) there is nothing to ask, and the answer is
  // false.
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
  // The filter only watches the host's events and always passes them on, never consuming one.
  return QObject::eventFilter(watched, event);
}

std::vector<QRect> WindowShadow::PieceRects() const {
  const UiRect m = GetMargins();
  const int w = bounds_.width();
  const int h = bounds_.height();
  // own is the host's frame in bounds coordinates.
  const QRect own(m.left, m.top, w - m.left - m.right, h - m.top - m.bottom);
  if (soft_)
    return {QRect(0, 0, w, m.top), QRect(0, own.bottom() + 1, w, m.bottom), QRect(0, own.top(), m.left, own.height()),
            QRect(own.right() + 1, own.top(), m.right, own.height())};
  // The offset is clamped so the band's heights and widths stay non-negative on a tiny window. For
  // example, own 200x100 at (0,0) with band 3 and offset 5 gives a right piece of (200,5,3x98) and
  // a bottom piece of (5,100,195x3).
  const int offset = std::min({offset_, own.width(), own.height()});
  return {QRect(own.right() + 1, own.top() + offset, band_, own.height() - offset + band_),
          QRect(own.left() + offset, own.bottom() + 1, own.width() - offset, band_)};
}

void WindowShadow::Follow() {
  // While the host is hidden or minimised, the bounds and picture are left as they were.
  if (!host_->isVisible() || host_->isMinimized()) {
    for (const QPointer<ShadowPiece>& piece : pieces_)
      if (piece) piece->hide();
    return;
  }
  const UiRect m = GetMargins();
  const QRect bounds = host_->frameGeometry().adjusted(-m.left, -m.top, m.right, m.bottom);
  // A null picture has size 0x0, so the first visible Follow always draws. A move alone only
  // re-places the pieces.
  const bool resized = bounds.size() != picture_.size();
  bounds_ = bounds;
  if (resized) Draw();
  const std::vector<QRect> rects = PieceRects();
  for (size_t i = 0; i < pieces_.size(); ++i) {
    ShadowPiece* piece = pieces_[i].data();
    if (!piece) continue;
    // An empty rectangle, for example a margin of 0, leaves its piece hidden.
    if (rects[i].isEmpty()) {
      piece->hide();
      continue;
    }
    piece->SetPart(rects[i]);
    piece->setGeometry(rects[i].translated(bounds_.topLeft()));
    // The pieces are repainted only after the picture was redrawn, since a move does not change
    // their content.
    if (resized) piece->update();
    if (!piece->isVisible()) piece->show();
  }
}

void WindowShadow::Draw() {
  const int w = bounds_.width();
  const int h = bounds_.height();
  // The picture is reallocated at the bounds size on every redraw, which replaces what the pieces
  // point at.
  picture_ = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
  if (soft_) {
    // The window's rectangle, dropped, as alpha; blurred three times over, which is close to a Gaussian.
    std::vector<float> alpha(size_t(w) * size_t(h), 0.f);
    // The filled rectangle is inset by blur_ on every side. The frame's top margin is blur_ -
    // drop_, so the rectangle lies drop_ lower than the frame: with blur 12 and drop 4 the frame
    // starts at y 8 and the rectangle at y 12.
    for (int y = blur_; y < h - blur_; ++y)
      std::fill_n(alpha.begin() + ptrdiff_t(y) * w + blur_, std::max(0, w - 2 * blur_), float(kSoftAlpha));
    // Each pass spreads the alpha by radius pixels, so three passes spread it about blur_ in all:
    // blur 12 gives radius 4, which spreads 12 pixels and fills the margin.
    const int radius = std::max(1, blur_ / 3);
    std::vector<double> sums;
    for (int pass = 0; pass < 3; ++pass) {
      // Rows then columns, with one sums buffer reused for every line.
      for (int y = 0; y < h; ++y) BoxBlurLine(alpha.data() + ptrdiff_t(y) * w, w, 1, radius, sums);
      for (int x = 0; x < w; ++x) BoxBlurLine(alpha.data() + x, h, w, radius, sums);
    }
    for (int y = 0; y < h; ++y) {
      auto* line = reinterpret_cast<QRgb*>(picture_.scanLine(y));
      for (int x = 0; x < w; ++x)
        line[x] = qRgba(0, 0, 0, std::clamp(int(std::lround(alpha[size_t(y) * size_t(w) + size_t(x)])), 0, 255));
    }
    return;
  }
  // Rings of the band from the outside in, each one grey darker: the corner shades like the sides.
  picture_.fill(Qt::transparent);
  QPainter painter(&picture_);
  const UiRect m = GetMargins();
  const QRect own(m.left, m.top, w - m.left - m.right, h - m.top - m.bottom);
  // Ring i lies i pixels out from the frame and is an L of one column and one row that meet at its
  // corner pixel. The column starts at own.top() and the row at own.left(), and PieceRects cuts
  // off their first offset pixels.
  for (int i = band_ - 1; i >= 0; --i) {
    // With band 3, ring 2 gets 0xC0, ring 1 gets 0xA0 and ring 0 gets 0x80. A band of 1 is handled
    // apart to avoid dividing by zero.
    const int grey = band_ == 1 ? kBandDark : kBandDark + (kBandLight - kBandDark) * i / (band_ - 1);
    const QColor colour(grey, grey, grey);
    painter.fillRect(QRect(own.right() + 1 + i, own.top(), 1, own.height() + i + 1), colour);
    painter.fillRect(QRect(own.left(), own.bottom() + 1 + i, own.width() + i + 1, 1), colour);
  }
}

}  // namespace ui
