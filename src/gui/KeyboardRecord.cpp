/*
 * Fills a keyboard record from the arguments and the modifier keys as they are down at the call.
 */
#include "gui/KeyboardRecord.h"

#include <string>

#include "ui/WinMessages.h"

namespace gui {

event::KeyboardEvent MakeKeyboardRecord(void* target, int32_t keyCode, uint32_t character) {
  event::KeyboardEvent record;
  record.target = target;
  record.ctrlKey = ui::IsKeyDown(ui::VK_CONTROL);
  record.shiftKey = ui::IsKeyDown(ui::VK_SHIFT);
  record.altKey = ui::IsKeyDown(ui::VK_MENU);
  record.metaKey = false;
  record.keyCode = keyCode;
  record.keyCode2 = keyCode;
  // Only the low byte is kept: character 0x141 gives the one-character code 0x41.
  record.code = std::string(1, static_cast<char>(character & 0xFF));
  return record;
}

}  // namespace gui
