/*
 * Lays a QTextDocument's blocks out one below another, keeping each block's height in heights_ and
 * deriving tops lazily into tops_. Blocks are laid out strictly in order from the top, and
 * laidOut_ counts those done. Paints, hit tests and bounding-rect queries lay out as far as they
 * reach, and a zero-interval timer does the rest in steps of about kStepNanoseconds.
 * documentChanged marks the changed blocks as waiting, then either lays them out at once or moves
 * laidOut_ back to them; Restart begins again from the top. Place moves a block's QTextLayout to
 * its current top before use, because the layouts of blocks below an edit keep their old
 * positions.
 */
#include "doc/FlowLayout.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimerEvent>
#include <algorithm>
#include <climits>
#include <cmath>

namespace doc {

namespace {

// The height of a block not yet laid out; Top counts it as 0.
constexpr double kWaiting = -1;
constexpr double kFirstStepHeight = 4000;     // laid out at once after a new text or width: more than a screen
constexpr qint64 kStepNanoseconds = 8'000'000;  // per timer step after that
constexpr int kChangeLaidOutAtOnce = 20'000;  // units of a change in the laid-out part laid out at once
const QRectF kToTheEnd(0, 0, INT_MAX, INT_MAX);

// Lengths in 26.6 fixed point, as QTextLine keeps its positions (from a real: truncated).
using Fixed = qint64;
// The conversion truncates, as QTextLine does: 10.99 becomes 703, or 10.984375.
Fixed ToFixed(double v) { return Fixed(v * 64); }
double ToReal(Fixed v) { return double(v) / 64; }

// The alignment of a line written in `direction`: left and right swap for right-to-left text unless absolute.
Qt::Alignment VisualAlignment(Qt::LayoutDirection direction, Qt::Alignment alignment) {
  if (!(alignment & Qt::AlignHorizontal_Mask)) alignment |= Qt::AlignLeft;
  // A relative left or right alignment is mirrored for right-to-left text and then marked
  // absolute, so it is not mirrored a second time. Centred and justified alignments are left as
  // they are.
  if (!(alignment & Qt::AlignAbsolute) && (alignment & (Qt::AlignLeft | Qt::AlignRight))) {
    if (direction == Qt::RightToLeft) alignment ^= (Qt::AlignLeft | Qt::AlignRight);
    alignment |= Qt::AlignAbsolute;
  }
  return alignment;
}

}  // namespace

FlowLayout::FlowLayout(QTextDocument* document) : QAbstractTextDocumentLayout(document) {}

// With no page size set, nothing is laid out and the step timer stays stopped.
bool FlowLayout::HasPage() const { return !document()->pageSize().isNull(); }

double FlowLayout::Width() const { return std::max(0.0, document()->pageSize().width()); }

void FlowLayout::documentChanged(int from, int oldLength, int length) {
  QTextDocument* doc = document();
  const int count = doc->blockCount();
  const int delta = count - int(heights_.size());
  // A change that inserts the whole document from position 0, or one that arrives while no heights
  // are kept, starts again from the top.
  if ((from == 0 && oldLength == 0 && length >= doc->characterCount()) || heights_.empty()) return Restart();

  // The changed lines: [first, last] now, first .. first + before - 1 until now.
  const auto lineOf = [&](int position) {
    const QTextBlock b = doc->findBlock(position);
    return b.isValid() ? b.blockNumber() : count - 1;
  };
  const int first = lineOf(from);
  const int last = std::max(lineOf(length > 0 ? from + length - 1 : from), first + std::max(delta, 0));
  const int before = last - first + 1 - delta;
  // Ranges that do not match the kept heights cannot be spliced, so the layout restarts.
  if (before < 1 || last >= count || first + before > int(heights_.size())) return Restart();
  // The line last typed in moves with the lines above it; one that changed is laid out again.
  if (hot_ >= first + before) hot_ += delta;
  else if (hot_ >= first) hot_ = -1;

  const bool wasLaidOut = first + before <= laidOut_;
  // `top` is needed only when the change touches the laid-out part, which is the only case that
  // reads it.
  const double top = first <= laidOut_ ? Top(first) : 0;
  double oldHeight = 0;
  for (int i = first; wasLaidOut && i < first + before; ++i) oldHeight += heights_[size_t(i)];

  heights_.erase(heights_.begin() + first, heights_.begin() + first + before);
  heights_.insert(heights_.begin() + first, size_t(last - first + 1), kWaiting);
  tops_.resize(size_t(count) + 1);
  // Tops at or above `first` stay valid; every top below it may move.
  validTops_ = std::min(validTops_, first);
  const QTextBlock firstBlock = doc->findBlockByNumber(first);
  QTextBlock block = firstBlock;
  for (int i = first; i <= last && block.isValid(); ++i, block = block.next()) block.clearLayout();

  // Changes entirely below the laid-out part need nothing more, because those lines already wait.
  if (first >= laidOut_) return;  // all below what is laid out: their turn comes
  if (!wasLaidOut || !HasPage() || std::max(oldLength, length) > kChangeLaidOutAtOnce) {
    // laidOut_ goes back to `first`, but lines below the change keep their heights. LayOutNext
    // lays out only waiting lines, so the lines below are counted again rather than laid out
    // again.
    laidOut_ = first;
    if (HasPage()) steps_.start(0, this);
    emit update(kToTheEnd.translated(0, top));
    return;
  }
  // The laid-out part keeps its end, which moves by the number of lines added or removed.
  laidOut_ += delta;
  // A line being typed in keeps its shaped text for the caret and the paint that follow, until another one is.
  block = firstBlock;
  // A single-line edit makes that line hot and drops the cache of the previously hot line. When
  // hot_ is -1, the block found is invalid and is skipped.
  if (first == last && hot_ != first) {
    const QTextBlock was = doc->findBlockByNumber(hot_);
    if (was.isValid()) was.layout()->setCacheEnabled(false);
    hot_ = first;
  }
  double height = 0;
  for (int i = first; i <= last; ++i, block = block.next())
    height += heights_[size_t(i)] = LayOut(block, first == last);
  // Only the changed lines repaint, unless the lines below move.
  emit update(height == oldHeight ? QRectF(0, top, INT_MAX, height) : kToTheEnd.translated(0, top));
}

void FlowLayout::Restart() {
  const int count = document()->blockCount();
  heights_.assign(size_t(count), kWaiting);
  tops_.assign(size_t(count) + 1, 0);
  validTops_ = 0;
  laidOut_ = 0;
  hot_ = -1;
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) b.clearLayout();
  if (!HasPage()) {
    steps_.stop();
    return;
  }
  LayOutDownTo(kFirstStepHeight);
  if (Pending()) steps_.start(0, this);
  emit update(kToTheEnd);
}

