/*
 * Configures one Scintilla editor through `send` alone: the C++ lexer, two keyword lists, four
 * fold properties, a default font, eighteen styles, line-number and fold margins, and two fold
 * markers. The settings baseline widget calls it once per editor, kEditors times per run, so its
 * cost is what the property-driven code editors are measured against.
 */
#pragma once
// The baseline editor setup for the settings benchmark: the C++ lexer and a style set sent directly, the
// same outcome the property files give the code editor. `send` is send(message, wParam, lParam).
#include <cstdint>

#include <ILexer.h>
#include <Lexilla.h>
#include <Scintilla.h>

namespace settingsbench {

// Editors built per timed create run, on both sides of the comparison.
inline constexpr int kEditors = 50;

template <typename Send>
void ApplyStylesDirectly(Send send) {
  auto str = [](const char* s) { return reinterpret_cast<intptr_t>(s); };
  send(SCI_SETCODEPAGE, SC_CP_UTF8, 0);
  // The lexer goes in before the keyword and property messages, which Scintilla passes to the
  // current lexer.
  send(SCI_SETILEXER, 0, reinterpret_cast<intptr_t>(CreateLexer("cpp")));
  send(SCI_SETKEYWORDS, 0,
       str("alignas alignof and and_eq asm auto bitand bitor bool break case catch char char16_t char32_t class "
           "compl const constexpr const_cast continue decltype default delete do double dynamic_cast else enum "
           "explicit export extern false final float for friend goto if inline int long mutable namespace new "
           "noexcept not not_eq nullptr operator or or_eq override private protected public register "
           "reinterpret_cast return short signed sizeof static static_assert static_cast struct switch template "
           "this thread_local throw true try typedef typeid typename union unsigned using virtual void volatile "
           "wchar_t while xor xor_eq"));
  send(SCI_SETKEYWORDS, 2, str("a addindex addtogroup anchor arg attention author b brief bug c class code date"));
  send(SCI_SETPROPERTY, reinterpret_cast<uintptr_t>("fold"), str("1"));
  send(SCI_SETPROPERTY, reinterpret_cast<uintptr_t>("fold.compact"), str("1"));
  send(SCI_SETPROPERTY, reinterpret_cast<uintptr_t>("fold.comment"), str("1"));
  send(SCI_SETPROPERTY, reinterpret_cast<uintptr_t>("fold.preprocessor"), str("1"));
  send(SCI_STYLESETFONT, STYLE_DEFAULT, str("DejaVu Sans Mono"));
  // Fractional sizes are in hundredths of a point, so 1000 is a 10-point font.
  send(SCI_STYLESETSIZEFRACTIONAL, STYLE_DEFAULT, 1000);
  // Copies STYLE_DEFAULT to every style, so it follows the font and size and precedes the
  // per-style settings it would otherwise erase.
  send(SCI_STYLECLEARALL, 0, 0);
  // Colours are 0xBBGGRR, as Scintilla reads them; bold and italic are sent only when set, since
  // the clear-all left them as the default style has them.
  struct Style {
    int number;
    int fore;
    bool bold;
    bool italic;
  };
  static constexpr Style kStyles[] = {
      {0, 0x808080, false, false}, {1, 0x007F00, false, false}, {2, 0x007F00, false, false},
      {3, 0x3F703F, false, false}, {4, 0x7F7F00, false, false}, {5, 0x7F0000, true, false},
      {6, 0x7F007F, false, false}, {7, 0x7F007F, false, false}, {9, 0x007F7F, false, false},
      {10, 0x000000, true, false}, {11, 0x000000, false, false}, {15, 0x3F703F, false, true},
      {16, 0xB00040, false, false}, {17, 0xFF8030, false, false}, {18, 0x1000E0, false, false},
      {STYLE_LINENUMBER, 0x000000, false, false}, {STYLE_BRACELIGHT, 0xFF0000, true, false},
      {STYLE_BRACEBAD, 0x0000FF, true, false},
  };
  for (const Style& s : kStyles) {
    send(SCI_STYLESETFORE, uintptr_t(s.number), s.fore);
    if (s.bold) send(SCI_STYLESETBOLD, uintptr_t(s.number), 1);
    if (s.italic) send(SCI_STYLESETITALIC, uintptr_t(s.number), 1);
  }
  send(SCI_SETMARGINTYPEN, 0, SC_MARGIN_NUMBER);
  // Sized to the line-number style's width of "999" plus 4 pixels: a 21-pixel measure gives a
  // 25-pixel margin.
  send(SCI_SETMARGINWIDTHN, 0, send(SCI_TEXTWIDTH, STYLE_LINENUMBER, str("999")) + 4);
  send(SCI_SETMARGINTYPEN, 2, SC_MARGIN_SYMBOL);
  send(SCI_SETMARGINMASKN, 2, SC_MASK_FOLDERS);
  send(SCI_SETMARGINWIDTHN, 2, 14);
  send(SCI_SETMARGINSENSITIVEN, 2, 1);
  for (int marker : {SC_MARKNUM_FOLDEROPEN, SC_MARKNUM_FOLDER}) {
    send(SCI_MARKERDEFINE, uintptr_t(marker), marker == SC_MARKNUM_FOLDER ? SC_MARK_PLUS : SC_MARK_MINUS);
    send(SCI_MARKERSETFORE, uintptr_t(marker), 0xFFFFFF);
    send(SCI_MARKERSETBACK, uintptr_t(marker), 0x000000);
  }
}

}  // namespace settingsbench
