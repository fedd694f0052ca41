/*
 * Estimates whether a parsed note, a raw note file or plain text stays within the document limits.
 * NoteFits and PlainTextFits fill a Claim (lines, UTF-16 length, a one-line-too-long flag and an
 * estimated height) and test it against the limits. Measure walks the blocks and recurses into
 * table cells, so cells are measured like small documents. NoteFileBeyondLimits only counts block
 * start tags in the raw XML and never parses it. ClampShownSize scales an element into the shown
 * square, and the image height estimate relies on it.
 */
#include "doc/DocumentLimits.h"

#include <algorithm>
#include <cmath>

#include "doc/TfXml.h"

namespace doc {

namespace {

// The measure of what a document claims: lines, length and an estimate of its height.
struct Claim {
  long long lines = 0;
  long long length = 0;
  double height = 0;
  bool tooLong = false;  // one line beyond kMaxLineLength

  bool Fits() const {
    return !tooLong && lines <= kMaxDocumentLines && length <= kMaxDocumentLength && height <= kMaxDocumentHeight;
  }
};

// A line of `length` characters at `fontSize`, wrapped at kEstimateWidth (a character about 0.6 of the size).
double TextLineHeight(long long length, double fontSize, double spacing) {
  // Characters that fit on one wrapped line, at least one. At size 16 that is floor(300 / 9.6) =
  // 31, so 100 characters wrap to ceil(100 / 31) = 4 lines of 16 * 1.25 = 20 units each, times the
  // spacing. An empty line still counts as one line.
  const double perLine = std::max(1.0, std::floor(kEstimateWidth / (fontSize * 0.6)));
  const double wrapped = std::max(1.0, std::ceil(double(length) / perLine));
  return wrapped * fontSize * 1.25 * spacing;
}

double ShownHeight(int width, int height, int naturalWidth, int naturalHeight) {
  double w = width > 0 ? width : naturalWidth, h = height > 0 ? height : naturalHeight;
  if (w <= 0 || h <= 0) return kMaxShownSize;  // not known until the picture loads: the most it may take
  ClampShownSize(&w, &h);
  return h;
}

void Measure(const std::vector<TfBlock>& blocks, double fontSize, double spacing, Claim* claim) {
  for (const TfBlock& block : blocks) {
    ++claim->lines;
    switch (block.kind) {
      // The block counts as one character. Its height is the larger of the declared height, capped
      // at kMaxShownSize, and its lines' height, capped at kMaxCodeBlockHeight. Code with three
      // line feeds is 4 lines, or 80 units.
      case TfBlock::Kind::code: {
        claim->length += 1;
        // The declared height while no code editor shows the block, its lines' once one does.
        const int height = block.height > 0 ? block.height : ft::CodeBlock::kDefaultHeight;
        const double lines = 1.0 + double(std::count(block.code.begin(), block.code.end(), '\n'));
        claim->height += std::max<double>(std::min(height, kMaxShownSize),
                                          std::min(lines * kCodeLineHeight, double(kMaxCodeBlockHeight)));
        break;
      }
      // The table itself is one character. Cell heights are not summed; only each row's tallest
      // cell adds height.
      case TfBlock::Kind::table:
        claim->length += 1;
        for (const auto& row : block.cells) {
          // A row is as tall as its tallest cell; the cells' lines and length all count.
          double tallest = 0;
          for (const auto& cell : row) {
            Claim inner;
            Measure(cell, fontSize, spacing, &inner);
            claim->lines += inner.lines;
            claim->length += inner.length;
            claim->tooLong = claim->tooLong || inner.tooLong;
            tallest = std::max(tallest, inner.height);
          }
          claim->height += tallest;
        }
        break;
      case TfBlock::Kind::paragraph: {
        long long length = 0;
        // `size` is the largest font among the text runs met so far. A non-image element takes
        // twice the size in force where it stands, so a larger font later in the line does not
        // change it.
        double size = fontSize, elements = 0;
        for (const TfRun& run : block.runs) {
          if (run.kind == TfRun::Kind::text) {
            length += static_cast<long long>(run.text.size());
            if (run.format.font_size) size = std::max(size, double(*run.format.font_size));
          } else {
            length += 1;
            if (run.kind == TfRun::Kind::image)
              elements += ShownHeight(run.width, run.height, run.naturalWidth, run.naturalHeight);
            else
              elements += size * 2;
          }
        }
        if (block.heading > 0) size = std::max(size, 32.0);
        claim->length += length;
        // A paragraph is one line, so its whole length, elements included, is checked against
        // kMaxLineLength.
        claim->tooLong = claim->tooLong || length > kMaxLineLength;
        claim->height += TextLineHeight(length, size, spacing) + elements;
        break;
      }
    }
  }
}

}  // namespace

void ClampShownSize(double* width, double* height) {
  // Negative sizes count as 0. Only the larger side decides the scale, and nothing is enlarged:
  // 8192 by 2048 scales by 0.5 to 4096 by 1024.
  const double w = std::max(*width, 0.0), h = std::max(*height, 0.0);
  const double largest = std::max(w, h);
  const double scale = largest > kMaxShownSize ? kMaxShownSize / largest : 1.0;
  *width = w * scale;
  *height = h * scale;
}

bool NoteFits(const TfDocument& model, double fontSize, double spacing) {
  Claim claim;
  Measure(model.blocks, fontSize, spacing, &claim);
  return claim.Fits();
}

bool NoteFileBeyondLimits(std::string_view xml) {
  if (static_cast<long long>(xml.size()) > kMaxNoteBytes) return true;
  // The name at `at` is `tag`, ended as a start tag's name ends.
  const auto names = [&](size_t at, std::string_view tag) {
    // The length check keeps `at + tag.size()` inside the view, so a name cut off by the end of
    // the text does not count. Closing tags (`</p`) and longer names such as `<pre` fail the
    // match.
    if (xml.compare(at, tag.size(), tag) != 0 || at + tag.size() >= xml.size()) return false;
    const char c = xml[at + tag.size()];
    return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
  };
  long long blocks = 0;
  // The search resumes just past the '<' found, so each '<' is looked at once. Counting stops as
  // soon as the limit is passed.
  for (size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at)) {
    ++at;
    if (names(at, "p") || names(at, "code") || names(at, "table")) {
      if (++blocks > kMaxDocumentLines) return true;
    }
  }
  return false;
}

bool PlainTextFits(std::u16string_view text, double fontSize, double spacing) {
  Claim claim;
  claim.length = static_cast<long long>(text.size());
  // The total length is checked first, so text over the limit is rejected without being split into
  // lines.
  if (claim.length > kMaxDocumentLength) return false;
  size_t start = 0;
  for (;;) {
    // A missing line feed gives npos, which becomes the text's size. Empty text and a trailing
    // line feed each still count one final, empty line.
    const size_t end = std::min(text.find(u'\n', start), text.size());
    const long long length = static_cast<long long>(end - start);
    ++claim.lines;
    claim.tooLong = claim.tooLong || length > kMaxLineLength;
    claim.height += TextLineHeight(length, fontSize, spacing);
    // The loop also stops at the first line that breaks a limit, because later lines cannot make
    // the claim fit again.
    if (end >= text.size() || !claim.Fits()) break;
    start = end + 1;
  }
  return claim.Fits();
}

}  // namespace doc
