#pragma once
// A note's document: lines (paragraphs) of formatted UTF-16 text with inline images and formulas, code blocks
// and tables, over a QTextDocument. Positions count UTF-16 units, each line break one, each embedded element
// one (an object character). Lines are numbered from 1. UI thread only.
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTextBlock>
#include <QTextDocument>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "doc/DocumentCallbacks.h"
#include "doc/EmbedElement.h"
#include "doc/InlineFormat.h"
#include "doc/ParagraphFormat.h"
#include "doc/TableElement.h"

namespace gfx {
class Canvas;
}
namespace pt {
class IJotletTable;
}

namespace doc {

class TextDocument;
class DocumentLayout;
class FlowLayout;
struct TfDocument;

// A position in a document that may be nested in another (a table cell).
class PositionDeep {
 public:
  PositionDeep() = default;
  PositionDeep(TextDocument* document, int position) : document_(document), position_(position) {}
  TextDocument* GetDocument() const { return document_; }
  int GetPosition() const { return position_; }
  // The document's rectangle in the units and coordinates of the outermost document.
  QRectF GetDocumentBound() const;

 private:
  TextDocument* document_ = nullptr;
  int position_ = 0;
};

// An image under a point.
struct HitImageResult {
  ft::InlineEmbedImage* image = nullptr;
  float left = 0, top = 0, right = 0, bottom = 0;  // the image in its line's node
  float line_offset = 0;                           // the node's top in the document
  int node_index = 0;                              // the line
};

// The paragraph records of a document, by id; a line's block names its record's id.
class FormatTable {
 public:
  explicit FormatTable(TextDocument* document);
  ft::LineFormat GetLineFormat(int line) const;
  int Add(std::shared_ptr<ft::ParagraphFormat> format);
  std::shared_ptr<ft::ParagraphFormat> Get(int id) const;  // the plain-text record for an unknown id
  void Clear();
  std::vector<ft::TableElement*> Tables() const;

 private:
  TextDocument* document_;
  std::map<int, std::shared_ptr<ft::ParagraphFormat>> records_;
  std::vector<std::shared_ptr<ft::ParagraphFormat>> retired_;
  int nextId_ = 1;
};

class TextDocument {
 public:
  // A top-level document, or (with a parent) a table cell's.
  explicit TextDocument(TextDocument* parent = nullptr);
  ~TextDocument();
  TextDocument(const TextDocument&) = delete;
  TextDocument& operator=(const TextDocument&) = delete;

  // The note's text-format XML. SetTFXml replaces the whole content, or changes nothing and answers false when
  // the XML is refused. GetTFXml with `indent` indents nested elements (both forms read back the same).
  bool SetTFXml(const std::u16string& xml);
  // Loads a note from UTF-8 unless it is refused or too large to lay out (DocumentLimits.h; a file that
  // NoteFileBeyondLimits tells too large is not even parsed); in both cases the document keeps its content.
  // With `firstLines`, only that many lines (fewer when they hold over kLoadStepUnits units) go in at once and the
  // rest waits for ContinueLoad or FinishLoad (the
  // whole document's readers, GetTFXml, GetText and ToHtml, finish it first); the images load and observers hear
  // of the change once all lines are in.
  enum class LoadResult { loaded, refused, tooLarge };
  static constexpr size_t kLoadStepUnits = 200'000;
  LoadResult LoadTFXml(const std::string& xml, size_t firstLines = SIZE_MAX);
  bool LoadPending() const { return pendingLoad_ != nullptr; }
  // Adds up to `lines` more lines of a load in steps (fewer when they hold over kLoadStepUnits units); false once
  // all are in.
  bool ContinueLoad(size_t lines);
  void FinishLoad();
  // Drops the lines not in yet (the document is being replaced).
  void CancelLoad() { pendingLoad_.reset(); }
  // For the reader: replaces the content with the model's, `firstLines` of it at once.
  void StartLoad(TfDocument&& model, size_t firstLines);
  // Whether plain text fits in this document (see LoadTFXml).
  bool TextFits(std::u16string_view text) const;
  // The default font's size in document units.
  double DefaultFontSize() const;
  std::u16string GetTFXml(bool indent = false) const;
  std::u16string ToHtml() const;
  // Plain text: lines joined with "\n"; a formula gives its source, a code block its code, a table its cells
  // (tab between cells, "\n" between rows); an image gives nothing.
  std::u16string GetText() const;
  int Length() const;

