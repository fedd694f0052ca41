// The highlights of a note's lines: dates, tags and finished lines, as format runs over each line's UTF-16
// text, and the chain the editor lays its lines out with.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextLayout>
#include <cstdio>
#include <string>

#include "text/LayoutHandler.h"
#include "text/TextEdit.h"

namespace {

// Runs as "start+length colour/background", joined with "; " ("-" for a colour that is not set).
std::string Describe(const layout_handler::Runs& runs) {
  std::string out;
  for (const auto& run : runs) {
    char text[64];
    const auto hex = [](const std::optional<uint32_t>& c) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "%08X", c.value_or(0));
      return c ? std::string(buffer) : std::string("-");
    };
    std::snprintf(text, sizeof text, "%d+%d %s/%s", run->start, run->length, hex(run->format.color).c_str(),
                  hex(run->format.background_color).c_str());
    if (!out.empty()) out += "; ";
    out += text;
  }
  return out;
}

constexpr char kDate[] = " FFFC7600/-";
constexpr char kTag[] = " FFFFFFFF/FFBFC0C2";
constexpr char kDone[] = " FFFFFFFF/FF00AA00";

struct HighlightCase {
  std::u16string line;
  std::string runs;
};

TEST(LayoutHandlerChain, HighlightsDatesTagsAndFinishedLines) {
  const std::string d = kDate, t = kTag, k = kDone;
  const HighlightCase cases[] = {
      {u"meeting 2022-5-6 #work", "8+8" + d + "; 17+5" + t},
      // The leftmost match wins: the date starts after the first digit.
      {u"12024-01-05", "1+10" + d},
      {u"#", ""},
      {u"# tag", ""},
      {u"#a#b", "0+4" + t},
      {u"done ok", "0+7" + k},
      {u"ok", "0+2" + k},
      {u"OK", ""},
      {u"ok.", ""},
      {u"o", ""},
      {u"", ""},
      // Date runs come first, then tags, then the whole line.
      {u"2022-05-06 ok", "0+10" + d + "; 0+13" + k},
      {u"#ok", "0+3" + t + "; 0+3" + k},
      // Chinese text: the ideographic space U+3000 ends a tag like any other space.
      {u"会议 2022-5-6 #工作\u3000明天", "3+8" + d + "; 12+3" + t},
      {u"#标签\u3000ok", "0+3" + t + "; 0+6" + k},
      {u"今天完成了ok", "0+7" + k},
      // Only ASCII digits make a date.
      {u"２０２２-5-6", ""},
      {u"2022-５-6", ""},
      // Other spaces end a tag too; a character beyond the basic plane counts two units.
      {u"#a\u00A0b #c\td #e\u2003f", "0+2" + t + "; 5+2" + t + "; 10+2" + t},
      {u"#😀x y", "0+4" + t},
      {u"a#b#c d", "1+4" + t},
      {u"1999-12-31 2000-1-1", "0+10" + d + "; 11+8" + d},
  };
  layout_handler::LayoutHandlerChain chain(nullptr);
  for (const HighlightCase& c : cases) {
    SCOPED_TRACE(QString::fromStdU16String(c.line).toStdString());
    EXPECT_EQ(Describe(chain.HandleLayout(c.line, 1)), c.runs);
  }
}

TEST(LayoutHandlerChain, TheUrlHandlerAnswersNothing) {
  layout_handler::UrlLayoutHandler urls(nullptr);
  EXPECT_TRUE(urls.HandleLayout(u"https://example.org/#top 2022-5-6 ok", 1).empty());
}

// The editor lays its lines out through the chain: a date on a line is drawn orange, a finished line green.
TEST(LayoutHandlerChain, TheEditorsLinesCarryTheHighlights) {
  text::TextEdit edit(nullptr);
  edit.SetText("plain\nsee 2022-5-6\nall done ok");
  const QTextDocument* document = edit.GetTextDocument()->qdoc();
  const auto formatsOf = [&](int blockNumber) {
    std::string out;
    for (const QTextLayout::FormatRange& range : document->findBlockByNumber(blockNumber).layout()->formats()) {
      char text[64];
      std::snprintf(text, sizeof text, "%d+%d %08X/%08X;", range.start, range.length,
                    range.format.foreground().color().rgba(), range.format.background().color().rgba());
      out += text;
    }
    return out;
  };
  EXPECT_EQ(formatsOf(0), "");
  EXPECT_EQ(formatsOf(1), "4+8 FFFC7600/FF000000;");
  EXPECT_EQ(formatsOf(2), "0+11 FFFFFFFF/FF00AA00;");
}

}  // namespace
