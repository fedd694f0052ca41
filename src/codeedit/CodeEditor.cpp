/*
 * Hosts a Scintilla editor inside the toolkit: the delegate supplies the editor's rectangles and
 * receives invalidations, cursors, scroll positions and content-height changes, while area_ is the
 * window the component draws and measures through. Messages sent to the editor go through call_ to
 * DirectStatusFunction and on to WndProc, with failures logged and turned into statuses. A paint
 * attaches the canvas to area_, paints with a fresh surface, paints once more if that pass was
 * abandoned, then detaches the canvas. Copy and paste use the Qt clipboard, with extra formats
 * marking rectangular and line selections.
 */
#include "codeedit/CodeEditor.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QObject>
#include <QStyleHints>
#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "codeedit/CanvasFont.h"
#include "common/Log.h"
#include "common/TerminationRequest.h"
#include "gfx/Canvas.h"
#include "ui/DpiManager.h"

namespace gui {

using Scintilla::Message;
using Scintilla::Internal::PRectangle;

namespace {

constexpr int kToolkitCursorArrow = 0;
constexpr int kToolkitCursorHand = 1;
constexpr int kToolkitCursorText = 2;

}  // namespace

CodeEditor::CodeEditor(ICodeEditorDelegate* delegate, ui::Window* hostWindow, int technology)
    : delegate_(delegate), hostWindow_(hostWindow) {
  // area_ becomes the main window before anything else, so rectangle, DPI and cursor queries reach
  // the delegate.
  wMain = &area_;
  Initialise();
  this->technology = static_cast<Scintilla::Technology>(technology);
  // Routes SendMessage through DirectStatusFunction with this editor as its handle.
  call_.SetFnPtr(&CodeEditor::DirectStatusFunction, reinterpret_cast<intptr_t>(this));
  SendMessage(Message::SetTabIndents, 1);
  SendMessage(Message::SetTabWidth, 4);
  SendMessage(Message::SetIndent, 4);
  ReadGlobalProperties();
  ReadLocalProperties();
  ReadProperties();
  // No off-screen buffer: paints draw straight onto the supplied canvas.
  view.bufferedDraw = false;
  // Focus and caret set-up can throw; a failure is logged and construction goes on.
  try {
    caret.active = true;
    caret.on = true;
    SetFocusState(true);
  } catch (const Scintilla::Failure& f) {
    LOG_ERROR("code editor failure %d", static_cast<int>(f.status));
  } catch (const std::bad_alloc&) {
    LOG_ERROR("code editor out of memory");
  }
  SendMessage(Message::StyleSetFont, static_cast<Scintilla::uptr_t>(Scintilla::StylesCommon::Default), reinterpret_cast<Scintilla::sptr_t>("Consolas"));
  // Fractional sizes are hundredths of a point, so 1200 is 12 points.
  SendMessage(Message::StyleSetSizeFractional, static_cast<Scintilla::uptr_t>(Scintilla::StylesCommon::Default), 1200);
  CheckMonospacedStyles();
  SendMessage(Message::SetSelectionLayer, static_cast<Scintilla::uptr_t>(Scintilla::Layer::UnderText));
  // With the UTF-8 code page, surfaces decode text as UTF-8 and Paste encodes clipboard text as
  // UTF-8.
  SendMessage(Message::SetCodePage, Scintilla::CpUtf8);
}

CodeEditor::~CodeEditor() {
  LOG_DEBUG("destroy code editor");
  imePreeditFilter_.reset();
}

// Wheel lines come from the desktop's style hints, a negative value taken as 0; without an
// application object the default stays.
void CodeEditor::Initialise() {
  // Platform settings the component asks of the desktop.
  if (QGuiApplication::instance())
    wheelLines_ = unsigned(std::max(0, QGuiApplication::styleHints()->wheelScrollLines()));
}

bool CodeEditor::StartAutoCompleteWord(bool) { return false; }
bool CodeEditor::StartAutoComplete() { return false; }
bool CodeEditor::StartCallTip() { return false; }

// No Failure or bad_alloc leaves this function: each is logged and stored in errorStatus, the
// result stays 0, and status, when given, receives errorStatus even after a call that succeeded.
intptr_t CodeEditor::DirectStatusFunction(intptr_t editor, unsigned int message, uintptr_t wParam, intptr_t lParam,
                                          int* status) {
  auto* self = reinterpret_cast<CodeEditor*>(editor);
  intptr_t result = 0;
  try {
    result = self->WndProc(static_cast<Message>(message), wParam, lParam);
  } catch (const Scintilla::Failure& f) {
    LOG_ERROR("code editor message %u failed with status %d", message, static_cast<int>(f.status));
    self->errorStatus = f.status;
  } catch (const std::bad_alloc&) {
    LOG_ERROR("code editor message %u ran out of memory", message);
    self->errorStatus = Scintilla::Status::BadAlloc;
  }
  if (status) *status = static_cast<int>(self->errorStatus);
  return result;
}

// A Failure escaping the call is logged and answered as 0.
Scintilla::sptr_t CodeEditor::SendMessage(Message message, Scintilla::uptr_t wParam, Scintilla::sptr_t lParam) {
  try {
    return call_.Call(message, wParam, lParam);
  } catch (const Scintilla::Failure& f) {
    LOG_ERROR("code editor message %d answered status %d", static_cast<int>(message), static_cast<int>(f.status));
    return 0;
  }
}

// The delegate's editor rectangle moved to the origin; without a delegate it is empty.
PRectangle CodeEditor::Area::ClientRectangle() const {
  const EditorRect rc = editor_->delegate_ ? editor_->delegate_->GetEditorRect() : EditorRect{};
  return PRectangle(0, 0, rc.right - rc.left, rc.bottom - rc.top);
}

int CodeEditor::Area::LogPixelsY() const {
  // The rich-text editor (technology 1) scales its code blocks itself.
  if (editor_->technology == Scintilla::Technology::DirectWrite) return 96;
  // The scale is in percent: 150 gives 96 * 150 / 100 = 144.
  return 96 * ui::DpiManager::GetInstance()->GetScale() / 100;
}

void CodeEditor::Area::InvalidateRectangle(PRectangle rc) {
  if (!editor_->delegate_) return;
  const auto edge = [](double v) { return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX))); };
  editor_->delegate_->InvalidateRect(
      {edge(std::floor(rc.left)), edge(std::floor(rc.top)), edge(std::ceil(rc.right)), edge(std::ceil(rc.bottom))});
}