// Timers other than the step timer go to the base class.
void FlowLayout::timerEvent(QTimerEvent* event) {
  if (event->timerId() != steps_.timerId()) {
    QAbstractTextDocumentLayout::timerEvent(event);
    return;
  }
  QElapsedTimer clock;
  clock.start();
  QTextBlock block = document()->findBlockByNumber(laidOut_);
  while (Pending() && HasPage() && clock.nsecsElapsed() < kStepNanoseconds)
    for (int i = 0; i < 16 && Pending(); ++i, block = block.next()) LayOutNext(block);
  if (!Pending() || !HasPage()) steps_.stop();
}

// `block` must be block number laidOut_. A kept height is counted without laying the block out.
void FlowLayout::LayOutNext(QTextBlock block) const {
  double& height = heights_[size_t(laidOut_)];
  if (height == kWaiting) height = LayOut(block);
  ++laidOut_;
}

void FlowLayout::LayOutThrough(int index) const {
  if (index < laidOut_ || !HasPage()) return;
  for (QTextBlock b = document()->findBlockByNumber(laidOut_); laidOut_ <= index && Pending(); b = b.next())
    LayOutNext(b);
}

void FlowLayout::LayOutDownTo(double y) const {
  if (!HasPage()) return;
  // The line whose top is at or above `y` is laid out, so the line holding `y` is always included.
  for (QTextBlock b = document()->findBlockByNumber(laidOut_); Pending() && Top(laidOut_) <= y; b = b.next())
    LayOutNext(b);
}

double FlowLayout::Top(int index) const {
  index = std::clamp(index, 0, int(heights_.size()));
  // Tops are extended from the first invalid one up to `index`, adding each height and counting
  // waiting heights as 0.
  for (; validTops_ < index; ++validTops_) {
    const double h = heights_[size_t(validTops_)];
    tops_[size_t(validTops_) + 1] = tops_[size_t(validTops_)] + (h == kWaiting ? 0 : h);
  }
  return tops_[size_t(index)];
}

QTextLayout* FlowLayout::Place(const QTextBlock& block) const {
  QTextLayout* layout = block.layout();
  const double top = Top(block.blockNumber());
  // The layout is moved only when its position differs, so unchanged layouts are left alone.
  if (layout->position().y() != top || layout->position().x() != 0) layout->setPosition(QPointF(0, top));
  return layout;
}

