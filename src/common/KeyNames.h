#pragma once
// Display names of the system's key codes (0-111). Start-up fills the tables once; later reads
// change nothing and need no lock.
#include <map>
#include <optional>
#include <string>

class KeyNameTable {
 public:
  // Sets the label of a code, replacing an earlier one; the label is also found by its lower-cased form.
  void AddName(int code, const std::string& name);
  // The code's label; "" for a code without one.
  std::string GetName(int code) const;
  // The code of a label, ignoring ASCII case.
  std::optional<int> GetCode(const std::string& name) const;

 private:
  std::map<int, std::string> codeToName_;
  std::map<std::string, int> nameToCode_;
};

// The labels used in shortcut texts ("Ctrl+Shift+F1"), arrows named "LeftArrow" and so on.
KeyNameTable& ShortcutKeyNames();
// The same labels, arrows named "Left", "Up", "Right", "Down".
KeyNameTable& SecondKeyNames();
KeyNameTable& ThirdKeyNames();

// Fills the three tables. Called at start-up before other threads exist.
void InitKeyNames();
