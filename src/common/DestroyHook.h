#pragma once
// Host objects that scripts may hold (toolkit controls, windows, editors) report their end here, from
// their destructors on the UI thread, so that the script layer can empty the boxes that still point at
// them. The script layer installs the listener; without one, NotifyDestroyed does nothing.
namespace lifetime {

using DestroyListener = void (*)(const void* object);

// Installs the one listener (null removes it). UI thread.
void SetDestroyListener(DestroyListener listener);

// Called by an object that scripts may hold, as it is destroyed. UI thread.
void NotifyDestroyed(const void* object);

}  // namespace lifetime
