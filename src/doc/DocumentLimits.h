#pragma once
// How much a document can hold and still be laid out and painted without stalling the UI thread. A note beyond
// these is not loaded into a document; the editor shows it read-only as plain text (docs/text-editor.md).
//
// A line's positions are kept in 26.6 fixed point, relative to its block. Element sizes are clamped where they
// are shown, and a note whose estimated height passes kMaxDocumentHeight is too large (Qt's own layout, which
// kept every position in fixed point, looped for ever on documents taller than about 8.4 million units).
#include <string_view>

namespace doc {

struct TfDocument;

inline constexpr int kMaxShownSize = 4096;             // an element's shown width or height, document units
// A code block shown by its code editor is as tall as its lines (some 200,000 of them at most), so that every line
// can be scrolled to; until then its declared height is only a hint, shown at most kMaxShownSize high.
inline constexpr int kMaxCodeBlockHeight = 4'000'000;
inline constexpr double kCodeLineHeight = 20;  // about the height of a line of code, for the estimate
inline constexpr double kPageHeight = 30'000'000;       // the layout's page: more than any accepted note claims
inline constexpr double kMaxDocumentHeight = 20'000'000;
inline constexpr long long kMaxDocumentLines = 250'000;       // lines, those of table cells included
inline constexpr long long kMaxDocumentLength = 16'000'000;   // UTF-16 units
inline constexpr long long kMaxLineLength = 50'000;           // one line is laid out at once
// A note file larger than this is not parsed: it holds more than a document takes, whatever its markup (four
// bytes and more for each character of kMaxDocumentLength).
inline constexpr long long kMaxNoteBytes = 4 * kMaxDocumentLength;
// The narrowest width the height estimate assumes (a window can be made narrower; lines then wrap more).
inline constexpr double kEstimateWidth = 300;

// Clamps a shown size into kMaxShownSize by kMaxShownSize, keeping its proportions.
void ClampShownSize(double* width, double* height);

// Whether a checked note fits, at a default font size of `fontSize` units and a line spacing of `spacing`.
bool NoteFits(const TfDocument& model, double fontSize, double spacing);
// Whether a note file claims more than the limits, told from a scan far cheaper than its parse: over
// kMaxNoteBytes, or more blocks (the starts of p, code and table elements, each a line) than kMaxDocumentLines.
// Block starts in comments or CDATA sections count too: the answer errs on the side of too large.
bool NoteFileBeyondLimits(std::string_view xml);
// Whether plain text (lines split at line feeds) fits.
bool PlainTextFits(std::u16string_view text, double fontSize, double spacing);

}  // namespace doc
