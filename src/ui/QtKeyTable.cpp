#include "ui/QtKeyTable.h"

#include <xkbcommon/xkbcommon.h>

#include <QChar>
#include <QGuiApplication>
#include <array>
#include <unordered_map>

#include "ui/WinMessages.h"

namespace ui {
namespace {

struct Entry {
  int vk;
  bool extended;
};

const std::unordered_map<int, Entry>& Table() {
  static const auto* table = new std::unordered_map<int, Entry>{
      {Qt::Key_Backspace, {VK_BACK, false}},   {Qt::Key_Tab, {VK_TAB, false}},
      {Qt::Key_Backtab, {VK_TAB, false}},      {Qt::Key_Clear, {VK_CLEAR, false}},
      {Qt::Key_Return, {VK_RETURN, false}},    {Qt::Key_Enter, {VK_RETURN, true}},
      {Qt::Key_Shift, {VK_SHIFT, false}},      {Qt::Key_Control, {VK_CONTROL, false}},
      // AltGr (ISO_Level3_Shift) is no Alt: with the level shifts it only chooses the character a key types.
      {Qt::Key_Alt, {VK_MENU, false}},
      {Qt::Key_Pause, {VK_PAUSE, false}},      {Qt::Key_CapsLock, {VK_CAPITAL, false}},
      {Qt::Key_Escape, {VK_ESCAPE, false}},    {Qt::Key_Space, {VK_SPACE, false}},
      {Qt::Key_PageUp, {VK_PRIOR, true}},      {Qt::Key_PageDown, {VK_NEXT, true}},
      {Qt::Key_End, {VK_END, true}},           {Qt::Key_Home, {VK_HOME, true}},
      {Qt::Key_Left, {VK_LEFT, true}},         {Qt::Key_Up, {VK_UP, true}},
      {Qt::Key_Right, {VK_RIGHT, true}},       {Qt::Key_Down, {VK_DOWN, true}},
      {Qt::Key_Print, {VK_SNAPSHOT, true}},    {Qt::Key_Insert, {VK_INSERT, true}},
      {Qt::Key_Delete, {VK_DELETE, true}},     {Qt::Key_Meta, {VK_LWIN, true}},
      {Qt::Key_Super_L, {VK_LWIN, true}},      {Qt::Key_Menu, {VK_APPS, true}},
      {Qt::Key_NumLock, {VK_NUMLOCK, true}},   {Qt::Key_ScrollLock, {VK_SCROLL, false}},
      {Qt::Key_Semicolon, {VK_OEM_1, false}},  {Qt::Key_Colon, {VK_OEM_1, false}},
      {Qt::Key_Equal, {VK_OEM_PLUS, false}},   {Qt::Key_Plus, {VK_OEM_PLUS, false}},
      {Qt::Key_Comma, {VK_OEM_COMMA, false}},  {Qt::Key_Less, {VK_OEM_COMMA, false}},
      {Qt::Key_Minus, {VK_OEM_MINUS, false}},  {Qt::Key_Underscore, {VK_OEM_MINUS, false}},
      {Qt::Key_Period, {VK_OEM_PERIOD, false}}, {Qt::Key_Greater, {VK_OEM_PERIOD, false}},
      {Qt::Key_Slash, {VK_OEM_2, false}},      {Qt::Key_Question, {VK_OEM_2, false}},
      {Qt::Key_QuoteLeft, {VK_OEM_3, false}},  {Qt::Key_AsciiTilde, {VK_OEM_3, false}},
      {Qt::Key_BracketLeft, {VK_OEM_4, false}}, {Qt::Key_BraceLeft, {VK_OEM_4, false}},
      {Qt::Key_Backslash, {VK_OEM_5, false}},  {Qt::Key_Bar, {VK_OEM_5, false}},
      {Qt::Key_BracketRight, {VK_OEM_6, false}}, {Qt::Key_BraceRight, {VK_OEM_6, false}},
      {Qt::Key_Apostrophe, {VK_OEM_7, false}}, {Qt::Key_QuoteDbl, {VK_OEM_7, false}},
      // Shifted digits keep the digit's key code.
      {Qt::Key_Exclam, {'1', false}},          {Qt::Key_At, {'2', false}},
      {Qt::Key_NumberSign, {'3', false}},      {Qt::Key_Dollar, {'4', false}},
      {Qt::Key_Percent, {'5', false}},         {Qt::Key_AsciiCircum, {'6', false}},
      {Qt::Key_Ampersand, {'7', false}},       {Qt::Key_Asterisk, {'8', false}},
      {Qt::Key_ParenLeft, {'9', false}},       {Qt::Key_ParenRight, {'0', false}},
  };
  return *table;
}

Qt::KeyboardModifiers& LastModifiers() {
  static Qt::KeyboardModifiers mods;
  return mods;
}

std::array<bool, 256>& DownKeys() {
  static std::array<bool, 256> down{};
  return down;
}

// The US layout, compiled once from the X keyboard configuration; null when that cannot be read.
xkb_keymap* UsKeymap() {
  static xkb_keymap* keymap = [] {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context) return static_cast<xkb_keymap*>(nullptr);
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* map = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(context);  // the keymap keeps it
    return map;
  }();
  return keymap;
}

// A letter of a script other than Latin: a character the key table has no code for on any layout.
bool IsNonLatinLetter(int qtKey) {
  if (qtKey < 0x80 || qtKey > 0xFFFF) return false;
  const QChar ch{char16_t(qtKey)};
  if (!ch.isLetter()) return false;
  const QChar::Script script = ch.script();
  return script != QChar::Script_Latin && script != QChar::Script_Common && script != QChar::Script_Inherited;
}

bool IsLatinLetter(int qtKey) {
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return true;
  if (qtKey < 0x80 || qtKey > 0xFFFF) return false;
  const QChar ch{char16_t(qtKey)};
  return ch.isLetter() && ch.script() == QChar::Script_Latin;
}

// A key that types a character (or several: Qt gives such a key no key code) rather than a function key.
bool TypesCharacter(int qtKey) { return qtKey == 0 || (qtKey > Qt::Key_Space && qtKey < Qt::Key_Escape); }

// The Qt key of the ASCII character that the physical key types in the US layout; 0 when none.
int UsKeyOf(quint32 keycode) {
  xkb_keymap* keymap = UsKeymap();
  if (!keymap || keycode < xkb_keymap_min_keycode(keymap) || keycode > xkb_keymap_max_keycode(keymap)) return 0;
  const xkb_keysym_t* syms = nullptr;
  if (xkb_keymap_key_get_syms_by_level(keymap, keycode, 0, 0, &syms) < 1) return 0;
  const uint32_t ch = xkb_keysym_to_utf32(syms[0]);
  if (ch <= 0x20 || ch >= 0x7F) return 0;
  return ch >= 'a' && ch <= 'z' ? int(ch - 'a' + 'A') : int(ch);  // Qt's letter keys are the capitals
}

VirtualKey FromTable(int qtKey, bool keypad) {
  if (keypad) {
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return {VK_NUMPAD0 + (qtKey - Qt::Key_0), false};
    switch (qtKey) {
      case Qt::Key_Asterisk: return {VK_MULTIPLY, false};
      case Qt::Key_Plus: return {VK_ADD, false};
      case Qt::Key_Minus: return {VK_SUBTRACT, false};
      case Qt::Key_Period: return {VK_DECIMAL, false};
      case Qt::Key_Slash: return {VK_DIVIDE, true};
      default: break;
    }
  }
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return {'A' + (qtKey - Qt::Key_A), false};
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return {'0' + (qtKey - Qt::Key_0), false};
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return {VK_F1 + (qtKey - Qt::Key_F1), false};
  auto it = Table().find(qtKey);
  if (it == Table().end()) return {};
  return {it->second.vk, it->second.extended};
}

}  // namespace

