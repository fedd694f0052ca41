#pragma once
// The event record the toolkit hands to controls and handlers, the event types, and the event interfaces.
#include <cstdint>
#include <functional>
#include <string>

#include "ui/Types.h"

namespace ui {

class Control;

enum EventType : int32_t {
  kEventInternalDoubleClick = 0,
  kEventInternalMenu,
  kEventInternalSetFocus,
  kEventInternalKillFocus,
  kEventNone,
  kEventFirst,  // 5
  kEventAll,
  kEventKeyBegin,
  kEventKeyDown,
  kEventKeyUp,
  kEventChar,  // 10
  kEventSystemKey,
  kEventKeyEnd,
  kEventMouseBegin,
  kEventMouseMove,
  kEventMouseEnter,  // 15
  kEventMouseLeave,
  kEventMouseHover,
  kEventMouseButtonDown,
  kEventMouseButtonUp,
  kEventMouseRightButtonDown,  // 20
  kEventMouseRightButtonUp,
  kEventMouseDoubleClick,
  kEventMouseMenu,
  kEventMouseScrollWheel,
  kEventMouseEnd,  // 25
  kEventTouchBegin,
  kEventTouchDown,
  kEventTouchMove,
  kEventTouchUp,
  kEventTouchEnd,  // 30
  kEventPointBegin,
  kEventPointDown,
  kEventPointMove,
  kEventPointUp,
  kEventPointEnd,  // 35
  kEventSetFocus,
  kEventKillFocus,
  kEventWindowSize,
  kEventWindowClose,
  kEventSetCursor,  // 40
  kEventClick,
  kEventSelect,
  kEventUnSelect,
  kEventTextChange,
  kEventReturn,  // 45
  kEventTab,
  kEventCustomLinkClick,
  kEventImeStartComposition,
  kEventImeEndComposition,
  kEventScrollChange,  // 50
  kEventValueChange,
  kEventResize,
  kEventNotify,
  kEventLast,  // 54
};

// Mouse buttons in EventArgs::button.
inline constexpr int32_t kMouseButtonNone = 0;
inline constexpr int32_t kMouseButtonLeft = 1;
inline constexpr int32_t kMouseButtonRight = 2;
inline constexpr int32_t kMouseButtonMiddle = 4;

struct EventArgs {
  int32_t Type = kEventNone;
  Control* pSender = nullptr;
  uint32_t dwTimestamp = 0;
  int32_t button = kMouseButtonNone;
  POINT ptMouse;
  uint16_t chKey = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
  float pressure = 0;

  // Stops the event: later handlers and the default handling of the control do not see it.
  void stopPropagation() const { stopped_ = true; }
  bool isPropagationStopped() const { return stopped_; }
  std::string ToString() const;

 private:
  mutable bool stopped_ = false;
};

// Records handed to the event interfaces.
struct FocusEvent {
  EventArgs msg;
  bool focus = false;
};
struct MouseEvent {
  EventArgs msg;
  int32_t x = 0;
  int32_t y = 0;
  int32_t button = 0;
};
// The record of a mouse message: the message with its position and button copied out.
inline MouseEvent MouseEventFrom(const EventArgs& msg) {
  MouseEvent record;
  record.msg = msg;
  record.x = msg.ptMouse.x;
  record.y = msg.ptMouse.y;
  record.button = msg.button;
  return record;
}
struct MessageEvent {
  EventArgs msg;
};

class IFocusEvent {
 public:
  virtual ~IFocusEvent() = default;
  virtual void Execute(FocusEvent event) = 0;
};
class IMouseEvent {
 public:
  virtual ~IMouseEvent() = default;
  virtual void Execute(MouseEvent event) = 0;
};
class IMessageEvent {
 public:
  virtual ~IMessageEvent() = default;
  virtual void Execute(MessageEvent event) = 0;
};
class IControlEvent {
 public:
  virtual ~IControlEvent() = default;
  virtual void Execute() = 0;
};

// A handler in a control's per-event list; answering false ends the list and skips the control's own handling.
using EventCallback = std::function<bool(const EventArgs&)>;

}  // namespace ui
