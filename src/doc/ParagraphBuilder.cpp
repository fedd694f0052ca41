/*
 * Collects UTF-16 text into one paragraph. Each AddText appends to a single buffer and records a
 * run over the new units, carrying a copy of the style on top of the stack, or of the paragraph's
 * own text style when nothing is pushed. Fonts are made only in Build, one per run, from the run's
 * style and the font collection. Build then hands the text and runs to a new Paragraph and leaves
 * the builder empty for reuse; the style stack is kept.
 */
#include "doc/ParagraphBuilder.h"

#include <QFontDatabase>
#include <algorithm>
#include <cmath>
#include <utility>

namespace txt {

namespace {

QFont MakeFont(const TextStyle& style, const doc::FontCollection* fonts) {
  QFont font;
  QStringList families = fonts ? fonts->ResolveAll(style.font_families) : QStringList();
  // With no collection, or no family it can resolve, the system's general font family is used.
  if (families.isEmpty()) families.append(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  font.setFamilies(families);
  const double size = std::max(1.0, style.font_size);
  font.setPixelSize(std::max(1, int(std::lround(size))));
  // A fractional size such as 14.5 rounds to 15 pixels, then is also given exactly in points: 14.5
  // * 72 / 96 = 10.875.
  if (size != std::round(size)) font.setPointSizeF(size * 72.0 / 96.0);
  font.setWeight(static_cast<QFont::Weight>(std::clamp(style.font_weight, 1, 1000)));
  font.setItalic(style.italic);
  font.setUnderline(style.underline);
  if (style.letter_spacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, style.letter_spacing);
  if (style.word_spacing != 0) font.setWordSpacing(style.word_spacing);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

}  // namespace

ParagraphBuilderTxt::ParagraphBuilderTxt(const ParagraphStyle& style, std::shared_ptr<doc::FontCollection> fonts)
    : paragraphStyle_(style), fonts_(std::move(fonts)) {}

ParagraphBuilderTxt::~ParagraphBuilderTxt() = default;

void ParagraphBuilderTxt::PushStyle(const TextStyle& style) { stack_.push_back(style); }

void ParagraphBuilderTxt::Pop() {
  if (!stack_.empty()) stack_.pop_back();
}

const TextStyle& ParagraphBuilderTxt::PeekStyle() const {
  return stack_.empty() ? paragraphStyle_.text_style : stack_.back();
}

void ParagraphBuilderTxt::AddText(const std::u16string& text) {
  if (text.empty()) return;
  const size_t start = text_.size();
  text_ += text;
  runs_.push_back({start, text_.size(), PeekStyle(), QFont()});
}

std::unique_ptr<Paragraph> ParagraphBuilderTxt::Build() {
  // The paragraph style's text style describes an empty paragraph's line.
  if (runs_.empty()) runs_.push_back({0, 0, paragraphStyle_.text_style, QFont()});
  for (Paragraph::Run& run : runs_) run.font = MakeFont(run.style, fonts_.get());
  auto paragraph = std::make_unique<Paragraph>(std::move(text_), std::move(runs_), paragraphStyle_);
  text_.clear();
  runs_.clear();
  return paragraph;
}

}  // namespace txt
