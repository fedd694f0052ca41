/*
 * Writes a TextDocument as TF XML, one line per block, with optional indentation. Writer goes
 * through the lines in order. A code line becomes a code element with its current code from
 * CodeOf, a table line recurses into each cell's document, and any other line becomes a p element.
 * Inside a p, neighbouring text fragments of equal inline format join into one r element, while
 * images and formulas become their own elements. Sizes, font sizes and colours are written in the
 * forms and ranges that the reader checks.
 */
#include <QTextCursor>
#include <algorithm>
#include <cstdio>

#include "common/RichTextConstants.h"
#include "common/TextCodec.h"
#include "doc/FormatProperties.h"
#include "doc/TextDocument.h"
#include "doc/TfXml.h"
#include "doc/XmlText.h"

namespace doc {

namespace {

std::string Hex(uint32_t argb) {
  char buffer[16];
  // The result is '#' and 8 uppercase hex digits, the 9-character form Reader's Color accepts. For
  // example, 0xFF000000 gives "#FF000000".
  std::snprintf(buffer, sizeof buffer, "#%08X", argb);
  return buffer;
}


class Writer {
 public:
  explicit Writer(bool indent) : indent_(indent) {}

  // This moves the output out, so it gives the text once.
  std::string Take() { return std::move(out_); }

  void Document(const TextDocument& document) {
    // The declaration is written with no indentation, and the root's blocks are written at depth
    // 1.
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    Line("<tf version=\"" + std::to_string(kTfXmlVersion) + "\">");
    Blocks(document, 1);
    Line("</tf>");
  }

 private:
  void Line(const std::string& text, int depth = 0) {
    // Each depth adds two spaces. A newline follows every line either way, and the reader skips it
    // as layout whitespace.
    if (indent_) out_.append(size_t(depth) * 2, ' ');
    out_ += text;
    out_ += '\n';
  }

  static std::string Size(const char* name, int value) {
    // For example, 150000 is written as 100000. A size of 0, or one clamped to 0, is left out, and
    // the reader reads a missing size as 0 anyway.
    value = std::clamp(value, 0, kMaxElementSize);
    return value > 0 ? std::string(" ") + name + "=\"" + std::to_string(value) + "\"" : std::string();
  }

  void Blocks(const TextDocument& document, int depth) {
    for (QTextBlock b = document.qdoc()->begin(); b.isValid(); b = b.next()) {
      const auto record = document.ParagraphOf(b);
      if (record->IsCodeBlock()) {
        const ft::CodeBlock* code = record->GetCodeBlock();
        const std::string open = "<code" + Size("width", code->width) + Size("height", code->height);
        const std::string text = EscapeText(XmlSafeUtf8(CodeOf(document, b)));
        // Empty code becomes a self-closing element.
        Line(text.empty() ? open + "/>" : open + ">" + text + "</code>", depth);
      } else if (const ft::TableElement* table = record->GetTable()) {
        Table(*table, depth);
      } else {
        Paragraph(document, b, *record, depth);
      }
    }
  }

  void Table(const ft::TableElement& table, int depth) {
    Line("<table>", depth);
    for (int r = 0; r < table.Rows(); ++r) {
      Line("<row>", depth + 1);
      for (int c = 0; c < table.Cols(); ++c) {
        Line("<cell>", depth + 2);
        // Each cell is a document of its own, walked the same way three levels deeper.
        Blocks(*table.Cell(r, c), depth + 3);
        Line("</cell>", depth + 2);
      }
      Line("</row>", depth + 1);
    }
    Line("</table>", depth);
  }

