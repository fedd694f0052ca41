#pragma once
// The layout of a document's lines, top to bottom, for QTextDocument. The documents of this layer are plain
// blocks: no frames, floats, lists or page breaks, and the only block formats set are a line height, an indent
// and a left margin. Their lines are laid out as QTextDocumentLayout lays such blocks out, to the same positions.
//
// Each block's height is kept; a block's top is the sum of the heights above it, recomputed lazily from the first
// block whose height changed. An edit lays out the blocks it changed, and the blocks below move without being
// visited. A new text, width or font lays the document out again from the top: at once as far as a paint or a
// query reaches, the rest in steps on a timer. Owned by its QTextDocument; UI thread only.
#include <QAbstractTextDocumentLayout>
#include <QBasicTimer>
#include <QTextBlock>
#include <vector>

namespace doc {

class FlowLayout : public QAbstractTextDocumentLayout {
 public:
  explicit FlowLayout(QTextDocument* document);

  void draw(QPainter* painter, const PaintContext& context) override;
  int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
  int pageCount() const override { return 1; }
  QSizeF documentSize() const override;
  QRectF frameBoundingRect(QTextFrame* frame) const override;
  QRectF blockBoundingRect(const QTextBlock& block) const override;

  // Whether lines still wait for their first layout; how many lines from the top are laid out, and their height.
  bool Pending() const { return laidOut_ < int(heights_.size()); }
  int LaidOutLines() const { return laidOut_; }
  double LaidOutHeight() const { return Top(laidOut_); }
  // The first laid-out line whose bottom reaches `y` (invalid when none does).
  QTextBlock LineReaching(double y) const;

 protected:
  void documentChanged(int from, int oldLength, int length) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  // Forgets every line's layout and lays the document out again from the top.
  void Restart();
  // Lays a block out at the top-left corner and answers the height it takes, as QTextDocumentLayout would; with
  // `keepShaped`, its shaped text is kept for the queries and paints that follow.
  double LayOut(const QTextBlock& block, bool keepShaped = false) const;
  // Lays the waiting lines out from the top: up to line `index`, or until `y` is reached.
  void LayOutThrough(int index) const;
  void LayOutDownTo(double y) const;
  void LayOutNext(QTextBlock block) const;
  // The top of line `index` (laid out or the first one waiting); the block's layout is moved there.
  double Top(int index) const;
  QTextLayout* Place(const QTextBlock& block) const;
  int IndexReaching(double y) const;
  bool HasPage() const;
  double Width() const;

  // Per line: its height, or kWaiting until it is laid out. tops_[i] is the top of line i, valid up to validTops_.
  mutable std::vector<double> heights_;
  mutable std::vector<double> tops_;
  mutable int validTops_ = 0;
  mutable int laidOut_ = 0;  // lines 0 .. laidOut_ - 1 are laid out
  // The line last typed in, which keeps its shaped text (-1: none). A number, not a cursor: a cursor registers
  // with the document, and the document does not expect one made or dropped while it tells its layout a change.
  int hot_ = -1;
  QBasicTimer steps_;
};

}  // namespace doc
