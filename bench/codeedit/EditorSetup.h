#pragma once
// The same document, lexer, styles and size for both editors under comparison. `send` is the editor's
// message function: send(message, wParam, lParam).
#include <cstdint>
#include <string>

#include <ILexer.h>
#include <Lexilla.h>
#include <Scintilla.h>

namespace benchsetup {

inline constexpr int kWidth = 800;
inline constexpr int kHeight = 600;

// About 1 MB of real C++: Scintilla's own sources, repeated.
std::string LoadDocument();

template <typename Send>
void Configure(Send send) {
  auto str = [](const char* s) { return reinterpret_cast<intptr_t>(s); };
  send(SCI_SETCODEPAGE, SC_CP_UTF8, 0);
  send(SCI_SETBUFFEREDDRAW, 0, 0);
  send(SCI_SETSELECTIONLAYER, SC_LAYER_UNDER_TEXT, 0);
  send(SCI_STYLESETFONT, STYLE_DEFAULT, str("DejaVu Sans Mono"));
  send(SCI_STYLESETSIZE, STYLE_DEFAULT, 10);
  send(SCI_STYLECLEARALL, 0, 0);
  send(SCI_SETILEXER, 0, reinterpret_cast<intptr_t>(CreateLexer("cpp")));
  send(SCI_SETKEYWORDS, 0, str("int char void return if else for while class struct namespace const static "
                               "bool true false auto template typename public private protected virtual "
                               "override noexcept constexpr switch case break default using"));
  send(SCI_STYLESETFORE, 1, 0x008000);   // comments
  send(SCI_STYLESETFORE, 2, 0x008000);
  send(SCI_STYLESETFORE, 4, 0x808000);   // numbers
  send(SCI_STYLESETFORE, 5, 0x800000);   // keywords
  send(SCI_STYLESETBOLD, 5, 1);
  send(SCI_STYLESETFORE, 6, 0x000080);   // strings
  send(SCI_STYLESETFORE, 9, 0x404080);   // preprocessor
  send(SCI_STYLESETITALIC, 1, 1);
  send(SCI_SETMARGINTYPEN, 0, SC_MARGIN_NUMBER);
  send(SCI_SETMARGINWIDTHN, 0, 56);
  send(SCI_SETPROPERTY, reinterpret_cast<uintptr_t>("fold"), str("1"));
  send(SCI_SETMARGINTYPEN, 2, SC_MARGIN_SYMBOL);
  send(SCI_SETMARGINMASKN, 2, SC_MASK_FOLDERS);
  send(SCI_SETMARGINWIDTHN, 2, 16);
  send(SCI_SETVSCROLLBAR, 0, 0);
  send(SCI_SETHSCROLLBAR, 0, 0);
}

// Pages through the whole document from its top, `paint` painting each screen, and goes back to the top.
template <typename Send, typename Paint>
void PageThrough(Send send, Paint paint) {
  const auto lines = send(SCI_GETLINECOUNT, 0, 0);
  const auto screen = send(SCI_LINESONSCREEN, 0, 0);
  for (intptr_t top = 0; top < lines; top += screen) {
    send(SCI_SETFIRSTVISIBLELINE, uintptr_t(top), 0);
    paint();
  }
  send(SCI_SETFIRSTVISIBLELINE, 0, 0);
}

}  // namespace benchsetup
