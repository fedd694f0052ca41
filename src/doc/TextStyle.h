#pragma once
// Styles of the rich-text layer's paragraphs: a text style per run of text, a paragraph style for the whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace txt {

enum class TextAlign { left, right, center, justify };

struct TextStyle {
  uint32_t color = 0xFF000000;              // ARGB
  std::vector<std::string> font_families;   // first is preferred, the others are fallbacks (UTF-8)
  double font_size = 14;                    // pixels
  int font_weight = 400;                    // CSS weight, 100..900
  bool italic = false;
  double letter_spacing = 0;                // pixels added after each character
  double word_spacing = 0;                  // pixels added to each space
  double height = 1;                        // line height as a multiple of font_size, when overridden
  bool has_height_override = false;
  bool underline = false;
};

struct ParagraphStyle {
  TextStyle text_style;  // for text added while no style is pushed
  TextAlign text_align = TextAlign::left;
  size_t max_lines = 0;  // 0: no limit
};

}  // namespace txt
