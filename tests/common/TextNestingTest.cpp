#include "common/TextNesting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

struct NestingCase {
  std::string text;
  int limit;
  bool within;
};

TEST(JsonNestingWithin, CountsArraysAndObjectsOutsideStrings) {
  const NestingCase cases[] = {
      {"", 0, true},
      {"1", 0, true},
      {"[]", 0, false},
      {"[]", 1, true},
      {"{\"a\":[1,{\"b\":[]}]}", 3, false},
      {"{\"a\":[1,{\"b\":[]}]}", 4, true},
      {"[[],[],[]]", 2, true},  // siblings do not add up
      {"[\"[[[[\"]", 1, true},  // brackets in a string
      {"[\"\\\"[[[\"]", 1, true},  // an escaped quote does not end the string
      {"[\"\\\\\",[[]]]", 2, false},  // an escaped backslash does
      {Repeat("[", 512) + Repeat("]", 512), 512, true},
      {Repeat("{\"a\":", 513) + "1" + Repeat("}", 513), 512, false},
  };
  for (const NestingCase& c : cases) EXPECT_EQ(JsonNestingWithin(c.text, c.limit), c.within) << c.text;
  EXPECT_FALSE(JsonNestingWithin(Repeat("[", 200000) + Repeat("]", 200000)));
}

TEST(XmlNestingWithin, CountsElementsOutsideOtherMarkup) {
  const NestingCase cases[] = {
      {"", 0, true},
      {"<a/>", 0, true},
      {"<a></a>", 0, false},
      {"<a><b/><c></c></a>", 2, true},
      {"<a><b><c/></b></a>", 1, false},
      {"<?xml version=\"1.0\"?><!-- <x><y> --><a/>", 0, true},
      {"<a><![CDATA[<x><y><z>]]></a>", 1, true},
      {"<a b=\"<x>\" c='/>'></a>", 1, true},  // markup in attribute values
      {"<!DOCTYPE r [<!ENTITY e \"<x>\">]><r/>", 0, true},
      {"<a><b/ ></a>", 1, false},  // doubtful: counted as open
      {std::string("<a>\0<b><c>", 10), 1, true},  // the text ends at its first NUL
      {"<a><b>", 1, false},  // never closed
      {Repeat("<e>", 512) + Repeat("</e>", 512), 512, true},
  };
  for (const NestingCase& c : cases) EXPECT_EQ(XmlNestingWithin(c.text, c.limit), c.within) << c.text;
  EXPECT_FALSE(XmlNestingWithin(Repeat("<e>", 200000) + Repeat("</e>", 200000)));
}

}  // namespace
