#pragma once
// The system clipboard through Qt; call on the UI thread once the Qt application exists.
#include <QImage>
#include <cstdint>
#include <memory>
#include <string>

// Puts UTF-8 text on the clipboard.
void SetClipboardText(const std::string& text);
// Puts one clipboard entry whose HTML and plain-text forms are both the UTF-8 text.
void SetClipboardHtml(const std::string& text);

// The clipboard's text with every line break ("\r\n", "\r" or "\n") made "\n"; "" when it holds no text.
std::u16string GetClipboardText();
// Every "\r\n", "\r" and "\n" of the text replaced by the separator ("\r\n" counts once).
std::u16string NormalizeNewlines(const std::u16string& text, const std::u16string& separator);

// The largest clipboard picture taken, in pixels; a larger one is refused (WARN) before it is converted.
inline constexpr int64_t kMaxClipboardImagePixels = 64'000'000;
// The clipboard's picture in premultiplied RGBA 8888, or null when it holds none, or one that cannot be taken
// (too large, or bytes Qt cannot read as a picture): WARN, and `refused` (when given) is set.
std::shared_ptr<QImage> GetClipboardImage(bool* refused = nullptr);
