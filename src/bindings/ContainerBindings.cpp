/*
 * Binds growable standard lists of ints, doubles, strings and object pointers as Lua list classes.
 * Element<E> is the per-type bridge that checks a stack slot, reads it and pushes a value. Each
 * body struct checks the whole argument list first and returns kNoMatch with the error record
 * filled when it does not fit, kBadSelf when the self box holds a null pointer, and otherwise the
 * number of results it pushed. RegisterContainer binds one set of bodies to member names for a
 * list type, and the seven exported Register functions pick the types.
 */
#include "bindings/ContainerBindings.h"

#include <memory>
#include <string>

#include "bindings/DataTypes.h"
#include "script/Binding.h"

namespace bindings {
namespace {

using script::detail::kBadSelf;
using script::detail::kNoMatch;
using script::detail::NameOf;

// How one element type travels between the stack and the array.
template <class E>
struct Element;

template <>
struct Element<int> {
  static bool Check(lua_State* L, int index, tolua::Error* error) { return tolua::IsNumber(L, index, false, error); }
  static int Get(lua_State* L, int index) { return script::detail::ToNumber<int>(L, index); }
  static void Push(lua_State* L, int value) { lua_pushnumber(L, value); }
};

template <>
struct Element<double> {
  static bool Check(lua_State* L, int index, tolua::Error* error) { return tolua::IsNumber(L, index, false, error); }
  static double Get(lua_State* L, int index) { return lua_tonumber(L, index); }
  static void Push(lua_State* L, double value) { lua_pushnumber(L, value); }
};

// Texts are kept and given back up to their first zero byte.
template <>
struct Element<std::string> {
  static bool Check(lua_State* L, int index, tolua::Error* error) { return tolua::IsString(L, index, false, error); }
  static std::string Get(lua_State* L, int index) {
    const char* text = lua_tostring(L, index);
    // lua_tostring gives null for a value it cannot convert; that case yields an empty text
    // instead of constructing a string from null.
    return text ? std::string(text) : std::string();
  }
  static void Push(lua_State* L, const std::string& value) { lua_pushstring(L, value.c_str()); }
};

template <class T>
struct Element<std::shared_ptr<T>> {
  static bool Check(lua_State* L, int index, tolua::Error* error) {
    return tolua::IsUsertype(L, index, NameOf<T>(), false, error);
  }
  static std::shared_ptr<T> Get(lua_State* L, int index) {
    // FindShared looks up the shared pointer kept for the object at index, and the cast restores
    // the element type, so the list and Lua share ownership of one object.
    return std::static_pointer_cast<T>(script::detail::FindShared(L, index));
  }
  static void Push(lua_State* L, const std::shared_ptr<T>& value) {
    script::detail::PushObject(L, value.get());
    // For a null element only PushObject runs; KeepShared is called only for a live pointer.
    if (value) script::detail::KeepShared(L, value);
  }
};

template <class T>
struct Element<T*> {
  static bool Check(lua_State* L, int index, tolua::Error* error) {
    return tolua::IsUsertype(L, index, NameOf<T>(), false, error);
  }
  // A list of raw pointers never frees what it holds; reading and pushing pass the pointer as it
  // is.
  static T* Get(lua_State* L, int index) { return static_cast<T*>(tolua::ToUsertype(L, index, nullptr)); }
  static void Push(lua_State* L, T* value) { script::detail::PushObject(L, value); }
};

// Works for any list type that exposes value_type, so the string and pointer list aliases reuse
// the same bodies.
template <class V>
using ElementOf = Element<typename V::value_type>;

// The container in the box at index 1, after its type check.
template <class V>
V* Self(lua_State* L) {
  // Only called after IsUsertype accepted index 1; the box may still hold null, which every body
  // turns into kBadSelf.
  return static_cast<V*>(tolua::ToUsertype(L, 1, nullptr));
}

// The index at stack position 2 when it names an element; else fills the error record.
template <class V>
bool ElementIndex(lua_State* L, const V& list, std::size_t* index, tolua::Error* error) {
  const int64_t value = script::detail::ToNumber<int64_t>(L, 2);
  // Negatives are rejected before the unsigned compare. On a three-element list, 2 gives index 2,
  // while 3 and -1 fill the error record.
  if (value >= 0 && static_cast<uint64_t>(value) < list.size()) {
    *index = static_cast<std::size_t>(value);
    return true;
  }
  // The record points at argument 2 and names the valid range instead of a type.
  error->index = 2;
  error->array = false;
  error->type = "index from 0 to size - 1";
  return false;
}

template <class V>
struct ClearBody {
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    // IsNoObject at 2 rejects any argument after self.
    if (!tolua::IsUsertype(L, 1, NameOf<V>(), false, error) || !tolua::IsNoObject(L, 2, error)) return kNoMatch;
    V* self = Self<V>(L);
    if (!self) return kBadSelf;
    self->clear();
    return 0;
  }
};

template <class V>
struct SizeBody {
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    // Checks against the const type name, as the const .geti body does.
    if (!tolua::IsUsertype(L, 1, NameOf<const V>(), false, error) || !tolua::IsNoObject(L, 2, error))
      return kNoMatch;
    V* self = Self<V>(L);
    if (!self) return kBadSelf;
    // The count comes back as a lua_Number.
    lua_pushnumber(L, static_cast<lua_Number>(self->size()));
    return 1;
  }
};

