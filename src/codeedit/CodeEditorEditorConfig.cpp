// Applying .editorconfig pairs to the editor.
#include <Scintilla.h>

#include "codeedit/CodeEditor.h"
#include "codeedit/PropText.h"
#include "common/Log.h"

namespace gui {

namespace {

// Indentation and tab widths the editor accepts from .editorconfig.
constexpr int kMinWidth = 1;
constexpr int kMaxWidth = 64;

// The width for `key`, or false (with a WARN for a number out of bounds).
bool SaneWidth(const char* key, const std::string& text, int& width) {
  // A text that does not parse returns false without a warning; only a parsed number outside 1 to
  // 64 (such as 0 or 65) is logged.
  if (!ParseDecimal(text, width)) return false;
  if (width >= kMinWidth && width <= kMaxWidth) return true;
  LOG_WARN("editorconfig %s %d ignored: not between %d and %d", key, width, kMinWidth, kMaxWidth);
  return false;
}

}  // namespace

// Looks up the pairs for settings_.filePath, not for `fileName`, which only names the per-file
// keys. Each known key is stored in discoveredSet under a general and a per-file name, and is sent
// to the component where it has a setting there. Unknown keys are skipped.
void CodeEditor::ReadEditorConfig(const std::string& fileName) {
  CodeEditorSettings& s = settings_;
  if (!s.editorConfig) {
    LOG_WARN("read editor config null");
    return;
  }
  PropSetFile& discovered = s.discoveredSet;
  // For example, "use.tabs." with "main.cpp" gives "use.tabs.main.cpp".
  const auto forFile = [&](const char* key) {
    std::string withName(key);
    withName += fileName;
    return withName;
  };
  for (const auto& [key, value] : s.editorConfig->MapFromAbsolutePath(s.filePath)) {
    if (key == "indent_style") {
      const bool tabs = value == "tab";
      discovered.Set("use.tabs", tabs ? "1" : "0");
      discovered.Set(forFile("use.tabs."), tabs ? "1" : "0");
      SendMessage(SCI_SETUSETABS, tabs ? 1 : 0);
    } else if (key == "indent_size") {
      std::string size = value;
      // "tab" means the indent follows the tab size from the combined properties, or 8 when that
      // is empty.
      if (value == "tab") {
        const std::string tabSize = s.combinedSet.GetExpanded("tabsize");
        size = tabSize.empty() ? std::string(1, '8') : tabSize;
      }
      // The size is recorded even when it is out of range; only the component's indent is guarded
      // by SaneWidth.
      discovered.Set("indent.size", size);
      discovered.Set(forFile("indent.size."), size);
      if (int width = 0; SaneWidth("indent_size", size, width)) SendMessage(SCI_SETINDENT, Scintilla::uptr_t(width));
    } else if (key == "tab_width") {
      discovered.Set("tabsize", value);
      discovered.Set(forFile("tab.size."), value);
      if (int width = 0; SaneWidth("tab_width", value, width)) SendMessage(SCI_SETTABWIDTH, Scintilla::uptr_t(width));
    } else if (key == "end_of_line") {
      // Any other value leaves both the recorded and the component's line-end mode as they were.
      if (value == "lf") {
        discovered.Set("eol.mode", "LF");
        SendMessage(SCI_SETEOLMODE, SC_EOL_LF);
      } else if (value == "cr") {
        discovered.Set("eol.mode", "CR");
        SendMessage(SCI_SETEOLMODE, SC_EOL_CR);
      } else if (value == "crlf") {
        discovered.Set("eol.mode", "CRLF");
        SendMessage(SCI_SETEOLMODE, SC_EOL_CRLF);
      }
    } else if (key == "trim_trailing_whitespace") {
      // Only the exact text "true" sets the flag; "TRUE" or "yes" clears it.
      s.trimTrailingWhitespace = value == "true";
    } else if (key == "insert_final_newline") {
      s.insertFinalNewline = value == "true";
    }
  }
}

}  // namespace gui
