/*
 * Checks the three key-name tables filled by InitKeyNames against fixed labels and against their
 * own reverse lookup. GetName turns a code into a label, and GetCode turns a label back into its
 * code. The tables share codes but may label them differently: code 15 is "LeftArrow" in one table
 * and "Left" in another.
 */
#include "common/KeyNames.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

class KeyNamesTest : public ::testing::Test {
 protected:
  // Fills the tables once, before any test of the suite reads them.
  static void SetUpTestSuite() { InitKeyNames(); }
};

TEST_F(KeyNamesTest, Labels) {
  // Holds the table by reference, so each case names which of the three tables it asks.
  const struct {
    KeyNameTable& table;
    int code;
    std::string label;
  } cases[] = {
      {ShortcutKeyNames(), 0, "unknown"},
      {ShortcutKeyNames(), 3, "Enter"},
      {ShortcutKeyNames(), 4, "Shift"},
      {ShortcutKeyNames(), 5, "Ctrl"},
      {ShortcutKeyNames(), 6, "Alt"},
      {ShortcutKeyNames(), 14, "Home"},
      {ShortcutKeyNames(), 15, "LeftArrow"},
      {ShortcutKeyNames(), 18, "DownArrow"},
      {SecondKeyNames(), 15, "Left"},
      {ThirdKeyNames(), 16, "Up"},
      {ThirdKeyNames(), 18, "Down"},
      {ShortcutKeyNames(), 21, "0"},
      {ShortcutKeyNames(), 30, "9"},
      {ShortcutKeyNames(), 31, "A"},
      {ShortcutKeyNames(), 56, "Z"},
      {ShortcutKeyNames(), 59, "F1"},
      {ShortcutKeyNames(), 77, "F19"},
      {ShortcutKeyNames(), 80, ";',;',OEM_1"},
      {ShortcutKeyNames(), 86, "`',`',OEM_3"},
      {SecondKeyNames(), 88, "\\',\\',OEM_5"},
      {ShortcutKeyNames(), 90, "'','',OEM_7"},
      {ShortcutKeyNames(), 93, "NumPad0"},
      {ShortcutKeyNames(), 108, "NumPad_Divide"},
      {ShortcutKeyNames(), 111, "ABNT_C2"},
      {ShortcutKeyNames(), 109, ""},
      {ShortcutKeyNames(), -1, ""},
      {ShortcutKeyNames(), 112, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.table.GetName(c.code), c.label);
  }
}

TEST_F(KeyNamesTest, EveryLabelLeadsBackToItsCode) {
  for (KeyNameTable* table : {&ShortcutKeyNames(), &SecondKeyNames(), &ThirdKeyNames()}) {
    // Codes 0 to 111 are the range Labels covers. Code 109 is a gap with no label, so it is the
    // one code that cannot round-trip.
    for (int code = 0; code <= 111; ++code) {
      SCOPED_TRACE(code);
      const std::string label = table->GetName(code);
      if (code == 109) {
        EXPECT_EQ(label, "");
        continue;
      }
      ASSERT_FALSE(label.empty());
      EXPECT_EQ(table->GetCode(label), code);
    }
  }
}

TEST_F(KeyNamesTest, CodesByLabelIgnoreCase) {
  EXPECT_EQ(ShortcutKeyNames().GetCode("leftarrow"), 15);
  EXPECT_EQ(SecondKeyNames().GetCode("LEFT"), 15);
  EXPECT_EQ(ThirdKeyNames().GetCode("left"), 15);
  EXPECT_EQ(ShortcutKeyNames().GetCode(";',;',oem_1"), 80);
  // Lookup is per table: "Left" belongs only to the other two tables. An empty label matches no
  // code, not even the unlabelled gap at 109.
  EXPECT_EQ(ShortcutKeyNames().GetCode("Left"), std::nullopt);
  EXPECT_EQ(ShortcutKeyNames().GetCode(""), std::nullopt);
}

}  // namespace
