/*
 * Holds one note document or one table cell inside it, each over its own QTextDocument. Cells
 * point to their parent, and the undo history, change brackets, damage, observers, typing state
 * and pending highlights live on the outermost document, reached by walking parent_. Each line's
 * block format carries a paragraph id into the FormatTable, which maps ids to shared records.
 * Inline images and formulas are object characters whose record id indexes elements_. Each Qt edit
 * block in any document is pushed, as the document it happened in, onto the root's undo list, so
 * Undo replays Qt's undo wherever the latest step lies.
 */
#include "doc/TextDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QTextCursor>
#include <algorithm>
#include <climits>

#include "common/Log.h"
#include "common/TextCodec.h"
#include "doc/DocumentLimits.h"
#include "doc/FlowLayout.h"
#include "doc/DocumentLayout.h"
#include "doc/FormatProperties.h"
#include "doc/JotletTable.h"
#include "doc/TfXml.h"

namespace doc {

// Fans every notice out to the observers of the outermost document.
class TextDocument::Observers : public IDocumentAction {
 public:
  explicit Observers(TextDocument* root) : root_(root) {}
  template <typename F>
  void Each(F f) {
    // Every document's Actions() reaches the root's Observers, so this calls the actions
    // registered on the root.
    for (IDocumentAction* a : root_->actions_) f(a);
  }
  void OnBeginChange() override { Each([](IDocumentAction* a) { a->OnBeginChange(); }); }
  void OnEndChange() override { Each([](IDocumentAction* a) { a->OnEndChange(); }); }
  void OnInsert(int p, int n) override { Each([&](IDocumentAction* a) { a->OnInsert(p, n); }); }
  void OnDelete(int p, int n) override { Each([&](IDocumentAction* a) { a->OnDelete(p, n); }); }
  void OnSetFormat(int s, int e) override { Each([&](IDocumentAction* a) { a->OnSetFormat(s, e); }); }
  void OnDeleteFormat(int s, int e) override { Each([&](IDocumentAction* a) { a->OnDeleteFormat(s, e); }); }
  void OnApplyCommand() override { Each([](IDocumentAction* a) { a->OnApplyCommand(); }); }
  void OnSetHeading(int l, int v) override { Each([&](IDocumentAction* a) { a->OnSetHeading(l, v); }); }
  void OnSetListLevel(int l, int v) override { Each([&](IDocumentAction* a) { a->OnSetListLevel(l, v); }); }
  void OnDocumentChanged() override { Each([](IDocumentAction* a) { a->OnDocumentChanged(); }); }

