#pragma once
// What the editor shows of a note too large to lay out as a document, or of a file that is no text: its text,
// read-only, in a fixed-width font, every line cut into rows of as many characters as the width holds, under a
// notice. Bytes that are not UTF-8 show as U+FFFD, NUL bytes as U+2400. Only the rows in view are made into
// text and painted; nothing here grows with the note but the list of where rows start (a note may be hundreds of
// megabytes: it is kept once, as its bytes).
#include <QFont>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

class QPainter;

namespace text {

class PlainTextView {
 public:
  static constexpr char kTooLargeNotice[] = "Too large to edit: shown read-only as plain text.";
  static constexpr char kNotTextNotice[] = "Not text (NUL bytes, or bytes that are not UTF-8): shown read-only.";

  // Cut into rows for `width` document units (see SetWidth).
  explicit PlainTextView(std::string bytes, const char* notice = kTooLargeNotice, double width = 600);
  // The text exactly as given.
  const std::string& Text() const { return utf8_; }
  // Cuts the rows again for a width in document units.
  void SetWidth(double width);
  double Height() const;
  // Paints the part between scrollY and scrollY + viewHeight, the view's top at -scrollY.
  void Paint(QPainter* painter, double width, double scrollY, double viewHeight) const;

  static constexpr double kNoticeHeight = 32;

 private:
  std::string utf8_;
  QString notice_;
  QFont font_;
  double rowHeight_ = 18;
  double charWidth_ = 8;
  int columns_ = 0;
  std::vector<uint32_t> rows_;  // where each row starts in utf8_; a row ends at the next start or line feed
};

}  // namespace text
