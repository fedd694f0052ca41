// Painting of the rich-text editor: the document, its selections, the image frame and the carets.
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>

#include "common/Log.h"
#include "gui/ScrollView.h"
#include "text/TextEdit.h"
#include "ui/DpiManager.h"
#include "ui/GlobalManager.h"
#include "ui/Window.h"

namespace text {

// Times the whole paint, both the base control and the content, and logs it only when IsSlowPaint
// judges the milliseconds too many.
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
  // s scales document units to window pixels, and the canvas is translated to the text origin and
  // scaled by s before any drawing. viewHeight is therefore in document units: an inner height of
  // 600 at s = 1.5 shows 400.
  const double s = Scale();
  const int scrollY = ScrollY();
  canvas->save();
  // The document paints inside the control only, never over its neighbours or the scroll bar.
  ui::UiRect inner = GetInnerRect();
  const QRectF innerRect(inner.left, inner.top, inner.GetWidth(), inner.GetHeight());
  canvas->clipRect(innerRect);
  // This is the clipped inner rectangle in whole device pixels; PaintDocument sizes and places its
  // kept image by it.
  const QRect area = canvas->painter()->worldTransform().mapRect(innerRect).toAlignedRect();
  const ui::UiPoint origin = TextOrigin();
  canvas->translate(origin.x, origin.y);
  canvas->scale(s, s);
  const double viewHeight = inner.GetHeight() / s;
  if (readOnlyText_) {
    readOnlyText_->Paint(canvas->painter(), inner.GetWidth() / s, scrollY, viewHeight);
    canvas->restore();
    return;
  }
  // Selections are drawn first so the document's text is drawn over them.
  PaintSelections(canvas, scrollY);
  PaintDocument(canvas, area, scrollY, viewHeight);
  if (resizer_->IsEnabled()) {
    canvas->save();
    canvas->translate(0, -scrollY);
    resizer_->Paint(canvas);
    canvas->restore();
  }
  PaintImePreedit(canvas, scrollY);
  canvas->restore();
  // Carets are drawn after the restore, in window coordinates. The marks painted now are kept so
  // RepaintChanges can invalidate their old places once they move.
  PaintCarets(context);
  paintedMarks_ = MarkRects();
}

namespace {
// The editor whose document image is kept; an editor that makes one takes the place (and frees the other's).
TextEdit* documentImageOwner = nullptr;
// How far (document units) a glyph may reach out of its line's rectangle.
constexpr double kGlyphOverhang = 4;
}  // namespace

// Keeps the visible document in one off-screen image and redraws only the damaged parts. A change
// of revision, area, transform, scroll, view height or width makes the whole image redraw.
void TextEdit::PaintDocument(gfx::Canvas* canvas, const QRect& area, int scrollY, double viewHeight) {
  QPainter* painter = canvas->painter();
  // The document's pending damage is moved into the kept image before the code decides whether the
  // image can be kept.
  TakeDocumentDamage();
  // With nothing to cache, or a device pixel ratio other than 1, the document is drawn straight
  // onto the canvas instead.
  if (area.isEmpty() || painter->device()->devicePixelRatio() != 1) {
    document_->DrawCanvas(canvas, scrollY, viewHeight);
    return;
  }
  const QTransform transform = painter->worldTransform();
  DocumentImage* kept = documentImage_.get();
  if (!kept || kept->pictureRevision != pictureRevision_ || kept->area != area || kept->transform != transform ||
      kept->scrollY != scrollY || kept->viewHeight != viewHeight || kept->width != document_->GetWidth()) {
    // Only one editor keeps an image at a time; taking over frees the previous owner's image.
    if (documentImageOwner != this) {
      if (documentImageOwner) documentImageOwner->ReleaseDocumentImage();
      documentImageOwner = this;
    }
    if (!kept || kept->pixels.size() != area.size()) {
      documentImage_ = std::make_unique<DocumentImage>();
      kept = documentImage_.get();
      kept->pixels = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    }
    kept->pictureRevision = pictureRevision_;  // taken first: a change made while painting shows at the next paint
    kept->area = area;
    kept->transform = transform;
    kept->scrollY = scrollY;
    kept->viewHeight = viewHeight;
    kept->width = document_->GetWidth();
    kept->damage.assign(1, QRectF(0, 0, INT_MAX, INT_MAX));  // all of it
  }
  RedrawDamage(kept, *painter);
  painter->save();
  painter->resetTransform();
  painter->drawImage(area.topLeft(), kept->pixels);
  painter->restore();
}

