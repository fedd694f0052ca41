#pragma once
// The key press record that windows and editors hand to their keyboard actions.
#include <cstdint>

#include "interf/HostEvents.h"

namespace gui {

// The record of a key press on `target` (the window or editor that took it; not owned): the key code,
// its copy in keyCode2, the character's low byte as the one-character `code`, and the modifier keys as
// they are down now (Meta never). A window passes the message's key code as the character too; the
// rich-text editor passes the character it received.
event::KeyboardEvent MakeKeyboardRecord(void* target, int32_t keyCode, uint32_t character);

}  // namespace gui
