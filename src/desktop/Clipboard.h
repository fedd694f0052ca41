#pragma once
// The system clipboard through Qt; call on the UI thread once the Qt application exists.
#include <string>

// Puts UTF-8 text on the clipboard.
void SetClipboardText(const std::string& text);
// Puts one clipboard entry whose HTML and plain-text forms are both the UTF-8 text.
void SetClipboardHtml(const std::string& text);
