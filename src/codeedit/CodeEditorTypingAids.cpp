// Typing aids: reactions to a typed character, automatic indentation by the language's block rules.
#include <Scintilla.h>

#include <algorithm>

#include "codeedit/CodeEditor.h"

namespace gui {

namespace {

// Empty sets and characters outside 0..255 never match; the cast lets 128..255 match the same
// bytes stored in `set`.
bool Contains(const std::string& set, int ch) {
  return !set.empty() && ch >= 0 && ch <= 255 && set.find(static_cast<char>(ch)) != std::string::npos;
}

bool IsAsciiLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

constexpr int kPythonLexer = 2;  // SCLEX_PYTHON
constexpr int kPythonOperatorStyle = 10;

// Document bytes through a window of 4,000 bytes that lives for one call.
class TextWindow {
 public:
  explicit TextWindow(CodeEditor& editor) : editor_(editor) {}
  // Returns the byte at `position`, refilling the window when `position` lies outside it; a
  // position outside the document gives 0.
  char At(Sci::Position position) {
    if (position < start_ || position >= end_) Fill(position);
    if (position < start_ || position >= end_) return 0;
    return buffer_[size_t(position - start_)];
  }

 private:
  static constexpr Sci::Position kSize = 4000;
  // Places the window 500 bytes before `position`, pulls it back to end at the document's end when
  // near it, and clamps it at 0. In a 10,000-byte document, position 9,000 gives 6,000..10,000 and
  // position 100 gives 0..4,000. Each fill moves the editor's target range onto the window.
  void Fill(Sci::Position position) {
    // The document length is read once, at the first fill, and kept for the window's lifetime.
    if (length_ < 0) length_ = editor_.SendMessage(SCI_GETLENGTH);
    start_ = position - 500;
    if (length_ < position + 3500) start_ = length_ - kSize;
    if (start_ < 0) start_ = 0;
    end_ = std::min(start_ + kSize, length_);
    // One byte more than the window leaves room for the terminator that GETTARGETTEXT writes.
    buffer_.assign(size_t(end_ - start_) + 1, '\0');
    editor_.SendMessage(SCI_SETTARGETRANGE, Scintilla::uptr_t(start_), end_);
    editor_.SendMessage(SCI_GETTARGETTEXT, 0, reinterpret_cast<Scintilla::sptr_t>(buffer_.data()));
  }