  // Changes made between these are not kept for undo (and the undo steps before are dropped).
  void DisableDelta();
  void EnableDelta();

  // Layout, in document units. A new width lays the document out again; the same width keeps its layout.
  void SetWidth(double width);
  double GetWidth() const { return width_; }
  // The content height; while the document is still being laid out (lazily, from the top) or loaded in steps, an
  // estimate from the part laid out so far.
  double GetHeight();
  bool LayoutPending() const;
  // The parts of the document whose painting changed since the last call, in its units: the lines laid out
  // again after an edit, a format or a layout change (here or in a table cell, which is the table's line), and
  // every line below one whose height changed (to a bottom of INT_MAX). Outermost document only.
  std::vector<QRectF> TakeDamage();
  // Paints the part of the document between scrollY and scrollY + viewHeight, the document's top at -scrollY.
  void DrawCanvas(gfx::Canvas* canvas, double scrollY, double viewHeight);
  // The same for only the lines of that view that `part` (document units) touches.
  void DrawCanvas(gfx::Canvas* canvas, double scrollY, double viewHeight, const QRectF& part);
  // Paints selection backgrounds for (position, anchor) pairs, the document's top-left at the canvas origin.
  void DrawSelections(gfx::Canvas* canvas, const std::vector<std::pair<int, int>>& ranges);
  // The caret rectangle at a position; with a deep position in a nested document, that document's caret in
  // this document's coordinates.
  QRectF GetPositionRect(int position, const PositionDeep& deep);
  // A line's rectangle; for a code block or table line, the block's own rectangle.
  QRectF GetNodeRect(int line);
  // Lays a line out again (its elements changed size).
  void UpdateNode(int line);
  // Lays every line out again, in the cells of tables too.
  void MarkAllDirty();
  std::shared_ptr<HitImageResult> HitTestImage(QPointF point);
  // The position under a point, in the innermost document there (a table cell or this one).
  PositionDeep HitTestDeep(QPointF point);

  // Lines.
  int LineCount() const;
  int GetLine(int position) const;                 // 1-based
  std::u16string GetLineContent(int line) const;   // with one U+FFFC per element
  int GetLinePosition(int line) const;             // position of the line's first unit
  FormatTable* GetFormatTable() { return &formats_; }
  ft::LineFormat GetLineFormat(int line) const;
  int GetListLevel(int line) const;
  pt::IJotletTable* GetJotletTable();

  // Settings.
  void SetDefaultFormat(const ft::TextInlineFormat& format);
  void SetParagraphSpacing(double spacing);
  void SetDocumentDelegate(DocumentDelegate* delegate);
  void AddDocumentAction(IDocumentAction* action);
  void SetNodeLayoutHandler(std::shared_ptr<node::INodeLayoutHandler> handler);
  DocumentDelegate* GetDocumentDelegate() const;
  node::INodeLayoutHandler* GetNodeLayoutHandler() const;
  // Forgets the elements no line uses any more (and the undo steps that could bring them back); their records
  // stay allocated while the document lives, since loads in flight may still write to them.
  void ClearEmbedElements();

  // Undo and redo over this document and the documents nested in it, in the order the steps were made.
  bool Undo();
  bool Redo();
  bool CanUndo() const;
  bool CanRedo() const;

