#include <QAbstractTextDocumentLayout>
#include <QTextLayout>
#include <algorithm>

#include "doc/DocumentLayout.h"
#include "doc/DocumentLimits.h"
#include "doc/FlowLayout.h"
#include "doc/FormatProperties.h"
#include "doc/TextDocument.h"
#include "gfx/Canvas.h"

namespace doc {

namespace {

constexpr double kFallbackWidth = 600;
constexpr double kPlaceholderSize = 16;
const QColor kSelection(0x33, 0x90, 0xFF, 0x55);
const QColor kMark(0x5F, 0x63, 0x68);

// The laid-out line of a block that holds an offset (the last line past the end).
QTextLine LineAt(const QTextBlock& block, int offset) {
  QTextLayout* layout = block.layout();
  if (!layout || layout->lineCount() == 0) return {};
  QTextLine line = layout->lineForTextPosition(std::clamp(offset, 0, block.length() - 1));
  return line.isValid() ? line : layout->lineAt(layout->lineCount() - 1);
}

}  // namespace

QRectF PositionDeep::GetDocumentBound() const {
  if (!document_) return {};
  TextDocument* parent = document_->Parent();
  ft::TableElement* table = document_->OwnerTable();
  if (!parent || !table) return QRectF(0, 0, document_->GetWidth(), document_->GetHeight());
  int row = 0, col = 0;
  if (!table->FindCell(document_, &row, &col)) return {};
  const QRectF tableRect = parent->GetNodeRect(parent->LineOfTable(table));
  const QRectF outer = PositionDeep(parent, 0).GetDocumentBound();
  const QRectF cell = table->CellRect(row, col);
  const QPointF topLeft = outer.topLeft() + tableRect.topLeft() + cell.topLeft() +
                          QPointF(ft::TableElement::kPadding, ft::TableElement::kPadding);
  return QRectF(topLeft, QSizeF(document_->GetWidth(), document_->GetHeight()));
}

void TextDocument::SetWidth(double width) {
  width_ = std::max(width, 0.0);
  // One page taller than any accepted note: the layout never breaks pages (see DocumentLimits.h). A new width
  // lays the document out again lazily, from the top; the same width keeps the layout (Qt would start it over).
  const QSizeF page(width_, kPageHeight);
  if (qdoc_->pageSize() != page) qdoc_->setPageSize(page);
}

bool TextDocument::LayoutPending() const { return pendingLoad_ || flow_->Pending(); }

double TextDocument::GetHeight() {
  const size_t waiting = PendingLines();
  const int count = qdoc_->blockCount();
  const double height = flow_->LaidOutHeight();
  const int laidOut = flow_->LaidOutLines();
  if (!flow_->Pending()) return waiting == 0 || count == 0 ? height : height + height / count * double(waiting);
  // Still being laid out: the part laid out so far, and the rest at its average line height.
  const double rest = double(count - laidOut) + double(waiting);
  if (laidOut == 0) return rest * DefaultFontSize() * 1.25 * spacing_;
  return height + (height / laidOut) * rest;
}

int TextDocument::LineOfTable(const ft::TableElement* table) const {
  for (QTextBlock b = qdoc_->begin(); b.isValid(); b = b.next())
    if (ParagraphOf(b)->GetTable() == table) return b.blockNumber() + 1;
  return 0;
}

QSizeF TextDocument::ObjectSize(const QTextCharFormat& format, int) {
  const int id = format.intProperty(kPropRecordId);
  const double available = width_ > 0 ? width_ : kFallbackWidth;
  switch (format.objectType()) {
    case kImageObject: {
      ft::InlineEmbedImage* image = Element(id) ? Element(id)->GetEmbedImage() : nullptr;
      if (!image) return {};
      if (image->intrinsic_width <= 0 || image->intrinsic_height <= 0) {
        DocumentDelegate* delegate = GetDocumentDelegate();
        if (auto picture = delegate ? delegate->GetImage(image->url) : nullptr; picture && !picture->isNull()) {
          image->intrinsic_width = picture->width();
          image->intrinsic_height = picture->height();
        }
      }
      double w = image->ShownWidth(), h = image->ShownHeight();
      ClampShownSize(&w, &h);
      return w > 0 && h > 0 ? QSizeF(w, h) : QSizeF(kPlaceholderSize, kPlaceholderSize);
    }
    case kLatexObject: {
      ft::InlineEmbedLatex* latex = Element(id) ? Element(id)->GetEmbedLatex() : nullptr;
      if (!latex) return {};
      if (latex->failed) return FailedFormulaSize(*latex);
      double w = latex->width, h = latex->height;
      ClampShownSize(&w, &h);
      return w > 0 && h > 0 ? QSizeF(w, h) : QSizeF(kPlaceholderSize, kPlaceholderSize);
    }
    case kCodeObject: {
      const ft::CodeBlock* code = formats_.Get(id)->GetCodeBlock();
      if (!code) return {};
      // The height its code editor measured (lines times line height) is the block's; a declared one a hint.
      const int most = code->host ? kMaxCodeBlockHeight : kMaxShownSize;
      return QSizeF(std::min<double>(code->width > 0 ? code->width : available, kMaxShownSize),
                    std::min(code->height > 0 ? code->height : ft::CodeBlock::kDefaultHeight, most));
    }
    case kTableObject: {
      ft::TableElement* table = formats_.Get(id)->GetTable();
      if (!table) return {};
      // One more row for the grid's bottom line, which is drawn just below the last cell.
      const double height = table->Layout(available) + 1;
      return QSizeF(table->Width(), height);
    }
    default:
      return {};
  }
}

void TextDocument::Paint(QPainter* painter, const QRectF& clip) {
  QAbstractTextDocumentLayout::PaintContext context;
  context.clip = clip;
  context.palette.setColor(QPalette::Text, Qt::black);
  QAbstractTextDocumentLayout* layout = qdoc_->documentLayout();
  layout->draw(painter, context);
  // List bullets and quote bars; smoothed, or a small bullet looks square at some heights.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(Qt::NoPen);
  painter->setBrush(kMark);
  // Only the lines in the clip: from the one at its top (laying out no further than its bottom).
  for (QTextBlock b = clip.isNull() ? qdoc_->begin() : FirstLineReaching(clip.top()); b.isValid(); b = b.next()) {
    const QRectF r = layout->blockBoundingRect(b);
    if (!clip.isNull() && r.top() > clip.bottom()) break;
    if (!r.intersects(clip) && !clip.isNull()) continue;
    const auto record = ParagraphOf(b);
    if (record->IsList()) {
      const QTextLine first = LineAt(b, 0);
      const double y = r.top() + (first.isValid() ? first.y() + first.height() / 2 : r.height() / 2);
      const double x = r.left() + record->GetListLevel() * qdoc_->indentWidth() - 12;
      painter->drawEllipse(QPointF(x, y), 2.5, 2.5);
    } else if (record->IsQuote()) {
      painter->drawRect(QRectF(r.left() + 2, r.top(), 3, r.height()));
    }
  }
  painter->restore();
}

QTextBlock TextDocument::FirstLineReaching(double y) const { return flow_->LineReaching(y); }

void TextDocument::DrawCanvas(gfx::Canvas* canvas, double scrollY, double viewHeight) {
  DrawCanvas(canvas, scrollY, viewHeight, QRectF(0, scrollY, width_ > 0 ? width_ : kFallbackWidth, viewHeight));
}

void TextDocument::DrawCanvas(gfx::Canvas* canvas, double scrollY, double viewHeight, const QRectF& part) {
  if (!canvas || !canvas->painter()) return;
  const QRectF clip = part & QRectF(0, scrollY, width_ > 0 ? width_ : kFallbackWidth, viewHeight);
  if (clip.isEmpty()) return;
  QPainter* painter = canvas->painter();
  painter->save();
  painter->translate(0, -scrollY);
  Paint(painter, clip);
  painter->restore();
}

void TextDocument::DrawSelections(gfx::Canvas* canvas, const std::vector<std::pair<int, int>>& ranges) {
  if (!canvas || !canvas->painter()) return;
  QPainter* painter = canvas->painter();
  QAbstractTextDocumentLayout* layout = qdoc_->documentLayout();
  for (const auto& [a, b] : ranges) {
    const int start = std::clamp(std::min(a, b), 0, Length()), end = std::clamp(std::max(a, b), 0, Length());
    if (start == end) continue;
    for (QTextBlock block = qdoc_->findBlock(start); block.isValid() && block.position() < end; block = block.next()) {
      const QRectF br = layout->blockBoundingRect(block);
      QTextLayout* tl = block.layout();
      for (int i = 0; tl && i < tl->lineCount(); ++i) {
        const QTextLine line = tl->lineAt(i);
        const int lineStart = block.position() + line.textStart();
        const int lineEnd = lineStart + line.textLength();
        const int s = std::max(start, lineStart), e = std::min(end, lineEnd);
        if (s > e || (s == e && !(end > lineEnd && s == lineEnd))) continue;
        const double x1 = line.cursorToX(s - block.position());
        double x2 = line.cursorToX(e - block.position());
        if (end > lineEnd) x2 += 4;  // the line break is selected too
        painter->fillRect(QRectF(br.left() + x1, br.top() + line.y(), x2 - x1, line.height()), kSelection);
      }
    }
  }
}

QRectF TextDocument::LocalCaretRect(int position) {
  position = std::clamp(position, 0, Length());
  const QTextBlock block = qdoc_->findBlock(position);
  const QRectF br = qdoc_->documentLayout()->blockBoundingRect(block);
  const QTextLine line = LineAt(block, position - block.position());
  if (!line.isValid()) return QRectF(br.left(), br.top(), 1, br.height());
  return QRectF(br.left() + line.cursorToX(position - block.position()), br.top() + line.y(), 1, line.height());
}

QRectF TextDocument::GetPositionRect(int position, const PositionDeep& deep) {
  TextDocument* inner = deep.GetDocument();
  if (inner && inner != this) {
    const QRectF bound = deep.GetDocumentBound();
    const QRectF mine = PositionDeep(this, 0).GetDocumentBound();
    return inner->LocalCaretRect(position).translated(bound.topLeft() - mine.topLeft());
  }
  return LocalCaretRect(position);
}

QRectF TextDocument::GetNodeRect(int line) {
  const QTextBlock block = BlockOfLine(line);
  if (!block.isValid()) return {};
  const QRectF br = qdoc_->documentLayout()->blockBoundingRect(block);
  const auto record = ParagraphOf(block);
  if (!record->IsObjectBlock()) return br;
  const QTextLine first = LineAt(block, 0);
  QTextCursor c(qdoc_.get());
  c.setPosition(block.position() + 1);
  const QSizeF size = ObjectSize(c.charFormat(), block.position());
  const double x = br.left() + (first.isValid() ? first.cursorToX(0) : 0);
  const double top = br.top() + (first.isValid() ? first.y() + first.ascent() - size.height() : 0);
  return QRectF(x, std::max(top, br.top()), size.width(), size.height());
}

void TextDocument::UpdateNode(int line) {
  const QTextBlock block = BlockOfLine(line);
  if (!block.isValid()) return;
  // An element inside a table cell names the table's line: its cells are laid out again too.
  if (ft::TableElement* table = ParagraphOf(block)->GetTable())
    for (int r = 0; r < table->Rows(); ++r)
      for (int c = 0; c < table->Cols(); ++c) table->Cell(r, c)->MarkAllDirty();
  RelayoutBlock(block);
  // A line of a table cell (a code block grown with its code): the table takes the cell's new height.
  RelayoutOwnerTable();
  // Images of the line keep their laid-out rectangle for the resize frame.
  const QString text = block.text();
  for (int i = 0; i < text.size(); ++i)
    if (ft::TextEmbedElement* e = ElementAt(block.position() + i); e && e->GetEmbedImage())
      e->GetEmbedImage()->rect = ImageRect(block.position() + i);
}

void TextDocument::MarkAllDirty() {
  for (QTextBlock b = qdoc_->begin(); b.isValid(); b = b.next())
    if (ft::TableElement* table = ParagraphOf(b)->GetTable())
      for (int r = 0; r < table->Rows(); ++r)
        for (int c = 0; c < table->Cols(); ++c) table->Cell(r, c)->MarkAllDirty();
  RelayoutFromTop();
}

void TextDocument::RelayoutBlock(const QTextBlock& block) {
  qdoc_->markContentsDirty(block.position(), block.length());
}

void TextDocument::RelayoutFromTop() {
  // A page size set again, even the same one, starts a new lazy layout of the whole document.
  qdoc_->setPageSize(qdoc_->pageSize());
}

int TextDocument::RootLine(int line) {
  TextDocument* document = this;
  while (document->parent_ && document->ownerTable_) {
    line = document->parent_->LineOfTable(document->ownerTable_);
    document = document->parent_;
  }
  return line;
}

QRectF TextDocument::ImageRect(int position) {
  const QTextBlock block = qdoc_->findBlock(position);
  qdoc_->documentLayout()->blockBoundingRect(block);  // lays the block out
  const QTextLine line = LineAt(block, position - block.position());
  if (!line.isValid()) return {};
  QTextCursor c(qdoc_.get());
  c.setPosition(position + 1);
  const QSizeF size = ObjectSize(c.charFormat(), position);
  // Inline objects stand on the baseline.
  const double left = line.cursorToX(position - block.position());
  const double bottom = line.y() + line.ascent();
  return QRectF(left, bottom - size.height(), size.width(), size.height());
}

std::shared_ptr<HitImageResult> TextDocument::HitTestImage(QPointF point) {
  auto result = std::make_shared<HitImageResult>();
  QAbstractTextDocumentLayout* layout = qdoc_->documentLayout();
  const int hit = layout->hitTest(point, Qt::FuzzyHit);
  if (hit < 0) return result;
  for (int position : {hit, hit - 1}) {
    ft::TextEmbedElement* e = ElementAt(position);
    ft::InlineEmbedImage* image = e ? e->GetEmbedImage() : nullptr;
    if (!image) continue;
    const QTextBlock block = qdoc_->findBlock(position);
    const QRectF br = layout->blockBoundingRect(block);
    const QRectF rect = ImageRect(position);
    if (!rect.translated(br.topLeft()).contains(point)) continue;
    image->rect = rect;
    result->image = image;
    result->left = float(rect.left());
    result->top = float(rect.top());
    result->right = float(rect.right());
    result->bottom = float(rect.bottom());
    result->line_offset = float(br.top());
    result->node_index = block.blockNumber() + 1;
    return result;
  }
  return result;
}

PositionDeep TextDocument::HitTestDeep(QPointF point) {
  QAbstractTextDocumentLayout* layout = qdoc_->documentLayout();
  int position = layout->hitTest(point, Qt::FuzzyHit);
  if (position < 0) position = point.y() <= 0 ? 0 : Length();
  const QTextBlock block = qdoc_->findBlock(position);
  if (ft::TableElement* table = ParagraphOf(block)->GetTable()) {
    // A table's line has no place for a caret of its own: a point on it (a border, the grid's edge, the space
    // around the grid) goes to the nearest cell, at the place there nearest to the point.
    const QRectF rect = GetNodeRect(block.blockNumber() + 1);
    int row = 0, col = 0;
    table->NearestCell(point - rect.topLeft(), &row, &col);
    const QRectF cell = table->CellRect(row, col);
    const QPointF inCell = point - rect.topLeft() - cell.topLeft() -
                           QPointF(ft::TableElement::kPadding, ft::TableElement::kPadding);
    TextDocument* content = table->Cell(row, col);
    const double right = std::max(0.0, content->GetWidth() - 1);
    return content->HitTestDeep(QPointF(std::clamp(inCell.x(), 0.0, right), inCell.y()));
  }
  return PositionDeep(this, std::clamp(position, 0, Length()));
}

}  // namespace doc
