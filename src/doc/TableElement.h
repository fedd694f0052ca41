#pragma once
// A table: a grid of cells, each a document of its own nested in the table's document.
#include <QRectF>
#include <memory>
#include <vector>

namespace doc {
class TextDocument;
}

namespace ft {

class TableElement {
 public:
  // A rows x cols grid of empty cells inside `parent`.
  TableElement(doc::TextDocument* parent, int rows, int cols);
  ~TableElement();

  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  doc::TextDocument* Cell(int row, int col) const { return cells_[size_t(row * cols_ + col)].get(); }
  doc::TextDocument* Parent() const { return parent_; }

  // Lays the cells out for a table `width` wide; answers the table's height.
  double Layout(double width);
  double Width() const { return width_; }
  double Height() const { return height_; }
  // A cell's rectangle relative to the table's top-left corner (after Layout).
  QRectF CellRect(int row, int col) const;
  // The cell nearest to a point relative to the table (the point on a border or outside the grid included).
  void NearestCell(QPointF point, int* row, int* col) const;
  // Where `cell` sits; false when it is not a cell of this table.
  bool FindCell(const doc::TextDocument* cell, int* row, int* col) const;

  static constexpr int kMaxRows = 200;
  static constexpr int kMaxCols = 50;
  static constexpr double kPadding = 4;

 private:
  doc::TextDocument* parent_;
  int rows_, cols_;
  std::vector<std::unique_ptr<doc::TextDocument>> cells_;
  std::vector<double> rowTops_;  // rows_ + 1 entries
  double width_ = 0, height_ = 0;
};

}  // namespace ft
