/*
 * Writes a TextDocument as a standalone HTML page. WriteHtml runs one HtmlWriter over the
 * document's blocks. Blocks picks each block's element from its paragraph record (list, code
 * block, table, heading or quote) and recurses into table cells. Inline turns each fragment's
 * character format into tags and a style attribute. Text and attribute values pass through Text,
 * and output builds up in one string taken at the end.
 */
#include <QTextCursor>
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "common/TextCodec.h"
#include "doc/FormatProperties.h"
#include "doc/TextDocument.h"
#include "doc/TfXml.h"
#include "doc/XmlText.h"

namespace doc {

namespace {

// The top byte holds alpha. For example, 0x80FF0000 gives "rgba(255,0,0,0.502)".
std::string Css(uint32_t argb) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "rgba(%u,%u,%u,%.3f)", (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF,
                ((argb >> 24) & 0xFF) / 255.0);
  return buffer;
}

// Drops characters XML cannot hold, converts to UTF-8, then escapes the result so it fits both
// element text and attribute values.
std::string Text(std::u16string_view text) { return EscapeAttribute(WideToUtf8(XmlSafe(text))); }
std::string Text(const std::string& utf8) { return Text(Utf8ToWide(utf8)); }

// A family name goes into CSS only when it cannot end the declaration or the attribute.
bool PlainFamily(const std::string& name) {
  // Bytes of 0x80 and above are parts of UTF-8 non-ASCII names and pass. A quote, semicolon or any
  // other character rejects the whole name, so the font-family is left out rather than escaped.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return c >= 0x80 || std::isalnum(c) || c == ' ' || c == '-' || c == '_';
  });
}

// Only web and note-local addresses become links to a picture.
bool SafeImageUrl(const std::string& url) {
  auto starts = [&](std::string_view p) {
    return url.size() >= p.size() && std::equal(p.begin(), p.end(), url.begin(), [](char want, char have) {
             return want == std::tolower(static_cast<unsigned char>(have));
           });
  };
  return starts("http://") || starts("https://") || starts("local://");
}

class HtmlWriter {
 public:
  std::string Take() { return std::move(out_); }

  void Blocks(const TextDocument& document) {
    bool inList = false;
    for (QTextBlock b = document.qdoc()->begin(); b.isValid(); b = b.next()) {
      const auto record = document.ParagraphOf(b);
      // A <ul> opens or closes only when the list state changes, so consecutive list paragraphs
      // share one list. Levels show as indentation, not as nested lists.
      if (record->IsList() != inList) {
        out_ += inList ? "</ul>\n" : "<ul>\n";
        inList = record->IsList();
      }
      if (record->IsCodeBlock()) {
        out_ += "<pre><code>" + Text(CodeOf(document, b)) + "</code></pre>\n";
      } else if (const ft::TableElement* table = record->GetTable()) {
        out_ += "<table border=\"1\">\n";
        for (int r = 0; r < table->Rows(); ++r) {
          out_ += "<tr>";
          for (int c = 0; c < table->Cols(); ++c) {
            out_ += "<td>";
            // Each cell is a document of its own. The recursive call keeps its own list state and
            // closes any list it opened before the </td>.
            Blocks(*table->Cell(r, c));
            out_ += "</td>";
          }
          out_ += "</tr>\n";
        }
        out_ += "</table>\n";
      } else {
        std::string tag = "p";
        // Levels above 6 are capped: level 8 writes h6.
        if (record->GetHeading() > 0) tag.assign(1, 'h').append(std::to_string(std::min(record->GetHeading(), 6)));
        std::string open = "<" + tag + ">", close = "</" + tag + ">";
        if (record->IsList()) {
          // The indent is two em per level beyond the first: level 1 gets 0em and level 3 gets
          // 4em.
          open = "<li style=\"margin-left:" + std::to_string((record->GetListLevel() - 1) * 2) + "em\">" + open;
          close += "</li>";
        }
        if (record->IsQuote()) {
          open = "<blockquote>" + open;
          close += "</blockquote>";
        }
        out_ += open;
        Inline(document, b);
        out_ += close + "\n";
      }
    }
    // Closes a list that runs to the last block.
    if (inList) out_ += "</ul>\n";
  }

 private:
  void Inline(const TextDocument& document, const QTextBlock& b) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      const QTextCharFormat cf = frag.charFormat();
      if (cf.objectType() == kImageObject || cf.objectType() == kLatexObject) {
        ft::TextEmbedElement* e = document.Element(cf.intProperty(kPropRecordId));
        // An object whose record id is unknown is dropped.
        if (!e) continue;
        // One fragment can hold several adjacent object characters with the same format and record
        // id. Each character writes its own element.
        for (int i = 0; i < frag.length(); ++i) {
          if (const ft::InlineEmbedImage* image = e->GetEmbedImage()) {
            out_ += "<img";
            if (SafeImageUrl(image->url)) out_ += " src=\"" + Text(image->url) + "\"";
            if (image->ShownWidth() > 0) out_ += " width=\"" + std::to_string(image->ShownWidth()) + "\"";
            if (image->ShownHeight() > 0) out_ += " height=\"" + std::to_string(image->ShownHeight()) + "\"";
            out_ += " alt=\"\">";
          } else if (const ft::InlineEmbedLatex* latex = e->GetEmbedLatex()) {
            out_ += "<span class=\"latex\">" + Text(latex->formula) + "</span>";
          }
        }
        continue;
      }
      const ft::TextInlineFormat f = ft::TextInlineFormat::FromCharFormat(cf);
      std::string open, close;
      // Each tag wraps inside the ones before it: bold then italic gives <b><i>text</i></b>,
      // inside any style span.
      auto wrap = [&](const std::optional<bool>& on, const char* tag) {
        if (!on.value_or(false)) return;
        open += std::string("<") + tag + ">";
        close = std::string("</") + tag + ">" + close;
      };
      std::string style;
      if (f.color) style += "color:" + Css(*f.color) + ";";
      if (f.background_color) style += "background-color:" + Css(*f.background_color) + ";";
      // The family goes in unescaped here; the escaping happens when the whole style is written.
      if (f.font_name && PlainFamily(*f.font_name)) style += "font-family:'" + *f.font_name + "';";
      if (f.font_size) style += "font-size:" + std::to_string(*f.font_size) + "px;";
      if (!style.empty()) {
        // The whole style string is escaped once, including the quotes around the family name.
        open += "<span style=\"" + Text(style) + "\">";
        close = "</span>";
      }
      wrap(f.bold, "b");
      wrap(f.italic, "i");
      wrap(f.underline, "u");
      wrap(f.strike_through, "s");
      wrap(f.super_script, "sup");
      wrap(f.sub_script, "sub");
      wrap(f.inline_code, "code");
      out_ += open + Text(LineSafe(frag.text().toStdU16String())) + close;
    }
  }

  std::string out_;
};

}  // namespace

std::string WriteHtml(const TextDocument& document) {
  HtmlWriter writer;
  writer.Blocks(document);
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n" + writer.Take() + "</body></html>\n";
}

}  // namespace doc
