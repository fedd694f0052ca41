#pragma once
// What a code editor keeps from its property files: the chained property sets, the .editorconfig reader
// and the settings the typing aids and the margins use.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codeedit/EditorConfig.h"
#include "codeedit/FilePath.h"
#include "codeedit/PropSetFile.h"
#include "codeedit/StyleDefinition.h"

namespace gui {

// A style number and the words that count in it ("if else for", or one character such as "{").
struct StyleWords {
  int styleNumber = 0;
  std::string words;

  bool IsEmpty() const { return words.empty(); }
  bool IsSingleChar() const { return words.size() == 1; }
  bool Accepts(std::string_view text) const;
};

struct CodeEditorSettings {

  ImportFilter importFilter;
  // The lookup chain, top first: combined, discovered, local, directory, user, base, embedded, platform.
  PropSetFile platformSet;
  PropSetFile embeddedSet{&platformSet};
  PropSetFile baseSet{&embeddedSet};
  PropSetFile userSet{&baseSet};
  PropSetFile directorySet{&userSet};
  PropSetFile localSet{&directorySet};
  PropSetFile discoveredSet{&localSet};
  PropSetFile combinedSet{&discoveredSet};
  std::unique_ptr<IEditorConfig> editorConfig = std::make_unique<EditorConfig>();
  FilePath filePath;  // the editor edits no file: stays empty

  bool trimTrailingWhitespace = false;
  bool insertFinalNewline = false;

  std::string language;
  std::string subStyleBases;
  int characterSet = 1;
  int wrapStyle = 1;
  std::string apiPath;

  // Initial settings: applied once, by the first reading (every new editor starts with it).
  bool firstRead = true;
  bool wrap = false;
  bool lineNumbers = false;
  bool symbolMargin = false;
  bool foldMargin = false;
  int indentationWhiteSpace = 1;
  int lineNumberChars = 0;
  bool lineNumberExpand = true;  // the line-number margin grows to the digits of the last line's number
  int foldMarginWidth = 14;

  // Typing aids.
  bool imeAutoComplete = false;
  bool autoCompleteOnlyOneWord = false;
  bool indentMaintain = false;
  bool indentOpening = false;
  bool indentClosing = false;
  int statementLookback = 0;
  StyleWords statementIndent;
  StyleWords statementEnd;
  StyleWords blockStart;
  StyleWords blockEnd;
  std::string calltipWordCharacters;
  std::string calltipParametersStart;
  std::string calltipParametersEnd;
  std::string calltipParametersSeparators;
  std::string calltipEndDefinition;
  std::string autoCompleteStartCharacters;
  std::string autoCompleteFillUps;
  std::string autoCompleteTypeSeparator;
  std::string wordCharacters;
  std::string whitespaceCharacters;
  int braceCount = 0;
};

}  // namespace gui
