/*
 * Runs script functions as host event handlers. Each Script*Event holds a service and a function
 * ref, and its Execute calls ExecuteScriptFunction with the record (if any), the record's type
 * name and its size. ExecuteScriptFunction pushes the record's box, then the function, and calls
 * it under a BorrowScope. Afterwards it empties the box, so a kept reference cannot reach the
 * vanished record. AttachClickEvent and AttachSelectEvent hook such events onto toolkit controls.
 */
#include "bindings/ScriptEvents.h"

#include <string>

#include "common/Log.h"
#include "interf/IScriptService.h"
#include "script/BindingRuntime.h"
#include "script/LuaCall.h"
#include "thread/ThreadCheck.h"
#include "ui/Control.h"

namespace event {
namespace {

// Clears the pointer slot only when it still points at this record, so a box now pointing
// elsewhere is untouched; with a null record, or no userdata at `index`, nothing happens.
void EmptyRecordBox(lua_State* L, int index, const void* record) {
  if (!record || lua_type(L, index) != LUA_TUSERDATA) return;
  auto* slot = static_cast<void**>(lua_touserdata(L, index));
  if (*slot == record) *slot = nullptr;
}

}  // namespace

void ExecuteScriptFunction(service::IScriptService* service, int ref, const char* where, void* record,
                           const char* type, std::size_t size) {
  QUORVEL_ASSERT_UI_THREAD();
  // A null service, or a service with no state, logs a warning and returns before touching any
  // stack.
  lua_State* L = service ? service->GetState() : nullptr;
  if (!L) {
    LOG_AS(::qlog::Severity::warning, where, "execute error!");
    return;
  }
  const int top = lua_gettop(L);
  luaL_checkstack(L, 6, "script event");
  // [box]: the record's box stays below the function, so that it outlives the call.
  if (record) tolua::PushRecord(L, record, type);
  service->PushScriptFunction(ref);  // [box, function]
  if (!lua_isfunction(L, -1)) {
    LOG_AS(::qlog::Severity::warning, where, "execute error!");
    // The box was already pushed, so it is emptied here just as after a call, before the stack is
    // cut back to `top`.
    EmptyRecordBox(L, top + 1, record);
    lua_settop(L, top);
    return;
  }
  int arguments = 0;
  if (record) {
    // A copy is passed because the call consumes the function and its argument; the original at
    // top + 1 stays for the emptying below.
    lua_pushvalue(L, top + 1);  // [box, function, box]
    arguments = 1;
  }
  std::string error;
  bool called = false;
  {
    tolua::BorrowScope lent(L, record, size);
    called = script::Call(L, arguments, &error);
  }
  if (!called) LOG_AS(::qlog::Severity::warning, where, "execute error %s", error.c_str());
  EmptyRecordBox(L, top + 1, record);  // made before the call began, so not noted by the scope
  lua_settop(L, top);
}

void ScriptEvent::Execute() { ExecuteScriptFunction(service_, ref_, "event::ScriptEvent::Execute"); }

void ScriptKeyboardEvent::Execute(KeyboardEvent* record) {
  ExecuteScriptFunction(service_, ref_, "event::ScriptKeyboardEvent::Execute", record, "KeyboardEvent",
                        sizeof(KeyboardEvent));
}

void ScriptFocusEvent::Execute(ui::FocusEvent record) {
  // The record is a by-value parameter, so &record points into this frame and exists only until
  // Execute returns; that is why it is lent and its box emptied.
  ExecuteScriptFunction(service_, ref_, "event::ScriptFocusEvent::Execute", &record, "FocusEvent", sizeof(record));
}

void ScriptMouseEvent::Execute(ui::MouseEvent record) {
  ExecuteScriptFunction(service_, ref_, "event::ScriptMouseEvent::Execute", &record, "MouseEvent", sizeof(record));
}

void ScriptMessageEvent::Execute(ui::MessageEvent record) {
  ExecuteScriptFunction(service_, ref_, "event::ScriptMessageEvent::Execute", &record, "MessageEvent", sizeof(record));
}

void ScriptControlEvent::Execute() { ExecuteScriptFunction(service_, ref_, "event::ScriptControlEvent::Execute"); }

void AttachClickEvent(ui::Control* control, ui::IMouseEvent* action) {
  if (!control || !action) return;
  // The handler captures only the raw pointer and answers true after running the action.
  control->AttachEvent(ui::kEventClick, [action](const ui::EventArgs& args) {
    action->Execute(ui::MouseEventFrom(args));
    return true;
  });
}

void AttachSelectEvent(ui::Control* control, ui::IControlEvent* action) {
  if (!control || !action) return;
  control->AttachEvent(ui::kEventSelect, [action](const ui::EventArgs&) {
    action->Execute();
    return true;
  });
}

}  // namespace event
