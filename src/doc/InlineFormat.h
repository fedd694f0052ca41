#pragma once
// Formats of a run of text: the on/off formats and the formats that carry a value. A format names only what
// it sets; applying it to text changes those and keeps the rest.
#include <QTextCharFormat>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace doc {
class TextDocument;
}

namespace ft {

class TextInlineFormat {
 public:
  // `layer` orders formats that cover the same text when a line is laid out: a run of a higher layer is applied
  // over a run of a lower one (the document's own formats lie under both).
  explicit TextInlineFormat(doc::TextDocument* document = nullptr, int layer = 0);

  static const TextInlineFormat TextFormatBold;
  static const TextInlineFormat TextFormatItalic;
  static const TextInlineFormat TextFormatUnderline;

  void SetBold(bool on = true) { bold = on; }
  void SetItalic(bool on = true) { italic = on; }
  void SetUnderline(bool on = true) { underline = on; }
  void SetStrikeThrough(bool on = true) { strike_through = on; }
  void SetSuperScript(bool on = true) { super_script = on; }
  void SetSubScript(bool on = true) { sub_script = on; }
  void SetInlineCode(bool on = true) { inline_code = on; }
  void SetColor(uint32_t argb) { color = argb; }
  void SetBackgroundColor(uint32_t argb) { background_color = argb; }
  void SetFontName(const std::string& family) { font_name = family; }
  void SetFontSize(int pixels) { font_size = pixels; }

  int GetLayer() const { return layer_; }
  doc::TextDocument* GetDocument() const { return document_; }
  bool IsEmpty() const;

  // The text format with the set fields of this one written over it (ours and what Qt draws from them).
  void ApplyTo(QTextCharFormat* format) const;
  // The fields a character format of the document carries; an on/off format that is off is not set.
  static TextInlineFormat FromCharFormat(const QTextCharFormat& format);
  bool operator==(const TextInlineFormat& other) const;

  std::optional<bool> bold, italic, strike_through, super_script, sub_script, underline, inline_code;
  std::optional<uint32_t> color, background_color;  // ARGB
  std::optional<std::string> font_name;             // UTF-8
  std::optional<int> font_size;                     // pixels

 private:
  doc::TextDocument* document_ = nullptr;
  int layer_ = 0;
};

// A format over part of one line, given by a layout handler: start and length in UTF-16 units of the line.
class JotletFormat {
 public:
  explicit JotletFormat(doc::TextDocument* document = nullptr) : format(document) {}
  void SetStart(int value) { start = value; }
  void SetLength(int value) { length = value; }
  void SetFormat(const TextInlineFormat& value) { format = value; }

  int start = 0;
  int length = 0;
  TextInlineFormat format;
};

}  // namespace ft