void CodeEditor::Area::SetCursor(Scintilla::Internal::Window::Cursor cursor) {
  if (!editor_->delegate_) return;
  using C = Scintilla::Internal::Window::Cursor;
  // Only text and hand have their own cursors; every other shape shows the arrow.
  switch (cursor) {
    case C::text: editor_->delegate_->SetCursorType(kToolkitCursorText); break;
    case C::hand: editor_->delegate_->SetCursorType(kToolkitCursorHand); break;
    default: editor_->delegate_->SetCursorType(kToolkitCursorArrow); break;
  }
}

// The canvas must be on area_ before the surface is made, since a surface initialised from the
// window takes its canvas from there; each pass releases its surface and detaches the canvas.
void CodeEditor::PaintOnce(gfx::Canvas* canvas, PRectangle rc) {
  area_.setCanvas(canvas);
  std::unique_ptr<Scintilla::Internal::Surface> surface = CreateMeasurementSurface();
  Editor::Paint(surface.get(), rc);
  surface->Release();
  area_.setCanvas(nullptr);
}

void CodeEditor::Paint(gfx::Canvas* canvas, const QRectF& r) {
  // Once the program is being ended nothing more is drawn: its windows are about to close, and styling and laying
  // out a line of megabytes would hold the exit up for seconds.
  if (!canvas || TerminationRequested()) return;
  const PRectangle rc(r.left(), r.top(), r.right(), r.bottom());
  try {
    paintState = PaintState::painting;
    rcPaint = rc;
    paintingAllText = rcPaint.Contains(GetClientRectangle());
    PaintOnce(canvas, rc);
    if (paintState == PaintState::abandoned) {
      // Styling reached beyond the painted part: paint once more with everything up to date.
      paintState = PaintState::painting;
      paintingAllText = true;
      PaintOnce(canvas, rc);
    }
    PaintImePreedit(canvas);
  } catch (const Scintilla::Failure& f) {
    LOG_ERROR("code editor paint failed with status %d", static_cast<int>(f.status));
  } catch (const std::bad_alloc&) {
    LOG_ERROR("code editor paint ran out of memory");
  }
  // Reached after a caught failure too, so the canvas is detached and paintState reset either way.
  area_.setCanvas(nullptr);
  paintState = PaintState::notPainting;
}

