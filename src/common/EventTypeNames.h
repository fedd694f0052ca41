/*
 * A compile-time table of names, indexed by the event type's value; the trailing comments mark
 * every fifth index, up to 54.
 */
#pragma once
// The UI event types by value: entry i names event type i. Scripts see the same names as constants.
#include <array>
#include <string_view>

// The bound must equal the number of names. An extra name fails to compile, and a missing one
// leaves empty names at the end. Inserting a name in the middle shifts every later index by one,
// so the order must follow the values exactly.
inline constexpr std::array<std::string_view, 55> EventTypeNames = {
    "kEventInternalDoubleClick",   // 0
    "kEventInternalMenu",
    "kEventInternalSetFocus",
    "kEventInternalKillFocus",
    "kEventNone",
    "kEventFirst",                 // 5
    "kEventAll",
    "kEventKeyBegin",
    "kEventKeyDown",
    "kEventKeyUp",
    "kEventChar",                  // 10
    "kEventSystemKey",
    "kEventKeyEnd",
    "kEventMouseBegin",
    "kEventMouseMove",
    "kEventMouseEnter",            // 15
    "kEventMouseLeave",
    "kEventMouseHover",
    "kEventMouseButtonDown",
    "kEventMouseButtonUp",
    "kEventMouseRightButtonDown",  // 20
    "kEventMouseRightButtonUp",
    "kEventMouseDoubleClick",
    "kEventMouseMenu",
    "kEventMouseScrollWheel",
    "kEventMouseEnd",              // 25
    "kEventTouchBegin",
    "kEventTouchDown",
    "kEventTouchMove",
    "kEventTouchUp",
    "kEventTouchEnd",              // 30
    "kEventPointBegin",
    "kEventPointDown",
    "kEventPointMove",
    "kEventPointUp",
    "kEventPointEnd",              // 35
    "kEventSetFocus",
    "kEventKillFocus",
    "kEventWindowSize",
    "kEventWindowClose",
    "kEventSetCursor",             // 40
    "kEventClick",
    "kEventSelect",
    "kEventUnSelect",
    "kEventTextChange",
    "kEventReturn",                // 45
    "kEventTab",
    "kEventCustomLinkClick",
    "kEventImeStartComposition",
    "kEventImeEndComposition",
    "kEventScrollChange",          // 50
    "kEventValueChange",
    "kEventResize",
    "kEventNotify",
    "kEventLast",                  // 54
};
