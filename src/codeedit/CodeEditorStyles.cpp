// Styles, markers and the current-word indicator from the property files.
#include <Scintilla.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "codeedit/CodeEditor.h"
#include "codeedit/PropText.h"

namespace gui {

namespace {

// A bookmark: a red rounded flag, 15 by 15 pixels.
constexpr const char* kBookmarkImage =
    "/* XPM */\n"
    "static const char *bookmark[] = {\n"
    "\"15 15 3 1\",\n"
    "\"  c None\",\n"
    "\". c #BE0000\",\n"
    "\"+ c #E24040\",\n"
    "\"               \",\n"
    "\"   .........   \",\n"
    "\"  .+++++++++.  \",\n"
    "\"  .+++++++++.  \",\n"
    "\"  .+++++++++.  \",\n"
    "\"  .+++++++++.  \",\n"
    "\"  .+++++++++.  \",\n"
    "\"  .+++++++++.  \",\n"
    "\"  .+++++++++.  \",\n"
    "\"  .++++.++++.  \",\n"
    "\"  .+++. .+++.  \",\n"
    "\"  .++.   .++.  \",\n"
    "\"  .+.     .+.  \",\n"
    "\"  ..       ..  \",\n"
    "\"               \"};\n";

// Builds the property key for one style of a language: name "cpp" and number 5 give "style.cpp.5",
// and the name "*" gives the keys shared by every language.
std::string StyleKey(const std::string& name, int number) { return "style." + name + "." + std::to_string(number); }

// Passes a string's characters as a message argument; the pointer is valid only while `text` lives
// unchanged, so `text` must outlive the SendMessage call it feeds.
Scintilla::sptr_t Str(const std::string& text) { return reinterpret_cast<Scintilla::sptr_t>(text.c_str()); }

}  // namespace

// Sends only the attributes whose flag the parsed spec carries, so the style keeps what
// STYLECLEARALL or an earlier spec gave it for everything else; the character set is sent for
// every style.
void CodeEditor::SetOneStyle(int style, const StyleSpec& spec) {
  const auto n = Scintilla::uptr_t(style);
  if (spec.Has(StyleSpec::kItalics)) SendMessage(SCI_STYLESETITALIC, n, spec.italics);
  if (spec.Has(StyleSpec::kWeight)) SendMessage(SCI_STYLESETWEIGHT, n, spec.weight);
  if (spec.Has(StyleSpec::kFont)) SendMessage(SCI_STYLESETFONT, n, Str(spec.font));
  if (spec.Has(StyleSpec::kFore)) SendMessage(SCI_STYLESETFORE, n, Scintilla::sptr_t(ParseColour(spec.fore)));
  if (spec.Has(StyleSpec::kBack)) SendMessage(SCI_STYLESETBACK, n, Scintilla::sptr_t(ParseColour(spec.back)));
  // The fractional size is in hundredths of a point: a size of 10.5 is sent as 1050.
  if (spec.Has(StyleSpec::kSize)) SendMessage(SCI_STYLESETSIZEFRACTIONAL, n, Scintilla::sptr_t(spec.size * 100.0f));
  if (spec.Has(StyleSpec::kEolFilled)) SendMessage(SCI_STYLESETEOLFILLED, n, spec.eolFilled);
  if (spec.Has(StyleSpec::kUnderlined)) SendMessage(SCI_STYLESETUNDERLINE, n, spec.underlined);
  if (spec.Has(StyleSpec::kCase)) SendMessage(SCI_STYLESETCASE, n, spec.caseForce);
  if (spec.Has(StyleSpec::kVisible)) SendMessage(SCI_STYLESETVISIBLE, n, spec.visible);
  if (spec.Has(StyleSpec::kChangeable)) SendMessage(SCI_STYLESETCHANGEABLE, n, spec.changeable);
  SendMessage(SCI_STYLESETCHARACTERSET, n, settings_.characterSet);
}

// Applies the numbered style keys of one prefix, "*" or a language, on top of the styles copied
// from the default; a value that fails to parse leaves its style untouched.
void CodeEditor::ApplyLanguageStyles(const std::string& language) {
  // Styles with no key in any set have an empty value: only the keys present are looked up.
  for (const int style : settings_.combinedSet.NumberedKeys("style." + language + ".", STYLE_MAX)) {
    // STYLE_DEFAULT was already set before STYLECLEARALL in ReadStyles; changing it here would
    // alter only the default and not the styles already copied from it.
    if (style == STYLE_DEFAULT) continue;
    const std::string value = settings_.combinedSet.GetExpanded(StyleKey(language, style));
    StyleSpec spec;
    if (spec.Parse(value)) SetOneStyle(style, spec);
  }
}

// Gives one fixed indicator number all five attributes of the spec at once, replacing any look it
// had before.
void CodeEditor::SetIndicator(const IndicatorSpec& spec) {
  constexpr Scintilla::uptr_t kIndicator = 9;
  SendMessage(SCI_INDICSETSTYLE, kIndicator, spec.style);
  SendMessage(SCI_INDICSETFORE, kIndicator, Scintilla::sptr_t(spec.colour));
  SendMessage(SCI_INDICSETALPHA, kIndicator, spec.fillAlpha);
  SendMessage(SCI_INDICSETOUTLINEALPHA, kIndicator, spec.outlineAlpha);
  SendMessage(SCI_INDICSETUNDER, kIndicator, spec.under);
}

// Sets a marker's symbol, translucent foreground and background, the background used when its fold
// block is highlighted, and its stroke width.
void CodeEditor::DefineMarker(int marker, int symbol, Colour fore, Colour back, Colour backSelected, int strokeWidth) {
  const auto m = Scintilla::uptr_t(marker);
  SendMessage(SCI_MARKERDEFINE, m, symbol);
  SendMessage(SCI_MARKERSETFORETRANSLUCENT, m, Scintilla::sptr_t(fore));
  SendMessage(SCI_MARKERSETBACKTRANSLUCENT, m, Scintilla::sptr_t(back));
  SendMessage(SCI_MARKERSETBACKSELECTEDTRANSLUCENT, m, Scintilla::sptr_t(backSelected));
  SendMessage(SCI_MARKERSETSTROKEWIDTH, m, strokeWidth);
}

// Rebuilds the styles in a fixed order: reset the default, set it from "*" and then the language,
// copy it to all styles, apply the "*" and language styles, then the substyles. Each later step
// overrides the earlier ones, so a language key wins over a "*" key for the same style.
void CodeEditor::ReadStyles() {
  CodeEditorSettings& s = settings_;
  PropSetFile& props = s.combinedSet;
  const std::string& language = s.language;

  // For a language named "lpeg.<name>" the lexer is asked for each style's definition, and each
  // answer is stored as an ordinary style key that replaces any value from the property files, so
  // the generic lookups below pick it up.
  if (language.size() >= 5 && language.rfind("lpeg.", 0) == 0 && language.size() < 240) {
    char definition[256] = {};
    for (int style = 0; style <= 254; ++style) {
      // The wParam is style - 255, running from -255 for style 0 to -1 for style 254, converted to
      // unsigned; the lexer writes its definition into the 256-byte buffer.
      SendMessage(SCI_PRIVATELEXERCALL, Scintilla::uptr_t(style - 255), reinterpret_cast<Scintilla::sptr_t>(definition));
      // Forces a terminator into the last byte, so a definition that fills the buffer still reads
      // as a bounded string.
      definition[sizeof definition - 1] = '\0';
      props.Set(StyleKey(language, style), definition);
    }
  }

  SendMessage(SCI_SETFONTQUALITY, Scintilla::uptr_t(props.GetInteger("font.quality", 0)));
  // Resets STYLE_DEFAULT to its built-in values, so no attribute from an earlier language survives
  // when the new properties leave it unset.
  SendMessage(SCI_STYLERESETDEFAULT);
  if (const std::string locale = props.GetExpanded("font.locale"); !locale.empty())
    SendMessage(SCI_SETFONTLOCALE, 0, Str(locale));

  // The default is set from "*" first and then from the language, so language attributes replace
  // shared ones while attributes the language leaves unset keep their shared values.
  for (const std::string& name : {std::string("*"), language}) {
    StyleSpec spec;
    if (spec.Parse(props.GetForFileNameExpanded(StyleKey(name, STYLE_DEFAULT), ""))) SetOneStyle(STYLE_DEFAULT, spec);
  }
  // Copies STYLE_DEFAULT into every style; without it, a style with no key of its own would keep
  // its previous look.
  SendMessage(SCI_STYLECLEARALL);

  ApplyLanguageStyles("*");
  ApplyLanguageStyles(language);

  // The offset from a style to its inactive counterpart, or zero when the lexer has none.
  const auto distance = SendMessage(SCI_DISTANCETOSECONDARYSTYLES);
  // Each byte names a base style whose substyles are configured; the unsigned cast keeps bases
  // above 127 positive.
  for (const char baseByte : s.subStyleBases) {
    const int base = static_cast<unsigned char>(baseByte);
    const auto start = SendMessage(SCI_GETSUBSTYLESSTART, Scintilla::uptr_t(base));
    const auto length = SendMessage(SCI_GETSUBSTYLESLENGTH, Scintilla::uptr_t(base));
    // Substyle i reads "style.<language>.<base>.<i>" into style start + i - 1, and its inactive
    // copy reads the key for base + distance into that style plus distance. For base 11, start 128
    // and distance 64, i = 1 reads "style.lang.11.1" into 128 and "style.lang.75.1" into 192.
    for (Scintilla::sptr_t i = 1; i <= length; ++i) {
      for (const auto activity : {Scintilla::sptr_t(0), distance}) {
        const std::string key = StyleKey(language, int(base + activity)) + "." + std::to_string(i);
        StyleSpec spec;
        if (spec.Parse(props.GetForFileNameExpanded(key, ""))) SetOneStyle(int(start + i - 1 + activity), spec);
        // Without secondary styles, only the active key is read.
        if (distance == 0) break;
      }
    }
  }
  (void)props.GetForFileNameExpanded(StyleKey("errorlist", STYLE_DEFAULT), "");
}

void CodeEditor::CheckMonospacedStyles() {
  // A style in a font of "font.monospaced.list" is checked for equal widths of its ASCII characters when it is
  // realised; a run of such characters is then measured by multiplying, not shaped: a long line costs little.
  // Marked on the styles themselves with one invalidation at the end: a message per style invalidated the style
  // data and the layout caches once for each of them, the bulk of an editor's creation.
  const std::string list = settings_.combinedSet.GetExpanded("font.monospaced.list");
  std::vector<std::string_view> fonts;
  // Splits the list at ";" and drops empty pieces: "Mono A;;Mono B" gives two names and an empty
  // list gives none. The views point into `list`, which outlives them, and the loop ends once
  // start passes the end.
  for (size_t start = 0; start <= list.size();) {
    const size_t end = std::min(list.find(';', start), list.size());
    if (end > start) fonts.push_back(std::string_view(list).substr(start, end - start));
    start = end + 1;
  }
  bool marked = false;
  // Styles already marked or without a font name are passed over, so repeated calls mark nothing
  // twice.
  for (Scintilla::Internal::Style& style : vs.styles) {
    if (style.checkMonospaced || !style.fontName ||
        std::find(fonts.begin(), fonts.end(), std::string_view(style.fontName)) == fonts.end())
      continue;
    style.checkMonospaced = true;
    marked = true;
  }
  // One invalidation covers all the marks, and none is made when nothing changed.
  if (marked) InvalidateStyleRedraw();
}

// Picks one of four fold symbol sets by "fold.symbols" and defines all seven fold markers with it.
void CodeEditor::ReadFoldMarkers() {
  const PropSetFile& props = settings_.combinedSet;
  const int symbols = props.GetInteger("fold.symbols", 0);
  std::string foreText = props.GetExpanded("fold.fore");
  // Default colours depend on the set: with "fold.symbols" at 3 and neither colour given, fore
  // becomes "#808080" and back "#FFFFFF".
  if (foreText.empty()) {
    static constexpr const char* kDefaults[] = {"#000000", "#FFFFFF", "#404040", "#808080"};
    if (symbols >= 0 && symbols <= 3) foreText = kDefaults[symbols];
  }
  std::string backText = props.GetExpanded("fold.back");
  if (backText.empty()) {
    if (symbols == 0 || symbols == 1) backText = "#000000";
    if (symbols == 2 || symbols == 3) backText = "#FFFFFF";
  }
  const Colour fore = ParseColourAlpha(foreText);
  const Colour back = ParseColourAlpha(backText);
  const Colour selected = PropertyColourAlpha("fold.highlight.colour", 0xFF0000FFu);
  const int stroke = props.GetInteger("fold.stroke.width", 100);
  const int highlight = props.GetInteger("fold.highlight", 0);

  struct Set {
    int open, folder, sub, tail, end, openMid, midTail;
  };
  static constexpr Set kSets[] = {
      {SC_MARK_ARROWDOWN, SC_MARK_ARROW, SC_MARK_EMPTY, SC_MARK_EMPTY, SC_MARK_EMPTY, SC_MARK_EMPTY, SC_MARK_EMPTY},
      {SC_MARK_MINUS, SC_MARK_PLUS, SC_MARK_EMPTY, SC_MARK_EMPTY, SC_MARK_EMPTY, SC_MARK_EMPTY, SC_MARK_EMPTY},
      {SC_MARK_CIRCLEMINUS, SC_MARK_CIRCLEPLUS, SC_MARK_VLINE, SC_MARK_LCORNERCURVE, SC_MARK_CIRCLEPLUSCONNECTED,
       SC_MARK_CIRCLEMINUSCONNECTED, SC_MARK_TCORNERCURVE},
      {SC_MARK_BOXMINUS, SC_MARK_BOXPLUS, SC_MARK_VLINE, SC_MARK_LCORNER, SC_MARK_BOXPLUSCONNECTED,
       SC_MARK_BOXMINUSCONNECTED, SC_MARK_TCORNER},
  };
  // Any other value returns here, before kSets is indexed, leaving the markers as they were; the
  // colours read above go unused.
  if (symbols < 0 || symbols > 3) return;
  const Set& set = kSets[symbols];
  // Sets 2 and 3 draw with fore and back exchanged, so with the defaults above the boxes get a
  // white foreground and a "#808080" background; "fold.highlight" is honoured only for these two
  // sets, and highlighting is turned off for sets 0 and 1.
  const bool swapped = symbols >= 2;
  const Colour markerFore = swapped ? back : fore;
  const Colour markerBack = swapped ? fore : back;
  const std::pair<int, int> markers[] = {
      {SC_MARKNUM_FOLDEROPEN, set.open},   {SC_MARKNUM_FOLDER, set.folder},         {SC_MARKNUM_FOLDERSUB, set.sub},
      {SC_MARKNUM_FOLDERTAIL, set.tail},   {SC_MARKNUM_FOLDEREND, set.end},         {SC_MARKNUM_FOLDEROPENMID, set.openMid},
      {SC_MARKNUM_FOLDERMIDTAIL, set.midTail}};
  for (const auto& [marker, symbol] : markers) DefineMarker(marker, symbol, markerFore, markerBack, selected, stroke);
  SendMessage(SCI_MARKERENABLEHIGHLIGHT, swapped ? Scintilla::uptr_t(highlight) : 0);
}

// Marker 1 gets its colours, alpha and stroke width first, then its shape: "bookmark.pixmap" wins,
// then "bookmark.symbol" (SC_MARK_BOOKMARK by default) when "bookmark.fore" is set, otherwise the
// built-in flag image.
void CodeEditor::ReadBookmarkMarker() {
  const PropSetFile& props = settings_.combinedSet;
  constexpr Scintilla::uptr_t kMarker = 1;
  SendMessage(SCI_MARKERSETFORETRANSLUCENT, kMarker, Scintilla::sptr_t(PropertyColourAlpha("bookmark.fore", 0xFF0000BEu)));
  SendMessage(SCI_MARKERSETBACKTRANSLUCENT, kMarker, Scintilla::sptr_t(PropertyColourAlpha("bookmark.back", 0xFF4040E2u)));
  SendMessage(SCI_MARKERSETALPHA, kMarker, props.GetInteger("bookmark.alpha", SC_ALPHA_NOALPHA));
  SendMessage(SCI_MARKERSETSTROKEWIDTH, kMarker, props.GetInteger("bookmark.stroke.width", 100));
  if (const std::string pixmap = props.Get("bookmark.pixmap"); !pixmap.empty()) {
    SendMessage(SCI_MARKERDEFINEPIXMAP, kMarker, Str(pixmap));
  } else if (!props.Get("bookmark.fore").empty()) {
    SendMessage(SCI_MARKERDEFINE, kMarker, props.GetInteger("bookmark.symbol", SC_MARK_BOOKMARK));
  } else {
    SendMessage(SCI_MARKERDEFINEPIXMAP, kMarker, reinterpret_cast<Scintilla::sptr_t>(kBookmarkImage));
  }
}

}  // namespace gui
