/*
 * Cuts a note's bytes into rows of a fixed number of characters and paints only the rows in view.
 * SetWidth rebuilds the list of row starts when the column count changes, Height derives from that
 * list, and Paint reads it to turn just the visible rows into text. No row shows until SetWidth
 * has had a positive width; the constructor gives it one.
 */
#include "text/PlainTextView.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace text {

PlainTextView::PlainTextView(std::string bytes, const char* notice, double width)
    : utf8_(std::move(bytes)), notice_(QString::fromUtf8(notice)), font_(QFontDatabase::systemFont(QFontDatabase::FixedFont)) {
  // The row height is the line spacing rounded up, and the column width is that of "M", at least
  // 1, so the division in SetWidth stays finite.
  font_.setPixelSize(14);
  const QFontMetricsF metrics(font_);
  rowHeight_ = std::ceil(metrics.lineSpacing());
  charWidth_ = std::max(1.0, metrics.horizontalAdvance(QLatin1Char('M')));
  SetWidth(width);
}

namespace {

// Whether the bytes are all ASCII (the library's check is vectorised).
bool AllAscii(const char* bytes, size_t size) { return QtPrivate::isAscii(QLatin1StringView(bytes, qsizetype(size))); }

// A character begins at every byte but a UTF-8 continuation byte.
bool BeginsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

}  // namespace

void PlainTextView::SetWidth(double width) {
  if (width <= 0) {  // not laid out yet: cut once it is
    rows_.clear();
    columns_ = 0;
    return;
  }
  // This allows 8 units of margin and at least 16 columns: a width of 600 at 8.4 per character
  // gives 70 columns, and any width under about 142 gives 16.
  const int columns = std::max(16, int((width - 8) / charWidth_));
  if (columns == columns_ && !rows_.empty()) return;
  columns_ = columns;
  rows_.clear();
  // Line by line (a search for each line break), each line cut into rows of `columns` characters; a line of
  // ASCII (most are) at every `columns` bytes, without a look at each byte.
  const char* const bytes = utf8_.data();
  const size_t size = utf8_.size();
  const size_t step = size_t(columns);
  size_t start = 0;
  for (;;) {
    const auto* feed = static_cast<const char*>(std::memchr(bytes + start, '\n', size - start));
    const size_t lineEnd = feed ? size_t(feed - bytes) : size;
    // Every line opens a row, an empty line too, so a note ending in a line feed gets a last empty
    // row starting at its size.
    rows_.push_back(uint32_t(start));
    if (lineEnd - start > step) {
      if (AllAscii(bytes + start, lineEnd - start)) {
        // A 150-byte ASCII line at 70 columns gives rows at its start, at +70 and at +140.
        for (size_t row = start + step; row < lineEnd; row += step) rows_.push_back(uint32_t(row));
      } else {
        size_t characters = 0;
        for (size_t at = start; at < lineEnd; ++at) {
          if (!BeginsCharacter(bytes[at])) continue;
          // A row opens at the byte that begins its character, so a multi-byte character is never
          // split across rows; "é" counts once over its two bytes.
          if (characters == step) {
            rows_.push_back(uint32_t(at));
            characters = 0;
          }
          ++characters;
        }
      }
    }
    if (!feed) break;
    start = lineEnd + 1;
  }
}

double PlainTextView::Height() const { return kNoticeHeight + double(rows_.size()) * rowHeight_ + rowHeight_; }

void PlainTextView::Paint(QPainter* painter, double width, double scrollY, double viewHeight) const {
  painter->save();
  painter->translate(0, -scrollY);
  if (scrollY < kNoticeHeight) {
    painter->fillRect(QRectF(0, 0, width, kNoticeHeight - 6), QColor(0xFF, 0xF4, 0xCE));
    painter->setPen(QColor(0x5F, 0x4B, 0x00));
    painter->drawText(QRectF(8, 0, width - 16, kNoticeHeight - 6), Qt::AlignVCenter | Qt::AlignLeft,
                      notice_);
  }
  painter->setFont(font_);
  painter->setPen(Qt::black);
  const double ascent = QFontMetricsF(font_).ascent();
  // These are the rows in view, plus one more for a row cut at the bottom: at scrollY 0, with a
  // view 400 high and rows of 18, rows 0 to 21 are drawn, or fewer if the note has fewer.
  const long long first = std::max(0LL, (long long)std::floor((scrollY - kNoticeHeight) / rowHeight_));
  const long long last = std::min((long long)rows_.size(), (long long)std::ceil((scrollY + viewHeight - kNoticeHeight) /
                                                                                rowHeight_) + 1);
  const size_t size = utf8_.size();
  for (long long row = first; row < last; ++row) {
    const size_t start = rows_[size_t(row)];
    size_t end = row + 1 < (long long)rows_.size() ? rows_[size_t(row + 1)] : size;
    if (end > start && end <= size && utf8_[end - 1] == '\n') --end;
    QString text = QString::fromUtf8(utf8_.data() + start, qsizetype(end - start));
    text.replace(QChar(0), QChar(0x2400));
    painter->drawText(QPointF(4, kNoticeHeight + double(row) * rowHeight_ + ascent), text);
  }
  painter->restore();
}

}  // namespace text
