/*
 * Builds three lookup tables between key codes and labels, each a function-local static
 * KeyNameTable, and InitKeyNames fills them by fixed code ranges: editing keys 1-14, arrows 15-18,
 * Insert and Delete 19-20, digits 21-30, letters 31-56, F1-F19 at 59-77, punctuation 80-90,
 * numeric-pad keys 93-108. The three tables differ only at the arrows, where the shortcut table
 * takes "LeftArrow" and the others "Left". Label lookups ignore ASCII case because AsciiLower runs
 * both on storing and on searching.
 */
#include "common/KeyNames.h"

#include <string_view>

namespace {

// Lower-cases A-Z only; bytes outside ASCII, such as UTF-8 sequences, pass through unchanged.
std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

void RegisterKeyName(int code, const std::string& name) {
  ShortcutKeyNames().AddName(code, name);
  SecondKeyNames().AddName(code, name);
  ThirdKeyNames().AddName(code, name);
}

// Gives one code a shortcut label and a second label shared by the other two tables, e.g. code 15
// is "LeftArrow" in ShortcutKeyNames and "Left" in SecondKeyNames and ThirdKeyNames.
void RegisterKeyNameAlias(int code, const std::string& shortcutName, const std::string& otherName) {
  ShortcutKeyNames().AddName(code, shortcutName);
  SecondKeyNames().AddName(code, otherName);
  ThirdKeyNames().AddName(code, otherName);
}

// A punctuation key's label: its character twice, each followed by "',", then its virtual-key name.
std::string PunctuationLabel(char key, std::string_view virtualKey) {
  // Example: key ';' with "OEM_1" gives ";',;',OEM_1".
  std::string label;
  for (int i = 0; i < 2; ++i) {
    label += key;
    label += "',";
  }
  label += virtualKey;
  return label;
}

}  // namespace

void KeyNameTable::AddName(int code, const std::string& name) {
  codeToName_[code] = name;
  // Lower-cased so that GetCode("ctrl") and GetCode("CTRL") both find the code stored as "Ctrl"; a
  // second code with the same lower-cased label takes the entry over.
  nameToCode_[AsciiLower(name)] = code;
}

std::string KeyNameTable::GetName(int code) const {
  const auto it = codeToName_.find(code);
  return it == codeToName_.end() ? std::string() : it->second;
}

std::optional<int> KeyNameTable::GetCode(const std::string& name) const {
  // The searched name is lower-cased the same way AddName lower-cased the stored one.
  const auto it = nameToCode_.find(AsciiLower(name));
  if (it == nameToCode_.end()) return std::nullopt;
  return it->second;
}

KeyNameTable& ShortcutKeyNames() {
  static KeyNameTable table;
  return table;
}

KeyNameTable& SecondKeyNames() {
  static KeyNameTable table;
  return table;
}

KeyNameTable& ThirdKeyNames() {
  static KeyNameTable table;
  return table;
}

void InitKeyNames() {
  RegisterKeyName(0, "unknown");
  const char* const editing[] = {"Backspace", "Tab",    "Enter", "Shift",  "Ctrl",     "Alt", "PauseBreak",
                                 "CapsLock",  "Escape", "Space", "PageUp", "PageDown", "End", "Home"};
  // editing[i] goes to code 1 + i, so "Backspace" is 1 and "Home" is 14; the loop count must match
  // the array's 14 entries.
  for (int i = 0; i < 14; ++i) RegisterKeyName(1 + i, editing[i]);
  RegisterKeyNameAlias(15, "LeftArrow", "Left");
  RegisterKeyNameAlias(16, "UpArrow", "Up");
  RegisterKeyNameAlias(17, "RightArrow", "Right");
  RegisterKeyNameAlias(18, "DownArrow", "Down");
  RegisterKeyName(19, "Insert");
  RegisterKeyName(20, "Delete");
  for (int d = 0; d <= 9; ++d) RegisterKeyName(21 + d, std::string(1, static_cast<char>('0' + d)));
  for (int n = 0; n < 26; ++n) RegisterKeyName(31 + n, std::string(1, static_cast<char>('A' + n)));
  RegisterKeyName(57, "Meta");
  RegisterKeyName(58, "ContextMenu");
  // n from 1 to 19 gives codes 59 ("F1") to 77 ("F19").
  for (int n = 1; n <= 19; ++n) RegisterKeyName(58 + n, std::string("F").append(std::to_string(n)));
  RegisterKeyName(78, "NumLock");
  RegisterKeyName(79, "ScrollLock");
  const struct {
    char key;
    const char* virtualKey;
  } punctuation[] = {{';', "OEM_1"},      {'=', "OEM_PLUS"}, {',', "OEM_COMMA"}, {'-', "OEM_MINUS"},
                     {'.', "OEM_PERIOD"}, {'/', "OEM_2"},    {'`', "OEM_3"},     {'[', "OEM_4"},
                     {'\\', "OEM_5"},     {']', "OEM_6"},    {'\'', "OEM_7"}};
  // Entry i goes to code 80 + i, so ';' is 80 and '\'' is 90; the bound 11 must match the array.
  for (int i = 0; i < 11; ++i) RegisterKeyName(80 + i, PunctuationLabel(punctuation[i].key, punctuation[i].virtualKey));
  RegisterKeyName(91, "OEM_8");
  RegisterKeyName(92, "OEM_102");
  for (int d = 0; d <= 9; ++d) RegisterKeyName(93 + d, "NumPad" + std::to_string(d));
  const char* const numPad[] = {"NumPad_Multiply", "NumPad_Add",     "NumPad_Separator",
                                "NumPad_Subtract", "NumPad_Decimal", "NumPad_Divide"};
  for (int i = 0; i < 6; ++i) RegisterKeyName(103 + i, numPad[i]);
  RegisterKeyName(110, "ABNT_C1");
  RegisterKeyName(111, "ABNT_C2");
}
