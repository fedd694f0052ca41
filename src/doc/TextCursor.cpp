/*
 * Wraps a QTextCursor over one document of a tree, the root or a table cell, and runs edits
 * through Edit. Edit opens the document's change bracket and a Qt edit block, runs the change,
 * repairs the line structure around the touched range with NormalizeLines and closes both. Public
 * methods call Revive first, so a cursor whose document was detached falls back to the root. Each
 * edit reports itself to the root's observers through Actions(). Line edits go through
 * ForEachSelectedLine and give a line a new paragraph record.
 */
#include "doc/TextCursor.h"

#include <algorithm>

#include "common/TextCodec.h"
#include "doc/FormatProperties.h"
#include "doc/XmlText.h"

namespace doc {

TextCursor::TextCursor(TextDocument* document)
    : root_(document->Root()), document_(document), cursor_(document->qdoc()) {}

void TextCursor::Revive() const {
  // Nothing is done while the Qt cursor still has its document and that document is not detached;
  // otherwise the cursor goes to position 0 of the root.
  if (!cursor_.isNull() && !document_->Detached()) return;
  document_ = root_;
  cursor_ = QTextCursor(root_->qdoc());
}

void TextCursor::SetDocument(TextDocument* document, int position) {
  // A null document or one from another tree is ignored, so the cursor never leaves its root.
  if (!document || document->Root() != root_) return;
  document_ = document;
  cursor_ = QTextCursor(document->qdoc());
  SetPosition(position, true);
}

void TextCursor::SetPosition(int position, bool moveAnchor) {
  Revive();
  // Positions are clamped to 0..Length: -5 becomes 0, and a position past the end becomes the end.
  cursor_.setPosition(std::clamp(position, 0, document_->Length()),
                      moveAnchor ? QTextCursor::MoveAnchor : QTextCursor::KeepAnchor);
}

void TextCursor::SetPositionDeep(const PositionDeep& deep) {
  Revive();
  if (deep.GetDocument() && deep.GetDocument() != document_) SetDocument(deep.GetDocument(), deep.GetPosition());
}

void TextCursor::ClearSelection() {
  Revive(); cursor_.clearSelection(); }

void TextCursor::SelectAll() {
  Revive();
  cursor_.setPosition(0);
  cursor_.setPosition(document_->Length(), QTextCursor::KeepAnchor);
}

std::u16string TextCursor::GetSelectedText() const {
  Revive();
  QString text = cursor_.selectedText();
  text.replace(QChar::ParagraphSeparator, QChar(u'\n'));
  return text.toStdU16String();
}

int TextCursor::GetLine() const { return GetDocument()->GetLine(Position()); }

ft::LineFormat TextCursor::GetLineFormat() const { return GetDocument()->GetLineFormat(GetLine()); }

namespace {

// Clears the selection before moving, so n = 0 still drops it. Moving stops at the first step Qt
// refuses: MoveBack(5) two characters after the start moves 2 and answers true.
bool Move(QTextCursor* cursor, QTextCursor::MoveOperation op, int n) {
  const int before = cursor->position();
  cursor->clearSelection();
  for (int i = 0; i < n; ++i)
    if (!cursor->movePosition(op)) break;
  return cursor->position() != before;
}

}  // namespace

bool TextCursor::MoveBack(int n) {
  Revive();
  return Move(&cursor_, QTextCursor::PreviousCharacter, n);
}
bool TextCursor::MoveForward(int n) {
  Revive();
  return Move(&cursor_, QTextCursor::NextCharacter, n);
}
bool TextCursor::MoveUp(int n) {
  Revive();
  return Move(&cursor_, QTextCursor::Up, n);
}
bool TextCursor::MoveDown(int n) {
  Revive();
  return Move(&cursor_, QTextCursor::Down, n);
}

void TextCursor::BeginChange() {
  Revive();
  document_->BeginChange();
  cursor_.beginEditBlock();
}

void TextCursor::EndChange() {
  Revive();
  cursor_.endEditBlock();
  document_->EndChange();
}

template <typename F>
void TextCursor::Edit(F change, bool joinPreviousStep) {
  Revive();
  document_->BeginChange();
  if (joinPreviousStep) {
    cursor_.joinPreviousEditBlock();
  } else {
    cursor_.beginEditBlock();
  }
  const int from = std::min(cursor_.position(), cursor_.anchor());
  change();
  const int to = std::max({cursor_.position(), cursor_.anchor(), from});
  document_->NormalizeLines(document_->GetLine(from) - 1, document_->GetLine(to) + 1);
  EndChange();
}

template <typename F>
void TextCursor::ForEachSelectedLine(F change) {
  Revive();
  const int first = document_->GetLine(std::min(Position(), Anchor()));
  const int last = document_->GetLine(std::max(Position(), Anchor()));
  Edit([&] {
    for (int line = first; line <= last; ++line) {
      const QTextBlock block = document_->BlockOfLine(line);
      if (block.isValid()) change(block, line);
    }
  });
  document_->Rehighlight();
}

// Typed text takes the inline formats before it, never an element's object properties.
QTextCharFormat TextCursor::TypingFormat() const {
  QTextCharFormat f;
  ft::TextInlineFormat::FromCharFormat(cursor_.charFormat()).ApplyTo(&f);
  return f;
}

void TextCursor::InsertText(const std::u16string& text) {
  Revive();
  if (text.empty()) return;
  // One character of a word continues the word being typed: the word is one undo step.
  const bool oneCharacter = text.size() == 1 || (text.size() == 2 && QChar::isSurrogate(text[0]));
  const char32_t character = text.size() == 2 ? QChar::surrogateToUcs4(text[0], text[1]) : text[0];
  // A space or line break never continues a word. Typing "ab c" gives three undo steps: one for
  // "ab", one for the space, and one that "c" starts and later letters join.
  const bool typing = oneCharacter && !QChar::isSpace(character);
  TextDocument* root = document_->Root();
  // Joining also needs no selection, no open change bracket, the same cursor and document as the
  // last typing, the cursor still where that typing ended, and the last undo step belonging to
  // this document.
  const bool join = typing && !HasSelection() && root->ContinuesTyping(this, document_, Position());
  const bool beforeObject = AtObjectLineStart();
  // The root is told whether this edit joins the previous step, and is told otherwise as soon as
  // the edit is done.
  root->SetJoiningSteps(join);
  Edit([&] {
    cursor_.clearSelection();
    const int start = Position();
    const QTextCharFormat format = TypingFormat();
    size_t begin = 0;
    bool first = true;
    // Splits at "\r\n", "\r" and "\n": "a\r\nb\rc" inserts "a", a new line, "b", a new line and
    // "c". The <= lets a trailing break end in an empty last line.
    while (begin <= text.size()) {
      size_t end = text.find_first_of(u"\r\n", begin);
      if (end == std::u16string::npos) end = text.size();
      // InsertNewLine runs its own Edit inside this one; brackets and Qt edit blocks nest, so the
      // whole text stays one undo step.
      if (!first) InsertNewLine();
      first = false;
      cursor_.insertText(QString::fromStdU16String(LineSafe(text.substr(begin, end - begin))), format);
      if (end == text.size()) break;
      begin = end + (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1);
    }
    document_->Actions()->OnInsert(start, Position() - start);
  }, join);
  root->SetJoiningSteps(false);
  // Text typed in front of a code block or table went onto a line of its own before it; the cursor, pushed along
  // to the block, goes back to the end of that text, so that the next character joins it.
  if (beforeObject && AtObjectLineStart() && Position() > 0) cursor_.setPosition(Position() - 1);
  if (typing) root->NoteTyping(this, document_, Position());
}

bool TextCursor::AtObjectLineStart() const {
  Revive();
  return cursor_.positionInBlock() == 0 && document_->ParagraphOf(cursor_.block())->IsObjectBlock();
}

void TextCursor::InsertNewLine() {
  Revive();
  Edit([&] {
    cursor_.clearSelection();
    const QTextBlock block = cursor_.block();
    const auto record = document_->ParagraphOf(block);
    const int offset = Position() - block.position();
    // An object line is followed by plain text, and a heading split after its start leaves the new
    // line without a heading. Other lines, and a heading split at its start, share the same
    // record, which works because records never change.
    std::shared_ptr<ft::ParagraphFormat> next = record;
    if (record->IsObjectBlock()) {
      next = ft::ParagraphFormat::MakeText(ft::BlockType::text, 0, 0);
    } else if (record->GetHeading() > 0 && offset > 0) {
      next = record->WithHeading(0);
    }
    // An unchanged record keeps the block's format as it is; a new record is added to the format
    // table under a new id.
    QTextBlockFormat format = next == record ? block.blockFormat() : document_->BlockFormatFor(next);
    cursor_.insertBlock(format, TypingFormat());
    document_->Actions()->OnInsert(Position() - 1, 1);
  });
}

bool TextCursor::Delete(int n) {
  Revive();
  const int start = Position();
  // A negative n deletes nothing, and n is cut at the end: at position 8 of 10 units, Delete(5)
  // removes 2.
  const int end = std::min(start + std::max(n, 0), document_->Length());
  if (end <= start) return false;
  Edit([&] {
    cursor_.setPosition(start);
    cursor_.setPosition(end, QTextCursor::KeepAnchor);
    cursor_.removeSelectedText();
    document_->Actions()->OnDelete(start, end - start);
  });
  return true;
}

bool TextCursor::DeleteSelection() {
  Revive();
  if (!HasSelection()) return false;
  const int start = cursor_.selectionStart(), length = cursor_.selectionEnd() - start;
  Edit([&] {
    cursor_.removeSelectedText();
    document_->Actions()->OnDelete(start, length);
  });
  return true;
}

void TextCursor::ClearDocument() {
  document_->Root()->CancelLoad();
  Revive();
  const int length = document_->Length();
  Edit([&] {
    SelectAll();
    cursor_.removeSelectedText();
    // The one remaining line gets paragraph id 0, the id NormalizeLines also gives text lines.
    cursor_.setBlockFormat(document_->BlockFormatForId(0));
    cursor_.setBlockCharFormat(QTextCharFormat());
    cursor_.setCharFormat(QTextCharFormat());
    if (length > 0) document_->Actions()->OnDelete(0, length);
  });
  document_->Rehighlight();
}

void TextCursor::InsertImage(const std::string& url, int width, int height) {
  Revive();
  auto image = std::make_shared<ft::InlineEmbedImage>();
  image->url = url;
  image->intrinsic_width = std::max(width, 0);
  image->intrinsic_height = std::max(height, 0);
  const int id = document_->AddElement(image);
  Edit([&] {
    cursor_.clearSelection();
    cursor_.insertText(QString(QChar::ObjectReplacementCharacter), document_->ObjectFormat(kImageObject, id));
    document_->Actions()->OnInsert(Position() - 1, 1);
  });
}

void TextCursor::InsertLatex(const std::string& formula) {
  Revive();
  auto latex = std::make_shared<ft::InlineEmbedLatex>();
  latex->formula = WideToUtf8(XmlSafe(Utf8ToWide(formula)));
  const QTextCharFormat around = TypingFormat();
  // The formula's size follows the size typed text would take here, or else the default font's
  // pixel size.
  latex->font_size = around.hasProperty(kPropFontSize) ? around.intProperty(kPropFontSize)
                                                       : document_->qdoc()->defaultFont().pixelSize();
  const int id = document_->AddElement(latex);
  Edit([&] {
    cursor_.clearSelection();
    cursor_.insertText(QString(QChar::ObjectReplacementCharacter), document_->ObjectFormat(kLatexObject, id));
    document_->Actions()->OnInsert(Position() - 1, 1);
  });
  latex->node_index = document_->RootLine(GetLine());
  if (DocumentDelegate* delegate = document_->GetDocumentDelegate()) delegate->LoadResource(latex.get());
}

// Moves to the end of the cursor's line and starts a new line there, so the object never splits
// the current line's text.
void TextCursor::InsertObjectLine(std::shared_ptr<ft::ParagraphFormat> record, int objectType) {
  Revive();
  Edit([&] {
    cursor_.clearSelection();
    cursor_.movePosition(QTextCursor::EndOfBlock);
    const QTextBlockFormat format = document_->BlockFormatFor(std::move(record));
    cursor_.insertBlock(format, QTextCharFormat());
    // The object character carries the line's own paragraph id, which NormalizeLines compares with
    // the line's id to keep the two together.
    cursor_.insertText(QString(QChar::ObjectReplacementCharacter),
                       document_->ObjectFormat(objectType, format.intProperty(kPropParagraphId)));
    document_->Actions()->OnInsert(Position() - 2, 2);
  });
}

void TextCursor::InsertCodeBlock() {
  InsertObjectLine(ft::ParagraphFormat::MakeCode(std::make_shared<ft::CodeBlock>()), kCodeObject);
}

void TextCursor::InsertTable(int rows, int cols) {
  auto table = std::make_shared<ft::TableElement>(document_, rows, cols);
  InsertObjectLine(ft::ParagraphFormat::MakeTable(std::move(table)), kTableObject);
}

void TextCursor::SetLineRecord(const QTextBlock& block, std::shared_ptr<ft::ParagraphFormat> record) {
  QTextCursor c(block);
  c.setBlockFormat(document_->BlockFormatFor(std::move(record)));
}

void TextCursor::SetListItem(int operation) {
  ForEachSelectedLine([&](const QTextBlock& block, int line) {
    const auto record = document_->ParagraphOf(block);
    if (record->IsObjectBlock()) return;
    // Operation 0 keeps an item's level (3 stays 3) or makes a line level 1; any other value means
    // level 0. Lines already at the wanted level get no new record and no notice.
    const int level = operation == 0 ? std::max(record->GetListLevel(), 1) : 0;
    if (level == record->GetListLevel()) return;
    SetLineRecord(block, record->WithList(level));
    document_->Actions()->OnSetListLevel(line, level);
  });
}

void TextCursor::SetHeading(int level) {
  level = std::clamp(level, 0, ft::ParagraphFormat::kMaxHeading);
  ForEachSelectedLine([&](const QTextBlock& block, int line) {
    const auto record = document_->ParagraphOf(block);
    if (record->IsObjectBlock() || record->GetHeading() == level) return;
    SetLineRecord(block, record->WithHeading(level));
    document_->Actions()->OnSetHeading(line, level);
  });
}

void TextCursor::ClearLineFormat() {
  ForEachSelectedLine([&](const QTextBlock& block, int) {
    const auto record = document_->ParagraphOf(block);
    // Only lines with a heading, list or quote are touched; code blocks and tables keep their
    // record.
    if (record->IsObjectBlock() || (record->GetType() == ft::BlockType::text && record->GetHeading() == 0)) return;
    QTextCursor c(block);
    c.setBlockFormat(document_->BlockFormatForId(0));
  });
}

void TextCursor::SetSelectionFormat(const ft::TextInlineFormat& format) {
  Revive();
  if (!HasSelection() || format.IsEmpty()) return;
  const int start = cursor_.selectionStart(), end = cursor_.selectionEnd();
  // Which on/off formats every selected character (elements aside) already has.
  ft::TextInlineFormat all;
  // Starts with all formats on and is cut down fragment by fragment; a format a character lacks
  // counts as off.
  all.bold = all.italic = all.strike_through = all.super_script = all.sub_script = all.underline =
      all.inline_code = true;
  bool anyText = false;
  for (QTextBlock b = document_->qdoc()->findBlock(start); b.isValid() && b.position() < end; b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      if (frag.position() >= end || frag.position() + frag.length() <= start || frag.charFormat().objectType())
        continue;
      anyText = true;
      const ft::TextInlineFormat has = ft::TextInlineFormat::FromCharFormat(frag.charFormat());
      auto keep = [](std::optional<bool>& a, const std::optional<bool>& b) {
        a = a.value_or(false) && b.value_or(false);
      };
      keep(all.bold, has.bold);
      keep(all.italic, has.italic);
      keep(all.strike_through, has.strike_through);
      keep(all.super_script, has.super_script);
      keep(all.sub_script, has.sub_script);
      keep(all.underline, has.underline);
      keep(all.inline_code, has.inline_code);
    }
  ft::TextInlineFormat effective = format;
  auto toggle = [&](std::optional<bool>& want, const std::optional<bool>& have) {
    // A requested format is switched off only when some text was selected and all of it had that
    // format. Bold on "ab" with only "a" bold makes both bold; with both bold, bold is removed. A
    // selection of images alone never toggles.
    if (want.value_or(false) && anyText && have.value_or(false)) want = false;
  };
  toggle(effective.bold, all.bold);
  toggle(effective.italic, all.italic);
  toggle(effective.strike_through, all.strike_through);
  toggle(effective.super_script, all.super_script);
  toggle(effective.sub_script, all.sub_script);
  toggle(effective.underline, all.underline);
  toggle(effective.inline_code, all.inline_code);
  // Super- and subscript exclude each other.
  if (effective.super_script.value_or(false)) effective.sub_script = false;
  // Asking for both at once keeps superscript, because it is checked first.
  if (effective.sub_script.value_or(false)) effective.super_script = false;
  QTextCharFormat merge;
  effective.ApplyTo(&merge);
  Edit([&] {
    cursor_.mergeCharFormat(merge);  // merging keeps elements' object characters intact
    document_->Actions()->OnSetFormat(start, end);
  });
}

void TextCursor::DeleteSelectionFormat() {
  Revive();
  if (!HasSelection()) return;
  const int start = cursor_.selectionStart(), end = cursor_.selectionEnd();
  // The text pieces first: setting formats splits and joins fragments.
  std::vector<std::pair<int, int>> pieces;
  // Only each fragment's part inside the selection is taken, so a half-selected fragment is
  // cleared only in its selected half.
  for (QTextBlock b = document_->qdoc()->findBlock(start); b.isValid() && b.position() < end; b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      if (frag.charFormat().objectType()) continue;  // elements keep their object format
      const int s = std::max(start, frag.position()), e = std::min(end, frag.position() + frag.length());
      if (s < e) pieces.emplace_back(s, e);
    }
  Edit([&] {
    for (const auto& [s, e] : pieces) {
      QTextCursor c(document_->qdoc());
      c.setPosition(s);
      c.setPosition(e, QTextCursor::KeepAnchor);
      c.setCharFormat(QTextCharFormat());
    }
    document_->Actions()->OnDeleteFormat(start, end);
  });
}

}  // namespace doc
