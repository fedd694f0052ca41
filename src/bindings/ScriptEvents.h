#pragma once
// Host event objects backed by a script function: a holder (a window's action list, a control's handler
// list) calls Execute like any other implementation, and the function kept under the object's id runs
// in the script service's state. Scripts make them with `new` and the service and the function.
//
// Records handed to the function are borrowed: when the function returns, their boxes are emptied, so a
// script that kept one gets "invalid 'self'" instead of reading a record that no longer exists.
#include <cstddef>

#include "interf/HostEvents.h"
#include "ui/EventArgs.h"

namespace service {
class IScriptService;
}

namespace event {

// Runs the function kept under `ref`, protected, with `record` (when not null) pushed as `type` (a string
// with static storage) and lent for the call (tolua::BorrowScope over its `size` bytes). A missing function
// or state logs WARN "execute error!", an error in the function WARN "execute error " + its text; both
// under `where`. The stack is left as found.
void ExecuteScriptFunction(service::IScriptService* service, int ref, const char* where, void* record = nullptr,
                           const char* type = nullptr, std::size_t size = 0);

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

// The script event of one toolkit interface: Execute runs the function with the record (if any).
class ScriptFocusEvent final : public ui::IFocusEvent {
 public:
  ScriptFocusEvent(service::IScriptService* service, int ref) : ref_(ref), service_(service) {}
  void Execute(ui::FocusEvent record) override;

 private:
  int ref_;
  service::IScriptService* service_;
};

class ScriptMouseEvent final : public ui::IMouseEvent {
 public:
  ScriptMouseEvent(service::IScriptService* service, int ref) : ref_(ref), service_(service) {}
  void Execute(ui::MouseEvent record) override;

 private:
  int ref_;
  service::IScriptService* service_;
};

class ScriptMessageEvent final : public ui::IMessageEvent {
 public:
  ScriptMessageEvent(service::IScriptService* service, int ref) : ref_(ref), service_(service) {}
  void Execute(ui::MessageEvent record) override;

 private:
  int ref_;
  service::IScriptService* service_;
};

class ScriptControlEvent final : public ui::IControlEvent {
 public:
  ScriptControlEvent(service::IScriptService* service, int ref) : ref_(ref), service_(service) {}
  void Execute() override;

 private:
  int ref_;
  service::IScriptService* service_;
};

// Appends to the control's click handlers one that runs `action` with a MouseEvent built from the
// event (msg a copy of it, x and y its mouse point, its button) and answers true. `action` must outlive
// the control.
void AttachClickEvent(ui::Control* control, ui::IMouseEvent* action);
// Appends to the control's select handlers one that runs `action` and answers true.
void AttachSelectEvent(ui::Control* control, ui::IControlEvent* action);

}  // namespace event