// While painting, the vertical range narrows to the span from the shown part to the paint
// rectangle, within the client area: client 0..5000, shown 1000..1400 and paint 1100..1300 give
// 1000..1400. An empty result falls back to the whole area.
PRectangle CodeEditor::GetClientDrawingRectangle() {
  const PRectangle all = GetClientRectangle();
  if (paintState == PaintState::notPainting || !delegate_) return all;
  const EditorRect shown = delegate_->GetShownRect();
  const double top = std::max(all.top, std::min(double(shown.top), rcPaint.top));
  const double bottom = std::min(all.bottom, std::max(double(shown.bottom), rcPaint.bottom));
  return top < bottom ? PRectangle(all.left, top, all.right, bottom) : all;
}

// Drawn at the main caret in the default style's font and colours, only while focused and with
// uncommitted text; the box is as wide as the text and one line high.
void CodeEditor::PaintImePreedit(gfx::Canvas* canvas) {
  if (imePreedit_.isEmpty() || !hasFocus) return;
  const Scintilla::Internal::Style& style = vs.styles[Scintilla::Internal::StyleDefault];
  if (!style.font) return;
  const QFont& font = CanvasFont::Of(style.font.get())->qfont();
  const Scintilla::Internal::Point pt = LocationFromPosition(sel.MainCaret());
  const double width = CanvasFont::Of(style.font.get())->metrics().horizontalAdvance(imePreedit_);
  const QRectF box(pt.x, pt.y, width, vs.lineHeight);
  const auto colour = [](Scintilla::Internal::ColourRGBA c) {
    return QColor(c.GetRed(), c.GetGreen(), c.GetBlue(), c.GetAlpha());
  };
  QPainter* painter = canvas->painter();
  painter->save();
  painter->fillRect(box, colour(style.back));
  painter->setFont(font);
  painter->setPen(colour(style.fore));
  painter->drawText(QPointF(pt.x, pt.y + vs.maxAscent), imePreedit_);
  // Composed text is underlined until it is committed.
  painter->drawLine(QPointF(box.left(), box.bottom() - 1), QPointF(box.right(), box.bottom() - 1));
  painter->restore();
}

// Lines times line height: 100 lines of 18 pixels give 1800.
double CodeEditor::GetContentHeight() const { return double(vs.lineHeight) * double(pdoc->LinesTotal()); }

// The delegate hears only of changes, so repeated notifications with the same height cost nothing.
void CodeEditor::UpdateContentHeight() {
  const double height = GetContentHeight();
  if (height == lastContentHeight_) return;
  lastContentHeight_ = height;
  if (delegate_) delegate_->OnContentHeightChanged(this, height);
}

void CodeEditor::NotifyParent(Scintilla::NotificationData scn) {
  switch (scn.nmhdr.code) {
    case Scintilla::Notification::CharAdded:
      OnCharAdded(scn.ch);
      break;
    // Painted skips the content-height update that every other notification ends with.
    case Scintilla::Notification::Painted:
      return;
    case Scintilla::Notification::Modified:
      // Only insertions and deletions of text bump the revision.
      if (Scintilla::FlagSet(scn.modificationType,
                             Scintilla::ModificationFlags::InsertText | Scintilla::ModificationFlags::DeleteText))
        ++textRevision_;
      if (scn.linesAdded != 0) FitLineNumberMargin();
      break;
    default:
      break;
  }
  UpdateContentHeight();
}

