#pragma once
// Wide and UTF-8 text for the toolkit's two forms of text arguments.
#include <QString>
#include <string>

namespace ui {

inline std::string ToUtf8(const std::wstring& text) { return QString::fromStdWString(text).toStdString(); }
inline std::wstring ToWide(const std::string& text) { return QString::fromUtf8(text).toStdWString(); }
inline QString ToQString(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace ui
