/*
 * Turns the "name:value,name,..." texts of style and indicator definitions into StyleSpec and
 * IndicatorSpec fields, and "#RRGGBB" texts into packed Colour values. Both Parse methods split
 * the text with ForEachAttribute and test each item against every known name. An unknown name is
 * ignored, and a repeated one overrides the earlier value. StyleSpec also records in `given` each
 * attribute that appeared. IndicatorSpec lower-cases the whole text first, so names and values
 * match in any case.
 */
#include "codeedit/StyleDefinition.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "codeedit/PropText.h"

namespace {

// Sizes outside this range, or not finite, are not fonts anyone can use (and size x 100 must fit an int).
constexpr float kMaxStyleSize = 1000.0f;

// A byte that is not a hex digit counts as 0, so "#GG0000" reads as 0 red instead of failing.
int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return 0;
}

// Reads two digits at `at` and `at + 1`; callers check the length first. For example, "#FF8000" at
// 1 gives 15 * 16 + 15 = 255.
int HexByte(std::string_view text, size_t at) { return HexDigit(text[at]) * 16 + HexDigit(text[at + 1]); }

// Splits "name:value,name,..." and calls `attribute(name, value)` for each.
template <typename F>
void ForEachAttribute(std::string_view text, F attribute) {
  // Each comma-separated item is passed on, empty ones included, and an item without a colon gets
  // an empty value. For example, "fore:#FF0000,bold" calls ("fore", "#FF0000") and then ("bold",
  // "").
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string_view item = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
    const size_t colon = item.find(':');
    attribute(item.substr(0, colon), colon == std::string_view::npos ? std::string_view() : item.substr(colon + 1));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

// A style's number is its position in this table, so "box" is 6.
constexpr std::array<std::string_view, 22> kIndicatorStyles = {
    "plain", "squiggle", "tt", "diagonal", "strike", "hidden", "box", "roundbox", "straightbox", "dash", "dots",
    "squigglelow", "dotbox", "squigglepixmap", "compositionthick", "compositionthin", "fullbox", "textfore",
    "point", "pointcharacter", "gradient", "gradientverticalcentred"};

}  // namespace

// Reads bytes 1 to 6 without checking the first byte. A text shorter than 7 bytes gives 0. For
// example, "#FF8000" gives 0x0080FF (red in the low byte).
Colour ParseColour(std::string_view text) {
  if (text.size() < 7) return 0;
  return Colour(HexByte(text, 1)) | Colour(HexByte(text, 3)) << 8 | Colour(HexByte(text, 5)) << 16;
}

// Alpha comes from bytes 7 and 8 when there are at least 9 bytes, and is opaque 0xFF otherwise.
// For example, "#FF800080" gives 0x800080FF.
Colour ParseColourAlpha(std::string_view text) {
  if (text.size() < 7) return 0;
  const Colour alpha = text.size() >= 9 ? Colour(HexByte(text, 7)) : 0xFFu;
  return ParseColour(text) | alpha << 24;
}

bool StyleSpec::Parse(std::string_view definition) {
  if (definition.empty()) return false;
  // The tests are separate ifs, not else-ifs, so later items win. For example, "bold,notbold" ends
  // at weight 400.
  ForEachAttribute(definition, [this](std::string_view name, std::string_view value) {
    if (name == "italics") { italics = true; given |= kItalics; }
    if (name == "notitalics") { italics = false; given |= kItalics; }
    if (name == "bold") { weight = 700; given |= kWeight; }
    if (name == "notbold") { weight = 400; given |= kWeight; }
    // A value with no number leaves the weight unchanged, but the weight is still marked as given.
    if (name == "weight" && !value.empty()) {
      given |= kWeight;
      ParseDecimal(value, weight);
    }
    if (name == "font" && !value.empty()) {
      // A '|' stands for a comma, because commas separate attributes. For example, "font:Noto
      // Sans|Sans" gives "Noto Sans,Sans".
      font.assign(value);
      for (char& ch : font) {
        if (ch == '|') ch = ',';
      }
      given |= kFont;
    }
    if (name == "fore" && !value.empty()) { fore.assign(value); given |= kFore; }
    if (name == "back" && !value.empty()) { back.assign(value); given |= kBack; }
    if (name == "size" && !value.empty()) {
      given |= kSize;
      // strtof needs a zero-terminated string, which a string_view does not promise.
      const std::string copy(value);
      errno = 0;
      char* end = nullptr;
      const float parsed = std::strtof(copy.c_str(), &end);
      // A rejected size leaves the old size unchanged but is still marked as given. sizeWhole
      // truncates, so "size:10.5" gives 10.5 and 10.
      if (end != copy.c_str() && errno != ERANGE && std::isfinite(parsed) && parsed > 0 && parsed <= kMaxStyleSize) {
        size = parsed;
        sizeWhole = static_cast<int>(parsed);
      }
    }
    if (name == "eolfilled") { eolFilled = true; given |= kEolFilled; }
    if (name == "noteolfilled") { eolFilled = false; given |= kEolFilled; }
    if (name == "underlined") { underlined = true; given |= kUnderlined; }
    if (name == "notunderlined") { underlined = false; given |= kUnderlined; }
    // Only the first letter counts: u gives 1, l gives 2, c gives 3, and anything else, or no
    // value, gives 0.
    if (name == "case") {
      caseForce = 0;
      if (!value.empty() && value[0] == 'u') caseForce = 1;
      if (!value.empty() && value[0] == 'l') caseForce = 2;
      if (!value.empty() && value[0] == 'c') caseForce = 3;
      given |= kCase;
    }
    if (name == "visible") { visible = true; given |= kVisible; }
    if (name == "notvisible") { visible = false; given |= kVisible; }
    if (name == "changeable") { changeable = true; given |= kChangeable; }
    if (name == "notchangeable") { changeable = false; given |= kChangeable; }
  });
  return true;
}

bool IndicatorSpec::Parse(std::string_view definition) {
  if (definition.empty()) return false;
  // Values are lower-cased too, which ParseColour's hex digits accept.
  std::string lower(definition);
  for (char& ch : lower) ch = AsciiLowerCase(ch);
  ForEachAttribute(lower, [this](std::string_view name, std::string_view value) {
    if (name == "style" && !value.empty()) {
      bool named = false;
      for (size_t i = 0; i < kIndicatorStyles.size(); ++i) {
        if (value == kIndicatorStyles[i]) {
          style = int(i);
          named = true;
        }
      }
      // A value that names no style is read as a number, as in "style:6"; if it is neither, style
      // stays as it was.
      if (!named) ParseDecimal(value, style);
    }
    if ((name == "colour" || name == "color") && !value.empty()) colour = ParseColour(value);
    if (name == "fillalpha" && !value.empty()) ParseDecimal(value, fillAlpha);
    if (name == "outlinealpha" && !value.empty()) ParseDecimal(value, outlineAlpha);
    if (name == "under") under = true;
    if (name == "notunder") under = false;
  });
  return true;
}
