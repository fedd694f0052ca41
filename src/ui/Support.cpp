// DpiManager, ColorUtil, AutoClip and the event record's text form.
#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <cstdlib>

#include "ui/ColorUtil.h"
#include "ui/Control.h"
#include "ui/DpiManager.h"
#include "ui/EventArgs.h"
#include "ui/GlobalManager.h"
#include "ui/RenderContext.h"
#include "ui/TextUtil.h"

namespace ui {

// A function-local static, so the single instance is created on first use.
DpiManager* DpiManager::GetInstance() {
  static DpiManager instance;
  return &instance;
}

void DpiManager::Init() {
  // A scale from the environment wins when it is an integer in 50..400; anything else (atoi gives
  // 0 for text) falls back to the screen.
  if (const char* env = std::getenv("QUORVEL_UI_SCALE")) {
    int v = std::atoi(env);
    if (v >= 50 && v <= 400) {
      scale_ = v;
      return;
    }
  }
  int scale = 100;
  if (QGuiApplication::instance()) {
    // The logical DPI over 96, as a percent: 120 DPI gives 125 and 144 gives 150. With no
    // application object or screen, the scale stays at 100.
    if (QScreen* screen = QGuiApplication::primaryScreen()) scale = int(std::lround(screen->logicalDotsPerInch() * 100 / 96));
  }
  scale_ = std::clamp(scale, 50, 400);
}

void DpiManager::SetScale(int percent) { scale_ = std::clamp(percent, 50, 400); }

int DpiManager::ScaleInt(int value) const {
  if (scale_ == 100) return value;
  // Rounded to nearest: 3 at 125% is 3.75, which becomes 4.
  return int(std::lround(double(value) * scale_ / 100.0));
}

void DpiManager::ScaleRect(UiRect& rect) const {
  // Each edge is scaled on its own, so a width can differ by one from the scaled width after
  // rounding.
  rect = UiRect(ScaleInt(rect.left), ScaleInt(rect.top), ScaleInt(rect.right), ScaleInt(rect.bottom));
}

void DpiManager::ScaleSize(UiSize& size) const { size = {ScaleInt(size.cx), ScaleInt(size.cy)}; }
void DpiManager::ScalePoint(UiPoint& point) const { point = {ScaleInt(point.x), ScaleInt(point.y)}; }

bool ColorUtil::ParseHex(const std::string& text, uint32_t* out) {
  // Only "#" followed by 6 or 9-length total hex forms are accepted, upper or lower case.
  if (text.size() != 7 && text.size() != 9) return false;
  if (text[0] != '#') return false;
  uint32_t v = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    v = (v << 4) | uint32_t(d);
  }
  // Six digits get full opacity in the top byte: "#336699" gives 0xFF336699. With eight digits the
  // first pair is the top byte.
  if (text.size() == 7) v |= 0xFF000000u;
  *out = v;
  return true;
}

uint32_t ColorUtil::String2IntColor(const std::string& text) {
  uint32_t v = 0;
  if (ParseHex(text, &v)) return v;
  // Anything that is not hex is looked up as a registered text color name.
  return GlobalManager::GetTextColor(text);
}

uint32_t ColorUtil::String2IntColor(const std::wstring& text) { return String2IntColor(ToUtf8(text)); }

AutoClip::AutoClip(RenderContext* context, const UiRect& rect, bool clip) : context_(context), clip_(clip) {
  // With clipping off or no context, construction and destruction do nothing.
  if (!clip_ || !context_) return;
  context_->GetCanvas()->save();
  context_->GetCanvas()->clipRect(QRectF(rect.left, rect.top, rect.GetWidth(), rect.GetHeight()));
}

AutoClip::~AutoClip() {
  // The restore matches the save made in the constructor, so the canvas returns to its earlier
  // clip when the scope ends.
  if (clip_ && context_) context_->GetCanvas()->restore();
}

std::string EventArgs::ToString() const {
  char buf[160];
  // Output longer than the 159 characters that fit is cut off by snprintf.
  snprintf(buf, sizeof buf, "type=%d sender=%p button=%d pt=(%d,%d) key=%u wParam=%llu lParam=%lld", Type,
           static_cast<void*>(pSender), button, ptMouse.x, ptMouse.y, unsigned(chKey),
           static_cast<unsigned long long>(wParam), static_cast<long long>(lParam));
  return buf;
}

}  // namespace ui