template <class V, bool kConst>
struct GetiBody {
  using Self_ = std::conditional_t<kConst, const V, V>;
  // Registered twice under .geti, once with a const self and once without; both push the element
  // through Element<E>::Push.
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    if (!tolua::IsUsertype(L, 1, NameOf<Self_>(), false, error) || !tolua::IsNumber(L, 2, false, error) ||
        !tolua::IsNoObject(L, 3, error))
      return kNoMatch;
    V* self = Self<V>(L);
    if (!self) return kBadSelf;
    std::size_t index = 0;
    // An out-of-range index returns kNoMatch carrying the record ElementIndex filled, rather than
    // pushing nil.
    if (!ElementIndex(L, *self, &index, error)) return kNoMatch;
    ElementOf<V>::Push(L, (*self)[index]);
    return 1;
  }
};

template <class V>
struct SetiBody {
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    if (!tolua::IsUsertype(L, 1, NameOf<V>(), false, error) || !tolua::IsNumber(L, 2, false, error) ||
        !ElementOf<V>::Check(L, 3, error) || !tolua::IsNoObject(L, 4, error))
      return kNoMatch;
    V* self = Self<V>(L);
    if (!self) return kBadSelf;
    std::size_t index = 0;
    // The value is read only after the type checks and the index check, so a rejected call leaves
    // the list untouched.
    if (!ElementIndex(L, *self, &index, error)) return kNoMatch;
    (*self)[index] = ElementOf<V>::Get(L, 3);
    return 0;
  }
};

template <class V>
struct PushBackBody {
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    if (!tolua::IsUsertype(L, 1, NameOf<V>(), false, error) || !ElementOf<V>::Check(L, 2, error) ||
        !tolua::IsNoObject(L, 3, error))
      return kNoMatch;
    V* self = Self<V>(L);
    if (!self) return kBadSelf;
    // push_back may throw, for example on allocation; PushCurrentException turns the exception
    // into a Lua result, since one leaving this noexcept function would call std::terminate.
    try {
      self->push_back(ElementOf<V>::Get(L, 2));
    } catch (...) {
      return script::detail::PushCurrentException(L);
    }
    return 0;
  }
};

template <class V, bool kLocal>
struct NewBody {
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    // new takes the class table itself (IsUsertable), not an instance, and no other argument.
    if (!tolua::IsUsertable(L, 1, NameOf<V>(), false, error) || !tolua::IsNoObject(L, 2, error)) return kNoMatch;
    script::detail::PushObject(L, new V());
    // new_local and a call on the class table register the object for collection; plain new only
    // marks it as made, leaving its freeing to delete.
    if (kLocal) tolua::RegisterGc(L, -1);
    else tolua::MarkMade(L, -1);
    return 1;
  }
};

template <class V>
void RegisterContainer(lua_State* L, const char* luaName) {
  // .geti and .seti are the hooks behind list[i], and .call lets the class table be called like
  // new_local; kDeletes with the closing Delete() gives each list its delete member.
  script::Class<V>(L, luaName, script::kDeletes)
      .template Custom<ClearBody<V>>("clear", "clear")
      .template Custom<SizeBody<V>>("size", "size")
      .template Custom<GetiBody<V, true>>(".geti", ".geti")
      .template Custom<GetiBody<V, false>>(".geti", ".geti")
      .template Custom<SetiBody<V>>(".seti", ".seti")
      .template Custom<PushBackBody<V>>("push_back", "push_back")
      .template Custom<NewBody<V, false>>("new", "new")
      .template Custom<NewBody<V, true>>("new_local", "new")
      .template Custom<NewBody<V, true>>(".call", "new")
      .Delete();
}

}  // namespace

// Each Lua name here must equal the name in the class list entry that calls this function.
void RegisterIntVector(lua_State* L) { RegisterContainer<std::vector<int>>(L, "vector_int_"); }
void RegisterStringVector(lua_State* L) { RegisterContainer<StringVector>(L, "vector_string_"); }
void RegisterStdStringVector(lua_State* L) { RegisterContainer<std::vector<std::string>>(L, "vector_std__string_"); }
void RegisterDoubleVector(lua_State* L) { RegisterContainer<std::vector<double>>(L, "vector_double_"); }
void RegisterJotletFileVector(lua_State* L) { RegisterContainer<JotletFileVector>(L, "vector_JotletFile__"); }
void RegisterDeviceVector(lua_State* L) { RegisterContainer<DeviceVector>(L, "vector_IDataSourceDevice__"); }
void RegisterGitLogVector(lua_State* L) { RegisterContainer<GitLogVector>(L, "vector_GitLog__"); }

}  // namespace bindings
