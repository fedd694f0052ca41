#pragma once
// Style and indicator definitions as written in property values ("fore:#FF0000,bold").
#include <cstdint>
#include <string>
#include <string_view>

using Colour = uint32_t;  // red in the lowest byte, then green, blue; alpha in the highest byte

Colour ParseColour(std::string_view text);
Colour ParseColourAlpha(std::string_view text);

struct StyleSpec {
  enum Given : uint32_t {
    kFont = 0x1, kSize = 0x2, kFore = 0x4, kBack = 0x8, kWeight = 0x10, kItalics = 0x20, kEolFilled = 0x40,
    kUnderlined = 0x80, kCase = 0x100, kVisible = 0x200, kChangeable = 0x400,
  };
  std::string font;
  float size = 10.0f;
  int sizeWhole = 10;
  std::string fore = "#000000";
  std::string back = "#FFFFFF";
  int weight = 400;
  bool italics = false;
  bool eolFilled = false;
  bool underlined = false;
  int caseForce = 0;
  bool visible = true;
  bool changeable = true;
  uint32_t given = 0;

  // False, with nothing changed, for an empty text.
  bool Parse(std::string_view definition);
  bool Has(Given attribute) const { return (given & attribute) != 0; }
};

struct IndicatorSpec {
  int style = 0;
  Colour colour = 0;
  int fillAlpha = 30;
  int outlineAlpha = 50;
  bool under = false;

  IndicatorSpec() = default;
  explicit IndicatorSpec(std::string_view definition) { Parse(definition); }
  bool Parse(std::string_view definition);
};
