/*
 * Runs script callbacks for UI events. Each Execute names its log location and the records it
 * lends. ExecuteScriptFunction fetches the function kept under the event's ref, passes the first
 * record as the only argument, calls it protected and logs any failure instead of raising.
 * Afterwards it calls tolua::EmptyBox for every listed record, including parts reached through its
 * fields. The Attach functions wire a control's click and select events to such actions.
 */
#include "script/ScriptEvents.h"

#include <string>

#include "common/Log.h"
#include "interf/IScriptService.h"
#include "script/BindingRuntime.h"
#include "script/LuaCall.h"
#include "ui/Control.h"

namespace event {

void ExecuteScriptFunction(service::IScriptService* service, int ref, const char* where,
                           std::initializer_list<BorrowedRecord> records) {
  lua_State* L = service ? service->GetState() : nullptr;
  if (!L) {
    LOG_AS(::qlog::Severity::warning, where, "execute error!");
    return;
  }
  // The saved top is restored on every path, whatever the call pushed or left.
  const int top = lua_gettop(L);
  luaL_checkstack(L, 3, "script event");
  service->PushScriptFunction(ref);  // [function]
  if (!lua_isfunction(L, -1)) {
    LOG_AS(::qlog::Severity::warning, where, "execute error!");
    lua_settop(L, top);
    return;
  }
  int arguments = 0;
  // Only the first record becomes the argument; the others are listed so that their boxes, made
  // when a script reads those fields, are handled after the call.
  if (records.size() > 0) {
    const BorrowedRecord& first = *records.begin();
    tolua_pushusertype(L, const_cast<void*>(first.first), first.second);  // [function, record]
    arguments = 1;
  }
  std::string error;
  if (!script::Call(L, arguments, &error)) LOG_AS(::qlog::Severity::warning, where, "execute error %s", error.c_str());
  lua_settop(L, top);
  // Runs after the call and before the records go out of scope, since several are by-value
  // parameters whose addresses stop being valid when Execute returns.
  for (const BorrowedRecord& record : records) tolua::EmptyBox(L, record.first, record.second);
}

void ScriptEvent::Execute() { ExecuteScriptFunction(service_, ref_, "event::ScriptEvent::Execute", {}); }

// A null record still runs the function, with no argument.
void ScriptKeyboardEvent::Execute(KeyboardEvent* record) {
  if (!record) {
    ExecuteScriptFunction(service_, ref_, "event::ScriptKeyboardEvent::Execute", {});
    return;
  }
  ExecuteScriptFunction(service_, ref_, "event::ScriptKeyboardEvent::Execute", {{record, "KeyboardEvent"}});
}

void ScriptFocusEvent::Execute(ui::FocusEvent record) {
  ExecuteScriptFunction(service_, ref_, "event::ScriptFocusEvent::Execute",
                        {{&record, "FocusEvent"}, {&record.msg, "EventArgs"}, {&record.msg.ptMouse, "POINT"}});
}

void ScriptMouseEvent::Execute(ui::MouseEvent record) {
  ExecuteScriptFunction(service_, ref_, "event::ScriptMouseEvent::Execute",
                        {{&record, "MouseEvent"}, {&record.msg, "EventArgs"}, {&record.msg.ptMouse, "POINT"}});
}

void ScriptMessageEvent::Execute(ui::MessageEvent record) {
  ExecuteScriptFunction(service_, ref_, "event::ScriptMessageEvent::Execute",
                        {{&record, "MessageEvent"}, {&record.msg, "EventArgs"}, {&record.msg.ptMouse, "POINT"}});
}

void ScriptControlEvent::Execute() { ExecuteScriptFunction(service_, ref_, "event::ScriptControlEvent::Execute", {}); }

void AttachClickEvent(ui::Control* control, ui::IMouseEvent* action) {
  if (!control || !action) return;
  // The action is captured as a raw pointer, so it must stay alive for as long as the control can
  // fire the event.
  control->AttachEvent(ui::kEventClick, [action](const ui::EventArgs& args) {
    ui::MouseEvent record;
    record.msg = args;
    record.x = args.ptMouse.x;
    record.y = args.ptMouse.y;
    record.button = args.button;
    action->Execute(record);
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
