/*
 * Supplies the Qt-side pieces of TextDocument's layout. ObjectPainter handles the four object
 * types: it sizes them through TextDocument::ObjectSize and draws images, formulas, code blocks
 * and tables, finding each element or format record by kPropRecordId. LineFormatter is a
 * QSyntaxHighlighter that merges heading, layout-handler and emoji runs of each block into
 * character formats. DocumentLayout owns both objects and registers the painter with the
 * document's layout. Formulas that could not be rendered are shown as a dashed red box holding
 * their source text.
 */
#include "doc/DocumentLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <climits>
#include <cstring>
#include <set>

#include "common/RichTextConstants.h"
#include "doc/DocumentLimits.h"
#include "doc/EmbedElement.h"
#include "doc/FormatProperties.h"
#include "doc/TextDocument.h"
#include "gfx/Canvas.h"
#include "gfx/FontSubstitution.h"

namespace doc {

// --- formulas that could not be rendered ---

namespace {

// The source text is cut to 200 UTF-16 units so a long formula gives a bounded box; its width is
// also capped at kMaxShownSize.
constexpr int kFailedFormulaCharacters = 200;
constexpr double kFailedFormulaPadding = 3;
const QColor kFailedFormulaColor(0xC5, 0x22, 0x1F);

QFont FailedFormulaFont(double fontSize) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // Rounds to the nearest pixel; the minimum of 1 keeps the pixel size positive for zero or tiny
  // font sizes.
  font.setPixelSize(std::max(1, int(fontSize + 0.5)));
  return font;
}

QString FailedFormulaText(const std::string& formula) {
  QString text = QString::fromStdString(formula).left(kFailedFormulaCharacters);
  for (QChar& c : text)
    if (c == u'\n' || c == u'\r' || c == u'\t') c = u' ';
  return text;
}

}  // namespace

QSizeF FailedFormulaSize(const ft::InlineEmbedLatex& latex) {
  const QFontMetricsF metrics(FailedFormulaFont(latex.font_size));
  const double width = metrics.horizontalAdvance(FailedFormulaText(latex.formula)) + 2 * kFailedFormulaPadding;
  return QSizeF(std::min<double>(width, kMaxShownSize), metrics.height() + 2 * kFailedFormulaPadding);
}

void PaintFailedFormula(QPainter* painter, const QRectF& rect, const ft::InlineEmbedLatex& latex) {
  painter->save();
  const QFont font = FailedFormulaFont(latex.font_size);
  painter->setFont(font);
  painter->setPen(QPen(kFailedFormulaColor, 1, Qt::DashLine));
  painter->setBrush(Qt::NoBrush);
  // The half-pixel inset keeps the 1-pixel dashed border inside the rectangle.
  painter->drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
  painter->setPen(kFailedFormulaColor);
  const QRectF inside = rect.adjusted(kFailedFormulaPadding, kFailedFormulaPadding, -kFailedFormulaPadding,
                                      -kFailedFormulaPadding);
  // Elided because the box width may have been capped below the text's full width.
  const QString text = QFontMetricsF(font).elidedText(FailedFormulaText(latex.formula), Qt::ElideRight, inside.width());
  painter->drawText(inside, Qt::AlignLeft | Qt::AlignVCenter, text);
  painter->restore();
}

// --- object characters ---

void* ObjectPainter::qt_metacast(const char* name) {
  // The layout's registerHandler accepts only an object that qobject_cast can turn into
  // QTextObjectInterface, so that interface's IID must yield this object.
  if (name && std::strcmp(name, qobject_interface_iid<QTextObjectInterface*>()) == 0)
    return static_cast<QTextObjectInterface*>(this);
  return QObject::qt_metacast(name);
}

QSizeF ObjectPainter::intrinsicSize(QTextDocument*, int posInDocument, const QTextFormat& format) {
  // Sizes come from ObjectSize, the same computation that GetNodeRect and ImageRect use, so hit
  // tests and drawing agree.
  return document_->ObjectSize(format.toCharFormat(), posInDocument);
}

