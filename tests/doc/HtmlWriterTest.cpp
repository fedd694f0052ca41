/*
 * Loads small note files into a document and checks the HTML it writes for each: escaping of text
 * and code, run formats, colours and fonts as inline styles, headings, lists, quotes, images,
 * formulas and tables. Html keeps only what lies between the body's opening line and its closing
 * tag, so each expected string is the body alone.
 */
#include <gtest/gtest.h>

#include "doc/DocTestSupport.h"
#include "doc/TextDocument.h"

using doctest::Load;
using doctest::TfFile;

namespace {

// A note that fails to load marks the test failed but the function still goes on; the body is cut
// out between "<body>\n" and the next "</body>".
std::string Html(const std::string& lines) {
  doc::TextDocument document;
  EXPECT_TRUE(Load(&document, TfFile(lines)));
  const std::string html = WideToUtf8(document.ToHtml());
  const std::string head = "<body>\n", tail = "</body>";
  const size_t from = html.find(head) + head.size();
  return html.substr(from, html.find(tail) - from);
}

struct HtmlCase {
  const char* name;
  std::string lines;
  std::string html;
};

// In the expected HTML, a heading level above 6 is written as h6; consecutive list items share one
// ul, each level past the first adding 2em of margin; a font name holding quotes or a semicolon is
// left out while the size stays; an image whose address scheme is not kept loses its src but keeps
// an empty alt, and quotes in a kept address stay escaped.
const HtmlCase kCases[] = {
    {"text is escaped", "<p><r>&lt;script&gt;alert(\"x\") &amp; 'y'</r></p>\n",
     "<p>&lt;script&gt;alert(&quot;x&quot;) &amp; 'y'</p>\n"},
    {"formats", "<p><r bold=\"1\" italic=\"1\">bi</r><r inline_code=\"1\">c</r></p>\n",
     "<p><b><i>bi</i></b><code>c</code></p>\n"},
    {"colours", "<p><r color=\"#FF102030\" background_color=\"#00000000\">c</r></p>\n",
     "<p><span style=\"color:rgba(16,32,48,1.000);background-color:rgba(0,0,0,0.000);\">c</span></p>\n"},
    {"font name that would break out is dropped",
     "<p><r font_name=\"x';background:url(http://e/)\" font_size=\"20\">f</r></p>\n",
     "<p><span style=\"font-size:20px;\">f</span></p>\n"},
    {"plain font name", "<p><r font_name=\"Noto Sans\">f</r></p>\n",
     "<p><span style=\"font-family:'Noto Sans';\">f</span></p>\n"},
    {"headings", "<p heading=\"1\"><r>a</r></p>\n<p heading=\"7\"><r>b</r></p>\n", "<h1>a</h1>\n<h6>b</h6>\n"},
    {"list and quote",
     "<p type=\"list\" level=\"1\"><r>a</r></p>\n<p type=\"list\" level=\"2\"><r>b</r></p>\n"
     "<p type=\"quote\"><r>q</r></p>\n",
     "<ul>\n<li style=\"margin-left:0em\"><p>a</p></li>\n<li style=\"margin-left:2em\"><p>b</p></li>\n</ul>\n"
     "<blockquote><p>q</p></blockquote>\n"},
    {"code is escaped", "<code>if (a &lt; b) { x = \"&amp;\"; }</code>\n",
     "<pre><code>if (a &lt; b) { x = &quot;&amp;&quot;; }</code></pre>\n"},
    {"images keep only safe addresses",
     "<p><img src=\"https://e.org/a&quot;onerror=&quot;x.png\" width=\"3\" height=\"4\"/>"
     "<img src=\"javascript:alert(1)\"/><img src=\"LOCAL://.image/b.png\"/></p>\n",
     "<p><img src=\"https://e.org/a&quot;onerror=&quot;x.png\" width=\"3\" height=\"4\" alt=\"\"><img alt=\"\">"
     "<img src=\"LOCAL://.image/b.png\" alt=\"\"></p>\n"},
    {"formula", "<p><tex>a&lt;b</tex></p>\n", "<p><span class=\"latex\">a&lt;b</span></p>\n"},
    {"table", "<table>\n<row>\n<cell>\n<p><r>x</r></p>\n</cell>\n</row>\n</table>\n",
     "<table border=\"1\">\n<tr><td><p>x</p>\n</td></tr>\n</table>\n"},
};

void PrintTo(const HtmlCase& c, std::ostream* os) { *os << c.name; }

class HtmlWriter : public ::testing::TestWithParam<HtmlCase> {};

// Each case loads into a fresh document of its own.
TEST_P(HtmlWriter, Writes) { EXPECT_EQ(Html(GetParam().lines), GetParam().html); }

// Test names may hold only letters, digits and underscores, so every other character of a case
// name becomes '_'.
INSTANTIATE_TEST_SUITE_P(Documents, HtmlWriter, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

}  // namespace