double FlowLayout::LayOut(const QTextBlock& block, bool keepShaped) const {
  QTextLayout* layout = block.layout();
  layout->setCacheEnabled(keepShaped);
  // A hidden block gets no lines and takes no height.
  if (!block.isVisible()) {
    layout->clearLayout();
    return 0;
  }
  const QTextBlockFormat format = block.blockFormat();
  const Qt::LayoutDirection direction = block.textDirection();
  QTextOption option = document()->defaultTextOption();
  option.setTextDirection(direction);
  option.setTabs(format.tabPositions());
  option.setAlignment(VisualAlignment(
      direction, format.hasProperty(QTextFormat::BlockAlignment) ? format.alignment() : option.alignment()));
  // A negative page width wraps only at explicit breaks; Width() then treats the width as 0.
  if (format.nonBreakableLines() || document()->pageSize().width() < 0) option.setWrapMode(QTextOption::ManualWrap);
  layout->setTextOption(option);
  const bool wrapsAnywhere = option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere;

  const bool leftToRight = direction != Qt::RightToLeft;
  // All arithmetic is done in 26.6 fixed point, so positions truncate exactly as Qt's do. The
  // indent widens the left margin for left-to-right text and the right margin otherwise.
  const Fixed indent = format.indent() == 0 ? 0 : ToFixed(format.indent() * document()->indentWidth());
  const Fixed left0 = ToFixed(format.leftMargin()) + (leftToRight ? indent : 0);
  const Fixed right0 = ToFixed(Width()) - ToFixed(format.rightMargin()) - (leftToRight ? 0 : indent);
  const Fixed textIndent = ToFixed(format.textIndent());
  const QTextBlockFormat::LineHeightTypes type = QTextBlockFormat::LineHeightTypes(format.lineHeightType());

  Fixed y = 0, bottom = 0;
  layout->beginLayout();
  for (bool firstLine = true;; firstLine = false) {
    QTextLine line = layout->createLine();
    if (!line.isValid()) break;
    line.setLeadingIncluded(true);
    Fixed left = left0, right = right0;
    // The text indent applies only to the first line, on the side where the text starts.
    if (firstLine && leftToRight) left += textIndent;
    else if (firstLine) right -= textIndent;
    line.setLineWidth(ToReal(right - left));
    // A line that cannot be broken within the width (a long word, a wide picture) takes the width it needs.
    if (ToFixed(line.naturalTextWidth()) > right - left) {
      line.setLineWidth(ToReal(right - left));
      // When the line is still too wide and the option allows it, wrapping anywhere is switched on
      // for this line, so it breaks inside the word. The width is then at least the line's natural
      // width.
      if (ToFixed(line.naturalTextWidth()) > right - left) {
        if (wrapsAnywhere) {
          option.setWrapMode(QTextOption::WrapAnywhere);
          layout->setTextOption(option);
        }
        line.setLineWidth(std::max(line.naturalTextWidth(), ToReal(right - left)));
        if (wrapsAnywhere) {
          option.setWrapMode(QTextOption::WordWrap);
          layout->setTextOption(option);
        }
      }
    }
    // `lineHeight` advances `y` and comes from the rounded-up metrics. `lineBottom` comes from the
    // line's own height and marks how far its text reaches.
    const double raw = std::ceil(line.ascent() + line.descent() + line.leading());
    const Fixed lineHeight = ToFixed(format.lineHeight(raw, 1));
    const Fixed lineBottom = ToFixed(format.lineHeight(line.height(), 1));
    Fixed adjustment = 0;
    // With a fixed height, the line's ascent is placed at 4/5 of that height. For a fixed height
    // of 30 and an ascent of 16, the adjustment is 1024 - 1536 = -512, so the line moves 8 units
    // down. With a minimum height, the line moves down by the extra height.
    if (type == QTextBlockFormat::FixedHeight)
      adjustment = ToFixed(line.ascent() + std::max(line.leading(), 0.0)) - lineHeight * 4 / 5;
    else if (type == QTextBlockFormat::MinimumHeight)
      adjustment = ToFixed(line.height()) - lineHeight;
    line.setPosition(QPointF(ToReal(left), ToReal(y - adjustment)));
    bottom = y + lineBottom;
    y += lineHeight;
  }
  layout->endLayout();
  // The block's height is whichever is lower: the end of its summed line heights or the last
  // line's bottom.
  return ToReal(std::max(y, bottom));
}