void TextEdit::RedrawDamage(DocumentImage* kept, const QPainter& screen) {
  if (kept->damage.empty()) return;
  std::vector<QRectF> damage;
  damage.swap(kept->damage);  // a change made while painting is drawn at the next paint
  const QTransform toImage = kept->transform * QTransform::fromTranslate(-kept->area.left(), -kept->area.top());
  const QTransform toDocument = toImage.inverted() * QTransform::fromTranslate(0, kept->scrollY);
  const QRectF view = toDocument.mapRect(QRectF(kept->pixels.rect()));  // what the image shows
  QPainter imagePainter(&kept->pixels);
  imagePainter.setRenderHints(screen.renderHints());
  gfx::Canvas imageCanvas(&imagePainter);
  for (const QRectF& part : damage) {
    const QRectF shown = part & view;
    if (shown.isEmpty()) continue;
    // Whole pixels of the image, cleared and drawn again; the lines that reach into them are drawn clipped to
    // them, those just outside too (a glyph may stick out of its line).
    const QRect pixels =
        toImage.mapRect(shown.translated(0, -kept->scrollY)).toAlignedRect() & kept->pixels.rect();
    if (pixels.isEmpty()) continue;
    imagePainter.resetTransform();
    imagePainter.setClipping(false);
    // Source composition writes transparency outright; with SourceOver the fill would leave the
    // old pixels showing.
    imagePainter.setCompositionMode(QPainter::CompositionMode_Source);
    imagePainter.fillRect(pixels, Qt::transparent);
    imagePainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    imagePainter.setClipRect(pixels);
    imagePainter.setTransform(toImage);
    // Example with an identity transform, the area at 0,0 and scrollY 100: damage at document y
    // 150 to 170 clears image rows 50 to 70, and lines from 146 to 174 are drawn, clipped to those
    // rows.
    const QRectF lines = toDocument.mapRect(QRectF(pixels)).adjusted(0, -kGlyphOverhang, 0, kGlyphOverhang);
    document_->DrawCanvas(&imageCanvas, kept->scrollY, kept->viewHeight, lines);
  }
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
  // Selections in the note's own document are collected and drawn in one call; a cursor without a
  // selection adds nothing.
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
  // The DPI manager's scale is a percentage, so 150 gives k = 1.5.
  const double k = ui::DpiManager::GetInstance()->GetScale() / 100.0;
  const gfx::Paint paint((ui::GlobalManager::GetTextColor("black") & 0x00FFFFFF) | 0xFF000000);
  canvas->save();
  canvas->scale(k, k);
  for (const QRectF& caret : CaretRects(k)) canvas->drawRect(caret, paint);
  canvas->restore();
}

std::vector<QRectF> TextEdit::CaretRects(double k) const {
  std::vector<QRectF> carets;
  const int scrollY = ScrollY();
  const ui::UiPoint origin = TextOrigin();
  for (doc::TextCursor* cursor : control_->GetCursors()) {
    ft::ParagraphFormat* format = cursor->GetLineFormat().GetParagraphFormat();
    // Only cursors on a text block or list line get a caret here.
    if (!format || !(format->IsTextBlock() || format->IsList())) continue;
    const QRectF r = document_->GetPositionRect(cursor->Position(), cursor->GetPositionDeep());
    // The text origin is divided by k so that, after the canvas is scaled by k, it lands back at
    // its window position.
    const double x = r.left() + origin.x / k;
    const double y1 = r.top() + origin.y / k - scrollY;
    const double y2 = r.bottom() + origin.y / k - scrollY;
    carets.emplace_back(x, y1, k, y2 - y1);
  }
  return carets;
}

