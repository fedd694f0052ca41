// Reading the property files into the editor's sets and applying them to the component.
#include <ILexer.h>
#include <Lexilla.h>
#include <Scintilla.h>

#include <array>
#include <cstdlib>

#include "codeedit/CodeEditor.h"
#include "codeedit/PropText.h"
#include "codeedit/PropertyFileReader.h"

namespace gui {

namespace {

// Relative path handed as it stands to ReadPropertyFile. ReadEmbeddedProperties reads it into
// embeddedSet, the set just above platformSet in the lookup chain.
constexpr const char* kEmbeddedFile = "resources/conf/Embedded.properties";
// Read into baseSet by each pass of ReadGlobalProperties, using the import filter built from
// imports.exclude and imports.include.
constexpr const char* kGlobalFile = "resources/conf/SciTEGlobal.properties";
// The same file is read twice: into userSet by ReadGlobalProperties with the settings' import
// filter, and into localSet by ReadLocalProperties with a default ImportFilter.
constexpr const char* kUserFile = "resources/conf/SciTE.properties";

// More digits than any document has lines; a bigger "line.margin.width" would only build a huge text.
constexpr int kMaxLineNumberDigits = 20;
// Margins are at most a screen wide: the component adds their widths up in int.
constexpr int kMaxMarginWidth = 16384;
// Clamps to 0..kMaxMarginWidth: for example, -5 gives 0 and 100000 gives 16384. It takes long long
// so that a sum such as 4 plus a measured text width cannot overflow int before it is clamped.
int MarginWidth(long long width) { return int(std::clamp<long long>(width, 0, kMaxMarginWidth)); }
// Kept in settings_.wordCharacters when no word.characters. value matches; it is not sent, since
// the component already holds its defaults after SCI_SETCHARSDEFAULT.
constexpr const char* kDefaultWordCharacters = "_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// Fallback for calltip.*.word.characters; unlike the word-character default, it has no digits.
constexpr const char* kCalltipWordCharacters = "_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Lexer properties passed on to the component when some set holds them.
constexpr std::array<const char*, 139> kForwardedProperties = {
    "fold.lpeg.by.indentation", "lexer.lpeg.color.theme", "lexer.lpeg.home", "lexer.lpeg.script",
    "asp.default.language", "fold", "fold.abl.comment.multiline", "fold.abl.syntax.based",
    "fold.asm.comment.explicit", "fold.asm.comment.multiline", "fold.asm.explicit.anywhere",
    "fold.asm.explicit.end", "fold.asm.explicit.start", "fold.asm.syntax.based", "fold.at.else",
    "fold.baan.inner.level", "fold.baan.keywords.based", "fold.baan.sections", "fold.baan.syntax.based",
    "fold.basic.comment.explicit", "fold.basic.explicit.anywhere", "fold.basic.explicit.end",
    "fold.basic.explicit.start", "fold.basic.syntax.based", "fold.cil.comment.multiline",
    "fold.coffeescript.comment", "fold.comment", "fold.comment.nimrod", "fold.comment.yaml", "fold.compact",
    "fold.cpp.comment.explicit", "fold.cpp.comment.multiline", "fold.cpp.explicit.anywhere",
    "fold.cpp.explicit.end", "fold.cpp.explicit.start", "fold.cpp.preprocessor.at.else", "fold.cpp.syntax.based",
    "fold.d.comment.explicit", "fold.d.comment.multiline", "fold.d.explicit.anywhere", "fold.d.explicit.end",
    "fold.d.explicit.start", "fold.d.syntax.based", "fold.dataflex.compilerlist", "fold.directive",
    "fold.fsharp.comment.multiline", "fold.fsharp.comment.stream", "fold.fsharp.imports",
    "fold.fsharp.preprocessor", "fold.haskell.imports", "fold.html", "fold.html.preprocessor",
    "fold.hypertext.comment", "fold.hypertext.heredoc", "fold.julia.docstring", "fold.julia.syntax.based",
    "fold.perl.at.else", "fold.perl.comment.explicit", "fold.perl.package", "fold.perl.pod", "fold.preprocessor",
    "fold.quotes.nimrod", "fold.quotes.python", "fold.raku.comment.multiline", "fold.raku.comment.pod",
    "fold.rust.comment.explicit", "fold.rust.comment.multiline", "fold.rust.explicit.anywhere",
    "fold.rust.explicit.end", "fold.rust.explicit.start", "fold.rust.syntax.based", "fold.sql.at.else",
    "fold.sql.only.begin", "fold.verilog.flags", "fold.xml.at.tag.open", "html.tags.case.sensitive",
    "lexer.as.comment.character", "lexer.asm.comment.delimiter", "lexer.baan.styling.within.preprocessor",
    "lexer.caml.magic", "lexer.cpp.allow.dollars", "lexer.cpp.backquoted.strings", "lexer.cpp.escape.sequence",
    "lexer.cpp.hashquoted.strings", "lexer.cpp.track.preprocessor", "lexer.cpp.triplequoted.strings",
    "lexer.cpp.update.preprocessor", "lexer.cpp.verbatim.strings.allow.escapes", "lexer.css.hss.language",
    "lexer.css.less.language", "lexer.css.scss.language", "lexer.d.fold.at.else", "lexer.edifact.highlight.un.all",
    "lexer.errorlist.escape.sequences", "lexer.errorlist.value.separate",
    "lexer.flagship.styling.within.preprocessor", "lexer.haskell.allow.hash", "lexer.haskell.allow.questionmark",
    "lexer.haskell.allow.quotes", "lexer.haskell.cpp", "lexer.haskell.import.safe", "lexer.html.django",
    "lexer.html.mako", "lexer.json.allow.comments", "lexer.json.escape.sequence", "lexer.julia.highlight.lexerror",
    "lexer.julia.highlight.typeannotation", "lexer.metapost.comment.process", "lexer.metapost.interface.default",
    "lexer.nim.raw.strings.highlight.ident", "lexer.pascal.smart.highlighting", "lexer.props.allow.initial.spaces",
    "lexer.python.keywords2.no.sub.identifiers", "lexer.python.literals.binary", "lexer.python.strings.b",
    "lexer.python.strings.f", "lexer.python.strings.over.newline", "lexer.python.strings.u",
    "lexer.python.unicode.identifiers", "lexer.rust.fold.at.else", "lexer.sql.allow.dotted.word",
    "lexer.sql.backticks.identifier", "lexer.sql.numbersign.comment", "lexer.tex.auto.if",
    "lexer.tex.comment.process", "lexer.tex.interface.default", "lexer.tex.use.keywords",
    "lexer.verilog.allupperkeywords", "lexer.verilog.fold.preprocessor.else", "lexer.verilog.portstyling",
    "lexer.verilog.track.preprocessor", "lexer.verilog.update.preprocessor", "lexer.xml.allow.scripts",
    "nsis.ignorecase", "nsis.uservars", "ps.level", "sql.backslash.escapes", "styling.within.preprocessor",
    "tab.timmy.whinge.level"};

// The pointer is valid only while the string lives unchanged. A temporary such as File(...) passed
// straight into Send lasts until the end of that full expression, which covers the synchronous
// call.
Scintilla::sptr_t Str(const std::string& text) { return reinterpret_cast<Scintilla::sptr_t>(text.c_str()); }

// ParseInteger with 0 as the fallback, shared by every place that reads a number from a property
// value.
int LeadingInteger(std::string_view text) { return ParseInteger(text, 0); }

// An unset variable and one set to an empty value both come back empty, which is why StoreHomes
// tests std::getenv itself to tell them apart.
std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Home folders, for references in the property files. XDG_CONFIG_HOME and HOME stand in for the user profile.
void StoreHomes(PropSetFile& props) {
  // An unset SciTE_HOME becomes an empty FilePath, which is then passed to
  // FilePath::OrProgramDirectory.
  props.Set("SciteDefaultHome", FilePath::OrProgramDirectory(FilePath(EnvOrEmpty("SciTE_HOME"))).AsUtf8());
  std::string userHome;
  // The first variable that exists wins, even when its value is empty. For example, SciTE_USERHOME
  // set to "" with HOME set gives an empty userHome, and the HOME value is never consulted.
  for (const char* name : {"SciTE_USERHOME", "SciTE_HOME", "XDG_CONFIG_HOME", "HOME"}) {
    if (std::getenv(name)) {
      userHome = EnvOrEmpty(name);
      break;
    }
  }
  // Stored under a fixed key so the property files can refer to the user home.
  props.Set("SciteUserHome", FilePath::OrProgramDirectory(FilePath(userHome)).AsUtf8());
}

}  // namespace

// Uses two calls. The first call, with lParam 0, returns the length. The second fills a buffer one
// byte longer, leaving room for the terminating NUL the component writes. For example, length 3
// gives a 4-byte buffer "cpp\0", which is then resized to "cpp". A length of zero or less returns
// an empty string without making the second call.
std::string CodeEditor::SendText(unsigned int message, Scintilla::uptr_t wParam) {
  const auto length = SendMessage(message, wParam, 0);
  if (length <= 0) return {};
  std::string text(size_t(length) + 1, '\0');
  SendMessage(message, wParam, reinterpret_cast<Scintilla::sptr_t>(text.data()));
  text.resize(size_t(length));
  // Text stops at the first NUL. If fewer bytes were written than announced, the zero fill from
  // construction does not stay in the result.
  if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  return text;
}

// Clearing first makes sure keys from an earlier read do not survive. The default ImportFilter is
// used here, not settings_.importFilter.
void CodeEditor::ReadEmbeddedProperties() {
  settings_.embeddedSet.Clear();
  ReadPropertyFile(settings_.embeddedSet, kEmbeddedFile, ImportFilter());
}

// The files themselves can set imports.exclude and imports.include, and combinedSet sees baseSet
// and userSet through the chain. So pass 2 picks up lists that pass 1 loaded, and reads everything
// again only if those lists changed. A change made by the second read is not followed further.
void CodeEditor::ReadGlobalProperties() {
  CodeEditorSettings& s = settings_;
  // These are the lowest set in the chain, so any file value of Appearance or Contrast overrides
  // these zeros.
  s.platformSet.Set("Appearance", "0");
  s.platformSet.Set("Contrast", "0");
  std::string excludes;
  std::string includes;
  for (int pass = 1; pass <= 2; ++pass) {
    const std::string passExcludes = s.combinedSet.Get("imports.exclude");
    const std::string passIncludes = s.combinedSet.Get("imports.include");
    // On pass 1 the condition is always false, so the files are always read at least once.
    if (pass == 2 && passExcludes == excludes && passIncludes == includes) break;
    excludes = passExcludes;
    includes = passIncludes;
    s.importFilter.SetLists(excludes, includes);
    // The embedded set is read again on each pass, and always with the default filter.
    ReadEmbeddedProperties();
    // Cleared before reading so that keys now excluded by a changed filter do not linger.
    s.baseSet.Clear();
    ReadPropertyFile(s.baseSet, kGlobalFile, s.importFilter);
    s.userSet.Clear();
    ReadPropertyFile(s.userSet, kUserFile, s.importFilter);
  }
}

// Clears localSet, then fills it from the user file with a default ImportFilter.
void CodeEditor::ReadLocalProperties() {
  CodeEditorSettings& s = settings_;
  s.localSet.Clear();
  ReadPropertyFile(s.localSet, kUserFile, ImportFilter());
  // Set on combinedSet, the top of the chain, so these colours override any file value of the same
  // keys.
  s.combinedSet.Set("Chrome", "#C0C0C0");
  s.combinedSet.Set("ChromeHighlight", "#FFFFFF");
  // Always cleared. It is read again from the file's directory only when editor.config.enable is
  // nonzero.
  s.editorConfig->Clear();
  if (s.combinedSet.GetInteger("editor.config.enable", 0) != 0)
    s.editorConfig->ReadFromDirectory(s.filePath.Directory());
}

// File-pattern lookups are matched against the value of default.file.ext rather than against a
// real file name.
std::string CodeEditor::FileNameForPatterns() const { return settings_.combinedSet.Get("default.file.ext"); }

// Each "*" in the pattern becomes the current language. For example, "calltip.*.word.characters"
// with language "cpp" looks up "calltip.cpp.word.characters". If that is empty, the literal star
// key is tried, and then the fallback. An empty value counts as unset at every step.
std::string CodeEditor::LanguageProperty(std::string_view pattern, std::string_view fallback) const {
  std::string key(pattern);
  ReplaceAll(key, "*", settings_.language);
  std::string value = settings_.combinedSet.GetExpanded(key);
  if (value.empty()) value = settings_.combinedSet.GetExpanded(pattern);
  if (value.empty()) value = std::string(fallback);
  return value;
}

// An empty expanded value gives the fallback; for example, edge.colour falls back to 0xDADAFF.
Colour CodeEditor::PropertyColour(std::string_view key, Colour fallback) const {
  const std::string value = settings_.combinedSet.GetExpanded(key);
  return value.empty() ? fallback : ParseColour(value);
}

// Same as PropertyColour, but the value is parsed with ParseColourAlpha.
Colour CodeEditor::PropertyColourAlpha(std::string_view key, Colour fallback) const {
  const std::string value = settings_.combinedSet.GetExpanded(key);
  return value.empty() ? fallback : ParseColourAlpha(value);
}

// An empty value resets the element rather than leaving it alone. That way, removing a colour key
// from the files undoes it on the next read.
void CodeEditor::ApplyElementColour(int element, std::string_view key) {
  const std::string value = settings_.combinedSet.GetExpanded(key);
  if (value.empty()) {
    SendMessage(SCI_RESETELEMENTCOLOUR, Scintilla::uptr_t(element));
  } else {
    SendMessage(SCI_SETELEMENTCOLOUR, Scintilla::uptr_t(element), Scintilla::sptr_t(ParseColourAlpha(value)));
  }
}

// Splits at the first space. For example, "5 if else for" gives style 5 and words "if else for",
// and "10 {" gives words "{". A value with no space leaves the words empty, so IsEmpty is true.
StyleWords CodeEditor::StyleAndWordsFor(std::string_view prefix) const {
  const std::string value = settings_.combinedSet.GetForFileNameExpanded(prefix, FileNameForPatterns());
  StyleWords result;
  result.styleNumber = LeadingInteger(value);
  if (const size_t space = value.find(' '); space != std::string::npos) result.words = value.substr(space + 1);
  return result;
}

// The file-pattern key wins; the plain view.indentation.examine key is used only when no pattern
// value is found.
std::string CodeEditor::IndentationExamineValue() const {
  std::string value = settings_.combinedSet.GetForFileNameExpanded("view.indentation.examine.", FileNameForPatterns());
  if (value.empty()) value = settings_.combinedSet.Get("view.indentation.examine");
  return value;
}

// Packs the key into the low 16 bits and the modifiers above them. For example, 'L' (0x4C) with
// SCMOD_SHIFT|SCMOD_CTRL (3) gives 0x3004C.
void CodeEditor::AssignKey(int key, int modifiers, int command) {
  SendMessage(SCI_ASSIGNCMDKEY, Scintilla::uptr_t((key & 0xFFFF) | (modifiers << 16)), command);
}

// Turns the first-read values into flags. fold.margin.width defaults to 14, so the fold margin
// shows unless the key is 0. view.indentation.whitespace stays an int because ApplyInitialSettings
// treats 2 differently from other nonzero values.
void CodeEditor::ReadInitialFlags() {
  CodeEditorSettings& s = settings_;
  const PropSetFile& p = s.combinedSet;
  s.wrap = p.GetInteger("wrap", 0) != 0;
  s.indentationWhiteSpace = p.GetInteger("view.indentation.whitespace", 1);
  s.lineNumbers = p.GetInteger("line.margin.visible", 0) != 0;
  s.symbolMargin = p.GetInteger("margin.width", 0) != 0;
  s.foldMargin = p.GetInteger("fold.margin.width", 14) != 0;
}

// Called only from ReadProperties while firstRead is set. It relies on s.wrapStyle already being
// read there, and its flags then govern the margins for every later read.
void CodeEditor::ApplyInitialSettings() {
  CodeEditorSettings& s = settings_;
  const PropSetFile& p = s.combinedSet;
  ReadInitialFlags();
  // view.whitespace 0 hides white space whatever view.indentation.whitespace says. Otherwise 2
  // means only in indentation, other nonzero values mean always, and 0 means only after
  // indentation.
  if (p.GetInteger("view.whitespace", 0) == 0) {
    SendMessage(SCI_SETVIEWWS, SCWS_INVISIBLE);
  } else if (s.indentationWhiteSpace == 2) {
    SendMessage(SCI_SETVIEWWS, SCWS_VISIBLEONLYININDENT);
  } else if (s.indentationWhiteSpace != 0) {
    SendMessage(SCI_SETVIEWWS, SCWS_VISIBLEALWAYS);
  } else {
    SendMessage(SCI_SETVIEWWS, SCWS_VISIBLEAFTERINDENT);
  }
  SendMessage(SCI_SETVIEWEOL, p.GetInteger("view.eol", 0) != 0);
  SendMessage(SCI_SETZOOM, Scintilla::uptr_t(p.GetInteger("magnification", 0)));
  SendMessage(SCI_SETWRAPMODE, Scintilla::uptr_t(s.wrap ? s.wrapStyle : SC_WRAP_NONE));
  // Stores the home folders in combinedSet.
  StoreHomes(s.combinedSet);
}

// Counts decimal digits of the line count. For example, 1234 loops three times (1234, 123, 12) and
// gives 4; 0 or 1 lines give 1.
int CodeEditor::LineNumberDigits() {
  int digits = 1;
  for (auto lines = SendMessage(SCI_GETLINECOUNT); lines >= 10; lines /= 10) ++digits;
  return digits;
}

// Does nothing for a hidden or fixed-width margin. Otherwise it compares the digits
// UpdateLineNumberMargin would use against marginDigits_. For example, going from 99 to 100 lines
// gives 3 against 2, so the margin is measured again.
void CodeEditor::FitLineNumberMargin() {
  const CodeEditorSettings& s = settings_;
  if (!s.lineNumbers || !s.lineNumberExpand) return;
  // Measured again only when the last line's number gets or loses a digit.
  if (std::clamp(std::max(LineNumberDigits(), s.lineNumberChars), 0, kMaxLineNumberDigits) != marginDigits_)
    UpdateLineNumberMargin();
}

void CodeEditor::UpdateLineNumberMargin() {
  const CodeEditorSettings& s = settings_;
  // Hiding sets the cache to 0, so FitLineNumberMargin stays inert until the numbers are shown
  // again.
  if (!s.lineNumbers) {
    SendMessage(SCI_SETMARGINWIDTHN, 0, 0);
    marginDigits_ = 0;
    return;
  }
  int digits = s.lineNumberChars;
  // When expanding, lineNumberChars acts as a minimum. For example, 120 lines with lineNumberChars
  // 4 gives max(3, 4) = 4.
  if (s.lineNumberExpand) digits = std::max(LineNumberDigits(), s.lineNumberChars);
  // A negative line.margin.width gives 0 digits and an empty measuring text.
  digits = std::clamp(digits, 0, kMaxLineNumberDigits);
  marginDigits_ = digits;
  const std::string nines(size_t(digits), '9');
  // Measures a run of '9's in the line-number style plus 4 pixels. For example, "999" measuring 21
  // gives 25. The long long cast keeps the sum from overflowing before MarginWidth clamps it.
  const auto width = 4 + (long long)SendMessage(SCI_TEXTWIDTH, STYLE_LINENUMBER, Str(nines));
  SendMessage(SCI_SETMARGINWIDTHN, 0, MarginWidth(width));
}

// Reads everything through combinedSet, which reaches every lower set, and sends the settings to
// the component. The order matters: the lexer must be chosen before keywords and substyles;
// wrapStyle must be read before ApplyInitialSettings; styles must be set before the line-number
// margin is measured; and firstRead is cleared only at the end.
void CodeEditor::ReadProperties() {
  CodeEditorSettings& s = settings_;
  PropSetFile& props = s.combinedSet;
  // Flag maps any nonzero value to 1; for example, 5 gives 1.
  const auto Int = [&](const char* key, int fallback) { return props.GetInteger(key, fallback); };
  const auto Text = [&](std::string_view key) { return props.GetExpanded(key); };
  const auto Send = [&](unsigned int m, Scintilla::uptr_t w = 0, Scintilla::sptr_t l = 0) { return SendMessage(m, w, l); };
  const auto Flag = [](int value) -> Scintilla::uptr_t { return value != 0 ? 1 : 0; };

  // Lexer libraries: only Lexilla's own lexers; no library is loaded from a path in the property files.
  (void)Text("lexilla.path");

  // Language.
  const std::string fileName = FileNameForPatterns();
  // File-pattern lookup against the default.file.ext value fetched above.
  const auto File = [&](std::string_view key) { return props.GetForFileNameExpanded(key, fileName); };
  // An empty match falls back to "null", and documents created without styles are always forced to
  // "null".
  s.language = File("lexer.");
  if (s.language.empty()) s.language = "null";
  if (Send(SCI_GETDOCUMENTOPTIONS) & SC_DOCUMENTOPTION_STYLES_NONE) s.language = "null";
  // The lexer is replaced only when the language changes, so reading again with the same language
  // keeps the current lexer. rfind(..., 0) == 0 is a prefix test: "script_" names get no lexer
  // object.
  if (s.language != SendText(SCI_GETLEXERLANGUAGE)) {
    Scintilla::ILexer5* lexer = s.language.rfind("script_", 0) == 0 ? nullptr : CreateLexer(s.language.c_str());
    Send(SCI_SETILEXER, 0, reinterpret_cast<Scintilla::sptr_t>(lexer));
  }
  // Stored so the property files can refer to the chosen language.
  props.Set("Language", s.language);

  // Keywords.
  Send(SCI_SETKEYWORDS, 0, Str(File("keywords.")));
  // keywordsN. feeds set N-1. For example, set 3 looks up "keywords3." and fills keyword set 2.
  for (int set = 2; set <= 9; ++set) Send(SCI_SETKEYWORDS, Scintilla::uptr_t(set - 1), Str(File("keywords" + std::to_string(set) + ".")));

  // Substyles.
  s.subStyleBases = SendText(SCI_GETSUBSTYLEBASES);
  // Each byte of the reply is one base style number. Substyles are freed first so that reading
  // again does not stack new allocations on old ones.
  if (!s.subStyleBases.empty()) {
    Send(SCI_FREESUBSTYLES);
    for (const char baseByte : s.subStyleBases) {
      // The unsigned char cast keeps bytes above 127 from turning into negative numbers.
      const std::string base = std::to_string(static_cast<unsigned char>(baseByte));
      // Uses a key of the form substyles.<language>.<base>, such as "substyles.cpp.11", looked up
      // with an empty file name. A count of 0 skips that base.
      int count = LeadingInteger(props.GetForFileNameExpanded("substyles." + s.language + "." + base, ""));
      if (count == 0) continue;
      const auto first = Send(SCI_ALLOCATESUBSTYLES, static_cast<unsigned char>(baseByte), count);
      // A failed allocation gives a negative first, and count 0 then stops any identifiers being
      // sent.
      if (first < 0) count = 0;
      for (int j = 1; j <= count; ++j) {
        const std::string words = File("substylewords." + base + "." + std::to_string(j) + ".");
        // Substyle j gets style first+j-1. For example, first 128 with count 2 gives styles 128
        // and 129.
        Send(SCI_SETIDENTIFIERS, Scintilla::uptr_t(first + j - 1), Str(words));
      }
    }
  }

  StoreHomes(props);

  // Built once, as views of the literals. HasKeys returns one bool per key in the same order, so
  // held[i] belongs to kForwardedProperties[i].
  static const std::vector<std::string_view> forwarded(kForwardedProperties.begin(), kForwardedProperties.end());
  const std::vector<bool> held = props.HasKeys(forwarded);
  for (size_t i = 0; i < kForwardedProperties.size(); ++i) {
    const char* name = kForwardedProperties[i];
    // Only keys some set holds are sent, so the lexer keeps its own defaults for the rest.
    if (held[i]) Send(SCI_SETPROPERTY, reinterpret_cast<Scintilla::uptr_t>(name), Str(Text(name)));
  }
  props.Set("APIPath", "");

  // Basics.
  Send(SCI_SETCODEPAGE, SC_CP_UTF8);
  Send(SCI_SETTECHNOLOGY, Scintilla::uptr_t(Int("technology", 0)));
  Send(SCI_SETBIDIRECTIONAL, Scintilla::uptr_t(Int("bidirectional", 0)));
  // Only stored here; no message sends it.
  s.characterSet = Int("character.set", SC_CHARSET_DEFAULT);
  // Sent only when the key exists with a non-empty value; otherwise the component keeps its
  // current mode.
  if (!props.Get("ime.interaction").empty()) Send(SCI_SETIMEINTERACTION, Scintilla::uptr_t(Int("ime.interaction", 0)));
  s.imeAutoComplete = Int("ime.autocomplete", 0) == 1;
  Send(SCI_SETACCESSIBILITY, Scintilla::uptr_t(Int("accessibility", 1)));
  // Must be read before ApplyInitialSettings, which uses it when wrap is on.
  s.wrapStyle = Int("wrap.style", SC_WRAP_WORD);
  Send(SCI_SETMOUSESELECTIONRECTANGULARSWITCH, Scintilla::uptr_t(Int("selection.rectangular.switch.mouse", 0)));
  Send(SCI_SETMULTIPLESELECTION, Scintilla::uptr_t(Int("selection.multiple", 1)));
  Send(SCI_SETADDITIONALSELECTIONTYPING, Scintilla::uptr_t(Int("selection.additional.typing", 1)));
  Send(SCI_SETMULTIPASTE, Scintilla::uptr_t(Int("selection.multipaste", 1)));
  Send(SCI_SETADDITIONALCARETSBLINK, Scintilla::uptr_t(Int("caret.additional.blinks", 1)));
  Send(SCI_SETVIRTUALSPACEOPTIONS, Scintilla::uptr_t(Int("virtual.space", 0)));
  Send(SCI_SETMOUSEDWELLTIME, Scintilla::uptr_t(Int("dwell.period", 10000000)));

  // Caret.
  ApplyElementColour(SC_ELEMENT_CARET, "caret.fore");
  ApplyElementColour(SC_ELEMENT_CARET_ADDITIONAL, "caret.additional.fore");
  Send(SCI_SETCARETSTYLE, Scintilla::uptr_t(Int("caret.style", CARETSTYLE_LINE)));
  Send(SCI_SETCARETWIDTH, Scintilla::uptr_t(Int("caret.width", 1)));
  // A non-empty caret.line.layer switches to element colours. Otherwise the older API is used, and
  // the caret line shows only when caret.line.back is set.
  const std::string caretLineLayer = Text("caret.line.layer");
  if (!caretLineLayer.empty()) {
    Send(SCI_SETCARETLINELAYER, Scintilla::uptr_t(ParseInteger(caretLineLayer, 0)));
    ApplyElementColour(SC_ELEMENT_CARET_LINE_BACK, "caret.line.back");
    Send(SCI_SETCARETLINEFRAME, Scintilla::uptr_t(Int("caret.line.frame", 0)));
  } else {
    const std::string caretLineBack = Text("caret.line.back");
    if (!caretLineBack.empty()) {
      Send(SCI_SETCARETLINEVISIBLE, 1);
      Send(SCI_SETCARETLINEBACK, ParseColour(caretLineBack));
    } else {
      Send(SCI_SETCARETLINEVISIBLE, 0);
    }
    Send(SCI_SETCARETLINEBACKALPHA, Scintilla::uptr_t(Int("caret.line.back.alpha", SC_ALPHA_NOALPHA)));
  }

  // Indicator defaults and small settings.
  int indicatorsAlpha = Int("indicators.alpha", 30);
  // Values outside 0..255 fall back to 30; for example, 300 gives 30.
  if (indicatorsAlpha < 0 || indicatorsAlpha > 255) indicatorsAlpha = 30;
  const bool indicatorsUnder = Int("indicators.under", 0) == 1;
  (void)Int("find.close.on.find", 1);
  const std::string controlChar = props.Get("control.char.symbol");
  // Only the first byte counts; an empty value sends 0.
  Send(SCI_SETCONTROLCHARSYMBOL, controlChar.empty() ? 0 : static_cast<unsigned char>(controlChar[0]));
  // Sent only when set, so otherwise the component keeps its current period.
  if (const std::string period = props.Get("caret.period"); !period.empty())
    Send(SCI_SETCARETPERIOD, Scintilla::uptr_t(LeadingInteger(period)));

  // Caret and visibility policies.
  const int xPolicy = (Int("caret.policy.xslop", 1) ? CARET_SLOP : 0) | (Int("caret.policy.xstrict", 0) ? CARET_STRICT : 0) |
                      (Int("caret.policy.xeven", 1) ? CARET_EVEN : 0) | (Int("caret.policy.xjumps", 0) ? CARET_JUMPS : 0);
  // The policy goes in wParam and its slop in lParam: width for x here, and caret.policy.lines for
  // y below.
  Send(SCI_SETXCARETPOLICY, Scintilla::uptr_t(xPolicy), Int("caret.policy.width", 50));
  const int yPolicy = (Int("caret.policy.yslop", 1) ? CARET_SLOP : 0) | (Int("caret.policy.ystrict", 0) ? CARET_STRICT : 0) |
                      (Int("caret.policy.yeven", 1) ? CARET_EVEN : 0) | (Int("caret.policy.yjumps", 0) ? CARET_JUMPS : 0);
  Send(SCI_SETYCARETPOLICY, Scintilla::uptr_t(yPolicy), Int("caret.policy.lines", 0));
  // Defaults to VISIBLE_SLOP alone.
  const int visiblePolicy = (Int("visible.policy.strict", 0) ? VISIBLE_STRICT : 0) | (Int("visible.policy.slop", 1) ? VISIBLE_SLOP : 0);
  Send(SCI_SETVISIBLEPOLICY, Scintilla::uptr_t(visiblePolicy), Int("visible.policy.lines", 0));

  // Long-line edge.
  Send(SCI_SETEDGECOLUMN, Scintilla::uptr_t(Int("edge.column", 0)));
  Send(SCI_SETEDGEMODE, Scintilla::uptr_t(Int("edge.mode", EDGE_NONE)));
  Send(SCI_SETEDGECOLOUR, PropertyColour("edge.colour", 0xDADAFF));

  // Selection.
  const std::string selectionLayer = Text("selection.layer");
  // A non-empty selection.layer uses all eight element colours. Otherwise the older fore, back and
  // alpha messages are used.
  if (!selectionLayer.empty()) {
    Send(SCI_SETSELECTIONLAYER, Scintilla::uptr_t(ParseInteger(selectionLayer, 0)));
    ApplyElementColour(SC_ELEMENT_SELECTION_TEXT, "selection.fore");
    ApplyElementColour(SC_ELEMENT_SELECTION_BACK, "selection.back");
    ApplyElementColour(SC_ELEMENT_SELECTION_ADDITIONAL_TEXT, "selection.additional.fore");
    ApplyElementColour(SC_ELEMENT_SELECTION_ADDITIONAL_BACK, "selection.additional.back");
    ApplyElementColour(SC_ELEMENT_SELECTION_SECONDARY_TEXT, "selection.secondary.fore");
    ApplyElementColour(SC_ELEMENT_SELECTION_SECONDARY_BACK, "selection.secondary.back");
    ApplyElementColour(SC_ELEMENT_SELECTION_INACTIVE_TEXT, "selection.inactive.fore");
    ApplyElementColour(SC_ELEMENT_SELECTION_INACTIVE_BACK, "selection.inactive.back");
  } else {
    const std::string fore = Text("selection.fore");
    if (!fore.empty()) {
      Send(SCI_SETSELFORE, 1, ParseColour(fore));
    } else {
      Send(SCI_SETSELFORE, 0, 0);
    }
    const std::string back = Text("selection.back");
    // For the background: a set value wins; otherwise it is turned off if only a foreground is
    // set, and otherwise it defaults to grey 0xC0C0C0.
    if (!back.empty()) {
      Send(SCI_SETSELBACK, 1, ParseColour(back));
    } else if (!fore.empty()) {
      Send(SCI_SETSELBACK, 0, 0);
    } else {
      Send(SCI_SETSELBACK, 1, 0xC0C0C0);
    }
    const int selectionAlpha = Int("selection.alpha", SC_ALPHA_NOALPHA);
    Send(SCI_SETSELALPHA, Scintilla::uptr_t(selectionAlpha));
    if (const std::string v = props.Get("selection.additional.fore"); !v.empty())
      Send(SCI_SETADDITIONALSELFORE, ParseColour(v));
    if (const std::string v = props.Get("selection.additional.back"); !v.empty())
      Send(SCI_SETADDITIONALSELBACK, ParseColour(v));
    // Additional selections default to half the main alpha, unless the main selection has no
    // alpha. For example, 100 gives 50.
    const int additionalFallback = selectionAlpha == SC_ALPHA_NOALPHA ? SC_ALPHA_NOALPHA : selectionAlpha / 2;
    Send(SCI_SETADDITIONALSELALPHA, Scintilla::uptr_t(Int("selection.additional.alpha", additionalFallback)));
  }

  // Fold margin colours and white space.
  for (const auto& [key, message] : {std::pair{"fold.margin.colour", SCI_SETFOLDMARGINCOLOUR},
                                     std::pair{"fold.margin.highlight.colour", SCI_SETFOLDMARGINHICOLOUR}}) {
    const std::string value = Text(key);
    if (value.empty()) {
      Send(message, 0, 0);
    } else {
      Send(message, 1, ParseColour(value));
    }
  }
  ApplyElementColour(SC_ELEMENT_WHITE_SPACE, "whitespace.fore");
  ApplyElementColour(SC_ELEMENT_WHITE_SPACE_BACK, "whitespace.back");
  Send(SCI_SETWHITESPACESIZE, Scintilla::uptr_t(Int("whitespace.size", 1)));

  // Language-dependent keys.
  const auto languageKey = [&](std::string_view pattern) {
    std::string key(pattern);
    ReplaceAll(key, "%s", s.language);
    return key;
  };
  (void)props.GetInteger(languageKey("braces.%s.style"), 0);
  (void)LanguageProperty("calltip.*.ignorecase", "");
  (void)LanguageProperty("calltip.*.use.escapes", "");
  s.calltipWordCharacters = LanguageProperty("calltip.*.word.characters", kCalltipWordCharacters);
  s.calltipParametersStart = LanguageProperty("calltip.*.parameters.start", "(");
  s.calltipParametersEnd = LanguageProperty("calltip.*.parameters.end", ")");
  s.calltipParametersSeparators = LanguageProperty("calltip.*.parameters.separators", ",;");
  s.calltipEndDefinition = LanguageProperty("calltip.*.end.definition", "");
  // Tries the language key first, then the same key with "*". For example,
  // "autocomplete.cpp.fillups" is tried before "autocomplete.*.fillups".
  const auto languageOrStar = [&](const char* pattern) {
    std::string value = Text(languageKey(pattern));
    if (value.empty()) {
      std::string star(pattern);
      ReplaceAll(star, "%s", "*");
      value = Text(star);
    }
    return value;
  };
  s.autoCompleteStartCharacters = languageOrStar("autocomplete.%s.start.characters");
  s.autoCompleteFillUps = languageOrStar("autocomplete.%s.fillups");
  // Sent even when empty, which clears earlier fill-ups.
  Send(SCI_AUTOCSETFILLUPS, 0, Str(s.autoCompleteFillUps));
  s.autoCompleteTypeSeparator = languageOrStar("autocomplete.%s.typesep");
  // Only the first character of the value is used.
  if (!s.autoCompleteTypeSeparator.empty())
    Send(SCI_AUTOCSETTYPESEPARATOR, static_cast<unsigned char>(s.autoCompleteTypeSeparator[0]));
  {
    const std::string any = props.GetForFileNameExpanded("autocomplete.*.ignorecase", "");
    const std::string own = props.GetForFileNameExpanded(languageKey("autocomplete.%s.ignorecase"), "");
    // The language key wins when non-empty. Only the exact text "1" turns case ignoring on.
    Send(SCI_AUTOCSETIGNORECASE, (own.empty() ? any : own) == "1" ? 1 : 0);
  }
  (void)Int("autocomplete.visible.item.count", 9);
  Send(SCI_AUTOCSETCHOOSESINGLE, Flag(Int("autocomplete.choose.single", 0)));
  // Both are always off, whatever the files say.
  Send(SCI_AUTOCSETCANCELATSTART, 0);
  Send(SCI_AUTOCSETAUTOHIDE, 0);
  ApplyElementColour(SC_ELEMENT_LIST, "autocomplete.fore");
  ApplyElementColour(SC_ELEMENT_LIST_BACK, "autocomplete.back");
  ApplyElementColour(SC_ELEMENT_LIST_SELECTED, "autocomplete.selected.fore");
  ApplyElementColour(SC_ELEMENT_LIST_SELECTED_BACK, "autocomplete.selected.back");

  // Only on the first read, so wrap, white space, zoom and the margin flags used below keep their
  // first-read values on every later read.
  if (s.firstRead) ApplyInitialSettings();

  // Comes after the language is chosen and before UpdateLineNumberMargin, which measures text in
  // STYLE_LINENUMBER.
  ReadStyles();

  // Print and margins.
  Send(SCI_SETPRINTMAGNIFICATION, Scintilla::uptr_t(Int("print.magnification", 0)));
  Send(SCI_SETPRINTCOLOURMODE, Scintilla::uptr_t(Int("print.colour.mode", 0)));
  const int blankMarginLeft = MarginWidth(Int("blank.margin.left", 1));
  Send(SCI_SETMARGINLEFT, 0, blankMarginLeft);
  (void)Int("output.blank.margin.left", blankMarginLeft);
  Send(SCI_SETMARGINRIGHT, 0, MarginWidth(Int("blank.margin.right", 1)));
  const int marginWidth = MarginWidth(Int("margin.width", 0));
  // The symbol margin follows the first-read flag. A margin.width of 0 read later while the flag
  // is on gives width 20.
  Send(SCI_SETMARGINWIDTHN, 1, s.symbolMargin ? (marginWidth != 0 ? marginWidth : 20) : 0);
  // Stored before UpdateLineNumberMargin, which reads it as the digit count or the minimum.
  s.lineNumberChars = LeadingInteger(props.Get("line.margin.width"));
  UpdateLineNumberMargin();

  // Drawing and characters.
  Send(SCI_SETBUFFEREDDRAW, Flag(Int("buffered.draw", 0)));
  Send(SCI_SETPHASESDRAW, Scintilla::uptr_t(Int("phases.draw", SC_PHASES_TWO)));
  Send(SCI_SETLAYOUTCACHE, Scintilla::uptr_t(Int("cache.layout", SC_CACHE_CARET)));
  (void)Int("braces.check", 0);
  (void)Int("braces.sloppy", 0);
  // Resets word, white-space and punctuation characters, so an empty property below leaves the
  // component's defaults.
  Send(SCI_SETCHARSDEFAULT);
  s.wordCharacters = File("word.characters.");
  if (!s.wordCharacters.empty()) {
    Send(SCI_SETWORDCHARS, 0, Str(s.wordCharacters));
  } else {
    s.wordCharacters = kDefaultWordCharacters;
  }
  s.whitespaceCharacters = File("whitespace.characters.");
  if (!s.whitespaceCharacters.empty()) Send(SCI_SETWHITESPACECHARS, 0, Str(s.whitespaceCharacters));
  const std::string examine = IndentationExamineValue();
  // An empty examine value gives mode 1. Guides are sent only when view.indentation.guides is
  // nonzero; otherwise 0 is sent.
  const int guideMode = examine.empty() ? 1 : LeadingInteger(examine);
  Send(SCI_SETINDENTATIONGUIDES, Int("view.indentation.guides", 0) != 0 ? Scintilla::uptr_t(guideMode) : 0);
  Send(SCI_SETTABINDENTS, Flag(Int("tab.indents", 1)));
  Send(SCI_SETBACKSPACEUNINDENTS, Flag(Int("backspace.unindents", 1)));
  Send(SCI_CALLTIPUSESTYLE, 32);

  // Line handling and typing aids.
  if (File("strip.trailing.spaces.").empty()) (void)Int("strip.trailing.spaces", 0);
  (void)Int("ensure.final.line.end", 0);
  (void)Int("ensure.consistent.line.ends", 0);
  s.indentOpening = Int("indent.opening", 0) != 0;
  s.indentClosing = Int("indent.closing", 0) != 0;
  // Any nonzero leading number turns maintaining indentation on.
  s.indentMaintain = LeadingInteger(File("indent.maintain.")) != 0;
  s.statementLookback = LeadingInteger(File("statement.lookback."));
  // Each pair is parsed by StyleAndWordsFor from a file-pattern key.
  s.statementIndent = StyleAndWordsFor("statement.indent.");
  s.statementEnd = StyleAndWordsFor("statement.end.");
  s.blockStart = StyleAndWordsFor("block.start.");
  s.blockEnd = StyleAndWordsFor("block.end.");

  // Wrapping and styling.
  Send(SCI_SETWRAPVISUALFLAGS, Scintilla::uptr_t(Int("wrap.visual.flags", 0)));
  Send(SCI_SETWRAPVISUALFLAGSLOCATION, Scintilla::uptr_t(Int("wrap.visual.flags.location", 0)));
  Send(SCI_SETWRAPSTARTINDENT, Scintilla::uptr_t(Int("wrap.visual.startindent", 0)));
  Send(SCI_SETWRAPINDENTMODE, Scintilla::uptr_t(Int("wrap.indent.mode", 0)));
  Send(SCI_SETIDLESTYLING, Scintilla::uptr_t(Int("idle.styling", 0)));

  // Home and End.
  const int shift = SCMOD_SHIFT;
  const int shiftAlt = SCMOD_SHIFT | SCMOD_ALT;
  // With os.x.home.end.keys, Home and End scroll the view to the start or end, and their Shift
  // forms are unassigned. Otherwise the choice depends on whether wrapping is taken into account
  // and on vc.home.key, which defaults to 1.
  if (Int("os.x.home.end.keys", 0) != 0) {
    AssignKey(SCK_HOME, 0, SCI_SCROLLTOSTART);
    AssignKey(SCK_HOME, shift, SCI_NULL);
    AssignKey(SCK_HOME, shiftAlt, SCI_NULL);
    AssignKey(SCK_END, 0, SCI_SCROLLTOEND);
    AssignKey(SCK_END, shift, SCI_NULL);
  } else {
    const bool wrapAware = Int("wrap.aware.home.end.keys", 0) != 0;
    const bool vcHome = Int("vc.home.key", 1) != 0;
    if (wrapAware) {
      AssignKey(SCK_HOME, 0, vcHome ? SCI_VCHOMEWRAP : SCI_HOMEWRAP);
      AssignKey(SCK_HOME, shift, vcHome ? SCI_VCHOMEWRAPEXTEND : SCI_HOMEWRAPEXTEND);
      AssignKey(SCK_HOME, shiftAlt, vcHome ? SCI_VCHOMERECTEXTEND : SCI_HOMERECTEXTEND);
      AssignKey(SCK_END, 0, SCI_LINEENDWRAP);
      AssignKey(SCK_END, shift, SCI_LINEENDWRAPEXTEND);
    } else {
      AssignKey(SCK_HOME, 0, vcHome ? SCI_VCHOME : SCI_HOME);
      AssignKey(SCK_HOME, shift, vcHome ? SCI_VCHOMEEXTEND : SCI_HOMEEXTEND);
      AssignKey(SCK_HOME, shiftAlt, vcHome ? SCI_VCHOMERECTEXTEND : SCI_HOMERECTEXTEND);
      AssignKey(SCK_END, 0, SCI_LINEEND);
      AssignKey(SCK_END, shift, SCI_LINEENDEXTEND);
    }
  }
  // Always assigned, whatever the Home/End choice.
  AssignKey('L', SCMOD_SHIFT | SCMOD_CTRL, SCI_LINEDELETE);
  (void)Int("output.scroll", 1);
  (void)Int("tabbar.hide.one", 0);

  // Folding.
  Send(SCI_SETFOLDFLAGS, Scintilla::uptr_t(Int("fold.flags", 0)));
  // This replaces the whole mask. The insert, delete and last-step bits are then OR-ed onto the
  // read-back mask, unless undo.redo.lazy is nonzero.
  Send(SCI_SETMODEVENTMASK, SC_MOD_CHANGEFOLD);
  if (Int("undo.redo.lazy", 0) == 0) {
    const auto mask = Send(SCI_GETMODEVENTMASK);
    Send(SCI_SETMODEVENTMASK, Scintilla::uptr_t(mask | SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT | SC_LASTSTEPINUNDOREDO));
  }
  Send(SCI_SETMARGINTYPEN, 2, SC_MARGIN_SYMBOL);
  // A zero or negative width becomes 0 after clamping, and then 14. The fold margin itself shows
  // only if the first read turned it on.
  s.foldMarginWidth = MarginWidth(Int("fold.margin.width", 0));
  if (s.foldMarginWidth == 0) s.foldMarginWidth = 14;
  Send(SCI_SETMARGINWIDTHN, 2, s.foldMargin ? s.foldMarginWidth : 0);
  Send(SCI_SETMARGINMASKN, 2, static_cast<Scintilla::sptr_t>(SC_MASK_FOLDERS));
  // Makes margin 2 clickable, so clicks on fold markers reach the component's margin-click
  // handling.
  Send(SCI_SETMARGINSENSITIVEN, 2, 1);
  ReadFoldMarkers();
  ReadBookmarkMarker();

  // Scrolling and caret.
  Send(SCI_SETSCROLLWIDTH, Scintilla::uptr_t(Int("horizontal.scroll.width", 2000)));
  Send(SCI_SETSCROLLWIDTHTRACKING, Flag(Int("horizontal.scroll.width.tracking", 1)));
  Send(SCI_SETHSCROLLBAR, Flag(Int("horizontal.scrollbar", 1)));
  Send(SCI_SETENDATLASTLINE, Flag(Int("end.at.last.line", 1)));
  Send(SCI_SETCARETSTICKY, Scintilla::uptr_t(Int("caret.sticky", 0)));

  // Current-word indicator.
  Send(SCI_SETINDICATORCURRENT, 9);
  // Clears indicator 9 over the whole document on every read, so old highlights go away even when
  // the feature is now off.
  Send(SCI_INDICATORCLEARRANGE, 0, Send(SCI_GETLENGTH));
  // Only the exact value 1 turns it on.
  if (Int("highlight.current.word", 0) == 1) {
    IndicatorSpec indicator;
    // If highlight.current.word.indicator does not parse, a round box is built instead. It uses
    // highlight.current.word.colour (default #A0A000), the checked indicators.alpha and
    // indicators.under.
    if (!indicator.Parse(Text("highlight.current.word.indicator"))) {
      indicator.style = INDIC_ROUNDBOX;
      std::string colour = Text("highlight.current.word.colour");
      if (colour.empty()) colour = "#A0A000";
      indicator.colour = ParseColour(colour);
      indicator.fillAlpha = indicatorsAlpha;
      indicator.under = indicatorsUnder;
    }
    SetIndicator(indicator);
    (void)Int("highlight.current.word.by.style", 0);
  }

  ReadEditorConfig(fileName);
  // Cleared last, so ApplyInitialSettings and its flags are applied on the first read only.
  s.firstRead = false;
}

}  // namespace gui