  CodeEditor& editor_;
  std::string buffer_;
  Sci::Position length_ = -1;
  Sci::Position start_ = 0;
  Sci::Position end_ = 0;
};

}  // namespace

// When `words` starts with a non-letter, only its first character counts, and any text containing
// it is accepted. Otherwise `words` is a space-separated list matched whole, so "end fi" accepts
// "fi" but not "f". Empty `words` accepts nothing.
bool StyleWords::Accepts(std::string_view text) const {
  if (words.empty()) return false;
  if (!IsAsciiLetter(words[0])) return text.find(words[0]) != std::string_view::npos;
  size_t start = 0;
  for (;;) {
    const size_t space = words.find(' ', start);
    const std::string_view word = std::string_view(words).substr(start, space == std::string::npos ? space : space - start);
    if (word == text) return true;
    if (space == std::string::npos) return false;
    start = space + 1;
  }
}

Sci::Line CodeEditor::LineIndentation(Sci::Line line) { return SendMessage(SCI_GETLINEINDENTATION, Scintilla::uptr_t(line)); }

Sci::Position CodeEditor::LineIndentPosition(Sci::Line line) {
  return SendMessage(SCI_GETLINEINDENTPOSITION, Scintilla::uptr_t(line));
}

bool CodeEditor::IsBlankRange(Sci::Position start, Sci::Position end) {
  TextWindow text(*this);
  for (Sci::Position p = start; p < end; ++p) {
    const char ch = text.At(p);
    if (ch != ' ' && ch != '\t') return false;
  }
  return true;
}

// Collects runs of consecutive characters in the style of `words` on one line, its line end
// included. For a single-character set each matching character is its own part, so "{{" gives "{"
// and "{".
std::vector<std::string> CodeEditor::LinePartsInStyle(Sci::Line line, const StyleWords& words) {
  std::vector<std::string> parts;
  TextWindow text(*this);
  const Sci::Position start = SendMessage(SCI_POSITIONFROMLINE, Scintilla::uptr_t(line));
  const Sci::Position end = SendMessage(SCI_POSITIONFROMLINE, Scintilla::uptr_t(line + 1));
  std::string part;
  for (Sci::Position p = start; p < end; ++p) {
    if (SendMessage(SCI_GETSTYLEAT, Scintilla::uptr_t(p)) == words.styleNumber) {
      part += text.At(p);
      if (!words.IsSingleChar()) continue;
    }
    if (!part.empty()) parts.push_back(std::move(part));
    part.clear();
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

// Checks the three rule sets in order, and the last accepted part wins: a statement end clears an
// indenting keyword, and a block start or end overrides both. Block starts are looked for only
// among parts in the block-end style.
CodeEditor::IndentationStatus CodeEditor::LineIndentState(Sci::Line line) {
  const CodeEditorSettings& s = settings_;
  IndentationStatus state = IndentationStatus::None;
  for (const std::string& part : LinePartsInStyle(line, s.statementIndent)) {
    if (s.statementIndent.Accepts(part)) state = IndentationStatus::KeywordStart;
  }
  for (const std::string& part : LinePartsInStyle(line, s.statementEnd)) {
    if (s.statementEnd.Accepts(part)) state = IndentationStatus::None;
  }
  for (const std::string& part : LinePartsInStyle(line, s.blockEnd)) {
    if (s.blockEnd.Accepts(part)) state = IndentationStatus::BlockEnd;
    if (s.blockStart.Accepts(part)) state = IndentationStatus::BlockStart;
  }
  return state;
}

// Gives the indentation that should follow `line`, based on the nearest line within
// statementLookback lines whose state is not None. With an indent step of 4 and a "{" line
// indented 8, the result is 12 unless indentOpening is set. With no such line, or no block rules,
// the result is `line`'s own indentation.
Sci::Line CodeEditor::BlockIndentation(Sci::Line line) {
  if (line < 0) return 0;
  const CodeEditorSettings& s = settings_;
  const Sci::Line step = SendMessage(SCI_GETINDENT);
  Sci::Line indent = LineIndentation(line);
  if (s.statementIndent.IsEmpty() && s.blockStart.IsEmpty() && s.blockEnd.IsEmpty()) return indent;
  const Sci::Line lowest = std::max<Sci::Line>(line - s.statementLookback, 0);
  for (Sci::Line k = line; k >= lowest; --k) {
    const IndentationStatus state = LineIndentState(k);
    if (state == IndentationStatus::None) continue;
    indent = LineIndentation(k);
    if (state == IndentationStatus::BlockStart && !s.indentOpening) indent += step;
    if (state == IndentationStatus::BlockEnd && s.indentClosing) indent = std::max<Sci::Line>(indent - step, 0);
    // An indenting keyword adds a step only when it is found on `line` itself; further back it
    // still fixes the base indentation.
    if (state == IndentationStatus::KeywordStart && k == line) indent += step;
    break;
  }
  return indent;
}

// Keeps the selection on the same text: positions at or after the old indent end move by the
// change, and when the indentation shrinks, positions inside the removed blanks go to the new
// indent end. With the indent end moving from 108 to 104, a caret at 106 goes to 104 and one at
// 110 goes to 106.
void CodeEditor::SetLineIndentation(Sci::Line line, Sci::Line indentation) {
  // A negative result, such as a step subtracted at column 0, leaves the line alone.
  if (indentation < 0) return;
  Sci::Position start = SendMessage(SCI_GETSELECTIONSTART);
  Sci::Position end = SendMessage(SCI_GETSELECTIONEND);
  const Sci::Position startBefore = start;
  const Sci::Position endBefore = end;
  const Sci::Position before = LineIndentPosition(line);
  SendMessage(SCI_SETLINEINDENTATION, Scintilla::uptr_t(line), indentation);
  const Sci::Position after = LineIndentPosition(line);
  const Sci::Position delta = after - before;
  if (after > before) {
    if (start >= before) start += delta;
    if (end >= before) end += delta;
  } else if (after < before) {
    if (start >= after) start = start >= before ? start + delta : after;
    if (end >= after) end = end >= before ? end + delta : after;
  }
  if (delta == 0 || (start == startBefore && end == endBefore)) return;
  SetSelection(Scintilla::Internal::SelectionPosition(start), Scintilla::Internal::SelectionPosition(end));
}

// Reacts to one typed character on the caret's line using the earlier lines' block state; block()
// is evaluated only when called, so it sees any change already made to earlier lines.
void CodeEditor::AutoIndent(char ch) {
  const CodeEditorSettings& s = settings_;
  const Sci::Position selStart = SendMessage(SCI_GETSELECTIONSTART);
  const Sci::Line line = SendMessage(SCI_LINEFROMPOSITION, Scintilla::uptr_t(SendMessage(SCI_GETCURRENTPOS)));
  const Sci::Position lineStart = SendMessage(SCI_POSITIONFROMLINE, Scintilla::uptr_t(line));
  const Sci::Line step = SendMessage(SCI_GETINDENT);
  // Looked back for only where a character needs it: not for every one typed.
  const auto block = [&] { return BlockIndentation(line - 1); };

  // Python mode reacts only to the end-of-line character of the document's EOL mode and skips all
  // the rules below.
  if (SendMessage(SCI_GETLEXER) == kPythonLexer && s.combinedSet.GetInteger("indent.python.colon", 0) == 1) {
    const auto eolMode = SendMessage(SCI_GETEOLMODE);
    const char eolChar = eolMode == SC_EOL_CR ? '\r' : '\n';
    const Sci::Position eolLength = eolMode == SC_EOL_CRLF ? 2 : 1;
    if (ch != eolChar) return;
    const Sci::Position previousStart = SendMessage(SCI_POSITIONFROMLINE, Scintilla::uptr_t(line - 1));
    int style = 0;
    char found = 0;
    // Scans the previous line backwards from just before its line end for the last byte in a style
    // other than 0, 1 or 12, and keeps that byte's style and character.
    for (Sci::Position p = selStart - eolLength - 1; p > previousStart; --p) {
      const auto st = int(SendMessage(SCI_GETSTYLEAT, Scintilla::uptr_t(p)));
      if (st != 0 && st != 1 && st != 12) {
        style = st;
        found = static_cast<char>(SendMessage(SCI_GETCHARAT, Scintilla::uptr_t(p)));
        break;
      }
    }
    const Sci::Line previous = LineIndentation(line - 1);
    // A ":" in the operator style indents one step beyond the previous line. A caret right after
    // the previous line's indentation and line end means that line held only blanks, and the
    // current line's indentation is added to it; otherwise the previous indentation is kept.
    if (style == kPythonOperatorStyle && found == ':') {
      SetLineIndentation(line, previous + step);
    } else if (selStart == LineIndentPosition(line - 1) + eolLength) {
      SetLineIndentation(line, previous + LineIndentation(line));
    } else {
      SetLineIndentation(line, previous);
    }
    return;
  }

  if (s.blockEnd.IsSingleChar() && ch == s.blockEnd.words[0]) {
    // The typed character sits at selStart - 1, so the range tested stops before it; only blanks
    // in front of it move the line one step left of the block indentation.
    if (!s.indentClosing && IsBlankRange(lineStart, selStart - 1)) SetLineIndentation(line, block() - step);
  } else if (!s.blockEnd.IsSingleChar() && ch == ' ') {
    // a word that ends a block is only known at the end of the line
  } else if (s.blockStart.IsSingleChar() && ch == s.blockStart.words[0]) {
    // Aligns a lone opening character with the keyword line before it: block() adds a step for
    // that keyword, and this removes it.
    if (!s.indentOpening && LineIndentState(line - 1) == IndentationStatus::KeywordStart &&
        IsBlankRange(lineStart, selStart - 1))
      SetLineIndentation(line, block() - step);
  } else if ((ch == '\r' || ch == '\n') && selStart == lineStart) {
    // The finished line is dedented first when its first block-end part ends a block, so the new
    // line's indentation, computed afterwards from that line, follows the dedent.
    if (!s.indentClosing && !s.blockEnd.IsSingleChar()) {
      const std::vector<std::string> parts = LinePartsInStyle(line - 1, s.blockEnd);
      if (!parts.empty() && s.blockEnd.Accepts(parts[0]))
        SetLineIndentation(line - 1, BlockIndentation(line - 2) - step);
    }
    SetLineIndentation(line, block());
  }
}

// Hands a typed character to the call tip, the autocompletion list or the typing aids, in that
// priority; braceCount tracks how deeply parameter brackets are nested while a call tip is open.
void CodeEditor::OnCharAdded(int ch) {
  CodeEditorSettings& s = settings_;
  const Sci::Position selStart = SendMessage(SCI_GETSELECTIONSTART);
  const Sci::Position selEnd = SendMessage(SCI_GETSELECTIONEND);
  const bool callTipActive = SendMessage(SCI_CALLTIPACTIVE) != 0;
  // Characters above 255 only cancel an open autocompletion list, and only when imeAutoComplete is
  // set and nothing is selected.
  if (ch > 255) {
    if (s.imeAutoComplete && selStart == selEnd && selStart > 0 && !callTipActive && SendMessage(SCI_AUTOCACTIVE))
      SendMessage(SCI_AUTOCCANCEL);
    return;
  }
  if (selStart != selEnd || selStart == 0) return;
  if (callTipActive) {
    if (Contains(s.calltipParametersEnd, ch)) {
      // Closing the outermost bracket drops the count to 0 without restarting the tip; closing an
      // inner bracket restarts it for the enclosing call.
      if (--s.braceCount >= 1) StartCallTip();
    } else if (Contains(s.calltipParametersStart, ch)) {
      ++s.braceCount;
      StartCallTip();
    }
    return;
  }
  if (SendMessage(SCI_AUTOCACTIVE)) {
    if (Contains(s.calltipParametersStart, ch)) {
      ++s.braceCount;
      StartCallTip();
    } else if (Contains(s.calltipParametersEnd, ch)) {
      --s.braceCount;
    } else if (Contains(s.wordCharacters, ch)) {
      // In one-word mode the list is refreshed with each word character.
      if (s.autoCompleteOnlyOneWord) StartAutoCompleteWord(true);
    } else {
      SendMessage(SCI_AUTOCCANCEL);
    }
    return;
  }
  if (Contains(s.calltipParametersStart, ch)) {
    s.braceCount = 1;
    StartCallTip();
    return;
  }
  // One-word mode lasts only while a list opened by typing stays active; any character that
  // reaches this point ends it until the list opens again below.
  s.autoCompleteOnlyOneWord = false;
  if (!s.indentMaintain && s.combinedSet.GetInteger("indent.automatic", 0) != 0) AutoIndent(static_cast<char>(ch));
  if (Contains(s.autoCompleteStartCharacters, ch)) return;
  if (s.combinedSet.GetInteger("autocompleteword.automatic", 0) != 0 && Contains(s.wordCharacters, ch)) {
    StartAutoCompleteWord(true);
    // Records whether the list actually opened, which turns on refreshing as the word grows.
    s.autoCompleteOnlyOneWord = SendMessage(SCI_AUTOCACTIVE) != 0;
  }
}

}  // namespace gui