  void Paragraph(const TextDocument& document, const QTextBlock& b, const ft::ParagraphFormat& record, int depth) {
    std::string open = "<p";
    if (record.IsList()) open += " type=\"list\"";
    if (record.IsQuote()) open += " type=\"quote\"";
    if (record.GetHeading() > 0) open += " heading=\"" + std::to_string(record.GetHeading()) + "\"";
    // Every list line writes its level, even level 1.
    if (record.IsList()) open += " level=\"" + std::to_string(record.GetListLevel()) + "\"";
    std::string body;
    std::string pending;  // text of the run being gathered
    ft::TextInlineFormat pendingFormat;
    auto flush = [&] {
      if (pending.empty()) return;
      body += "<r" + RunAttributes(pendingFormat) + ">" + EscapeText(pending) + "</r>";
      pending.clear();
    };
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      const QTextCharFormat f = frag.charFormat();
      const int type = f.objectType();
      // Image and formula fragments end the text gathered so far and write their element in its
      // place.
      if (type == kImageObject || type == kLatexObject) {
        flush();
        for (int i = 0; i < frag.length(); ++i) body += Element(document.Element(f.intProperty(kPropRecordId)));
        continue;
      }
      const ft::TextInlineFormat format = ft::TextInlineFormat::FromCharFormat(f);
      // Fragments are compared by the inline format keys only, so neighbouring fragments whose
      // character formats differ in other properties still join into one run.
      if (!(format == pendingFormat)) flush();
      pendingFormat = format;
      pending += WideToUtf8(LineSafe(frag.text().toStdU16String()));
    }
    flush();
    // A line with no content becomes a self-closing p element.
    Line(body.empty() ? open + "/>" : open + ">" + body + "</p>", depth);
  }

  static std::string Element(ft::TextEmbedElement* element) {
    // A missing element writes nothing.
    if (!element) return {};
    if (const ft::InlineEmbedImage* image = element->GetEmbedImage()) {
      return "<img src=\"" + EscapeAttribute(WideToUtf8(XmlSafe(Utf8ToWide(image->url)))) + "\"" +
             Size("width", image->width) + Size("height", image->height) +
             Size("natural_width", image->intrinsic_width) + Size("natural_height", image->intrinsic_height) + "/>";
    }
    if (const ft::InlineEmbedLatex* latex = element->GetEmbedLatex())
      return "<tex>" + EscapeText(WideToUtf8(XmlSafe(Utf8ToWide(latex->formula)))) + "</tex>";
    return {};
  }

  static std::string RunAttributes(const ft::TextInlineFormat& f) {
    std::string a;
    auto flag = [&](const std::optional<bool>& on, std::string_view key) {
      // Only true flags are written, as "1", the one flag value Reader accepts.
      if (on.value_or(false)) a += " " + std::string(key) + "=\"1\"";
    };
    // Attribute names and order: the inline format keys.
    flag(f.bold, InlineFormatKeys[0]);
    flag(f.italic, InlineFormatKeys[1]);
    flag(f.strike_through, InlineFormatKeys[2]);
    flag(f.super_script, InlineFormatKeys[3]);
    flag(f.sub_script, InlineFormatKeys[4]);
    flag(f.underline, InlineFormatKeys[5]);
    flag(f.inline_code, InlineFormatKeys[6]);
    if (f.color) a += " " + std::string(InlineFormatKeys[9]) + "=\"" + Hex(*f.color) + "\"";
    if (f.background_color) a += " " + std::string(InlineFormatKeys[10]) + "=\"" + Hex(*f.background_color) + "\"";
    if (f.font_name && !f.font_name->empty())
      a += " " + std::string(InlineFormatKeys[11]) + "=\"" +
           EscapeAttribute(WideToUtf8(LineSafe(Utf8ToWide(f.font_name->substr(0, 256))))) + "\"";
    if (f.font_size)
      a += " " + std::string(InlineFormatKeys[12]) + "=\"" + std::to_string(std::clamp(*f.font_size, 1, kMaxFontSize)) +
           "\"";
    return a;
  }

  bool indent_;
  std::string out_;
};

}  // namespace

std::string CodeOf(const TextDocument& document, const QTextBlock& block) {
  const auto record = document.ParagraphOf(block);
  const ft::CodeBlock* code = record->GetCodeBlock();
  // A line that is not a code line gives empty code.
  if (!code) return {};
  DocumentDelegate* delegate = document.GetDocumentDelegate();
  // Editor text is used only when the code block is hosted and a delegate exists; the delegate
  // gets blockNumber() + 1.
  if (code->host && delegate) return delegate->GetCodeBlockText(&document, block.blockNumber() + 1);
  return code->code;
}

std::string WriteTfXml(const TextDocument& document, bool indent) {
  Writer writer(indent);
  writer.Document(document);
  return writer.Take();
}

}  // namespace doc
