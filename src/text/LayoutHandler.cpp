/*
 * Finds the dates, tags and finished lines in one line of text and answers a format run for each.
 * The date and tag handlers run a regular expression across the line through MatchPattern, which
 * calls AddFormat for each match; the handler for finished lines checks only the line's end. Each
 * handler's Format gives the colours and layer of its runs. The chain appends every handler's runs
 * without merging them, so runs may overlap.
 */
#include "text/LayoutHandler.h"

#include <QStringView>

namespace layout_handler {

namespace {

// Dates and tags lie over a finished line's colours.
constexpr int kTokenLayer = 1;
constexpr int kLineLayer = 0;

ft::TextInlineFormat MakeFormat(int layer, uint32_t color, std::optional<uint32_t> background) {
  ft::TextInlineFormat format(nullptr, layer);
  format.SetColor(color);
  if (background) format.SetBackgroundColor(*background);
  return format;
}

// Compiled once, at first use.
QRegularExpression Compiled(const char16_t* pattern) {
  QRegularExpression expression(QString::fromUtf16(pattern));
  // optimize compiles the pattern now, so the first line laid out does not pay for it.
  expression.optimize();
  return expression;
}

}  // namespace

void BaseLayoutHandler::MatchPattern(const std::u16string& text, int, const QRegularExpression& expression,
                                     Runs* runs) {
  // The view covers the whole line, so capture positions are UTF-16 offsets into the line even
  // when a search starts at `from`: in "a #x b" the tag run starts at 2 with length 2.
  const QStringView view(text.data(), qsizetype(text.size()));
  qsizetype from = 0;
  while (from < view.size()) {
    const QRegularExpressionMatch match = expression.match(view, from);
    if (!match.hasMatch()) break;
    const qsizetype end = match.capturedEnd();
    AddFormat(int(match.capturedStart()), int(match.capturedLength()), runs);
    // An empty match would not move on.
    from = end > from ? end : from + 1;
  }
}

void BaseLayoutHandler::AddFormat(int start, int length, Runs* runs) {
  // Each run is a new format object of the document, carrying the format from whichever subclass's
  // Format() is called here.
  auto run = std::make_shared<ft::JotletFormat>(document_);
  run->SetStart(start);
  run->SetLength(length);
  run->SetFormat(Format());
  runs->push_back(std::move(run));
}

// ASCII digits only, as the notes were written for: [0-9] rather than \d.
const QRegularExpression& DateLayoutHandler::Expression() {
  static const QRegularExpression expression = Compiled(u"[0-9]{2,4}-[0-9]{1,2}-[0-9]{1,2}");
  return expression;
}

Runs DateLayoutHandler::HandleLayout(const std::u16string& text, int line) {
  Runs runs;
  MatchPattern(text, line, Expression(), &runs);
  return runs;
}

const ft::TextInlineFormat& DateLayoutHandler::Format() const {
  static const ft::TextInlineFormat format = MakeFormat(kTokenLayer, kColor, std::nullopt);
  return format;
}

const ft::TextInlineFormat& UrlLayoutHandler::Format() const {
  static const ft::TextInlineFormat format =
      MakeFormat(kTokenLayer, TagLayoutHandler::kColor, TagLayoutHandler::kBackgroundColor);
  return format;
}

// Every Unicode space ends a tag: the ASCII ones, no-break spaces, the general punctuation spaces, the line
// and paragraph separators, the ideographic space U+3000 and the byte-order mark.
const QRegularExpression& TagLayoutHandler::Expression() {
  static const QRegularExpression expression = Compiled(
      u"#[^\\t\\n\\v\\f\\r \\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
      u"\\x{FEFF}]+");
  return expression;
}

Runs TagLayoutHandler::HandleLayout(const std::u16string& text, int line) {
  Runs runs;
  MatchPattern(text, line, Expression(), &runs);
  return runs;
}

const ft::TextInlineFormat& TagLayoutHandler::Format() const {
  static const ft::TextInlineFormat format = MakeFormat(kTokenLayer, kColor, kBackgroundColor);
  return format;
}

Runs OKLayoutHandler::HandleLayout(const std::u16string& text, int) {
  Runs runs;
  const size_t n = text.size();
  // The last two units must be exactly lower-case "ok": "build ok" gives one run from 0 of length
  // 8, and a lone "ok" counts too, but "OK" and "ok " do not.
  if (n >= 2 && text[n - 2] == u'o' && text[n - 1] == u'k') AddFormat(0, int(n), &runs);
  return runs;
}

const ft::TextInlineFormat& OKLayoutHandler::Format() const {
  // Layer 0 sits below the date and tag runs that the same line may also get.
  static const ft::TextInlineFormat format = MakeFormat(kLineLayer, kColor, kBackgroundColor);
  return format;
}

LayoutHandlerChain::LayoutHandlerChain(doc::TextDocument* document)
    : document_(document),
      handlers_{std::make_shared<DateLayoutHandler>(document), std::make_shared<UrlLayoutHandler>(document),
                std::make_shared<TagLayoutHandler>(document), std::make_shared<OKLayoutHandler>(document)} {}

Runs LayoutHandlerChain::HandleLayout(const std::u16string& text, int line) {
  Runs result;
  for (const auto& handler : handlers_) {
    Runs runs = handler->HandleLayout(text, line);
    // "#2022-5-6" yields both a date run at 1 of length 8 and a tag run at 0 of length 9, and both
    // are kept.
    result.insert(result.end(), std::make_move_iterator(runs.begin()), std::make_move_iterator(runs.end()));
  }
  return result;
}

}  // namespace layout_handler
