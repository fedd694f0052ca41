#pragma once
// Vocabulary of the rich-text document model.
#include <array>
#include <string_view>

inline constexpr std::u16string_view WideNewline = u"\n";

// Font size of each heading level; level 0 is not a heading.
inline constexpr std::array<int, 8> HeadingFontSizes = {0, 24, 22, 20, 18, 16, 14, 12};

// The on/off formats up to "format_inline_bool_end", then the formats that carry a value.
inline constexpr std::array<std::string_view, 14> InlineFormatKeys = {
    "bold", "italic", "strike_through", "super_script", "sub_script", "underline", "inline_code",
    "format_inline_bool_end",
    "inline_embed_index", "color", "background_color", "font_name", "font_size",
    "format_inline_end",
};

inline constexpr std::array<std::string_view, 5> BlockTypeNames = {"text", "table", "list", "quote", "code"};
