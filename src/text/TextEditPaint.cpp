// Painting of the rich-text editor: the document, its selections, the image frame and the carets.
#include <QPainter>
#include <chrono>

#include "common/Log.h"
#include "gui/ScrollView.h"
#include "text/TextEdit.h"
#include "ui/DpiManager.h"
#include "ui/GlobalManager.h"

namespace text {

void TextEdit::Paint(ui::RenderContext* context, const ui::UiRect& rcPaint) {
  const auto start = std::chrono::steady_clock::now();
  ui::Control::Paint(context, rcPaint);
  PaintContent(context, rcPaint);
  const long long elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (IsSlowPaint(elapsed)) LOG_VERB("paint slow, time spend %dms", static_cast<int>(elapsed));
}

void TextEdit::PaintChild(ui::RenderContext* context, const ui::UiRect& rcPaint) {
  gui::PaintContentChildren(*this, context, rcPaint);
}

void TextEdit::PaintContent(ui::RenderContext* context, const ui::UiRect&) {
  gfx::Canvas* canvas = context ? context->GetCanvas() : nullptr;
  if (!canvas) return;
  const double s = Scale();
  const int scrollY = ScrollY();
  canvas->save();
  // The document paints inside the control only, never over its neighbours or the scroll bar.
  ui::UiRect inner = GetInnerRect();
  const QRectF innerRect(inner.left, inner.top, inner.GetWidth(), inner.GetHeight());
  canvas->clipRect(innerRect);
  const QRect area = canvas->painter()->worldTransform().mapRect(innerRect).toAlignedRect();
  canvas->translate(Bounds().left, Bounds().top);
  canvas->scale(s, s);
  if (readOnlyText_) {
    readOnlyText_->Paint(canvas->painter(), inner.GetWidth() / s, scrollY, (Bounds().bottom - Bounds().top) / s);
    canvas->restore();
    return;
  }
  PaintSelections(canvas, scrollY);
  PaintDocument(canvas, area, scrollY, (Bounds().bottom - Bounds().top) / s);
  if (resizer_->IsEnabled()) {
    canvas->save();
    canvas->translate(0, -scrollY);
    resizer_->Paint(canvas);
    canvas->restore();
  }
  canvas->restore();
  PaintCarets(context);
}

namespace {
// The editor whose document image is kept; an editor that makes one takes the place (and frees the other's).
TextEdit* documentImageOwner = nullptr;
}  // namespace

void TextEdit::PaintDocument(gfx::Canvas* canvas, const QRect& area, int scrollY, double viewHeight) {
  QPainter* painter = canvas->painter();
  if (area.isEmpty() || painter->device()->devicePixelRatio() != 1) {
    document_->DrawCanvas(canvas, scrollY, viewHeight);
    return;
  }
  const QTransform transform = painter->worldTransform();
  const uint64_t revision = document_->PaintRevision();
  DocumentImage* kept = documentImage_.get();
  if (!kept || kept->revision != revision || kept->pictureRevision != pictureRevision_ || kept->area != area ||
      kept->transform != transform || kept->scrollY != scrollY || kept->viewHeight != viewHeight ||
      kept->width != document_->GetWidth()) {
    if (documentImageOwner != this) {
      if (documentImageOwner) documentImageOwner->ReleaseDocumentImage();
      documentImageOwner = this;
    }
    if (!kept || kept->pixels.size() != area.size()) {
      documentImage_ = std::make_unique<DocumentImage>();
      kept = documentImage_.get();
      kept->pixels = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    }
    kept->pixels.fill(Qt::transparent);
    kept->revision = revision;  // taken first: a change made while painting shows at the next paint
    kept->pictureRevision = pictureRevision_;
    kept->area = area;
    kept->transform = transform;
    kept->scrollY = scrollY;
    kept->viewHeight = viewHeight;
    kept->width = document_->GetWidth();
    QPainter imagePainter(&kept->pixels);
    imagePainter.setRenderHints(painter->renderHints());
    imagePainter.setTransform(transform * QTransform::fromTranslate(-area.left(), -area.top()));
    gfx::Canvas imageCanvas(&imagePainter);
    document_->DrawCanvas(&imageCanvas, scrollY, viewHeight);
  }
  painter->save();
  painter->resetTransform();
  painter->drawImage(area.topLeft(), kept->pixels);
  painter->restore();
}

void TextEdit::ReleaseDocumentImage() {
  if (documentImageOwner == this) documentImageOwner = nullptr;
  documentImage_.reset();
}

void TextEdit::InvalidateDocument() {
  ++pictureRevision_;
  Invalidate();
}

void TextEdit::PaintSelections(gfx::Canvas* canvas, int scrollY) {
  std::vector<std::pair<int, int>> ranges;
  for (doc::TextCursor* cursor : control_->GetCursors()) {
    if (cursor->Position() == cursor->Anchor()) continue;
    const doc::PositionDeep deep = cursor->GetPositionDeep();
    if (deep.GetDocument() == document_) {
      ranges.emplace_back(cursor->Position(), cursor->Anchor());
      continue;
    }
    // A nested document (a table cell) draws its own selection at its place in the note.
    const QRectF bound = deep.GetDocumentBound();
    canvas->save();
    canvas->translate(bound.x(), bound.y() - scrollY);
    deep.GetDocument()->DrawSelections(canvas, {{cursor->Position(), cursor->Anchor()}});
    canvas->restore();
  }
  canvas->save();
  canvas->translate(0, -scrollY);
  document_->DrawSelections(canvas, ranges);
  canvas->restore();
}

void TextEdit::PaintCarets(ui::RenderContext* context) {
  if (!IsFocused()) return;
  gfx::Canvas* canvas = context->GetCanvas();
  const double k = ui::DpiManager::GetInstance()->GetScale() / 100.0;
  const int scrollY = ScrollY();
  const gfx::Paint paint((ui::GlobalManager::GetTextColor("black") & 0x00FFFFFF) | 0xFF000000);
  canvas->save();
  canvas->scale(k, k);
  for (doc::TextCursor* cursor : control_->GetCursors()) {
    ft::ParagraphFormat* format = cursor->GetLineFormat().GetParagraphFormat();
    if (!format || !(format->IsTextBlock() || format->IsList())) continue;
    const QRectF r = document_->GetPositionRect(cursor->Position(), cursor->GetPositionDeep());
    const double x = r.left() + Bounds().left / k;
    const double y1 = r.top() + Bounds().top / k - scrollY;
    const double y2 = r.bottom() + Bounds().top / k - scrollY;
    canvas->drawRect(QRectF(x, y1, k, y2 - y1), paint);
  }
  canvas->restore();
}

}  // namespace text
