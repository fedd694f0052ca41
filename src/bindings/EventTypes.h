#pragma once
// Script type names of the event interfaces, the script event objects and the event records. Records
// are borrowed for the length of one Execute; the event objects are the script's (`new`) or Lua's
// (`new_local`), and holders never delete them.
#include "bindings/ScriptEvents.h"
#include "interf/HostEvents.h"
#include "script/BindingPolicies.h"

QUORVEL_SCRIPT_TYPE(event::IEvent, "IEvent");
QUORVEL_SCRIPT_TYPE(event::ScriptEvent, "ScriptEvent");
QUORVEL_SCRIPT_TYPE(event::KeyboardEvent, "KeyboardEvent");
QUORVEL_SCRIPT_TYPE(event::IKeyboardEvent, "IKeyboardEvent");
QUORVEL_SCRIPT_TYPE(event::ScriptKeyboardEvent, "ScriptKeyboardEvent");