 private:
  TextDocument* root_;
};

// --- format table ---

FormatTable::FormatTable(TextDocument* document) : document_(document) {}

int FormatTable::Add(std::shared_ptr<ft::ParagraphFormat> format) {
  // Ids only grow, so each Add gives a new id, even for an equal record.
  const int id = nextId_++;
  records_[id] = std::move(format);
  return id;
}

std::shared_ptr<ft::ParagraphFormat> FormatTable::Get(int id) const {
  // An id with no record, such as a block that never had one, reads as one shared plain text
  // record.
  static const auto plain = std::make_shared<ft::ParagraphFormat>();
  auto it = records_.find(id);
  return it == records_.end() ? plain : it->second;
}

ft::LineFormat FormatTable::GetLineFormat(int line) const {
  const QTextBlock block = document_->BlockOfLine(line);
  // Line numbers start at 1; an invalid line gives an empty LineFormat.
  if (!block.isValid()) return {};
  return ft::LineFormat(document_->ParagraphOf(block), line);
}

void FormatTable::Clear() {
  // Records stay allocated while the document lives: the host's code editors keep the format of their block, and
  // loads in flight the elements of table cells. Cells of old tables no longer belong to the document.
  for (auto& [id, record] : records_) {
    // The cells of an old table are detached, so cursors in them return to the root on their next
    // use.
    if (ft::TableElement* table = record->GetTable())
      for (int r = 0; r < table->Rows(); ++r)
        for (int c = 0; c < table->Cols(); ++c) table->Cell(r, c)->Detach();
    retired_.push_back(std::move(record));
  }
  records_.clear();
}

std::vector<ft::TableElement*> FormatTable::Tables() const {
  std::vector<ft::TableElement*> tables;
  for (const auto& [id, record] : records_)
    if (record->GetTable()) tables.push_back(record->GetTable());
  return tables;
}

// --- document ---

TextDocument::TextDocument(TextDocument* parent)
    : parent_(parent), qdoc_(std::make_unique<QTextDocument>()), formats_(this) {
  flow_ = new FlowLayout(qdoc_.get());
  qdoc_->setDocumentLayout(flow_);
  qdoc_->setDocumentMargin(0);
  qdoc_->setUndoRedoEnabled(true);
  observers_ = std::make_unique<Observers>(this);
  layout_ = std::make_unique<DocumentLayout>(this);
  jotletTable_ = std::make_unique<pt::JotletTable>(this);
  QTextDocument* q = qdoc_.get();
  // Each Qt edit block pushes this document onto the root's undo list, and any content change
  // marks the root as changed.
  connections_ = {
      QObject::connect(q, &QTextDocument::undoCommandAdded, [this] { Root()->TakeUndoStep(this); }),
      QObject::connect(q, &QTextDocument::contentsChange, [this](int, int, int) { Root()->changed_ = true; }),
      // A table cell's change reaches the outermost document as its table's line laid out again.
      QObject::connect(q->documentLayout(), &QAbstractTextDocumentLayout::update,
                       [this](const QRectF& rect) {
                         if (!parent_) AddDamage(rect);
                       }),
      // Sent once the cell's own layout has caught up with the change.
      QObject::connect(q, &QTextDocument::contentsChanged, [this] { RelayoutOwnerTable(); }),
  };
  if (parent_) {
    // A cell starts with its parent's default font and line spacing.
    qdoc_->setDefaultFont(parent_->qdoc()->defaultFont());
    spacing_ = parent_->spacing_;
  }
  // Leaves one empty plain line and empty undo lists.
  Reset();
}

TextDocument::~TextDocument() {
  // Detaching the line formatter lays the document out once more: nothing may reach the host or the outer
  // document (which may be going too) by then.
  for (const QMetaObject::Connection& c : connections_) QObject::disconnect(c);
  delegate_ = nullptr;
  layoutHandler_.reset();
  // Without a page size that last layout does nothing (a long note would be laid out whole once more).
  qdoc_->setPageSize(QSizeF(0, 0));
  layout_.reset();
}

void TextDocument::RelayoutOwnerTable() {
  // Climbs one table at a time. For a cell of a table that sits in another table's cell, the inner
  // table's line is laid out again in that cell, then the outer table's line in the root.
  for (TextDocument* d = this; d->parent_ && d->ownerTable_; d = d->parent_) {
    const QTextBlock block = d->parent_->BlockOfLine(d->parent_->LineOfTable(d->ownerTable_));
    if (!block.isValid()) return;  // the table is still being built
    d->parent_->RelayoutBlock(block);
  }
}

void TextDocument::AddDamage(const QRectF& rect) {
  // Qt reports an unknown part as an invalid rectangle: everything.
  const QRectF part = rect.isValid() ? rect : QRectF(0, 0, INT_MAX, INT_MAX);
  // A part already inside a kept rectangle adds nothing.
  for (const QRectF& r : damage_)
    if (r.contains(part)) return;
  // A few rectangles are kept apart (the lines of several cursors); more become one.
  if (damage_.size() >= 8) {
    QRectF all = part;
    for (const QRectF& r : damage_) all |= r;
    // With eight kept, the next distinct part merges all nine into one bounding rectangle.
    damage_.assign(1, all);
    return;
  }
  damage_.push_back(part);
}

std::vector<QRectF> TextDocument::TakeDamage() {
  std::vector<QRectF> taken;
  // The root's list is handed over and left empty, whichever document asks.
  taken.swap(Root()->damage_);
  return taken;
}

TextDocument* TextDocument::Root() {
  TextDocument* d = this;
  while (d->parent_) d = d->parent_;
  return d;
}

IDocumentAction* TextDocument::Actions() { return Root()->observers_.get(); }

void TextDocument::Reset() {
  // Undo is off while clearing, so the reset itself is no undo step; the previous setting is
  // restored afterwards.
  const bool undo = qdoc_->isUndoRedoEnabled();
  qdoc_->setUndoRedoEnabled(false);
  qdoc_->clear();
  formats_.Clear();
  QTextCursor c(qdoc_.get());
  c.setBlockFormat(BlockFormatForId(0));
  c.setBlockCharFormat(QTextCharFormat());
  qdoc_->setUndoRedoEnabled(undo);
  undoSteps_.clear();
  redoSteps_.clear();
}

QTextBlock TextDocument::BlockOfLine(int line) const { return qdoc_->findBlockByNumber(line - 1); }

int TextDocument::LineCount() const { return qdoc_->blockCount(); }

int TextDocument::GetLine(int position) const {
  QTextBlock b = qdoc_->findBlock(std::clamp(position, 0, Length()));
  return b.isValid() ? b.blockNumber() + 1 : LineCount();
}

std::u16string TextDocument::GetLineContent(int line) const {
  const QTextBlock b = BlockOfLine(line);
  return b.isValid() ? b.text().toStdU16String() : std::u16string();
}

int TextDocument::GetLinePosition(int line) const {
  const QTextBlock b = BlockOfLine(line);
  // Past the last line, this gives the position of the end.
  return b.isValid() ? b.position() : Length();
}

// Qt counts a final paragraph separator; without it, an empty document has length 0.
int TextDocument::Length() const { return qdoc_->characterCount() - 1; }

std::shared_ptr<ft::ParagraphFormat> TextDocument::ParagraphOf(const QTextBlock& block) const {
  // A block without the property reads as id 0.
  return formats_.Get(block.blockFormat().intProperty(kPropParagraphId));
}

ft::LineFormat TextDocument::GetLineFormat(int line) const { return formats_.GetLineFormat(line); }

int TextDocument::GetListLevel(int line) const {
  const QTextBlock b = BlockOfLine(line);
  return b.isValid() ? ParagraphOf(b)->GetListLevel() : 0;
}

pt::IJotletTable* TextDocument::GetJotletTable() { return jotletTable_.get(); }

QTextBlockFormat TextDocument::BlockFormatFor(std::shared_ptr<ft::ParagraphFormat> format) {
  // Each call registers the record under a new id, even when the record is already in the table.
  return BlockFormatForId(formats_.Add(std::move(format)));
}

QTextBlockFormat TextDocument::BlockFormatForId(int id) {
  const auto format = formats_.Get(id);
  QTextBlockFormat f;
  f.setProperty(kPropParagraphId, id);
  const double spacing = format->IsObjectBlock() ? 1.0 : spacing_;
  f.setLineHeight(spacing * 100, QTextBlockFormat::ProportionalHeight);
  // Lists indent by their level, and quotes get a 16-unit left margin.
  if (format->IsList()) f.setIndent(format->GetListLevel());
  if (format->IsQuote()) f.setLeftMargin(16);
  return f;
}

int TextDocument::AddElement(std::shared_ptr<ft::TextEmbedElement> element) {
  const int id = nextElementId_++;
  elements_[id] = std::move(element);
  return id;
}

ft::TextEmbedElement* TextDocument::Element(int id) const {
  auto it = elements_.find(id);
  return it == elements_.end() ? nullptr : it->second.get();
}

ft::TextEmbedElement* TextDocument::ElementAt(int position) const {
  // Only an object character inside the document can be an element.
  if (position < 0 || position >= Length() || qdoc_->characterAt(position) != QChar::ObjectReplacementCharacter)
    return nullptr;
  QTextCursor c(qdoc_.get());
  // A Qt cursor's character format is that of the character before it, so the cursor goes just
  // after the object character.
  c.setPosition(position + 1);
  const QTextCharFormat f = c.charFormat();
  // Code blocks and tables are object characters too, but they are not elements.
  if (f.objectType() != kImageObject && f.objectType() != kLatexObject) return nullptr;
  return Element(f.intProperty(kPropRecordId));
}

QTextCharFormat TextDocument::ObjectFormat(int objectType, int id) const {
  QTextCharFormat f;
  f.setObjectType(objectType);
  f.setProperty(kPropRecordId, id);
  return f;
}

// Keeps every code block and table alone on its line, between from and to (1-based, clamped to the
// document). For each line it finds the first code or table object character. With none, a line
// still holding an object record goes back to id 0. An object after text is split onto a line of
// its own. An object at the start gives its record id to the line, and any text after it moves to
// a new plain line. For example, "ab<obj>cd" becomes "ab", "<obj>" and "cd".
void TextDocument::NormalizeLines(int from, int to) {
  QTextBlock b = BlockOfLine(std::max(from, 1));
  // last is a block number and grows with each line the loop adds, so the lines it splits off are
  // checked too.
  int last = std::min(to, LineCount()) - 1;  // block number
  while (b.isValid() && b.blockNumber() <= last) {
    const auto record = ParagraphOf(b);
    int objectOffset = -1, objectId = 0;
    for (auto it = b.begin(); !it.atEnd() && objectOffset < 0; ++it) {
      const QTextFragment frag = it.fragment();
      const int type = frag.charFormat().objectType();
      if (type == kCodeObject || type == kTableObject) {
        objectOffset = frag.position() - b.position();
        objectId = frag.charFormat().intProperty(kPropRecordId);
      }
    }
    QTextCursor c(qdoc_.get());
    c.setPosition(b.position());
    if (objectOffset < 0) {
      if (record->IsObjectBlock()) c.setBlockFormat(BlockFormatForId(0));
      b = b.next();
      continue;
    }
    const int length = b.length() - 1;
    const QTextBlockFormat own = BlockFormatForId(objectId);
    if (objectOffset > 0) {
      // Text before the object stays a text line; the object starts a line of its own.
      c.setPosition(b.position() + objectOffset);
      c.insertBlock(own);
      // A text part left with an object record becomes a plain line.
      if (record->IsObjectBlock()) {
        QTextCursor first(qdoc_.get());
        first.setPosition(b.position());
        first.setBlockFormat(BlockFormatForId(0));
      }
      ++last;
      // The loop goes on with the new line, which starts with the object.
      b = qdoc_->findBlock(c.position());
      continue;
    }
    // The object character's id decides the line's record, not the id the line had.
    if (b.blockFormat().intProperty(kPropParagraphId) != objectId) c.setBlockFormat(own);
    if (length > 1) {
      c.setPosition(b.position() + 1);
      c.insertBlock(BlockFormatForId(0));
      ++last;
    }
    // The block is looked up again after a split; the next line, possibly text just split off, is
    // checked next.
    b = qdoc_->findBlock(b.position()).next();
  }
}

// --- changes and undo ---

void TextDocument::BeginChange() {
  TextDocument* root = Root();
  // Brackets are counted on the root; only the outermost one sends a notice and starts tracking
  // changes.
  if (root->changeDepth_++ == 0) {
    root->changed_ = false;
    Actions()->OnBeginChange();
  }
}

void TextDocument::EndChange() {
  TextDocument* root = Root();
  // An EndChange without a BeginChange is ignored.
  if (root->changeDepth_ == 0) return;
  if (--root->changeDepth_ == 0) {
    std::vector<TextDocument*> pending;
    pending.swap(root->pendingHighlight_);
    // Queued highlights run before observers hear OnEndChange, and OnDocumentChanged follows only
    // when content changed inside the bracket.
    for (TextDocument* d : pending) d->layout_->Rehighlight();
    Actions()->OnEndChange();
    if (root->changed_) Actions()->OnDocumentChanged();
  }
}

void TextDocument::TakeUndoStep(TextDocument* document) {
  // Steps Qt adds while undoing or redoing, and joined typing, are not recorded. A new step clears
  // redo and ends the typed word.
  if (undoing_ || joining_) return;
  typedBy_ = nullptr;
  undoSteps_.push_back(document);
  redoSteps_.clear();
}

bool TextDocument::ContinuesTyping(const void* cursor, const TextDocument* document, int position) const {
  // Typing continues only outside any bracket, by the same cursor, in the same document and at the
  // position where it stopped, with that document's step last on the undo list.
  return changeDepth_ == 0 && typedBy_ == cursor && typedIn_ == document && typedAt_ == position &&
         !undoSteps_.empty() && undoSteps_.back() == document;
}

void TextDocument::NoteTyping(const void* cursor, TextDocument* document, int position) {
  typedBy_ = cursor;
  typedIn_ = document;
  typedAt_ = position;
}

bool TextDocument::Undo() {
  TextDocument* root = Root();
  // A cell forwards to the root, which holds the shared history.
  if (root != this) return root->Undo();
  typedBy_ = nullptr;
  while (!undoSteps_.empty()) {
    TextDocument* d = undoSteps_.back();
    undoSteps_.pop_back();
    // Entries whose document has nothing left to undo are dropped and the next one is tried; the
    // answer is false only when none is left.
    if (!d->qdoc()->isUndoAvailable()) continue;
    // undoing_ keeps TakeUndoStep from recording anything while Qt replays.
    undoing_ = true;
    d->qdoc()->undo();
    undoing_ = false;
    redoSteps_.push_back(d);
    d->Rehighlight();
    Actions()->OnApplyCommand();
    Actions()->OnDocumentChanged();
    return true;
  }
  return false;
}

bool TextDocument::Redo() {
  TextDocument* root = Root();
  if (root != this) return root->Redo();
  typedBy_ = nullptr;
  while (!redoSteps_.empty()) {
    TextDocument* d = redoSteps_.back();
    redoSteps_.pop_back();
    if (!d->qdoc()->isRedoAvailable()) continue;
    undoing_ = true;
    d->qdoc()->redo();
    undoing_ = false;
    undoSteps_.push_back(d);
    d->Rehighlight();
    Actions()->OnApplyCommand();
    Actions()->OnDocumentChanged();
    return true;
  }
  return false;
}

bool TextDocument::CanUndo() const {
  const TextDocument* r = this;
  while (r->parent_) r = r->parent_;
  // True when any entry still has Qt undo available, which matches the entries Undo would not
  // skip.
  return std::any_of(r->undoSteps_.begin(), r->undoSteps_.end(),
                     [](TextDocument* d) { return d->qdoc()->isUndoAvailable(); });
}

bool TextDocument::CanRedo() const {
  const TextDocument* r = this;
  while (r->parent_) r = r->parent_;
  return std::any_of(r->redoSteps_.begin(), r->redoSteps_.end(),
                     [](TextDocument* d) { return d->qdoc()->isRedoAvailable(); });
}

void TextDocument::DisableDelta() {
  typedBy_ = nullptr;
  qdoc_->setUndoRedoEnabled(false);
  undoSteps_.clear();
  redoSteps_.clear();
}

void TextDocument::EnableDelta() { qdoc_->setUndoRedoEnabled(true); }

// --- settings ---

void TextDocument::SetDefaultFormat(const ft::TextInlineFormat& format) {
  QFont font = qdoc_->defaultFont();
  // Only fields that are set change the default font.
  if (format.font_size) font.setPixelSize(*format.font_size);
  if (format.font_name) font.setFamilies(QStringList{QString::fromStdString(*format.font_name)});
  if (format.bold) font.setBold(*format.bold);
  if (format.italic) font.setItalic(*format.italic);
  qdoc_->setDefaultFont(font);
}

void TextDocument::SetParagraphSpacing(double spacing) {
  // Clamped to 0.5..5, so 8 becomes 5. Line heights are rewritten with undo off, so a spacing
  // change is no undo step, and each line keeps its paragraph id.
  spacing_ = std::clamp(spacing, 0.5, 5.0);
  const bool undo = qdoc_->isUndoRedoEnabled();
  qdoc_->setUndoRedoEnabled(false);
  for (QTextBlock b = qdoc_->begin(); b.isValid(); b = b.next()) {
    QTextCursor c(b);
    QTextBlockFormat f = b.blockFormat();
    f.setLineHeight((ParagraphOf(b)->IsObjectBlock() ? 1.0 : spacing_) * 100, QTextBlockFormat::ProportionalHeight);
    c.setBlockFormat(f);
  }
  qdoc_->setUndoRedoEnabled(undo);
}

void TextDocument::SetDocumentDelegate(DocumentDelegate* delegate) { delegate_ = delegate; }

DocumentDelegate* TextDocument::GetDocumentDelegate() const {
  // Cells answer with their root's delegate.
  return parent_ ? parent_->GetDocumentDelegate() : delegate_;
}

void TextDocument::AddDocumentAction(IDocumentAction* action) {
  if (action) actions_.push_back(action);
}

void TextDocument::SetNodeLayoutHandler(std::shared_ptr<node::INodeLayoutHandler> handler) {
  layoutHandler_ = std::move(handler);
  Rehighlight();
}

node::INodeLayoutHandler* TextDocument::GetNodeLayoutHandler() const {
  return parent_ ? parent_->GetNodeLayoutHandler() : layoutHandler_.get();
}

void TextDocument::Rehighlight() {
  // Inside an open change the highlighter would take the change's notice for its own (Qt reports the pending
  // change to the layout and forgets it), and observers would never hear of the change: it waits for the end.
  TextDocument* root = Root();
  if (root->changeDepth_ > 0) {
    // Each document is queued once, however often it asks.
    if (std::find(root->pendingHighlight_.begin(), root->pendingHighlight_.end(), this) ==
        root->pendingHighlight_.end())
      root->pendingHighlight_.push_back(this);
    return;
  }
  layout_->Rehighlight();
}

void TextDocument::ClearEmbedElements() {
  std::map<int, std::shared_ptr<ft::TextEmbedElement>> used;
  for (QTextBlock b = qdoc_->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      if (f.objectType() != kImageObject && f.objectType() != kLatexObject) continue;
      const int id = f.intProperty(kPropRecordId);
      if (auto e = elements_.find(id); e != elements_.end()) used.insert(*e);
    }
  // Nothing is dropped when every element is still referenced.
  if (used.size() == elements_.size()) return;
  // Loads still running on the IO thread may hold the dropped ones: they are kept, out of reach, until the end.
  for (auto& [id, element] : elements_)
    if (!used.count(id)) retired_.push_back(std::move(element));
  elements_.swap(used);
  // Undo could bring back an element that is gone.
  TextDocument* root = Root();
  // The root's undo history is cleared by turning it off and on again.
  root->DisableDelta();
  root->EnableDelta();
}

void TextDocument::CollectElements(std::vector<ft::TextEmbedElement*>* list) {
  for (QTextBlock b = qdoc_->begin(); b.isValid(); b = b.next()) {
    // Table cells are walked first, recursively, then the line's own images and formulas;
    // node_index is set to the line in the root.
    if (ft::TableElement* table = ParagraphOf(b)->GetTable())
      for (int r = 0; r < table->Rows(); ++r)
        for (int c = 0; c < table->Cols(); ++c) table->Cell(r, c)->CollectElements(list);
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      if (f.objectType() != kImageObject && f.objectType() != kLatexObject) continue;
      if (ft::TextEmbedElement* e = Element(f.intProperty(kPropRecordId))) {
        e->node_index = RootLine(b.blockNumber() + 1);
        list->push_back(e);
      }
    }
  }
}

