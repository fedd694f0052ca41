/*
 * Implements the Lua `json` module. `encode` walks a Lua value with an Encoder that drives a
 * compact or pretty RapidJSON writer; it chooses array or object for each table and keeps any
 * failure as text until the C++ objects are gone. `decode` runs RapidJSON's SAX reader into a
 * Decoder that builds tables on the Lua stack and stores each finished value into its parent. Both
 * use the registry value under kNullKey as JSON null, and both stop at kJsonDepthLimit levels of
 * nesting.
 */
#include "modules/JsonModule.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace modules {
namespace {

// JSON null is whatever the registry holds under this key (nil unless a script put something there).
constexpr lua_Integer kNullKey = -2;
// Used when no numeric "max_depth" option is given; the outermost table counts as depth 1.
constexpr int kDefaultMaxDepth = 128;

// When the registry slot is empty this pushes nil, so decoded nulls vanish from objects and leave
// holes in arrays.
void PushNull(lua_State* L) { lua_rawgeti(L, LUA_REGISTRYINDEX, kNullKey); }

struct EncodeOptions {
  bool pretty = false;
  bool sortKeys = false;
  bool emptyTableAsArray = false;
  int maxDepth = kDefaultMaxDepth;
};

bool BooleanOption(lua_State* L, int options, const char* name) {
  lua_getfield(L, options, name);
  const bool on = lua_toboolean(L, -1);
  lua_pop(L, 1);
  return on;
}

// Reads encode's optional second argument: nil or absent gives the defaults, and any other
// non-table raises. An integral max_depth is clamped, so 5000 becomes 1000 and -3 becomes 0, while
// 2.5 gives 0. With 0 every table fails, because the outermost one already has depth 1.
EncodeOptions ReadOptions(lua_State* L, int options) {
  EncodeOptions result;
  if (lua_isnoneornil(L, options)) return result;
  luaL_checktype(L, options, LUA_TTABLE);
  result.pretty = BooleanOption(L, options, "pretty");
  result.sortKeys = BooleanOption(L, options, "sort_keys");
  result.emptyTableAsArray = BooleanOption(L, options, "empty_table_as_array");
  lua_getfield(L, options, "max_depth");
  if (lua_isnumber(L, -1)) {
    int isInteger = 0;
    const lua_Integer depth = lua_tointegerx(L, -1, &isInteger);
    // A deeper limit would let a cyclic or very deep table run the C stack out.
    result.maxDepth = isInteger ? static_cast<int>(std::clamp<lua_Integer>(depth, 0, kJsonDepthLimit)) : 0;
  }
  lua_pop(L, 1);
  return result;
}

// Writes Lua values through a RapidJSON writer. A failure is kept as text and unwinds by returning false,
// so that the caller raises the Lua error after the buffers are gone.
template <class Writer>
class Encoder {
 public:
  Encoder(lua_State* L, Writer& writer, const EncodeOptions& options) : L_(L), writer_(writer), options_(options) {}

