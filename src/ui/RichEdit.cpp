/*
 * Edits a UTF-16 string with an anchor and a caret, turning character, key and mouse events into
 * caret moves and replacements. Edits from typing, keys and the clipboard go through Replace,
 * which records an undo snapshot through PushUndo and then repaints and notifies through Changed.
 * Undo and redo move snapshots between two stacks. Each time positions are needed for hit testing,
 * line moves or painting, LayOut fills a fresh QTextLayout, so no layout is kept between calls. In
 * a single-line field Paint also updates the horizontal scroll that keeps the caret visible, and
 * PositionAt uses that scroll to map clicks.
 */
#include "ui/RichEdit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QString>
#include <QTextLayout>
#include <algorithm>

#include "gfx/FontSubstitution.h"
#include "ui/ColorUtil.h"
#include "ui/DpiManager.h"
#include "ui/TextUtil.h"
#include "ui/WinMessages.h"
#include "ui/Window.h"

namespace ui {
namespace {

// When a push makes 201 snapshots, the oldest is dropped, so undo reaches back at most 200 steps.
constexpr size_t kUndoLimit = 200;

QString Q(const std::u16string& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }

// Letters, digits and underscore form words; spaces, punctuation and everything else separate
// them, for Ctrl+arrows, Ctrl+Backspace/Delete and double-click.
bool IsWordChar(char16_t c) { return QChar(c).isLetterOrNumber() || c == u'_'; }

}  // namespace

RichEdit::RichEdit() {
  SetCursorType(kCursorIBeam);
  // The padding is 4 pixels scaled for the current DPI, on all four sides.
  int pad = DpiManager::GetInstance()->ScaleInt(4);
  layout_->SetPadding(UiRect(pad, pad, pad, pad), false);
}

RichEdit::~RichEdit() = default;

std::string RichEdit::GetUTF8Text() const { return Q(text_).toStdString(); }

void RichEdit::SetUTF8Text(const std::string& text) {
  text_ = ToQString(text).toStdU16String();
  // A single-line field holds no line breaks: each newline becomes a space.
  if (!multiLine_) std::replace(text_.begin(), text_.end(), u'\n', u' ');
  caret_ = anchor_ = int(text_.size());
  undo_.clear();
  redo_.clear();
  lastWasTyping_ = false;
  Invalidate();
}

std::wstring RichEdit::GetText() const { return Q(text_).toStdWString(); }
void RichEdit::SetText(const std::wstring& text) { SetUTF8Text(ToUtf8(text)); }

void RichEdit::SetPassword(bool password) {
  password_ = password;
  // Bullets and characters differ in width, so the old horizontal scroll no longer matches the
  // caret; Paint works it out again from zero.
  scrollX_ = 0;
  Invalidate();
}

std::u16string RichEdit::Shown(const std::u16string& text) const {
  // Same length as the text, so caret and selection positions stay.
  return password_ ? std::u16string(text.size(), u'\u2022') : text;
}

void RichEdit::SetMultiLine(bool multiLine) {
  multiLine_ = multiLine;
  scrollX_ = 0;
  Invalidate();
}

int RichEdit::ClampPosition(int position) const {
  // Example: for "a😀" (units a, high, low; size 3), 5 clamps to 3, and 2, which lies between the
  // halves, becomes 1.
  position = std::clamp(position, 0, int(text_.size()));
  // Never between the halves of a surrogate pair.
  if (position > 0 && position < int(text_.size()) && QChar::isLowSurrogate(text_[size_t(position)]) &&
      QChar::isHighSurrogate(text_[size_t(position - 1)]))
    --position;
  return position;
}

void RichEdit::SetCaret(int position, bool extend) {
  caret_ = ClampPosition(position);
  // Without extend, the anchor follows the caret and any selection collapses; with it, the anchor
  // stays put. Clearing lastWasTyping_ makes the next typed character start a new undo step.
  if (!extend) anchor_ = caret_;
  lastWasTyping_ = false;
  Invalidate();
}

void RichEdit::SetSel(int anchor, int caret) {
  anchor_ = ClampPosition(anchor);
  caret_ = ClampPosition(caret);
  lastWasTyping_ = false;
  Invalidate();
}

// Start and end are in text order, whichever of anchor and caret comes first; they are equal when
// nothing is selected.
void RichEdit::GetSel(int* start, int* end) const {
  *start = std::min(anchor_, caret_);
  *end = std::max(anchor_, caret_);
}

std::string RichEdit::GetSelectedText() const {
  int start = 0, end = 0;
  GetSel(&start, &end);
  return Q(text_.substr(size_t(start), size_t(end - start))).toStdString();
}

void RichEdit::ReplaceSel(const std::string& text) {
  int start = 0, end = 0;
  GetSel(&start, &end);
  Replace(start, end, ToQString(text).toStdU16String(), false);
}

void RichEdit::PushUndo(bool typing) {
  // A typing step right after another typing step adds no snapshot, so a run of typed characters
  // undoes in one step. Spaces count as non-typing, so typing "ab cd" leaves snapshots before a,
  // before the space and before c.
  if (!(typing && lastWasTyping_ && !undo_.empty())) {
    undo_.push_back({text_, anchor_, caret_});
    if (undo_.size() > kUndoLimit) undo_.erase(undo_.begin());
  }
  // Any new edit discards the redo history.
  redo_.clear();
  lastWasTyping_ = typing;
}

void RichEdit::Replace(int start, int end, const std::u16string& text, bool typing) {
  // Read-only fields ignore every edit, including typing, cut and paste.
  if (readOnly_) return;
  std::u16string inserted = text;
  // Carriage returns are dropped, so pasted CRLF text keeps one LF per break; a single-line field
  // then turns each LF into a space.
  inserted.erase(std::remove(inserted.begin(), inserted.end(), u'\r'), inserted.end());
  if (!multiLine_) std::replace(inserted.begin(), inserted.end(), u'\n', u' ');
  // Inserting nothing over an empty range changes nothing, so no undo snapshot is pushed and no
  // change event is sent.
  if (start == end && inserted.empty()) return;
  PushUndo(typing);
  // Callers pass clamped positions with 0 <= start <= end <= size.
  text_.replace(size_t(start), size_t(end - start), inserted);
  // The caret lands after the inserted text with nothing selected; deleting [2, 5) leaves caret
  // and anchor at 2.
  caret_ = anchor_ = start + int(inserted.size());
  Changed();
}

void RichEdit::StepHistory(std::vector<Snapshot>& from, std::vector<Snapshot>& to) {
  if (from.empty()) return;
  // The current state goes onto the other stack before the restore, so Undo followed by Redo
  // returns to the same text, anchor and caret.
  to.push_back({text_, anchor_, caret_});
  Snapshot s = from.back();
  from.pop_back();
  text_ = s.text;
  anchor_ = s.anchor;
  caret_ = s.caret;
  // A restored state is never merged with later typing.
  lastWasTyping_ = false;
  Changed();
}

void RichEdit::Undo() { StepHistory(undo_, redo_); }

void RichEdit::Redo() { StepHistory(redo_, undo_); }

void RichEdit::Copy() const {
  // An empty selection leaves the clipboard as it is.
  if (anchor_ == caret_ || password_) return;
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(ToQString(GetSelectedText()));
}

void RichEdit::Cut() {
  if (anchor_ == caret_ || readOnly_ || password_) return;
  // The text reaches the clipboard before it is removed; the removal goes through Replace as its
  // own undo step.
  Copy();
  ReplaceSel("");
}

void RichEdit::Paste() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard || readOnly_) return;
  const QString text = clipboard->text();
  if (text.isEmpty()) return;
  int start = 0, end = 0;
  GetSel(&start, &end);
  // Pasted text is one undo step of its own, never merged with typing.
  Replace(start, end, text.toStdU16String(), false);
}

