/*
 * Tests the base64 and sha256 Lua modules through a LuaHost that opens them under those global
 * names. Eval runs a chunk and returns its results as text, or an error message beginning with
 * "error:", and the cases compare that text as strings.
 */
#include <gtest/gtest.h>

#include "modules/Base64Module.h"
#include "modules/LuaHost.h"
#include "modules/SmallModules.h"

namespace {

using moduletest::LuaHost;

struct Case {
  const char* chunk;
  const char* expected;
};

class Codecs : public ::testing::Test {
 protected:
  Codecs() {
    host_.Open("base64", modules::OpenBase64);
    host_.Open("sha256", modules::OpenSha256);
  }
  std::string Eval(const std::string& chunk) { return host_.Eval(chunk); }
  LuaHost host_;
};

// Each row is checked both ways: encoding the text must give the expected string, and decoding
// that string must give the text back. The chunks are spliced into Lua literals, so the backslash
// escapes in the last row are read by Lua as three bytes.
TEST_F(Codecs, Base64FollowsRfc4648) {
  const Case cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\\0\\255\\254", "AP/+"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(std::string("return base64.encode('") + c.chunk + "')"), c.expected) << c.chunk;
    EXPECT_EQ(Eval(std::string("return base64.decode('") + c.expected + "') == '" + c.chunk + "'"), "true")
        << c.expected;
  }
  EXPECT_EQ(Eval("return base64.encode(123)"), "MTIz");
  EXPECT_EQ(Eval("return base64.version"), "base64 library for Lua 5.3 / Mar 2010");
}

TEST_F(Codecs, Base64DecoderCases) {
  // The decoder skips spaces, tabs, CR, LF, form feed and backspace, but a vertical tab makes it
  // return no value. A trailing partial group is dropped. Decoding stops at padding and ignores
  // what follows, so a string that starts with padding gives empty text. A character outside the
  // alphabet, such as *, gives no value at all.
  const Case cases[] = {
      {"return base64.decode('Zm9v\\nYmFy')", "foobar"},
      {"return base64.decode(' Z m 9 v \\t\\r\\f\\bYmFy ')", "foobar"},
      {"return base64.decode('Zg')", ""},
      {"return base64.decode('Zm9')", ""},
      {"return base64.decode('Z')", ""},
      {"return base64.decode('Zm9vYg')", "foo"},
      {"return base64.decode('Zg==*garbage')", "f"},
      {"return base64.decode('Zm8=')", "fo"},
      {"return base64.decode('Z=')", ""},
      {"return base64.decode('=Zm9v')", ""},
      {"return select('#', base64.decode('Zm*9v='))", "0"},
      {"return select('#', base64.decode('Zm9v\\v'))", "0"},
      {"return select('#', base64.decode('Zm9v\\200'))", "0"},
      {"return select('#', base64.decode('Zm9v\\0*'))", "0"},
      {"return select('#', base64.decode('Zm9v\\0'))", "0"},
      {"return base64.decode('Zm9v\\0' .. string.rep('A', 8)) == nil", "true"},
      {"return base64.decode({})", "error: [string \"return base64.decode({})\"]:1: bad argument #1 to 'decode' (string expected, got table)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.chunk), c.expected) << c.chunk;
  // Round-trips all 256 byte values with a line break after every four characters. The count that
  // gsub returns is passed to decode as an extra argument and does not change the result.
  EXPECT_EQ(Eval("local s = '' for i = 0, 255 do s = s .. string.char(i) end "
                 "local e = base64.encode(s) return base64.decode(e:gsub('(....)', '%1\\n')) == s"),
            "true");
}

TEST_F(Codecs, Sha256FollowsFips180) {
  const Case cases[] = {
      {"''", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"'abc'", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"'abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq'",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"string.rep('a', 1000000)", "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"12", "6b51d431df5d7f141cbececcf79edf3dd861c3b4069f0b11661a3eefacbba918"},
  };
  // Each chunk is a Lua expression, so the million-character input is built inside Lua. A number
  // argument is accepted as well.
  for (const Case& c : cases) EXPECT_EQ(Eval(std::string("return sha256.encode(") + c.chunk + ")"), c.expected);
  // test_shamd5 returns no values.
  EXPECT_EQ(Eval("return select('#', sha256.test_shamd5())"), "0");
}

}  // namespace