  // Depth is the nesting of the enclosing table, so a table found here is checked at depth + 1. A
  // function equal to the null value writes null. Other functions, userdata, threads and a missing
  // argument fail with their type name.
  bool Value(int index, int depth) {
    index = lua_absindex(L_, index);  // a relative index would move with the pushes below
    switch (lua_type(L_, index)) {
      case LUA_TNIL:
        writer_.Null();
        return true;
      case LUA_TBOOLEAN:
        writer_.Bool(lua_toboolean(L_, index));
        return true;
      case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L_, index, &length);
        return String(text, length);
      }
      case LUA_TNUMBER:
        return Number(index);
      case LUA_TTABLE:
        return Table(index, depth + 1);
      case LUA_TFUNCTION: {
        PushNull(L_);
        const bool isNull = lua_rawequal(L_, index, -1);
        lua_pop(L_, 1);
        if (isNull) {
          writer_.Null();
          return true;
        }
        break;
      }
      default:
        break;
    }
    return Fail(std::string("value type : ") + luaL_typename(L_, index));
  }

  const std::string& error() const { return error_; }

 private:
  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  bool String(const char* text, size_t length) {
    // RapidJSON lengths are SizeType, so longer strings cannot be written.
    if (length > rapidjson::SizeType(-1)) return Fail("error while encoding");
    writer_.String(text, static_cast<rapidjson::SizeType>(length));
    return true;
  }

  // Integer-subtype numbers are written as they are. A float with a whole value inside the int64
  // range is written as an integer too, so 3.0 gives 3 while 1e19 stays a double.
  bool Number(int index) {
    if (lua_isinteger(L_, index)) {
      writer_.Int64(lua_tointeger(L_, index));
      return true;
    }
    const double value = lua_tonumber(L_, index);
    if (std::isnan(value)) {
      std::fputs("warning!! json encode double is nan \n", stdout);
      writer_.Double(0.0);
      return true;
    }
    if (std::isinf(value)) {
      char message[64];
      std::snprintf(message, sizeof message, "error while encode double value %.2f", value);
      return Fail(message);
    }
    // 2^63 is exact as a double and is the first value past INT64_MAX, hence the strict upper
    // bound.
    constexpr double kTwo63 = 9223372036854775808.0;
    if (std::trunc(value) == value && value >= -kTwo63 && value < kTwo63) {
      writer_.Int64(static_cast<int64_t>(value));
    } else {
      writer_.Double(value);
    }
    return true;
  }

  // A string __jsontype in the metatable decides: "array" gives an array and any other string an
  // object. Otherwise a non-empty table is an array only when its raw length is above zero. For
  // example, {1, 2, x = 1} becomes a two-element array that loses x, and {x = 1} becomes an
  // object. An empty table follows empty_table_as_array.
  bool IsArray(int index) {
    if (lua_getmetatable(L_, index)) {
      lua_pushliteral(L_, "__jsontype");
      lua_rawget(L_, -2);
      if (lua_type(L_, -1) == LUA_TSTRING) {
        const bool array = std::strcmp(lua_tostring(L_, -1), "array") == 0;
        lua_pop(L_, 2);
        return array;
      }
      lua_pop(L_, 2);
    }
    lua_pushnil(L_);
    if (lua_next(L_, index)) {
      lua_pop(L_, 2);
      return lua_rawlen(L_, index) > 0;
    }
    return options_.emptyTableAsArray;
  }

  bool Table(int index, int depth) {
    if (depth > options_.maxDepth) return Fail("nested too depth");
    // Makes room for the two slots that IsArray or one key and value pair take at this level.
    if (!lua_checkstack(L_, 4)) return Fail("stack overflow");
    index = lua_absindex(L_, index);
    if (IsArray(index)) {
      writer_.StartArray();
      const lua_Unsigned length = lua_rawlen(L_, index);
      // Only elements 1 through the raw length are written; a nil inside that range becomes null.
      for (lua_Unsigned i = 1; i <= length; ++i) {
        lua_rawgeti(L_, index, static_cast<lua_Integer>(i));
        const bool written = Value(-1, depth);
        lua_pop(L_, 1);
        if (!written) return false;
      }
      writer_.EndArray();
      return true;
    }
    writer_.StartObject();
    const bool written = options_.sortKeys ? SortedMembers(index, depth) : Members(index, depth);
    if (!written) return false;
    writer_.EndObject();
    return true;
  }

  // Writes the key of the pair on the stack; false (nothing written) for a key JSON cannot name.
  bool Key(int key) {
    switch (lua_type(L_, key)) {
      case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L_, key, &length);
        String(text, length);
        return true;
      }
      case LUA_TNUMBER: {
        // Truncated toward zero; keys beyond 32 bits keep their whole value.
        char text[400];
        // Floats have -0 folded to 0, so 2.7 gives "2" and -0.5 gives "0". The 400 bytes hold %.0f
        // of any finite double, which can run to 309 digits.
        if (lua_isinteger(L_, key)) {
          std::snprintf(text, sizeof text, "%lld", static_cast<long long>(lua_tointeger(L_, key)));
        } else {
          const double truncated = std::trunc(lua_tonumber(L_, key));
          std::snprintf(text, sizeof text, "%.0f", truncated == 0 ? 0.0 : truncated);
        }
        writer_.String(text);
        return true;
      }
      case LUA_TBOOLEAN:
        writer_.String(lua_toboolean(L_, key) ? "true" : "false");
        return true;
      // A member whose key is a table, function or other such value is left out.
      default:
        return false;
    }
  }

  // Iterates with lua_next and pops only the value, so the key stays for the next step. A rejected
  // key skips its value. On failure both are popped, which leaves the stack as it was on entry.
  bool Members(int index, int depth) {
    lua_pushnil(L_);
    while (lua_next(L_, index)) {
      if (Key(-2) && !Value(-1, depth)) {
        lua_pop(L_, 2);
        return false;
      }
      lua_pop(L_, 1);
    }
    return true;
  }

  // Only string keys are collected, so numeric and boolean keys are dropped when sorting. The
  // names are ordered bytewise, and each value is looked up again by name.
  bool SortedMembers(int index, int depth) {
    struct Name {
      const char* text;
      size_t length;
    };
    std::vector<Name> names;
    lua_pushnil(L_);
    while (lua_next(L_, index)) {
      lua_pop(L_, 1);
      if (lua_type(L_, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(L_, -1, &length);  // stays alive as a key of the table
        names.push_back({text, length});
      }
    }
    std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) {
      return std::string_view(a.text, a.length) < std::string_view(b.text, b.length);
    });
    for (const Name& name : names) {
      String(name.text, name.length);
      lua_pushlstring(L_, name.text, name.length);
      lua_rawget(L_, index);
      const bool written = Value(-1, depth);
      lua_pop(L_, 1);
      if (!written) return false;
    }
    return true;
  }

  lua_State* L_;
  Writer& writer_;
  const EncodeOptions& options_;
  std::string error_;
};

