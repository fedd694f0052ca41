/*
 * Registers the script classes of the event interfaces, the script event objects and the keyboard
 * event record. Each script event class gets three constructors (`new`, `new_local` and a call of
 * the class table) from ScriptEventNewBody, which builds the object from the script service and a
 * reference to the script function. RegisterScriptEventClass ties each class to its interface as
 * its base. The keyboard record's `target` is read and written through custom bodies, as a bare
 * address.
 */
#include "bindings/EventBindings.h"

#include "bindings/EventTypes.h"
#include "bindings/ToolkitTypes.h"
#include "interf/IScriptService.h"
#include "script/Binding.h"
#include "script/FunctionRefs.h"
#include "script/ServiceTypes.h"

namespace bindings {
namespace {

using script::detail::kBadValue;
using script::detail::kBadVariableSelf;
using script::detail::kNoMatch;
using script::detail::NameOf;

// `new`, `new_local` and calling the class table of a script event class: (class table, service,
// function). The service must be there: an event without one could never run.
template <class T, bool kLocal>
struct ScriptEventNewBody {
  // Argument 1 must be this class's table and argument 4 must be absent, so the call takes exactly
  // the service and one more value.
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    if (!tolua::IsUsertable(L, 1, NameOf<T>(), false, error) ||
        !tolua::IsObject(L, 2, NameOf<service::IScriptService>(), error) || !tolua::IsNoObject(L, 4, error))
      return kNoMatch;
    auto* service = static_cast<service::IScriptService*>(tolua::ToUsertype(L, 2, nullptr));
    // The registry reference to argument 3 goes to the new object with the service.
    const int ref = script::RefScriptFunction(L, 3);
    script::detail::PushObject(L, new T(service, ref));
    // `new_local` and the call form put the object under Lua's collector, which deletes it
    // (kDeletes); `new` only marks it as made and registers no collector.
    if (kLocal) tolua::RegisterGc(L, -1);
    else tolua::MarkMade(L, -1);
    return 1;
  }
};

template <class T, class Base>
void RegisterScriptEventClass(lua_State* L, const char* luaName) {
  // For example, ScriptEvent registered over IEvent, which gives scripts `Execute`.
  script::Class<T, Base>(L, luaName, script::kDeletes)
      .template Custom<ScriptEventNewBody<T, false>>("new", "new")
      .template Custom<ScriptEventNewBody<T, true>>("new_local", "new")
      .template Custom<ScriptEventNewBody<T, true>>(".call", "new");
}

// `target` of a keyboard record: the receiver's address as a light userdata (nil for none).
struct TargetGetBody {
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    // The getter accepts a const record; the setter below needs a non-const one.
    if (!tolua::IsUsertype(L, 1, NameOf<const event::KeyboardEvent>(), false, error)) return kBadVariableSelf;
    auto* self = static_cast<event::KeyboardEvent*>(tolua::ToUsertype(L, 1, nullptr));
    if (!self) return kBadVariableSelf;
    // A light userdata holds only the address, with no type, so scripts can compare or pass it
    // back but not call through it.
    if (self->target) lua_pushlightuserdata(L, self->target);
    else lua_pushnil(L);
    return 1;
  }
};

// Takes nil, a light userdata or a box (its object's address).
struct TargetSetBody {
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    if (!tolua::IsUsertype(L, 1, NameOf<event::KeyboardEvent>(), false, error)) return kBadVariableSelf;
    auto* self = static_cast<event::KeyboardEvent*>(tolua::ToUsertype(L, 1, nullptr));
    if (!self) return kBadVariableSelf;
    switch (lua_type(L, 2)) {
      case LUA_TNIL: self->target = nullptr; return 0;
      case LUA_TLIGHTUSERDATA: self->target = lua_touserdata(L, 2); return 0;
      // Any full userdata is taken, and its object pointer is stored whatever its type.
      case LUA_TUSERDATA: self->target = tolua::ToUsertype(L, 2, nullptr); return 0;
      // Numbers, strings, tables and the like raise a value error on argument 2 naming "userdata".
      default:
        error->index = 2;
        error->array = false;
        error->type = "userdata";
        return kBadValue;
    }
  }
};

}  // namespace

void RegisterEvent(lua_State* L) {
  // `Execute` is the only member scripts see on IEvent.
  script::Class<event::IEvent>(L, "IEvent").Method<&event::IEvent::Execute>("Execute");
}

void RegisterScriptEvent(lua_State* L) { RegisterScriptEventClass<event::ScriptEvent, event::IEvent>(L, "ScriptEvent"); }

void RegisterKeyboardEvent(lua_State* L) {
  script::Class<event::KeyboardEvent>(L, "KeyboardEvent")
      .CustomVariable<TargetGetBody, TargetSetBody>("target")
      .Variable<&event::KeyboardEvent::ctrlKey>("ctrlKey")
      .Variable<&event::KeyboardEvent::shiftKey>("shiftKey")
      .Variable<&event::KeyboardEvent::altKey>("altKey")
      .Variable<&event::KeyboardEvent::metaKey>("metaKey")
      .Variable<&event::KeyboardEvent::keyCode>("keyCode")
      .Variable<&event::KeyboardEvent::code>("code");
}

// IKeyboardEvent has no members here; it is registered so that ScriptKeyboardEvent has a base to
// sit under.
void RegisterKeyboardEventInterface(lua_State* L) { script::Class<event::IKeyboardEvent>(L, "IKeyboardEvent"); }

void RegisterScriptKeyboardEvent(lua_State* L) {
  RegisterScriptEventClass<event::ScriptKeyboardEvent, event::IKeyboardEvent>(L, "ScriptKeyboardEvent");
}

}  // namespace bindings

namespace bindings {

void RegisterFocusEventInterface(lua_State* L) {
  script::Class<ui::IFocusEvent>(L, "IFocusEvent").Method<&ui::IFocusEvent::Execute>("Execute");
}

void RegisterScriptFocusEvent(lua_State* L) {
  RegisterScriptEventClass<event::ScriptFocusEvent, ui::IFocusEvent>(L, "ScriptFocusEvent");
}

// IMouseEvent and IMessageEvent likewise have no members, only a type for their script event
// classes to sit under.
void RegisterMouseEventInterface(lua_State* L) { script::Class<ui::IMouseEvent>(L, "IMouseEvent"); }

void RegisterMessageEventInterface(lua_State* L) { script::Class<ui::IMessageEvent>(L, "IMessageEvent"); }

void RegisterScriptMouseEvent(lua_State* L) {
  RegisterScriptEventClass<event::ScriptMouseEvent, ui::IMouseEvent>(L, "ScriptMouseEvent");
}

void RegisterScriptMessageEvent(lua_State* L) {
  RegisterScriptEventClass<event::ScriptMessageEvent, ui::IMessageEvent>(L, "ScriptMessageEvent");
}

void RegisterControlEventInterface(lua_State* L) {
  script::Class<ui::IControlEvent>(L, "IControlEvent").Method<&ui::IControlEvent::Execute>("Execute");
}

void RegisterScriptControlEvent(lua_State* L) {
  RegisterScriptEventClass<event::ScriptControlEvent, ui::IControlEvent>(L, "ScriptControlEvent");
}

}  // namespace bindings
