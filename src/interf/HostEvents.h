#pragma once
// Event interfaces of the system's own windows and editors (the toolkit has its own for focus, mouse,
// message and control events). Holders keep plain pointers to implementations and never delete them.
#include <cstdint>
#include <string>

namespace event {

// A key press as windows and editors report it to keyboard actions.
struct KeyboardEvent {
  void* target = nullptr;  // the window or editor that received the key; not owned
  bool ctrlKey = false;
  bool shiftKey = false;
  bool altKey = false;
  bool metaKey = false;
  int32_t keyCode = 0;    // virtual-key code
  int32_t keyCode2 = 0;   // the same code, kept by the rich-text editor; scripts do not see it
  std::string code;       // the key's character as a one-character text
};

class IEvent {
 public:
  virtual void Execute() = 0;

 protected:
  ~IEvent() = default;
};

class IKeyboardEvent {
 public:
  virtual void Execute(KeyboardEvent* record) = 0;

 protected:
  ~IKeyboardEvent() = default;
};

// Keeps a script's event alive for a holder that runs it later (a timer task): the holder runs the event
// only while Alive() answers true, which it stops doing once the script state has closed.
class IEventKeeper {
 public:
  virtual ~IEventKeeper() = default;
  virtual bool Alive() const = 0;
};

}  // namespace event
