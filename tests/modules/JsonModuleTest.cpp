/*
 * Tests the json module's encode and decode by running Lua chunks in a LuaHost and comparing the
 * "|"-joined results with expected text. The fixture opens the module as the global json, and
 * gtest builds a new fixture for each test, so every test starts from a fresh state. Encode
 * failures surface as the "error: ..." text Eval makes from a raised Lua error. Decode failures
 * instead return nil and a message ending in a byte offset, seen as two joined results.
 */
#include <gtest/gtest.h>

#include "modules/JsonModule.h"
#include "modules/LuaHost.h"

namespace {

using moduletest::LuaHost;

class Json : public ::testing::Test {
 protected:
  // Opening the module in the constructor means the chunks can use json without requiring it.
  Json() { host_.Open("json", modules::OpenJson); }
  std::string Eval(const std::string& chunk) { return host_.Eval(chunk); }
  LuaHost host_;
};

// A chunk and the exact "|"-joined text Eval must return for it.
struct Case {
  const char* chunk;
  const char* expected;
};

TEST_F(Json, EncodesValues) {
  // These cases show several encoding rules. Integral floats drop ".0", but 2^63 is out of integer
  // range and keeps it. A table with a sequence part writes only that part. Float keys truncate
  // toward zero, so -2.7 becomes "-2", but sort_keys drops them. Table keys are dropped. Any
  // truthy empty_table_as_array, including 0, turns {} into []. Pretty output indents by four
  // spaces.
  const Case cases[] = {
      {"return json.encode(nil)", "null"},
      {"return json.encode(true), json.encode(false)", "true|false"},
      {"return json.encode(3.0), json.encode(0.5), json.encode(-0.0)", "3|0.5|0"},
      {"return json.encode(1e300), json.encode(-5)", "1e300|-5"},
      {"return json.encode(math.maxinteger), json.encode(math.mininteger)",
       "9223372036854775807|-9223372036854775808"},
      {"return json.encode(2^63)", "9223372036854776000.0"},
      {"return json.encode('h\\195\\169llo \\226\\130\\172 /')", "\"h\xc3\xa9llo \xe2\x82\xac /\""},
      {"return json.encode('q\"b\\\\ \\b\\t\\n\\f\\r\\1\\31\\0')", "\"q\\\"b\\\\ \\b\\t\\n\\f\\r\\u0001\\u001F\\u0000\""},
      {"return json.encode({})", "{}"},
      {"return json.encode({}, {empty_table_as_array = true})", "[]"},
      {"return json.encode({}, {empty_table_as_array = 0})", "[]"},
      {"return json.encode(setmetatable({}, {__jsontype = 'array'}))", "[]"},
      {"return json.encode(setmetatable({a = 1}, {__jsontype = 'object'}))", "{\"a\":1}"},
      {"return json.encode({1, 2, x = 'dropped'})", "[1,2]"},
      {"return json.encode({1, nil, 3})", "[1,null,3]"},
      {"return json.encode({[2] = 'b'})", "{\"2\":\"b\"}"},
      {"return json.encode({[1.5] = true})", "{\"1\":true}"},
      {"return json.encode({[1.5] = true}, {sort_keys = true})", "{}"},
      {"return json.encode({[-2.7] = 1})", "{\"-2\":1}"},
      {"return json.encode({[5000000000] = 1}), json.encode({[-5000000000.5] = 1})",
       "{\"5000000000\":1}|{\"-5000000000\":1}"},
      {"return json.encode({[true] = 1})", "{\"true\":1}"},
      {"return json.encode({[{}] = 1})", "{}"},
      {"return json.encode({b = 1, a = {d = 2, c = 3}, [1.5] = 0, ['c\\0z'] = 4}, {sort_keys = true})",
       "{\"a\":{\"c\":3,\"d\":2},\"b\":1,\"c\\u0000z\":4}"},
      {"return json.encode({a = {1, 2}, b = {}}, {pretty = true, sort_keys = true})",
       "{\n    \"a\": [\n        1,\n        2\n    ],\n    \"b\": {}\n}"},
  };
  // Streaming the chunk into the assertion names the failing case in the report.
  for (const Case& c : cases) EXPECT_EQ(Eval(c.chunk), c.expected) << c.chunk;
}

TEST_F(Json, NullIsTheRegistryValueUnderMinusTwo) {
  // Before the registry entry exists, a function value is an encode error.
  EXPECT_EQ(Eval("return json.encode(print)"), "error: value type : function");
  // The capture-less lambda converts to a lua_CFunction; only its identity as a value is used by
  // the checks below.
  lua_pushcfunction(host_.L(), [](lua_State*) { return 0; });
  // lua_rawseti pops the function into the registry at integer key -2; the get and setglobal then
  // expose that same value to scripts as null.
  lua_rawseti(host_.L(), LUA_REGISTRYINDEX, -2);
  lua_rawgeti(host_.L(), LUA_REGISTRYINDEX, -2);
  lua_setglobal(host_.L(), "null");
  // Once stored there, the value encodes as JSON null, and decode hands the same value back for a
  // null element.
  EXPECT_EQ(Eval("return json.encode({1, null, 3})"), "[1,null,3]");
  EXPECT_EQ(Eval("return json.decode('[null]')[1] == null"), "true");
}

TEST_F(Json, EncodeErrors) {
  // A numeric max_depth bounds depth, so 0 and 2.5 reject even an empty table. A non-number such
  // as '1' or 'deep' is ignored. A self-reference fails even with max_depth 1e9. The options
  // argument, when given, must be a table.
  const Case cases[] = {
      {"return json.encode(1/0)", "error: error while encode double value inf"},
      {"return json.encode({-1/0})", "error: error while encode double value -inf"},
      {"return json.encode(print)", "error: value type : function"},
      {"return json.encode({print})", "error: value type : function"},
      {"return json.encode({a = {1, print}})", "error: value type : function"},
      {"return json.encode()", "error: value type : no value"},
      {"return json.encode(coroutine.create(print))", "error: value type : thread"},
      {"return json.encode(io.stdout)", "error: value type : userdata"},
      {"local t = {} t[1] = t return json.encode(t)", "error: nested too depth"},
      {"local t = {} t.self = t return json.encode(t, {max_depth = 1e9})", "error: nested too depth"},
      {"return json.encode({}, {max_depth = 0})", "error: nested too depth"},
      {"return json.encode({}, {max_depth = 2.5})", "error: nested too depth"},
      {"return json.encode({}, {max_depth = '1'})", "{}"},
      {"return json.encode({{}}, {max_depth = 'deep'})", "[{}]"},
      {"return json.encode({}, 5)", "error: [string \"return json.encode({}, 5)\"]:1: bad argument #2 to 'encode' (table expected, got number)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.chunk), c.expected) << c.chunk;
}

TEST_F(Json, NanIsWrittenAsZeroWithAWarning) {
  // Capture must begin before Eval so the warning printed during encoding lands in it rather than
  // on the console.
  testing::internal::CaptureStdout();
  // NaN is written as 0.0 inside the array rather than raising an error.
  EXPECT_EQ(Eval("return json.encode({0/0})"), "[0.0]");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "warning!! json encode double is nan \n");
}

TEST_F(Json, DepthIsBoundedWhateverTheOptionSays) {
  // nest(n) wraps an empty table n times, giving n + 1 nested tables.
  const char* nest = "local function nest(n) local t = {} for i = 1, n do t = {t} end return t end ";
  // nest(999) encodes as 999 "[" plus "{}" plus 999 "]", which is 2000 bytes, so 1000 levels pass
  // even though the option asks for far more.
  EXPECT_EQ(Eval(std::string(nest) + "return #json.encode(nest(999), {max_depth = 1e9})"), "2000");
  EXPECT_EQ(Eval(std::string(nest) + "return json.encode(nest(1000), {max_depth = 1e9})"),
            "error: nested too depth");
  // Without the option, 201 levels already fail, so the default limit is below that.
  EXPECT_EQ(Eval(std::string(nest) + "return json.encode(nest(200))"), "error: nested too depth");
}

TEST_F(Json, DecodesValues) {
  const Case cases[] = {
      {"local t = json.decode('[1,null,3]') return t[1], t[2], t[3]", "1|nil|3"},
      {"return next(json.decode('{\"a\":null}'))", "nil"},
      {"return select('#', json.decode('null')), json.decode('null')", "1|nil"},
      {"local t = json.decode('[]') return getmetatable(t), json.encode(t)", "nil|{}"},
      {"return math.type(json.decode('9223372036854775807')), json.decode('9223372036854775807')",
       "integer|9223372036854775807"},
      {"return math.type(json.decode('9223372036854775808')), math.type(json.decode('1.0'))", "float|float"},
      {"return json.decode('-9223372036854775808'), math.type(json.decode('123456789012345678901234'))",
       "-9223372036854775808|float"},
      {"return json.decode('\"\\\\u00e9\\\\ud83d\\\\ude00\"')", "\xc3\xa9\xf0\x9f\x98\x80"},
      {"local s = json.decode('\"a\\\\u0000b\"') return #s, s:byte(2)", "3|0"},
      {"local t = json.decode('{\"k\":1,\"k\":2}') return t.k", "2"},
      {"return json.decode(' \\t\\r\\n12 ')", "12"},
      {"return json.decode(12)", "12"},
      {"return json.decode('\"\\255\\254\"') == '\\255\\254'", "true"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.chunk), c.expected) << c.chunk;
}

TEST_F(Json, DecodeErrorsGiveNilAndTheMessageWithItsOffset) {
  // Offsets count bytes from the start of the text. For '{"a":1} x', offset 8 is the x. For '   ',
  // offset 3 is past the whitespace. A number error such as 1e999 points at the number's first
  // byte, offset 0.
  const Case cases[] = {
      {"return json.decode('')", "nil|The document is empty. (0)"},
      {"return json.decode('   ')", "nil|The document is empty. (3)"},
      {"return json.decode('1 2')", "nil|The document root must not be followed by other values. (2)"},
      {"return json.decode('{\"a\":1} x')", "nil|The document root must not be followed by other values. (8)"},
      {"return json.decode('[1,]')", "nil|Invalid value. (3)"},
      {"return json.decode('{1:2}')", "nil|Missing a name for object member. (1)"},
      {"return json.decode('{\"a\" 1}')", "nil|Missing a colon after a name of object member. (5)"},
      {"return json.decode('{\"a\":1 \"b\":2}')", "nil|Missing a comma or '}' after an object member. (7)"},
      {"return json.decode('[1 2]')", "nil|Missing a comma or ']' after an array element. (3)"},
      {"return json.decode('\"\\\\uzz00\"')", "nil|Incorrect hex digit after \\u escape in string. (1)"},
      {"return json.decode('\"\\\\ud83d\"')", "nil|The surrogate pair in string is invalid. (1)"},
      {"return json.decode('\"\\\\q\"')", "nil|Invalid escape character in string. (1)"},
      {"return json.decode('\"abc')", "nil|Missing a closing quotation mark in string. (4)"},
      {"return json.decode('\"a\\1\"')", "nil|Invalid encoding in string. (2)"},
      {"return json.decode('1e999')", "nil|Number too big to be stored in double. (0)"},
      {"return json.decode('1.')", "nil|Miss fraction part in number. (2)"},
      {"return json.decode('1e')", "nil|Miss exponent in number. (2)"},
      {"return json.decode('NaN')", "nil|Invalid value. (0)"},
      {"return json.decode('[1] // c')", "nil|The document root must not be followed by other values. (4)"},
      // The text is the whole Lua string: a zero byte is no end of it.
      {"return json.decode('[1]\\0garbage')", "nil|The document root must not be followed by other values. (3)"},
      {"return json.decode('[1] \\0')", "nil|The document root must not be followed by other values. (4)"},
      {"return json.decode('\\0')", "nil|The document is empty. (0)"},
      {"return json.decode('\"a\\0b\"')", "nil|Missing a closing quotation mark in string. (2)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.chunk), c.expected) << c.chunk;
  // A non-string argument raises a Lua error instead of returning nil and a message.
  EXPECT_EQ(Eval("return json.decode({})"), "error: [string \"return json.decode({})\"]:1: bad argument #1 to 'decode' (string expected, got table)");
  // A failed decode leaves nothing behind on the stack.
  EXPECT_EQ(lua_gettop(host_.L()), 0);
}

TEST_F(Json, DeepTextIsBoundedInsteadOfExhaustingTheStack) {
  // The million brackets fail at offset 1001: the handler refuses the bracket after the
  // thousandth, long before the native stack runs out.
  EXPECT_EQ(Eval("return json.decode(string.rep('[', 1000000))"),
            "nil|Terminate parsing due to Handler error. (1001)");
  // Exactly 1000 levels still decode, and the loop counts them by following each table's first
  // element.
  EXPECT_EQ(Eval("local t = json.decode(string.rep('[', 1000) .. string.rep(']', 1000)) "
                 "local d = 0 while t do d = d + 1 t = t[1] end return d"),
            "1000");
}

TEST_F(Json, DecodedTablesTakeTheNamedMetatables) {
  // Decoded objects and arrays take the registry's 'json.object' and 'json.array' tables as
  // metatables, so these must be stored before decode runs.
  EXPECT_EQ(Eval("local o = debug.getregistry() o['json.object'] = {kind = 'object'} "
                 "o['json.array'] = {kind = 'array'} "
                 "local t = json.decode('{\"a\":[1]}') return getmetatable(t).kind, getmetatable(t.a).kind"),
            "object|array");
}

TEST_F(Json, RoundTrips) {
  const char* values[] = {
      "{a = 1, b = 'two', c = true, d = {1, 2, 3}, e = {f = {g = 'h'}}}",
      "{'\\228\\184\\173\\230\\150\\135', 'emoji \\240\\159\\152\\128', 'quote \" slash \\\\ /'}",
      "{math.maxinteger, math.mininteger, -1, 0, 2^53, 0.1, -2.5, 1e100}",
      "{n = {x = {}, y = {{}, {{}}}}}",
  };
  for (const char* value : values) {
    // Encoding with sorted keys, decoding, and encoding again must reproduce the first text byte
    // for byte.
    const std::string chunk = std::string("local v = ") + value +
                              " local a = json.encode(v, {sort_keys = true}) "
                              "local b = json.encode(json.decode(a), {sort_keys = true}) return a == b, b";
    const std::string result = Eval(chunk);
    // Only the "true|" prefix is compared; the rest of the result, the re-encoded text, is shown
    // only when the check fails.
    EXPECT_EQ(result.substr(0, 5), "true|") << value << " -> " << result;
  }
}

TEST_F(Json, HugeDocuments) {
  // Two hundred thousand small objects exceed five million bytes of text and must decode back to
  // the same count and last name.
  EXPECT_EQ(Eval("local t = {} for i = 1, 200000 do t[i] = {id = i, name = 'item ' .. i} end "
                 "local text = json.encode(t) local back = json.decode(text) "
                 "return #text > 5000000, #back, back[200000].name"),
            "true|200000|item 200000");
  // A 20-million-byte string must come back at full length after encoding and decoding.
  EXPECT_EQ(Eval("local s = string.rep('x', 20000000) return #json.decode(json.encode(s))"), "20000000");
}

}  // namespace