void TextDocument::Detach() {
  detached_ = true;
  // Nested tables' cells are detached too, down to any depth.
  for (ft::TableElement* table : formats_.Tables())
    for (int r = 0; r < table->Rows(); ++r)
      for (int c = 0; c < table->Cols(); ++c) table->Cell(r, c)->Detach();
}

void TextDocument::LoadAllResources() {
  DocumentDelegate* delegate = GetDocumentDelegate();
  if (!delegate) return;
  std::vector<ft::TextEmbedElement*> list;
  CollectElements(&list);
  // All elements go to the delegate in one call; with no delegate, or no elements found, nothing
  // is asked.
  if (!list.empty()) delegate->LoadResources(list);
}

// --- content ---

bool TextDocument::SetTFXml(const std::u16string& xml) { return LoadTFXml(WideToUtf8(xml)) == LoadResult::loaded; }

TextDocument::LoadResult TextDocument::LoadTFXml(const std::string& xml, size_t firstLines) {
  // A note that surely claims too much is not parsed: a parse of hundreds of megabytes takes minutes.
  if (NoteFileBeyondLimits(xml)) {
    LOG_WARN("tf xml too large to lay out (%zu bytes), told before it is parsed", xml.size());
    return LoadResult::tooLarge;
  }
  TfDocument model;
  if (!ParseTfXml(xml, &model)) return LoadResult::refused;
  // After parsing, the model is measured with the default font size and line spacing.
  if (!NoteFits(model, DefaultFontSize(), spacing_)) {
    LOG_WARN("tf xml too large to lay out (%zu bytes)", xml.size());
    return LoadResult::tooLarge;
  }
  StartLoad(std::move(model), firstLines);
  return LoadResult::loaded;
}

