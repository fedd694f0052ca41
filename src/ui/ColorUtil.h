#pragma once
// Colour texts: "#RRGGBB", "#AARRGGBB" (or the same digits after "0x") or a name from the global colour table.
#include <cstdint>
#include <string>

namespace ui {

class ColorUtil {
 public:
  // 32-bit ARGB; 0 (transparent) for a text that is neither form nor a known name.
  static uint32_t String2IntColor(const std::string& text);
  static uint32_t String2IntColor(const std::wstring& text);
  // Parses "#RRGGBB" / "#AARRGGBB" and "0xRRGGBB" / "0xAARRGGBB" only; six digits are opaque.
  static bool ParseHex(const std::string& text, uint32_t* out);
};

}  // namespace ui
