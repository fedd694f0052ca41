#pragma once
// A paragraph of styled text laid out at a width (QTextLayout), painted on a canvas. Positions and ranges are
// in UTF-16 units; coordinates are relative to the paragraph's top-left corner.
#include <QFont>
#include <QRectF>
#include <QTextLayout>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "doc/TextStyle.h"
#include "gfx/Canvas.h"

namespace txt {

// Heights of range rectangles: the fonts' own ascent and descent, or the whole line.
enum class RectHeightStyle { kTight = 0, kMax = 1 };
// Widths of range rectangles: the glyphs only, or also the rest of the line for the last line of a range that
// ends after the line's text.
enum class RectWidthStyle { kTight = 0, kMax = 1 };

struct TextBox {
  QRectF rect;
};

struct LineMetrics {
  size_t start_index = 0;
  size_t end_index = 0;                   // end of the line's text, its line break excluded
  size_t end_including_newline = 0;
  double ascent = 0;                      // above the baseline, positive
  double descent = 0;                     // below the baseline, positive
  double height = 0;                      // ascent + descent
  double width = 0;                       // of the text, trailing spaces excluded
  double left = 0;                        // where the text starts (alignment)
  double baseline = 0;                    // from the paragraph's top
  size_t line_number = 0;
};

// One grapheme cluster as laid out: its UTF-16 range and its box (line top to line bottom).
struct GlyphBox {
  size_t index = 0;
  size_t length = 0;
  QRectF rect;
};

class Paragraph {
 public:
  struct Run {
    size_t start = 0;
    size_t end = 0;
    TextStyle style;
    QFont font;
  };

  Paragraph(std::u16string text, std::vector<Run> runs, const ParagraphStyle& style);
  ~Paragraph();
  Paragraph(const Paragraph&) = delete;
  Paragraph& operator=(const Paragraph&) = delete;

  // Breaks the text into lines no wider than `width` (a line feed always breaks).
  void Layout(double width);
  // Paints the laid-out text with its top-left corner at (x, y).
  void Paint(gfx::Canvas* canvas, double x, double y);

  double GetHeight() const { return height_; }
  double GetMaxWidth() const { return width_; }
  double GetLongestLine() const { return longestLine_; }
  size_t GetTextLength() const { return text_.size(); }
  const std::u16string& GetText() const { return text_; }
  std::vector<LineMetrics> GetLineMetrics() const { return lines_; }
  // One rectangle per line the range [start, end) covers. Ends that fall inside a cluster (such as a surrogate
  // pair) shrink to the cluster boundary; a range that covers no whole cluster gives none.
  std::vector<TextBox> GetRectsForRange(size_t start, size_t end, RectHeightStyle heightStyle,
                                        RectWidthStyle widthStyle) const;
  // Every cluster in text order, line after line.
  std::vector<GlyphBox> GetGlyphBoxes() const;

 private:
  const Run* RunAt(size_t index) const;
  void RunMetrics(const Run& run, bool override, double* ascent, double* descent) const;

  std::u16string text_;
  std::vector<Run> runs_;
  ParagraphStyle style_;
  QTextLayout layout_;
  std::vector<LineMetrics> lines_;
  double height_ = 0;
  double width_ = 0;
  double longestLine_ = 0;
};

}  // namespace txt