double TextDocument::DefaultFontSize() const {
  const QFont font = qdoc_->defaultFont();
  if (font.pixelSize() > 0) return font.pixelSize();
  // Point sizes convert at 96 pixels to 72 points, so 12 pt gives 16 px; with neither size set,
  // 16.
  return font.pointSizeF() > 0 ? font.pointSizeF() * 96 / 72 : 16;
}

bool TextDocument::TextFits(std::u16string_view text) const {
  return PlainTextFits(text, DefaultFontSize(), spacing_);
}

std::u16string TextDocument::GetTFXml(bool indent) const {
  // FinishLoad runs first, through const_cast, before the document is written out.
  const_cast<TextDocument*>(this)->FinishLoad();
  return Utf8ToWide(WriteTfXml(*this, indent));
}

std::u16string TextDocument::ToHtml() const {
  const_cast<TextDocument*>(this)->FinishLoad();
  return Utf8ToWide(WriteHtml(*this));
}

std::u16string TextDocument::GetText() const {
  const_cast<TextDocument*>(this)->FinishLoad();
  std::u16string out;
  for (QTextBlock b = qdoc_->begin(); b.isValid(); b = b.next()) {
    // Lines are joined with "\n", with no leading or trailing break.
    if (b != qdoc_->begin()) out += u'\n';
    const auto record = ParagraphOf(b);
    if (record->IsCodeBlock()) {
      out += Utf8ToWide(CodeOf(*this, b));
      continue;
    }
    // Rows are joined with "\n" and cells with a tab, each cell's text in full: a 2x2 table of a,
    // b, c and d gives "a\tb\nc\td".
    if (ft::TableElement* t = record->GetTable()) {
      for (int r = 0; r < t->Rows(); ++r) {
        if (r) out += u'\n';
        for (int c = 0; c < t->Cols(); ++c) {
          if (c) out += u'\t';
          out += t->Cell(r, c)->GetText();
        }
      }
      continue;
    }
    const QString text = b.text();
    for (int i = 0; i < text.size(); ++i) {
      if (text[i] != QChar::ObjectReplacementCharacter) {
        out += char16_t(text[i].unicode());
      } else if (ft::TextEmbedElement* e = ElementAt(b.position() + i); e && e->GetEmbedLatex()) {
        out += Utf8ToWide(e->GetEmbedLatex()->formula);
      }
    }
  }
  return out;
}

}  // namespace doc