  // For the cursor, the readers and writers and the layout of this layer.
  QTextDocument* qdoc() const { return qdoc_.get(); }
  TextDocument* Parent() const { return parent_; }
  TextDocument* Root();
  QTextBlock BlockOfLine(int line) const;
  std::shared_ptr<ft::ParagraphFormat> ParagraphOf(const QTextBlock& block) const;
  // A block format naming a new record, or a record already in the table (0: plain text).
  QTextBlockFormat BlockFormatFor(std::shared_ptr<ft::ParagraphFormat> format);
  QTextBlockFormat BlockFormatForId(int id);
  int AddElement(std::shared_ptr<ft::TextEmbedElement> element);
  ft::TextEmbedElement* Element(int id) const;
  ft::TextEmbedElement* ElementAt(int position) const;  // the image or formula at a position, or null
  QTextCharFormat ObjectFormat(int objectType, int id) const;
  // Keeps every code block and table alone in a line whose record is its own, for the lines from `from` to `to`.
  void NormalizeLines(int from, int to);
  // Change brackets; observers hear of a change when the outermost bracket closes.
  void BeginChange();
  void EndChange();
  IDocumentAction* Actions();  // calls every observer of the outermost document
  void TakeUndoStep(TextDocument* document);
  // Typing: a character typed by `cursor` right where it typed the last one, with no other step between, joins
  // that character's undo step (outermost document only).
  bool ContinuesTyping(const void* cursor, const TextDocument* document, int position) const;
  void NoteTyping(const void* cursor, TextDocument* document, int position);
  void SetJoiningSteps(bool joining) { joining_ = joining; }
  void Rehighlight();
  // Empties the document (one empty text line) without keeping undo steps.
  void Reset();
  // Hands every image and formula (in table cells too) to the host to load.
  void LoadAllResources();
  void CollectElements(std::vector<ft::TextEmbedElement*>* list);
  // A cell of a table that left the document (another note was loaded): cursors in it go back to the start.
  void Detach();
  bool Detached() const { return detached_; }
  double ParagraphSpacing() const { return spacing_; }
  void SetOwnerTable(ft::TableElement* table) { ownerTable_ = table; }
  ft::TableElement* OwnerTable() const { return ownerTable_; }
  // Paints the document with its top-left corner at the painter's origin; `clip` in document coordinates.
  void Paint(QPainter* painter, const QRectF& clip);
  // The first laid-out line whose bottom reaches `y` (invalid when none does).
  QTextBlock FirstLineReaching(double y) const;
  // The rectangle of the image at a position, relative to its line's node.
  QRectF ImageRect(int position);
  // A caret rectangle at a position of this document, in its own coordinates.
  QRectF LocalCaretRect(int position);
  // The size an object character is laid out at.
  QSizeF ObjectSize(const QTextCharFormat& format, int position);
  // The line that holds a table of this document (0 when none does).
  int LineOfTable(const ft::TableElement* table) const;
  // For a line of a table cell, the outermost document's line that holds the (outermost) table; else the line.
  int RootLine(int line);
  // A cell's content changed: the lines holding its table, up to the outermost document, are laid out again.
  void RelayoutOwnerTable();

 private:
  class Observers;
  friend class DocumentLayout;
  struct PendingLoad;
  std::shared_ptr<PendingLoad> pendingLoad_;
  void AppendLoad(size_t lines, size_t maxUnits = kLoadStepUnits);
  size_t PendingLines() const;
  // Lays a block out again.
  void RelayoutBlock(const QTextBlock& block);
  // Starts laying the whole document out again, lazily.
  void RelayoutFromTop();

  TextDocument* parent_;
  ft::TableElement* ownerTable_ = nullptr;
  std::unique_ptr<QTextDocument> qdoc_;
  FlowLayout* flow_;  // qdoc_'s layout, owned by it
  std::vector<QMetaObject::Connection> connections_;
  std::unique_ptr<DocumentLayout> layout_;
  FormatTable formats_;
  std::map<int, std::shared_ptr<ft::TextEmbedElement>> elements_;
  std::vector<std::shared_ptr<ft::TextEmbedElement>> retired_;
  int nextElementId_ = 1;
  DocumentDelegate* delegate_ = nullptr;
  std::vector<IDocumentAction*> actions_;
  std::unique_ptr<Observers> observers_;
  std::shared_ptr<node::INodeLayoutHandler> layoutHandler_;
  std::unique_ptr<pt::IJotletTable> jotletTable_;
  double width_ = 0;
  double spacing_ = 1;
  int changeDepth_ = 0;
  bool changed_ = false;
  std::vector<QRectF> damage_;  // since the last TakeDamage (outermost document)
  void AddDamage(const QRectF& rect);
  std::vector<TextDocument*> pendingHighlight_;  // highlighted again when the open change ends
  std::vector<TextDocument*> undoSteps_, redoSteps_;
  bool undoing_ = false;
  bool joining_ = false;
  const void* typedBy_ = nullptr;
  TextDocument* typedIn_ = nullptr;
  int typedAt_ = -1;
  bool detached_ = false;
};

}  // namespace doc
