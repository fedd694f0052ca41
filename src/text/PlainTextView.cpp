#include "text/PlainTextView.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace text {

PlainTextView::PlainTextView(std::string bytes, const char* notice)
    : utf8_(std::move(bytes)),
      notice_(QString::fromUtf8(notice)),
      text_(QString::fromUtf8(utf8_.data(), qsizetype(utf8_.size())).replace(QChar(0), QChar(0x2400))),
      font_(QFontDatabase::systemFont(QFontDatabase::FixedFont)) {
  font_.setPixelSize(14);
  const QFontMetricsF metrics(font_);
  rowHeight_ = std::ceil(metrics.lineSpacing());
  charWidth_ = std::max(1.0, metrics.horizontalAdvance(QLatin1Char('M')));
  SetWidth(600);
}

void PlainTextView::SetWidth(double width) {
  const int columns = std::max(16, int((width - 8) / charWidth_));
  if (columns == columns_ && !rows_.empty()) return;
  columns_ = columns;
  rows_.clear();
  // Line by line (a search for each line break), each line cut into rows of `columns_` units.
  const QStringView text(text_);
  const qsizetype size = text.size();
  qsizetype start = 0;
  for (;;) {
    qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), start);
    if (lineEnd < 0) lineEnd = size;
    for (;;) {
      rows_.push_back(int(start));
      qsizetype end = std::min<qsizetype>(start + columns_, lineEnd);
      // A surrogate pair stays in one row.
      if (end < lineEnd && text[end].isLowSurrogate() && end > start + 1) --end;
      if (end < lineEnd) {
        start = end;
        continue;
      }
      break;
    }
    if (lineEnd >= size) break;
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
  const long long first = std::max(0LL, (long long)std::floor((scrollY - kNoticeHeight) / rowHeight_));
  const long long last = std::min((long long)rows_.size(), (long long)std::ceil((scrollY + viewHeight - kNoticeHeight) /
                                                                                rowHeight_) + 1);
  const int size = int(text_.size());
  for (long long row = first; row < last; ++row) {
    const int start = rows_[size_t(row)];
    int end = row + 1 < (long long)rows_.size() ? rows_[size_t(row + 1)] : size;
    if (end > start && end <= size && text_[end - 1] == QLatin1Char('\n')) --end;
    painter->drawText(QPointF(4, kNoticeHeight + double(row) * rowHeight_ + ascent), text_.mid(start, end - start));
  }
  painter->restore();
}

}  // namespace text
