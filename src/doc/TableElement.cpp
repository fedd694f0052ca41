/*
 * Keeps a table's cells as nested documents in a row-major vector, at index row * cols + col, each
 * told that this table owns it. Layout gives every column an equal share of the width and stacks
 * the rows. It stores each row's top in rowTops_, with the total height last. CellRect and
 * NearestCell read only those stored values.
 */
#include "doc/TableElement.h"

#include <algorithm>

#include "doc/TextDocument.h"

namespace ft {

TableElement::TableElement(doc::TextDocument* parent, int rows, int cols)
    : parent_(parent), rows_(std::clamp(rows, 1, kMaxRows)), cols_(std::clamp(cols, 1, kMaxCols)) {
  cells_.reserve(size_t(rows_ * cols_));
  for (int i = 0; i < rows_ * cols_; ++i) {
    cells_.push_back(std::make_unique<doc::TextDocument>(parent));
    cells_.back()->SetOwnerTable(this);
  }
  rowTops_.assign(size_t(rows_ + 1), 0);
}

TableElement::~TableElement() = default;

double TableElement::Layout(double width) {
  // Each column gets at least 16 units, padding on both sides plus 8: 3 columns asked to fit in 30
  // get 48.
  width_ = std::max(width, double(cols_) * (2 * kPadding + 8));
  const double cellWidth = width_ / cols_;
  rowTops_[0] = 0;
  for (int r = 0; r < rows_; ++r) {
    double tallest = 0;
    for (int c = 0; c < cols_; ++c) {
      doc::TextDocument* cell = Cell(r, c);
      if (cell->GetWidth() != cellWidth - 2 * kPadding) cell->SetWidth(cellWidth - 2 * kPadding);
      tallest = std::max(tallest, cell->GetHeight());
    }
    // A row is its tallest cell plus padding above and below: a tallest cell of 20 gives a row of
    // 28.
    rowTops_[size_t(r + 1)] = rowTops_[size_t(r)] + tallest + 2 * kPadding;
  }
  height_ = rowTops_.back();
  return height_;
}

QRectF TableElement::CellRect(int row, int col) const {
  const double cellWidth = cols_ ? width_ / cols_ : 0;
  return QRectF(col * cellWidth, rowTops_[size_t(row)], cellWidth, rowTops_[size_t(row + 1)] - rowTops_[size_t(row)]);
}

void TableElement::NearestCell(QPointF point, int* row, int* col) const {
  const double cellWidth = cols_ ? width_ / cols_ : 0;
  *col = cellWidth > 0 ? std::clamp(int(point.x() / cellWidth), 0, cols_ - 1) : 0;
  *row = rows_ - 1;
  // A point below all rows lands in the last row.
  for (int r = 0; r < rows_; ++r)
    if (point.y() < rowTops_[size_t(r + 1)]) {
      *row = r;
      break;
    }
}

bool TableElement::FindCell(const doc::TextDocument* cell, int* row, int* col) const {
  for (int i = 0; i < rows_ * cols_; ++i)
    if (cells_[size_t(i)].get() == cell) {
      *row = i / cols_;
      *col = i % cols_;
      return true;
    }
  return false;
}

}  // namespace ft
