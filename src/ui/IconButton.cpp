/*
 * A hand-cursor control that draws one glyph from an icon font, centred in its rectangle. The
 * glyph, colour, font file and size come from the constructor's options or from the skin
 * attributes icon, iconcolor, iconfont and fontsize. Other attributes fall through to Control.
 * Fonts are cached for the life of the process.
 */
#include "ui/IconButton.h"

#include <QFile>
#include <cstdlib>
#include <map>

#include "gfx/Font.h"
#include "ui/ColorUtil.h"
#include "ui/DpiManager.h"
#include "ui/TextUtil.h"

namespace ui {
namespace {

// Icon fonts by file and pixel size, loaded once.
const gfx::Font& IconFont(const std::string& path, double pixelSize) {
  // The key rounds the pixel size down to quarter pixels. For example, 14 at scale 1.25 gives
  // 17.5, and key 70. Sizes within one quarter share the font that was loaded first.
  static auto* cache = new std::map<std::pair<std::string, int>, gfx::Font>;
  auto key = std::make_pair(path, int(pixelSize * 4));
  auto it = cache->find(key);
  if (it != cache->end()) return it->second;
  gfx::Font font = gfx::Font::FromFile(ToQString(path), pixelSize);
  // The fallback family is cached under the same key, so a file that failed to load is not tried
  // again.
  if (!font.valid()) font = gfx::Font(QString("DejaVu Sans"), pixelSize);
  return cache->emplace(key, font).first->second;
}

}  // namespace

IconButton::IconButton() { SetCursorType(kCursorHand); }

IconButton::IconButton(char16_t icon, const IconButtonOptions& options) : icon_(icon), options_(options) {
  SetCursorType(kCursorHand);
  SetFixedWidth(options.width);
  SetFixedHeight(options.height);
}

IconButton::~IconButton() = default;

void IconButton::SetIcon(char16_t icon) {
  icon_ = icon;
  Invalidate();
}

void IconButton::SetFontSize(int size) {
  // 0 becomes 1, and 900 becomes 500.
  options_.font_size = std::clamp(size, 1, 500);
  Invalidate();
}

bool IconButton::ApplyAttribute(const std::string& name, const std::string& value) {
  if (name == "icon") {
    char* end = nullptr;
    // Base 0 accepts "0xE601", "59905" or an octal value with a leading 0. Empty text or trailing
    // characters are rejected. Only the low 16 bits are kept, so 0x1F600 becomes 0xF600.
    unsigned long v = std::strtoul(value.c_str(), &end, 0);
    if (end == value.c_str() || *end) return false;
    SetIcon(char16_t(v & 0xFFFF));
  } else if (name == "iconcolor") options_.color = ColorUtil::String2IntColor(value);
  else if (name == "iconfont") options_.font = value;
  else if (name == "fontsize") {
    int n = 0;
    if (!ParseIntText(value, &n)) return false;
    SetFontSize(n);
  } else return Control::ApplyAttribute(name, value);
  Invalidate();
  return true;
}

void IconButton::PaintText(RenderContext* context) {
  // Icon 0, as left by the default constructor, draws nothing.
  if (!icon_) return;
  const gfx::Font& font = IconFont(options_.font, options_.font_size * DpiManager::GetInstance()->GetScalef());
  const QString glyph = QString(QChar(icon_));
  gfx::FontMetrics m = font.metrics();
  float w = font.measureText(glyph);
  // The glyph's measured width is centred horizontally. The line box is centred vertically: with a
  // height of 40, a line height of 20 and an ascent of 16, the baseline falls at top+26.
  double x = rect_.left + (rect_.GetWidth() - w) / 2.0;
  double baseline = rect_.top + (rect_.GetHeight() - m.height()) / 2.0 + m.ascent;
  context->GetCanvas()->drawText(glyph, x, baseline, font, gfx::Paint(options_.color));
}

}  // namespace ui
