/*
 * Holds the one installed listener in a file-level pointer and passes each non-null object to it.
 */
#include "common/DestroyHook.h"

namespace lifetime {
namespace {
DestroyListener g_listener = nullptr;
}

void SetDestroyListener(DestroyListener listener) { g_listener = listener; }

void NotifyDestroyed(const void* object) {
  if (g_listener && object) g_listener(object);
}

}  // namespace lifetime