void ObjectPainter::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int posInDocument,
                               const QTextFormat& qformat) {
  const QTextCharFormat format = qformat.toCharFormat();
  DocumentDelegate* delegate = document_->GetDocumentDelegate();
  const int id = format.intProperty(kPropRecordId);
  switch (format.objectType()) {
    case kImageObject:
    case kLatexObject: {
      ft::TextEmbedElement* e = document_->Element(id);
      if (!e) return;
      // For an element inside a table cell, RootLine gives the line of the outermost document.
      e->node_index = document_->RootLine(document_->GetLine(posInDocument));  // laid out again when loaded
      if (!delegate) return;
      std::shared_ptr<QImage> picture = e->GetEmbedImage() ? delegate->GetImage(e->GetEmbedImage()->url)
                                                            : delegate->GetLatexImage(e->GetEmbedLatex()->formula);
      // While no picture is loaded, the object's space stays blank, except for a failed formula,
      // which gets its dashed box.
      if (picture && !picture->isNull()) painter->drawImage(rect, *picture);
      else if (e->GetEmbedLatex() && e->GetEmbedLatex()->failed) PaintFailedFormula(painter, rect, *e->GetEmbedLatex());
      return;
    }
    case kCodeObject: {
      const int line = document_->GetLine(posInDocument);
      painter->save();
      // The delegate draws with the block's top-left corner at the origin, as DrawCodeBlock
      // expects.
      painter->translate(rect.topLeft());
      if (delegate) {
        gfx::Canvas canvas(painter);
        delegate->DrawCodeBlock(&canvas, document_, line);
      } else {
        // Without a host, the stored code on a plain background.
        painter->fillRect(QRectF(QPointF(0, 0), rect.size()), QColor(0xF5, 0xF5, 0xF5));
        painter->setPen(Qt::black);
        painter->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        const auto record = document_->GetFormatTable()->Get(id);
        if (const ft::CodeBlock* code = record->GetCodeBlock())
          painter->drawText(QRectF(QPointF(4, 4), rect.size()), Qt::AlignLeft | Qt::AlignTop,
                            QString::fromStdString(code->code));
      }
      painter->restore();
      return;
    }
    case kTableObject: {
      const auto record = document_->GetFormatTable()->Get(id);
      const ft::TableElement* table = record->GetTable();
      if (!table) return;
      painter->save();
      painter->translate(rect.topLeft());
      painter->setPen(QColor(0xBF, 0xC0, 0xC2));
      // Each cell gets its border, then its own document is painted offset by the padding and
      // clipped to the cell's size.
      for (int r = 0; r < table->Rows(); ++r)
        for (int c = 0; c < table->Cols(); ++c) {
          const QRectF cell = table->CellRect(r, c);
          painter->setBrush(Qt::NoBrush);
          painter->drawRect(cell);
          painter->save();
          painter->translate(cell.topLeft() + QPointF(ft::TableElement::kPadding, ft::TableElement::kPadding));
          table->Cell(r, c)->Paint(painter, QRectF(0, 0, cell.width(), cell.height()));
          painter->restore();
        }
      painter->restore();
      return;
    }
    default:
      return;
  }
}

// --- per-line formats ---

LineFormatter::LineFormatter(TextDocument* document) : QSyntaxHighlighter(document->qdoc()), document_(document) {}

void LineFormatter::highlightBlock(const QString& text) {
  struct Layered {
    int start, end, layer;
    QTextCharFormat format;
  };
  const QTextBlock block = currentBlock();
  const auto record = document_->ParagraphOf(block);
  std::vector<Layered> runs;
  const int length = int(text.size());
  if (record->GetHeading() > 0) {
    QTextCharFormat f;
    f.setProperty(QTextFormat::FontPixelSize, HeadingFontSizes[size_t(record->GetHeading())]);
    f.setFontWeight(QFont::Bold);
    // The heading run takes layer INT_MIN and the emoji runs INT_MAX, so handler runs override the
    // heading and emoji formats override both.
    runs.push_back({0, length, INT_MIN, f});
  }
  node::INodeLayoutHandler* handler = document_->GetNodeLayoutHandler();
  if (handler && !record->IsObjectBlock()) {
    // The handler receives 1-based line numbers (blockNumber() + 1).
    for (const auto& run : handler->HandleLayout(text.toStdU16String(), block.blockNumber() + 1)) {
      if (!run) continue;
      const int start = std::clamp(run->start, 0, length);
      // The end is clamped to at least the start, so a negative length yields an empty run.
      const int end = std::clamp(run->start + std::max(run->length, 0), start, length);
      QTextCharFormat f;
      run->format.ApplyTo(&f);
      runs.push_back({start, end, run->format.GetLayer(), f});
    }
  }
  for (const QTextLayout::FormatRange& emoji : gfx::EmojiRuns(text))
    runs.push_back({emoji.start, emoji.start + emoji.length, INT_MAX, emoji.format});
  if (runs.empty()) return;
  // A stable sort keeps runs of the same layer in the order they were added, so later ones merge
  // last.
  std::stable_sort(runs.begin(), runs.end(), [](const Layered& a, const Layered& b) { return a.layer < b.layer; });
  std::set<int> cuts;
  for (const Layered& r : runs) {
    cuts.insert(r.start);
    cuts.insert(r.end);
  }
  // The run edges cut the text into segments, and each segment gets every covering run merged in
  // layer order. E.g. a heading over 0..10 and a handler run over 3..5 give cuts {0,3,5,10}: 3..5
  // carries both formats, 0..3 and 5..10 the heading alone. Segments that no run covers are left
  // untouched.
  for (auto it = cuts.begin(); it != cuts.end() && std::next(it) != cuts.end(); ++it) {
    const int a = *it, b = *std::next(it);
    QTextCharFormat merged;
    bool any = false;
    for (const Layered& r : runs)
      if (r.start <= a && r.end >= b) {
        merged.merge(r.format);
        any = true;
      }
    // setFormat changes only the formats shown by the layout, not the document's stored character
    // formats.
    if (any) setFormat(a, b - a, merged);
  }
}

DocumentLayout::DocumentLayout(TextDocument* document)
    : painter_(std::make_unique<ObjectPainter>(document)), formatter_(std::make_unique<LineFormatter>(document)) {
  QAbstractTextDocumentLayout* layout = document->qdoc()->documentLayout();
  // For these object types the layout now asks the painter for intrinsicSize and drawObject.
  for (int type : {kImageObject, kLatexObject, kCodeObject, kTableObject})
    layout->registerHandler(type, painter_.get());
}

// Detaches the highlighter from the QTextDocument before the members are destroyed, so it stops
// reacting to the document's changes.
DocumentLayout::~DocumentLayout() { formatter_->setDocument(nullptr); }

// Runs highlightBlock again over the blocks, e.g. after the layout handler's runs have changed.
void DocumentLayout::Rehighlight() { formatter_->rehighlight(); }

}  // namespace doc
