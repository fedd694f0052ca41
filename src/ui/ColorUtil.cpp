/*
 * Turns colour texts into 32-bit ARGB: hex forms are parsed here, and any other text is looked up
 * by name through GlobalManager.
 */
#include "ui/ColorUtil.h"

#include "ui/GlobalManager.h"
#include "ui/TextUtil.h"

namespace ui {

bool ColorUtil::ParseHex(const std::string& text, uint32_t* out) {
  size_t prefix = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) prefix = 2;
  else if (!text.empty() && text[0] == '#') prefix = 1;
  else return false;
  // Only six or eight digits may follow the prefix.
  if (text.size() - prefix != 6 && text.size() - prefix != 8) return false;
  uint32_t v = 0;
  for (size_t i = prefix; i < text.size(); ++i) {
    char c = text[i];
    // Hex digits of either case; any other character fails.
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    v = (v << 4) | uint32_t(d);
  }
  // Six digits get full alpha: "#FF0000" becomes 0xFFFF0000.
  if (text.size() - prefix == 6) v |= 0xFF000000u;
  *out = v;
  return true;
}

uint32_t ColorUtil::String2IntColor(const std::string& text) {
  uint32_t v = 0;
  if (ParseHex(text, &v)) return v;
  return GlobalManager::GetTextColor(text);
}

uint32_t ColorUtil::String2IntColor(const std::wstring& text) { return String2IntColor(ToUtf8(text)); }

}  // namespace ui