bool IsChordKey(int qtKey, Qt::KeyboardModifiers modifiers) {
  return (modifiers & (Qt::ControlModifier | Qt::AltModifier)) && !(modifiers & Qt::KeypadModifier) &&
         TypesCharacter(qtKey) && !IsLatinLetter(qtKey);
}

VirtualKey VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode) {
  const bool keypad = modifiers & Qt::KeypadModifier;
  if (nativeScanCode && (IsNonLatinLetter(qtKey) || IsChordKey(qtKey, modifiers))) {
    if (const int us = UsKeyOf(nativeScanCode)) return FromTable(us, false);
  }
  return FromTable(qtKey, keypad);
}

LPARAM KeyLParam(const VirtualKey& key, quint32 scanCode, bool autoRepeat, bool keyUp) {
  // X11 key codes are the PC scan code + 8.
  uint32_t scan = scanCode >= 8 ? (scanCode - 8) & 0xFF : 0;
  uint32_t lp = 1u | (scan << 16);
  if (key.extended) lp |= 1u << 24;
  if (autoRepeat || keyUp) lp |= 1u << 30;
  if (keyUp) lp |= 1u << 31;
  return LPARAM(lp);
}

void NoteKeyState(int virtualKey, bool down) {
  if (virtualKey > 0 && virtualKey < 256) DownKeys()[size_t(virtualKey)] = down;
  // A modifier pressed or let go is down or up whatever the last input said.
  if (virtualKey == VK_SHIFT) LastModifiers().setFlag(Qt::ShiftModifier, down);
  if (virtualKey == VK_CONTROL) LastModifiers().setFlag(Qt::ControlModifier, down);
  if (virtualKey == VK_MENU) LastModifiers().setFlag(Qt::AltModifier, down);
}

void NoteModifiers(Qt::KeyboardModifiers modifiers) { LastModifiers() = modifiers; }

void ResetKeyStates() {
  DownKeys().fill(false);
  LastModifiers() = Qt::NoModifier;
}

int16_t GetKeyState(int virtualKey) {
  if (virtualKey <= 0 || virtualKey >= 256) return 0;
  // Shift, Ctrl and Alt are those of the input event being handled, as Qt reports them: a character typed with
  // AltGr or another level shift is no Alt chord, and a modifier let go while another window had the keyboard
  // is up again with the next key.
  const Qt::KeyboardModifiers mods = LastModifiers();
  bool down = DownKeys()[size_t(virtualKey)];
  if (virtualKey == VK_SHIFT) down = bool(mods & Qt::ShiftModifier);
  if (virtualKey == VK_CONTROL) down = bool(mods & Qt::ControlModifier);
  if (virtualKey == VK_MENU) down = bool(mods & Qt::AltModifier);
  return down ? int16_t(0x8000) : int16_t(0);
}

}  // namespace ui