// Returns false with `error` set; the text is pushed on success.
template <class Writer>
bool EncodeWith(lua_State* L, const EncodeOptions& options, std::string* error) {
  // The buffer and writer live only in this call; the text is copied into a Lua string before they
  // go.
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  if constexpr (std::is_same_v<Writer, rapidjson::PrettyWriter<rapidjson::StringBuffer>>) writer.SetIndent(' ', 4);
  Encoder<Writer> encoder(L, writer, options);
  if (!encoder.Value(1, 0)) {
    *error = encoder.error();
    return false;
  }
  lua_pushlstring(L, buffer.GetString(), buffer.GetSize());
  return true;
}

// Options are read first, so a bad options argument raises before any C++ object with a destructor
// exists. Cutting the stack to the value makes the encoder's pushes start right above it.
int Encode(lua_State* L) {
  const EncodeOptions options = ReadOptions(L, 2);
  if (lua_gettop(L) > 1) lua_settop(L, 1);
  bool ok = false;
  {
    std::string error;
    try {
      ok = options.pretty ? EncodeWith<rapidjson::PrettyWriter<rapidjson::StringBuffer>>(L, options, &error)
                          : EncodeWith<rapidjson::Writer<rapidjson::StringBuffer>>(L, options, &error);
    } catch (const std::exception&) {
      // Exceptions thrown while writing, such as a failed allocation, become the generic message.
      error = "error while encoding";
    }
    // The message is pushed inside the block, so the error string is destroyed before lua_error
    // unwinds.
    if (!ok) lua_pushlstring(L, error.data(), error.size());
  }
  // Raised only now, with every C++ object gone.
  return ok ? 1 : lua_error(L);
}

// Builds Lua values on the stack while RapidJSON reads; every finished value is stored into the table
// below it, the outermost one stays.
class Decoder {
 public:
  explicit Decoder(lua_State* L) : L_(L) {}

