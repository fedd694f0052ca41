#pragma once
// The one table from Qt keys to Win32 virtual-key codes.
#include <Qt>

#include "ui/Types.h"

namespace ui {

struct VirtualKey {
  int code = 0;           // 0 when the key has no virtual-key code
  bool extended = false;  // the extended-key bit (24) of the key message's second parameter
};

// A key whose character has no code (a letter of a non-Latin layout: Cyrillic, Greek, Hebrew, Arabic ...) has the
// code of the same physical key, `nativeScanCode` (the X key code), in the US layout, so that chords act on every
// layout; so has every key held with Ctrl or Alt whose character is no Latin letter (a combining mark, a sign,
// punctuation, a digit, or several characters). Qt itself gives a key held with Ctrl the character of the first
// Latin layout of the X server's keymap.
VirtualKey VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode = 0);
// A key held with Ctrl or Alt (not a keypad key) whose character is no Latin letter: a chord of its physical key.
bool IsChordKey(int qtKey, Qt::KeyboardModifiers modifiers);
// The second parameter of a key message: repeat count 1, scan code, extended bit, previous state, transition.
LPARAM KeyLParam(const VirtualKey& key, quint32 scanCode, bool autoRepeat, bool keyUp);
// Records a key going down or up for GetKeyState.
void NoteKeyState(int virtualKey, bool down);
// Records the modifiers of a key press or mouse event.
void NoteModifiers(Qt::KeyboardModifiers modifiers);
void ResetKeyStates();

}  // namespace ui
