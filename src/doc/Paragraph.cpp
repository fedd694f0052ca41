/*
 * Lays out one paragraph with QTextLayout and keeps its own per-line metrics for hit testing. The
 * constructor turns each run into a format range and sets alignment and wrapping. Layout must run
 * before Paint, GetRectsForRange or GetGlyphBoxes, which read lines_ and the layout's lines by the
 * same index. Line heights come from the runs' fonts, optionally replaced by a style's height
 * override, and are widened by Qt's own metrics only when no override applies.
 */
#include "doc/Paragraph.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>
#include <algorithm>
#include <utility>

namespace txt {

namespace {

// QTextLayout breaks lines at U+2028 only; a line feed becomes one (same length, same positions).
QString LayoutText(const std::u16string& text) {
  QString s = QString::fromUtf16(text.data(), qsizetype(text.size()));
  s.replace(QChar(u'\n'), QChar::LineSeparator);
  return s;
}

Qt::Alignment Alignment(TextAlign align) {
  switch (align) {
    case TextAlign::right: return Qt::AlignRight;
    case TextAlign::center: return Qt::AlignHCenter;
    case TextAlign::justify: return Qt::AlignJustify;
    case TextAlign::left: break;
  }
  return Qt::AlignLeft;
}

}  // namespace

Paragraph::Paragraph(std::u16string text, std::vector<Run> runs, const ParagraphStyle& style)
    : text_(std::move(text)), runs_(std::move(runs)), style_(style), layout_(LayoutText(text_)) {
  // The first run's font becomes the layout's default, covering text no run reaches.
  if (!runs_.empty()) layout_.setFont(runs_.front().font);
  QList<QTextLayout::FormatRange> formats;
  for (const Run& run : runs_) {
    // Empty or reversed runs add no format range, but they still count for RunAt and the line
    // metrics.
    if (run.end <= run.start) continue;
    QTextLayout::FormatRange range;
    range.start = int(run.start);
    range.length = int(run.end - run.start);
    range.format.setFont(run.font);
    range.format.setForeground(QColor::fromRgba(run.style.color));
    formats.append(range);
  }
  layout_.setFormats(formats);
  QTextOption option(Alignment(style_.text_align));
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout_.setTextOption(option);
  layout_.setCacheEnabled(true);
}

Paragraph::~Paragraph() = default;

// Linear search. An index past every run, such as the end of the text, falls to the last run, so
// only an empty run list gives null.
const Paragraph::Run* Paragraph::RunAt(size_t index) const {
  for (const Run& run : runs_)
    if (index >= run.start && index < run.end) return &run;
  return runs_.empty() ? nullptr : &runs_.back();
}

void Paragraph::RunMetrics(const Run& run, bool override, double* ascent, double* descent) const {
  QFontMetricsF fm(run.font);
  double a = fm.ascent(), d = fm.descent();
  // Skipped when the font reports no height, which avoids dividing by zero. Example: font_size 20
  // and height 1.5 give h = 30; with ascent 8 and descent 2 the result is ascent 24 and descent 6.
  if (override && run.style.has_height_override && a + d > 0) {
    // The line height is font_size x height, split in the font's own ratio of ascent to descent.
    const double h = run.style.font_size * run.style.height;
    const double scaledAscent = a / (a + d) * h;
    d = h - scaledAscent;
    a = scaledAscent;
  }
  *ascent = a;
  *descent = d;
}

void Paragraph::Layout(double width) {
  width_ = width;
  lines_.clear();
  height_ = 0;
  longestLine_ = 0;
  double top = 0;
  layout_.beginLayout();
  for (size_t n = 0;; ++n) {
    // A max_lines of 0 means no limit.
    if (style_.max_lines && n >= style_.max_lines) break;
    QTextLine line = layout_.createLine();
    if (!line.isValid()) break;
    // Negative widths are laid out as zero.
    line.setLineWidth(std::max(0.0, width));
    const size_t start = size_t(line.textStart());
    const size_t length = size_t(line.textLength());
    size_t textEnd = start + length;
    // The line feed, a line separator in the layout text, stays in the line's range but not in
    // end_index. For "ab\ncd" the first line has start 0, length 3, end_index 2 and
    // end_including_newline 3.
    if (textEnd > start && text_[textEnd - 1] == u'\n') --textEnd;

    // The line's metrics are the largest of its runs' (the run at its start when it has no text).
    bool anyOverride = false;
    double ascent = 0, descent = 0;
    auto take = [&](const Run& run) {
      double a = 0, d = 0;
      RunMetrics(run, true, &a, &d);
      anyOverride = anyOverride || run.style.has_height_override;
      ascent = std::max(ascent, a);
      descent = std::max(descent, d);
    };
    bool found = false;
    for (const Run& run : runs_) {
      // Runs overlapping the line's whole span count, including its line-break character.
      if (run.end > start && run.start < start + length) {
        take(run);
        found = true;
      }
    }
    // An empty line, such as the last one after a trailing line feed, overlaps no run; the run at
    // its start, or the last run, sets its height.
    if (!found)
      if (const Run* run = RunAt(start)) take(*run);
    if (!anyOverride) {  // fallback faces may reach further than the styled ones
      ascent = std::max(ascent, double(line.ascent()));
      descent = std::max(descent, double(line.descent()));
    }
    // Qt places a line by its top. Shifting by our ascent minus Qt's puts Qt's baseline on ours at
    // top + ascent.
    line.setPosition(QPointF(0, top + ascent - line.ascent()));

    LineMetrics m;
    m.start_index = start;
    m.end_index = textEnd;
    m.end_including_newline = start + length;
    m.ascent = ascent;
    m.descent = descent;
    m.height = ascent + descent;
    m.width = line.naturalTextWidth();
    // The x of the line's first cursor position is the alignment offset; centered text, for
    // example, starts right of 0.
    m.left = line.cursorToX(int(start));
    m.baseline = top + ascent;
    m.line_number = n;
    lines_.push_back(m);
    longestLine_ = std::max(longestLine_, m.width);
    top += m.height;
  }
  layout_.endLayout();
  height_ = top;
}

void Paragraph::Paint(gfx::Canvas* canvas, double x, double y) {
  if (!canvas || !canvas->painter() || lines_.empty()) return;
  QPainter* painter = canvas->painter();
  painter->save();
  painter->setRenderHint(QPainter::TextAntialiasing, true);
  layout_.draw(painter, QPointF(x, y));
  painter->restore();
}

std::vector<TextBox> Paragraph::GetRectsForRange(size_t start, size_t end, RectHeightStyle heightStyle,
                                                 RectWidthStyle widthStyle) const {
  std::vector<TextBox> boxes;
  end = std::min(end, text_.size());
  if (start >= end) return boxes;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const LineMetrics& m = lines_[i];
    size_t s = std::max(start, m.start_index);
    size_t e = std::min(end, m.end_index);
    while (s < e && !layout_.isValidCursorPosition(int(s))) ++s;
    while (e > s && !layout_.isValidCursorPosition(int(e))) --e;
    if (s >= e) continue;
    const QTextLine line = layout_.lineAt(int(i));
    double x1 = line.cursorToX(int(s)), x2 = line.cursorToX(int(e));
    // Right-to-left text can put x1 after x2.
    if (x1 > x2) std::swap(x1, x2);
    // The box extends to the layout width only when the range runs past this line's text and a
    // further line exists.
    if (widthStyle == RectWidthStyle::kMax && end > m.end_index && i + 1 < lines_.size())
      x2 = std::max(x2, width_);
    double top = m.baseline - m.ascent, bottom = m.baseline + m.descent;
    // Tight boxes use the plain font metrics of runs overlapping [s, e), ignoring height
    // overrides, so they can be shorter than the line. With no overlapping run both values stay 0
    // and the box collapses onto the baseline.
    if (heightStyle == RectHeightStyle::kTight) {
      double ascent = 0, descent = 0;
      for (const Run& run : runs_) {
        if (run.end <= s || run.start >= e) continue;
        double a = 0, d = 0;
        RunMetrics(run, false, &a, &d);
        ascent = std::max(ascent, a);
        descent = std::max(descent, d);
      }
      top = m.baseline - ascent;
      bottom = m.baseline + descent;
    }
    boxes.push_back({QRectF(QPointF(x1, top), QPointF(x2, bottom))});
  }
  return boxes;
}

std::vector<GlyphBox> Paragraph::GetGlyphBoxes() const {
  std::vector<GlyphBox> boxes;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const LineMetrics& m = lines_[i];
    const QTextLine line = layout_.lineAt(int(i));
    const double top = m.baseline - m.ascent, bottom = m.baseline + m.descent;
    size_t s = m.start_index;
    while (s < m.end_index) {
      // e grows to the next valid cursor position, so a surrogate pair or a base character with
      // its combining marks makes one box.
      size_t e = s + 1;
      while (e < m.end_index && !layout_.isValidCursorPosition(int(e))) ++e;
      double x1 = line.cursorToX(int(s)), x2 = line.cursorToX(int(e));
      if (x1 > x2) std::swap(x1, x2);
      boxes.push_back({s, e - s, QRectF(QPointF(x1, top), QPointF(x2, bottom))});
      s = e;
    }
  }
  return boxes;
}

}  // namespace txt