  bool Null() {
    PushNull(L_);
    return Store();
  }
  bool Bool(bool value) {
    lua_pushboolean(L_, value);
    return Store();
  }
  bool Int(int value) { return Integer(value); }
  bool Uint(unsigned value) { return Integer(value); }
  bool Int64(int64_t value) { return Integer(value); }
  // Values above INT64_MAX become floats, so 18446744073709551615 turns into about 1.8447e19.
  bool Uint64(uint64_t value) {
    if (value > static_cast<uint64_t>(INT64_MAX)) {
      lua_pushnumber(L_, static_cast<lua_Number>(value));
      return Store();
    }
    return Integer(static_cast<lua_Integer>(value));
  }
  bool Double(double value) {
    lua_pushnumber(L_, value);
    return Store();
  }
  // This is only called when numbers are parsed as strings, which Decode does not request;
  // returning false would end the parse.
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    lua_pushlstring(L_, text, length);
    return Store();
  }
  // The key waits on the stack until its value arrives; Store then sets both with lua_rawset.
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    lua_pushlstring(L_, text, length);
    return true;
  }
  bool StartObject() { return Open(false, "json.object"); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool StartArray() { return Open(true, "json.array"); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

 private:
  struct Frame {
    bool array;
    lua_Integer next;
  };

  bool Integer(lua_Integer value) {
    lua_pushinteger(L_, value);
    return Store();
  }

  // Stores the value on top into the open container (an object's key lies below the value).
  bool Store() {
    // With no open container, the value is the outermost one and stays on the stack as the result.
    if (frames_.empty()) return true;
    Frame& frame = frames_.back();
    if (frame.array) {
      // Array elements take consecutive indices from 1, even when the value is nil.
      lua_rawseti(L_, -2, frame.next++);
    } else {
      lua_rawset(L_, -3);
    }
    return true;
  }

  bool Open(bool array, const char* metatable) {
    // Returns false past kJsonDepthLimit open containers or when the stack has no room. RapidJSON
    // then reports a termination error.
    if (frames_.size() >= static_cast<size_t>(kJsonDepthLimit) || !lua_checkstack(L_, 2)) return false;
    lua_newtable(L_);
    luaL_getmetatable(L_, metatable);
    if (lua_istable(L_, -1)) {
      lua_setmetatable(L_, -2);
    } else {
      lua_pop(L_, 1);
    }
    frames_.push_back({array, 1});
    return true;
  }

  bool Close() {
    frames_.pop_back();
    return Store();
  }

  lua_State* L_;
  std::vector<Frame> frames_;
};

// Returns the decoded value, or nil and a message ending in the byte offset. For "1 2", the first
// value ends at offset 1, whitespace is skipped to offset 2, and that is reported as a second root
// value.
int Decode(lua_State* L) {
  size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  // On error everything above this mark is dropped, including the half-built tables of the failed
  // parse.
  const int top = lua_gettop(L);
  std::string error;
  {
    Decoder decoder(L);
    rapidjson::Reader reader;
    // The whole Lua string is the text: a zero byte inside it is an error, never its end.
    rapidjson::MemoryStream stream(text, length);
    rapidjson::ParseResult result =
        reader.Parse<rapidjson::kParseStopWhenDoneFlag>(stream, decoder);
    if (!result.IsError()) {
      rapidjson::SkipWhitespace(stream);
      if (stream.Tell() != length) result.Set(rapidjson::kParseErrorDocumentRootNotSingular, stream.Tell());
    }
    if (result.IsError()) {
      rapidjson::ParseErrorCode code = result.Code();
      // RapidJSON names a raw control byte inside a string a bad escape.
      if (code == rapidjson::kParseErrorStringEscapeInvalid && result.Offset() < length &&
          static_cast<unsigned char>(text[result.Offset()]) < 0x20) {
        code = rapidjson::kParseErrorStringInvalidEncoding;
      }
      error = std::string(rapidjson::GetParseError_En(code)) + " (" + std::to_string(result.Offset()) + ")";
    }
  }
  // On success the decoded value is on top of the stack, above the argument string.
  if (error.empty()) return 1;
  lua_settop(L, top);
  lua_pushnil(L);
  lua_pushlstring(L, error.data(), error.size());
  return 2;
}

}  // namespace

int OpenJson(lua_State* L) {
  static const luaL_Reg functions[] = {{"encode", Encode}, {"decode", Decode}, {nullptr, nullptr}};
  luaL_newlib(L, functions);
  return 1;
}

}  // namespace modules
