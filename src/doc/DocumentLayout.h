#pragma once
// How a document is laid out and painted: the painter of its object characters (images, formulas, code
// blocks, tables) and the per-line pass that applies headings and the layout handler's runs.
#include <QObject>
#include <QSyntaxHighlighter>
#include <QTextObjectInterface>
#include <memory>

namespace ft {
class InlineEmbedLatex;
}

namespace doc {

class TextDocument;

// A formula that could not be rendered is shown as its source: one line of at most 200 characters (line
// breaks as spaces), at the text's size, in red inside a dashed red frame.
QSizeF FailedFormulaSize(const ft::InlineEmbedLatex& latex);
void PaintFailedFormula(QPainter* painter, const QRectF& rect, const ft::InlineEmbedLatex& latex);

class ObjectPainter : public QObject, public QTextObjectInterface {
 public:
  explicit ObjectPainter(TextDocument* document) : document_(document) {}
  // What Qt asks of an object handler (done by hand: this layer is built without moc).
  void* qt_metacast(const char* name) override;
  QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
  void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                  const QTextFormat& format) override;

 private:
  TextDocument* document_;
};

class LineFormatter : public QSyntaxHighlighter {
 public:
  LineFormatter(TextDocument* document);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  TextDocument* document_;
};

class DocumentLayout {
 public:
  explicit DocumentLayout(TextDocument* document);
  ~DocumentLayout();
  void Rehighlight();

 private:
  std::unique_ptr<ObjectPainter> painter_;
  std::unique_ptr<LineFormatter> formatter_;
};

}  // namespace doc
