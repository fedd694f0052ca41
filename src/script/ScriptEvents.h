#pragma once
// Host event objects backed by a script function: a holder (a window's action list, a control's handler
// list) calls Execute like any other implementation, and the function kept under the object's id runs
// in the script service's state. Scripts make them with `new` and the service and the function.
//
// Records handed to the function are borrowed: when the function returns, their boxes are emptied, so a
// script that kept one gets "invalid 'self'" instead of reading a record that no longer exists.
#include <initializer_list>
#include <utility>

#include "interf/HostEvents.h"

namespace service {
class IScriptService;
}

namespace event {

// A record handed to the function: its address and script type name.
using BorrowedRecord = std::pair<const void*, const char*>;

// Runs the function kept under `ref` with the first record (if any) as its argument, protected, then
// empties the boxes of every record listed. A missing function or state logs WARN "execute error!", an
// error in the function WARN "execute error " + its text; both under `where`. The stack is left as found.
void ExecuteScriptFunction(service::IScriptService* service, int ref, const char* where,
                           std::initializer_list<BorrowedRecord> records);

class ScriptEvent final : public IEvent {
 public:
  ScriptEvent(service::IScriptService* service, int ref) : ref_(ref), service_(service) {}
  void Execute() override;

 private:
  int ref_;
  service::IScriptService* service_;
};

class ScriptKeyboardEvent final : public IKeyboardEvent {
 public:
  ScriptKeyboardEvent(service::IScriptService* service, int ref) : ref_(ref), service_(service) {}
  void Execute(KeyboardEvent* record) override;

 private:
  int ref_;
  service::IScriptService* service_;
};

}  // namespace event