std::vector<ui::UiRect> TextEdit::MarkRects() const {
  std::vector<ui::UiRect> marks;
  const double k = ui::DpiManager::GetInstance()->GetScale() / 100.0;
  const ui::UiRect inner = GetInnerRect();
  for (const QRectF& caret : CaretRects(k)) {
    // Whole pixels, and one more around for smoothing.
    const QRect pixels = QTransform::fromScale(k, k).mapRect(caret).toAlignedRect().adjusted(-1, -1, 1, 1);
    // QRect's right and bottom are inclusive while UiRect's are one past, hence the + 1.
    ui::UiRect r(pixels.left(), pixels.top(), pixels.right() + 1, pixels.bottom() + 1);
    if (r.Intersect(inner)) marks.push_back(r);
  }
  for (doc::TextCursor* cursor : control_->GetCursors()) {
    if (cursor->Position() == cursor->Anchor()) continue;
    const doc::PositionDeep deep = cursor->GetPositionDeep();
    QRectF lines = deep.GetDocumentBound();  // a table cell's selection: the cell
    if (deep.GetDocument() == document_) {
      const int start = std::min(cursor->Position(), cursor->Anchor()), end = std::max(cursor->Position(), cursor->Anchor());
      const QRectF first = document_->GetPositionRect(start, doc::PositionDeep(document_, start));
      const QRectF last = document_->GetPositionRect(end, doc::PositionDeep(document_, end));
      // A selection in the note's own document marks full-width rows, from its first line's top to
      // its last line's bottom. ToWindowRect clamps the INT_MAX width to the control.
      lines = QRectF(0, first.top(), INT_MAX, last.bottom() - first.top());
    }
    const ui::UiRect r = ToWindowRect(lines);
    if (!r.IsEmpty()) marks.push_back(r);
  }
  return marks;
}

// Maps a document rectangle to window pixels as origin + (v - scrollY) * s, clamped to the inner
// rectangle and rounded outward. Example: with s = 2, origin y 20 and scrollY 5, a top of 15 gives
// 40.
ui::UiRect TextEdit::ToWindowRect(const QRectF& rect) const {
  const double s = Scale();
  const double scrollY = ScrollY();
  const ui::UiRect inner = GetInnerRect();
  const ui::UiPoint origin = TextOrigin();
  const auto x = [&](double v) { return std::clamp(origin.x + v * s, double(inner.left), double(inner.right)); };
  const auto y = [&](double v) {
    return std::clamp(origin.y + (v - scrollY) * s, double(inner.top), double(inner.bottom));
  };
  const ui::UiRect r(int(std::floor(x(rect.left()))), int(std::floor(y(rect.top()))), int(std::ceil(x(rect.right()))),
                     int(std::ceil(y(rect.bottom()))));
  return r.IsEmpty() ? ui::UiRect() : r;
}

std::vector<QRectF> TextEdit::TakeDocumentDamage() {
  // The damage goes both to the kept image, which redraws it at the next paint, and back to the
  // caller, which invalidates its window area.
  std::vector<QRectF> damage = document_->TakeDamage();
  if (documentImage_) documentImage_->damage.insert(documentImage_->damage.end(), damage.begin(), damage.end());
  return damage;
}

void TextEdit::RepaintChanges() {
  ui::Window* window = GetWindow();
  if (readOnlyText_ || !window || !IsVisible()) {
    Invalidate();
    return;
  }
  for (const QRectF& part : TakeDocumentDamage()) window->Invalidate(ToWindowRect(part));
  const std::vector<ui::UiRect> marks = MarkRects();
  // Caret and selection marks are invalidated only when they changed, both at their old places, to
  // erase them, and at the new ones.
  if (marks != paintedMarks_) {
    for (const ui::UiRect& r : paintedMarks_) window->Invalidate(r);
    for (const ui::UiRect& r : marks) window->Invalidate(r);
  }
  ScheduleScrollRange();
}

}  // namespace text