void RichEdit::SetAttribute(const std::wstring& name, const std::wstring& value) {
  std::string n = ToUtf8(name), v = ToUtf8(value);
  // Names and values arrive as wide strings and are compared as UTF-8; boolean values go through
  // ParseBoolText.
  if (n == "text") SetUTF8Text(v);
  else if (n == "multiline") SetMultiLine(ParseBoolText(v));
  else if (n == "readonly") SetReadOnly(ParseBoolText(v));
  else if (n == "password") SetPassword(ParseBoolText(v));
  else if (n == "font") font_ = v;
  else if (n == "textcolor" || n == "normaltextcolor") textColor_ = ColorUtil::String2IntColor(v);
  else if (n == "selectioncolor") selectionColor_ = ColorUtil::String2IntColor(v);
  else if (n == "prompttext") prompt_ = v;
  else if (n == "promptcolor") promptColor_ = ColorUtil::String2IntColor(v);
  else {
    // Other names go to the base class and return before this method's repaint.
    ScrollableBox::SetAttribute(name, value);
    return;
  }
  Invalidate();
}

void RichEdit::Changed() {
  Invalidate();
  // Every text change repaints first, then notifies listeners with kEventTextChange.
  SendEvent(kEventTextChange);
}

UiRect RichEdit::TextRect() const { return GetInnerRect(); }