// The host scroll position is the byte position where the top line starts, not a line number;
// nothing happens while the delegate is hidden or when the position is unchanged.
void CodeEditor::SetVerticalScrollPos() {
  if (!delegate_ || !delegate_->IsVisible()) return;
  const int64_t position = pdoc->LineStart(pcs->DocFromDisplay(topLine));
  if (HostScrollPos() == position) return;
  DwellEnd(true);
  SetHostScrollPos(position);
}

// The range ends at the start position of display line nMax; the second argument is ignored.
bool CodeEditor::ModifyScrollBars(Sci::Line nMax, Sci::Line) {
  return SetHostScrollRange(pdoc->LineStart(pcs->DocFromDisplay(nMax)));
}

void CodeEditor::OnScrollBarMoved(int64_t position) {
  // Positions outside 0..document length are clamped before being turned into a document line and
  // then a display line.
  const Sci::Line line = pdoc->SciLineFromPosition(std::clamp<Sci::Position>(position, 0, pdoc->Length()));
  ScrollTo(pcs->DisplayFromDoc(line), false);
}

void CodeEditor::Copy() {
  if (sel.Empty()) return;
  Scintilla::Internal::SelectionText selectedText;
  CopySelectionRange(&selectedText);
  CopyToClipboard(selectedText);
}

// Qt's clipboard takes ownership of the mime data; rectangular and line copies add one-byte marker
// formats that Paste reads back.
void CodeEditor::CopyToClipboard(const Scintilla::Internal::SelectionText& selectedText) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return;
  auto* mime = new QMimeData;
  const std::string_view bytes(selectedText.Data(), selectedText.Length());
  mime->setText(selectedText.codePage == Scintilla::CpUtf8
                    ? QString::fromUtf8(bytes.data(), qsizetype(bytes.size()))
                    : QString::fromLatin1(bytes.data(), qsizetype(bytes.size())));
  if (selectedText.rectangular) {
    mime->setData(QString::fromLatin1(kMimeColumnSelect), QByteArray(1, '\1'));
    mime->setData(QString::fromLatin1(kMimeBlockType), QByteArray(1, '\2'));
  }
  if (selectedText.lineCopy) {
    mime->setData(QString::fromLatin1(kMimeLineSelect), QByteArray(1, '\1'));
    mime->setData(QString::fromLatin1(kMimeLineTag), QByteArray(1, '\1'));
  }
  clipboard->setMimeData(mime);
}

void CodeEditor::Paste() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
  if (!mime) return;
  // The undo group makes clearing the selection and inserting one undo step.
  Scintilla::Internal::UndoGroup group(pdoc);
  // Checked before ClearSelection, as a line paste applies only to an empty selection and clearing
  // would leave every selection empty.
  const bool line = sel.Empty() && (mime->hasFormat(QString::fromLatin1(kMimeLineSelect)) ||
                                    mime->hasFormat(QString::fromLatin1(kMimeLineTag)));
  ClearSelection(multiPasteMode == Scintilla::MultiPaste::Each);
  const bool rectangular = mime->hasFormat(QString::fromLatin1(kMimeColumnSelect)) ||
                           mime->data(QString::fromLatin1(kMimeBlockType)) == QByteArray(1, '\2');
  QString text = mime->text();
  // Text is cut at the first NUL character.
  if (const qsizetype zero = text.indexOf(QChar(0)); zero >= 0) text.truncate(zero);
  const QByteArray bytes = IsUnicodeMode() ? text.toUtf8() : text.toLatin1();
  // A rectangular marker wins over a line marker, which wins over a plain stream paste.
  InsertPasteShape(bytes.constData(), bytes.size(),
                   rectangular ? PasteShape::rectangular : line ? PasteShape::line : PasteShape::stream);
  EnsureCaretVisible();
  Redraw();
}

// Only the flag is recorded; no pointer grab is made here.
void CodeEditor::SetMouseCapture(bool on) {
  mouseCaptured_ = on;
}

}  // namespace gui