int FlowLayout::IndexReaching(double y) const {
  // Halving over the tops of the laid-out lines; a line's text can reach a little below the next one's top.
  Top(laidOut_);
  const auto begin = tops_.begin() + 1, end = begin + laidOut_;
  int index = std::max(0, int(std::lower_bound(begin, end, y) - begin) - 1);
  QTextBlock block = document()->findBlockByNumber(index);
  for (; index < laidOut_; ++index, block = block.next()) {
    const QTextLayout* layout = Place(block);
    if (layout->position().y() + layout->boundingRect().bottom() >= y) break;
  }
  return index;
}

QTextBlock FlowLayout::LineReaching(double y) const {
  const int index = IndexReaching(y);
  return index < laidOut_ ? document()->findBlockByNumber(index) : QTextBlock();
}

void FlowLayout::draw(QPainter* painter, const PaintContext& context) {
  if (!HasPage()) return;
  const QRectF& clip = context.clip;
  // Without a valid clip, the whole document is laid out and painted.
  if (clip.isValid()) LayOutDownTo(clip.bottom());
  else LayOutThrough(INT_MAX);
  const QPen pen = painter->pen();
  painter->setPen(context.palette.color(QPalette::Text));
  const int start = clip.isValid() ? IndexReaching(clip.top()) : 0;
  QTextBlock block = document()->findBlockByNumber(start);
  for (int i = start; i < laidOut_ && block.isValid(); ++i, block = block.next()) {
    if (!block.isVisible()) continue;
    const QTextLayout* layout = Place(block);
    const QRectF r = layout->boundingRect().translated(layout->position());
    // Lines are in order, so once one starts below the clip, none that follow can show.
    if (clip.isValid() && r.top() > clip.bottom()) break;
    layout->draw(painter, QPointF(), {}, clip);
  }
  painter->setPen(pen);
}

int FlowLayout::hitTest(const QPointF& exactPoint, Qt::HitTestAccuracy accuracy) const {
  // The point is truncated to fixed point, matching the truncated positions of the lines.
  const QPointF point(ToReal(ToFixed(exactPoint.x())), ToReal(ToFixed(exactPoint.y())));
  LayOutDownTo(point.y());
  LayOutThrough(laidOut_);  // the point may fall between a line's text and the next line
  const int last = document()->characterCount() - 1;
  const int index = IndexReaching(point.y());
  // A point below every line hits nothing exactly; otherwise it maps to the last position.
  if (index >= laidOut_) return accuracy == Qt::ExactHit ? -1 : last;
  const QTextBlock block = document()->findBlockByNumber(index);
  const QTextLayout* layout = Place(block);
  const QPointF at = point - layout->position();
  if (at.y() < layout->boundingRect().top()) return accuracy == Qt::ExactHit ? -1 : block.position();
  // The line under the point, else the nearest end of the lines above or below it.
  int offset = 0;
  bool exact = false;
  for (int i = 0; i < layout->lineCount(); ++i) {
    const QTextLine line = layout->lineAt(i);
    const QRectF r = line.naturalTextRect();
    if (r.top() > at.y()) {
      offset = std::min(offset, line.textStart());
    } else if (r.bottom() <= at.y()) {
      offset = std::max(offset, line.textStart() + line.textLength());
    } else {
      // The hit is exact only when the point lies within the line's text horizontally as well as
      // vertically.
      exact = r.left() <= at.x() && r.right() >= at.x();
      offset = line.xToCursor(at.x(), accuracy == Qt::ExactHit ? QTextLine::CursorOnCharacter
                                                                : QTextLine::CursorBetweenCharacters);
      break;
    }
  }
  if (accuracy == Qt::ExactHit && !exact) return -1;
  return std::clamp(block.position() + offset, 0, last);
}

// The height covers only the laid-out lines and grows as layout proceeds.
QSizeF FlowLayout::documentSize() const { return QSizeF(Width(), Top(laidOut_)); }

QRectF FlowLayout::frameBoundingRect(QTextFrame* frame) const {
  return frame == document()->rootFrame() ? QRectF(QPointF(), documentSize()) : QRectF();
}

QRectF FlowLayout::blockBoundingRect(const QTextBlock& block) const {
  if (!block.isValid()) return {};
  // The block is laid out first. When that cannot reach it, for example with no page size, the
  // rectangle is empty.
  LayOutThrough(block.blockNumber());
  if (block.blockNumber() >= laidOut_) return {};
  // At the block's own position, however far its lines are indented.
  const QTextLayout* layout = Place(block);
  return QRectF(layout->position(), layout->boundingRect().size());
}

}  // namespace doc