void RichEdit::LayOut(QTextLayout* layout, const std::u16string& text) const {
  QString shown = Q(Shown(text));
  shown.replace(QChar(u'\n'), QChar::LineSeparator);  // same length: positions stay
  layout->setText(shown);
  // The font is looked up by name at the current DPI scale; the format ranges come from
  // gfx::EmojiRuns over the shown text.
  layout->setFont(gfx::FontTable::Get(font_, DpiManager::GetInstance()->GetScalef()).qfont());
  layout->setFormats(gfx::EmojiRuns(shown));
  QTextOption option;
  option.setWrapMode(multiLine_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  layout->setTextOption(option);
  layout->setCacheEnabled(true);
  const UiRect r = TextRect();
  // Multi-line text wraps at the rectangle's width (at least 1); single-line text gets a width so
  // large that it never wraps, and scrolls horizontally instead.
  const double width = multiLine_ ? std::max(1, r.GetWidth()) : 1e7;
  double y = 0;
  layout->beginLayout();
  // Lines are stacked top to bottom, each placed at the summed heights of the lines above it, so y
  // ends as the total text height.
  for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout->endLayout();
  if (!multiLine_) {
    // A single line is centred vertically: in a 30-pixel rectangle, an 18-pixel line starts at 6.
    // The top is negative when the line is taller than the rectangle.
    const double top = (r.GetHeight() - y) / 2.0;
    if (layout->lineCount() > 0) layout->lineAt(0).setPosition(QPointF(0, top));
  }
}

int RichEdit::PositionAt(UiPoint point) const {
  // A fresh layout is built for each lookup by the same LayOut that painting uses, so wrapping and
  // centring are the same.
  QTextLayout layout;
  LayOut(&layout, text_);
  const UiRect r = TextRect();
  // The point is made relative to the text rectangle; in a single line the scroll is added back,
  // because the text is drawn shifted left by it.
  const double x = point.x - r.left + (multiLine_ ? 0 : scrollX_);
  const double y = point.y - r.top;
  if (layout.lineCount() == 0) return 0;
  for (int i = 0; i < layout.lineCount(); ++i) {
    QTextLine line = layout.lineAt(i);
    // The first line whose bottom lies below the point wins, and a point below all the text falls
    // on the last line; the cursor position is then clamped off surrogate halves.
    if (y < line.y() + line.height() || i == layout.lineCount() - 1) return ClampPosition(line.xToCursor(x));
  }
  return int(text_.size());
}

int RichEdit::LineMove(int delta) const {
  QTextLayout layout;
  LayOut(&layout, text_);
  QTextLine line = layout.lineForTextPosition(caret_);
  if (!line.isValid()) return caret_;
  // The caret keeps its horizontal place: its x on the current line maps to the nearest position
  // on the target line. Moving up from the first line goes to 0, down from the last line to the
  // end.
  const int target = line.lineNumber() + delta;
  if (target < 0) return 0;
  if (target >= layout.lineCount()) return int(text_.size());
  return ClampPosition(layout.lineAt(target).xToCursor(line.cursorToX(caret_)));
}

int RichEdit::LineEdge(bool end) const {
  QTextLayout layout;
  LayOut(&layout, text_);
  QTextLine line = layout.lineForTextPosition(caret_);
  if (!line.isValid()) return end ? int(text_.size()) : 0;
  if (!end) return line.textStart();
  // A wrapped line's text includes the space or newline where it breaks; stepping back before it
  // keeps the caret on this line rather than at the start of the next. For "hello world" wrapped
  // after "hello ", the edge 6 becomes 5. A space at the very end of the text is kept.
  int edge = line.textStart() + line.textLength();
  if (edge > line.textStart() && edge <= int(text_.size()) &&
      (text_[size_t(edge - 1)] == u'\n' || (edge < int(text_.size()) && text_[size_t(edge - 1)] == u' ')))
    --edge;
  return edge;
}

int RichEdit::WordBoundary(int from, int direction) const {
  if (password_) return direction > 0 ? int(text_.size()) : 0;  // as if one word: spaces stay hidden
  int i = from;
  const int n = int(text_.size());
  // Going forward skips separators and then a word, so from 3 in "foo  bar" it stops at 8; going
  // backward mirrors this, so from 8 it stops at 5.
  if (direction > 0) {
    while (i < n && !IsWordChar(text_[size_t(i)])) ++i;
    while (i < n && IsWordChar(text_[size_t(i)])) ++i;
  } else {
    while (i > 0 && !IsWordChar(text_[size_t(i - 1)])) --i;
    while (i > 0 && IsWordChar(text_[size_t(i - 1)])) --i;
  }
  return i;
}

void RichEdit::HandleMessage(EventArgs& msg) {
  // Events already stopped by another handler are ignored.
  if (msg.isPropagationStopped()) return;
  int start = 0, end = 0;
  GetSel(&start, &end);
  switch (msg.Type) {
    case kEventChar: {
      const char16_t ch = char16_t(msg.chKey);
      // Enter arrives as a carriage-return character; only a multi-line field inserts it, as a
      // newline typed like any character.
      if (ch == u'\r') {
        if (multiLine_) Replace(start, end, u"\n", true);
        return;
      }
      if (ch == u'\t' && !wantTab_) return;
      if (ch < 0x20 && ch != u'\t') return;  // Backspace and Ctrl+letters are handled as keys
      // A space is passed as non-typing, so each word becomes its own undo step; other characters
      // merge with the typing before them.
      Replace(start, end, std::u16string(1, ch), ch != u' ');
      return;
    }
    case kEventKeyDown: {
      // Modifiers come from IsKeyDown rather than from the event; Ctrl shortcuts match the
      // letters' virtual-key codes, which equal the capital ASCII letters.
      const bool shift = IsKeyDown(VK_SHIFT), ctrl = IsKeyDown(VK_CONTROL);
      if (ctrl) {
        switch (msg.wParam) {
          case 'A': SelectAll(); return;
          case 'C': Copy(); return;
          case 'X': Cut(); return;
          case 'V': Paste(); return;
          case 'Z':
            if (shift) Redo();
            else Undo();
            return;
          case 'Y': Redo(); return;
          default: break;
        }
      }
      switch (msg.wParam) {
        case VK_BACK:
          // This removes the selection if there is one; otherwise it removes the character before
          // the caret, or with Ctrl everything back to the previous word start. ClampPosition
          // steps over a whole surrogate pair: with the caret at 3 after "a😀", 2 clamps to 1 and
          // both halves go.
          if (start != end) Replace(start, end, u"", false);
          else if (caret_ > 0) Replace(ctrl ? WordBoundary(caret_, -1) : ClampPosition(caret_ - 1), caret_, u"", false);
          return;
        case VK_DELETE: {
          if (start != end) {
            Replace(start, end, u"", false);
          } else if (caret_ < int(text_.size())) {
            // A high surrogate at the caret means the character spans two units, so both are
            // deleted; the min keeps the end inside the text.
            int next = caret_ + (QChar::isHighSurrogate(text_[size_t(caret_)]) ? 2 : 1);
            Replace(caret_, ctrl ? WordBoundary(caret_, 1) : std::min(next, int(text_.size())), u"", false);
          }
          return;
        }
        case VK_LEFT:
          // With a selection and no Shift, the arrow collapses the selection to its left edge
          // instead of moving one character.
          if (start != end && !shift) SetCaret(start);
          else SetCaret(ctrl ? WordBoundary(caret_, -1) : ClampPosition(caret_ - 1), shift);
          return;
        case VK_RIGHT:
          if (start != end && !shift) {
            SetCaret(end);
          } else {
            // At the end of the text, next is one past the end; SetCaret clamps it back.
            int next = caret_ < int(text_.size()) && QChar::isHighSurrogate(text_[size_t(caret_)]) ? caret_ + 2 : caret_ + 1;
            SetCaret(ctrl ? WordBoundary(caret_, 1) : next, shift);
          }
          return;
        case VK_UP:
          // Up and Down do nothing in a single-line field.
          if (multiLine_) SetCaret(LineMove(-1), shift);
          return;
        case VK_DOWN:
          if (multiLine_) SetCaret(LineMove(1), shift);
          return;
        // In a single line, or with Ctrl, Home and End go to the ends of the whole text; otherwise
        // they go to the ends of the caret's visual line.
        case VK_HOME: SetCaret(ctrl || !multiLine_ ? 0 : LineEdge(false), shift); return;
        case VK_END: SetCaret(ctrl || !multiLine_ ? int(text_.size()) : LineEdge(true), shift); return;
        case VK_RETURN:
          // A single-line field reports Enter as kEventReturn; a multi-line field gets its newline
          // from the character event.
          if (!multiLine_) SendEvent(kEventReturn);
          return;
        default: return;
      }
    }
    case kEventMouseButtonDown:
      // Shift+click extends from the existing anchor; the press also starts a drag selection,
      // which mouse moves with the left button held extend.
      SetCaret(PositionAt(msg.ptMouse), IsKeyDown(VK_SHIFT));
      selecting_ = true;
      ScrollableBox::HandleMessage(msg);
      return;
    case kEventMouseMove:
      if (selecting_ && (msg.wParam & MK_LBUTTON)) SetCaret(PositionAt(msg.ptMouse), true);
      ScrollableBox::HandleMessage(msg);
      return;
    case kEventMouseButtonUp:
      // Releasing the button ends the drag selection.
      selecting_ = false;
      ScrollableBox::HandleMessage(msg);
      return;
    case kEventMouseDoubleClick: {
      if (password_) {  // words would tell where the secret has spaces
        SelectAll();
        return;
      }
      const int at = PositionAt(msg.ptMouse);
      // The selection grows outward from the clicked position over word characters, so a click
      // between two separators selects nothing.
      int from = at, to = at;
      while (from > 0 && IsWordChar(text_[size_t(from - 1)])) --from;
      while (to < int(text_.size()) && IsWordChar(text_[size_t(to)])) ++to;
      SetSel(from, to);
      return;
    }
    default:
      ScrollableBox::HandleMessage(msg);
  }
}

void RichEdit::Paint(RenderContext* context, const UiRect& rcPaint) {
  // The base class paints first, so the text is drawn over it.
  ScrollableBox::Paint(context, rcPaint);
  const UiRect r = TextRect();
  if (r.IsEmpty()) return;
  const float scale = DpiManager::GetInstance()->GetScalef();
  gfx::Canvas* canvas = context->GetCanvas();
  const bool focused = IsFocused();
  const std::u16string composition =
      focused && GetWindow() ? GetWindow()->GetImeCompositionText() : std::u16string();
  if (text_.empty() && composition.empty() && !prompt_.empty() && !focused) {
    // A single-line prompt is centred vertically; a multi-line prompt starts at the top.
    unsigned flags = multiLine_ ? gfx::kTextTop : (gfx::kTextSingleLine | gfx::kTextVCenter);
    gfx::DrawTextInRect(canvas, ToQString(prompt_), QRectF(r.left, r.top, r.GetWidth(), r.GetHeight()), font_,
                        promptColor_, flags, scale);
    return;
  }
  QPainter* painter = canvas ? canvas->painter() : nullptr;
  if (!painter) return;
  QTextLayout layout;
  // The composition is drawn inserted at the caret, so shown positions after the caret move right
  // by its length: with the caret at 4 and a 2-unit composition, the cursor is drawn at 6.
  if (!composition.empty()) layout.setPreeditArea(caret_, Q(composition));
  LayOut(&layout, text_);
  const int caretShown = caret_ + int(composition.size());
  if (!multiLine_ && layout.lineCount() > 0) {
    const double caretX = layout.lineAt(0).cursorToX(caretShown);
    // The scroll keeps the caret 2 pixels inside the right edge: with width 100, caret x 150 and
    // scroll 0, the scroll becomes 52. A caret left of the visible part scrolls back to it, and
    // text narrower than the rectangle is not scrolled.
    if (caretX - scrollX_ > r.GetWidth() - 2) scrollX_ = caretX - r.GetWidth() + 2;
    if (caretX < scrollX_) scrollX_ = caretX;
    if (layout.lineAt(0).naturalTextWidth() < r.GetWidth()) scrollX_ = 0;
  }
  // Text scrolled left or running past the text rectangle is clipped off for the rest of this
  // method.
  AutoClip clip(context, r, true);
  painter->save();
  painter->setPen(QColor::fromRgba(textColor_));
  // In a single line the text is shifted left by the scroll.
  const QPointF origin(r.left - (multiLine_ ? 0 : scrollX_), r.top);
  QList<QTextLayout::FormatRange> selections;
  int start = 0, end = 0;
  GetSel(&start, &end);
  if (start != end) {
    QTextLayout::FormatRange range;
    range.start = start;
    range.length = end - start;
    range.format.setBackground(QColor::fromRgba(selectionColor_));
    selections.push_back(range);
  }
  layout.draw(painter, origin, selections);
  // The cursor is drawn only in a focused, editable field; its width is the integer DPI scale, at
  // least 1, so a scale of 1.5 gives 1 pixel.
  if (focused && !readOnly_) layout.drawCursor(painter, origin, caretShown, std::max(1, int(scale)));
  painter->restore();
}

}  // namespace ui
