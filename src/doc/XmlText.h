#pragma once
// Text rules shared by the document's XML and HTML writers and its readers.
#include <string>
#include <string_view>

namespace doc {

// The text with every character XML 1.0 cannot hold (controls other than tab, line feed and carriage return,
// U+FFFE, U+FFFF, lone surrogates) replaced by U+FFFD.
std::u16string XmlSafe(std::u16string_view text);
// XmlSafe for UTF-8 text (a code block's code); printable ASCII, tabs and line breaks only (most code) is taken as
// it is, with no conversion.
std::string XmlSafeUtf8(std::string_view utf8);
// Text that can stand inside one line: XmlSafe, and line breaks, U+2029 and U+FFFC (which the document uses
// for its own elements) also become U+FFFD.
std::u16string LineSafe(std::u16string_view text);
// UTF-8 escaped for element content: & < > and a carriage return as a character reference.
std::string EscapeText(std::string_view utf8);
// UTF-8 escaped for a double-quoted attribute: also ", tab and line feed.
std::string EscapeAttribute(std::string_view utf8);
// True when the XML text holds a character reference that a parser would expand to NUL ("&#0;", "&#x00;",
// and numbers that wrap to 0 in 32 bits), outside comments, CDATA sections and processing instructions.
bool HasNulReference(std::string_view xml);

}  // namespace doc
