// The input method's composition in the rich-text editor: drawn at the caret until it is committed.
#include <QFontMetricsF>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>

#include "text/TextEdit.h"
#include "ui/Window.h"

namespace text {

void TextEdit::PaintImePreedit(gfx::Canvas* canvas, int scrollY) {
  ui::Window* window = GetWindow();
  if (!window || window->GetFocus() != this || window->GetImeCompositionText().empty()) return;
  const std::vector<doc::TextCursor*>& cursors = control_->GetCursors();
  if (cursors.empty()) return;
  // Where the caret is drawn; a code block's editor shows the composition itself.
  const doc::TextCursor* cursor = cursors.front();
  ft::ParagraphFormat* format = cursor->GetLineFormat().GetParagraphFormat();
  if (!format || !(format->IsTextBlock() || format->IsList())) return;
  const QRectF caret = document_->GetPositionRect(cursor->Position(), cursor->GetPositionDeep());
  // The font the text at the caret has.
  QTextDocument* text = cursor->GetDocument()->qdoc();
  QTextCursor at(text);
  at.setPosition(std::clamp(cursor->Position(), 0, text->characterCount() - 1));
  const QFont font = at.charFormat().font().resolve(text->defaultFont());
  const QString composition = QString::fromStdU16String(window->GetImeCompositionText());
  // Laid out as the document lays out its text: the same faces, at the same size, as the text around it.
  QTextLayout layout(composition, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(1e6);
  layout.endLayout();
  const QFontMetricsF metrics(font);
  const QRectF box(caret.left(), caret.top() - scrollY, line.naturalTextWidth(), caret.height());
  const double baseline = box.bottom() - std::max(0.0, (box.height() - metrics.height()) / 2) - metrics.descent();
  QPainter* painter = canvas->painter();
  painter->save();
  painter->fillRect(box, Qt::white);
  painter->setPen(Qt::black);
  layout.draw(painter, QPointF(box.left(), baseline - line.ascent()));
  // Composed text is underlined until it is committed.
  painter->drawLine(QPointF(box.left(), box.bottom() - 1), QPointF(box.right(), box.bottom() - 1));
  painter->restore();
}

}  // namespace text
