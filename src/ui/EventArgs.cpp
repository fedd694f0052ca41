/*
 * Formats an event's fields as one line of text; snprintf cuts off anything past the 160-byte
 * buffer.
 */
#include "ui/EventArgs.h"

#include <cstdio>

namespace ui {

std::string EventArgs::ToString() const {
  char buf[160];
  snprintf(buf, sizeof buf, "type=%d sender=%p button=%d pt=(%d,%d) key=%u wParam=%llu lParam=%lld", Type,
           static_cast<void*>(pSender), button, ptMouse.x, ptMouse.y, unsigned(chKey),
           static_cast<unsigned long long>(wParam), static_cast<long long>(lParam));
  return buf;
}

}  // namespace ui
