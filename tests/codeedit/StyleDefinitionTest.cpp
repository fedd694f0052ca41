// Style and indicator definitions and colour values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codeedit/StyleDefinition.h"

namespace {

// ParseColour reads "#RRGGBB" without regard to case and packs it with red in the lowest byte, so
// "#FF0000" gives 0x0000FF. A value without a leading '#', with too few digits or with non-hex
// digits gives 0. ParseColourAlpha also accepts an alpha pair and puts it in the top byte, using
// 0xFF when only six digits are given.
TEST(ColourTest, ParseColour) {
  EXPECT_EQ(ParseColour("#FF0000"), 0x0000FFu);
  EXPECT_EQ(ParseColour("#ff0000"), 0x0000FFu);
  EXPECT_EQ(ParseColour("red"), 0u);
  EXPECT_EQ(ParseColour("#12"), 0u);
  EXPECT_EQ(ParseColour("#GG0000"), 0u);
  EXPECT_EQ(ParseColourAlpha("#112233"), 0xFF332211u);
  EXPECT_EQ(ParseColourAlpha("#11223380"), 0x80332211u);
  EXPECT_EQ(ParseColourAlpha("#1"), 0u);
}

// Each case parses one definition into a fresh StyleSpec and checks which attribute bits are
// recorded in given, along with the resulting values. The defaults are fore "#000000", weight 400
// and size 10. A malformed value such as "weight:abc", "case:x" or "size:nan" still marks its
// attribute as given but keeps the default. A size that is infinite, negative or too large also
// keeps 10. Font alternatives separated by '|' are stored separated by commas.
TEST(StyleDefinitionTest, Attributes) {
  struct Case {
    const char* definition;
    uint32_t given;
    std::string fore;
    int weight;
    float size;
    int caseForce;
    std::string font;
  };
  const std::vector<Case> cases = {
      {"fore:#FF0000,back:#00FF00", StyleSpec::kFore | StyleSpec::kBack, "#FF0000", 400, 10.0f, 0, ""},
      {"fore:#FF0000, bold", StyleSpec::kFore, "#FF0000", 400, 10.0f, 0, ""},
      {"bold,weight:300", StyleSpec::kWeight, "#000000", 300, 10.0f, 0, ""},
      {"weight:abc", StyleSpec::kWeight, "#000000", 400, 10.0f, 0, ""},
      {"size:10.5", StyleSpec::kSize, "#000000", 400, 10.5f, 0, ""},
      {"size:abc", StyleSpec::kSize, "#000000", 400, 10.0f, 0, ""},
      {"size:inf", StyleSpec::kSize, "#000000", 400, 10.0f, 0, ""},
      {"size:nan", StyleSpec::kSize, "#000000", 400, 10.0f, 0, ""},
      {"size:1e39", StyleSpec::kSize, "#000000", 400, 10.0f, 0, ""},
      {"size:30000000", StyleSpec::kSize, "#000000", 400, 10.0f, 0, ""},
      {"size:-4", StyleSpec::kSize, "#000000", 400, 10.0f, 0, ""},
      {"font:Courier New|Consolas", StyleSpec::kFont, "#000000", 400, 10.0f, 0, "Courier New,Consolas"},
      {"case:upper", StyleSpec::kCase, "#000000", 400, 10.0f, 1, ""},
      {"case:x", StyleSpec::kCase, "#000000", 400, 10.0f, 0, ""},
      {"case", StyleSpec::kCase, "#000000", 400, 10.0f, 0, ""},
      {"fore:", 0, "#000000", 400, 10.0f, 0, ""},
      {"Bold,unknown:1", 0, "#000000", 400, 10.0f, 0, ""},
  };
  for (const Case& c : cases) {
    StyleSpec spec;
    EXPECT_TRUE(spec.Parse(c.definition)) << c.definition;
    EXPECT_EQ(spec.given, c.given) << c.definition;
    EXPECT_EQ(spec.fore, c.fore) << c.definition;
    EXPECT_EQ(spec.weight, c.weight) << c.definition;
    EXPECT_EQ(spec.size, c.size) << c.definition;
    // sizeWhole is size truncated to an int, so 10.5 gives 10.
    EXPECT_EQ(spec.sizeWhole, int(c.size)) << c.definition;
    EXPECT_EQ(spec.caseForce, c.caseForce) << c.definition;
    EXPECT_EQ(spec.font, c.font) << c.definition;
  }
  // An empty definition is the one case here where Parse returns false, and it records nothing in
  // given.
  StyleSpec empty;
  EXPECT_FALSE(empty.Parse(""));
  EXPECT_EQ(empty.given, 0u);
}

// Indicator keys and style names are matched without regard to case. style takes either a name or
// a number, and an unknown name falls back to 0. An empty fillalpha keeps the value 30, and
// "notunder,under" leaves the indicator underlined.
TEST(IndicatorSpecTest, Attributes) {
  const IndicatorSpec upper("STYLE:BOX,COLOUR:#FF0000");
  const IndicatorSpec lower("style:box,colour:#ff0000");
  EXPECT_EQ(upper.style, 6);
  EXPECT_EQ(upper.colour, lower.colour);
  EXPECT_EQ(IndicatorSpec("style:12").style, 12);
  EXPECT_EQ(IndicatorSpec("style:zigzag").style, 0);
  EXPECT_EQ(IndicatorSpec("fillalpha:").fillAlpha, 30);
  EXPECT_EQ(IndicatorSpec("fillalpha:80,outlinealpha:90,under").outlineAlpha, 90);
  EXPECT_TRUE(IndicatorSpec("notunder,under").under);
  EXPECT_EQ(IndicatorSpec("style:gradientverticalcentred").style, 21);
}

}  // namespace
