/*
 * Converts between TextInlineFormat, where every field is optional and only set fields count, and
 * Qt character formats. ApplyTo writes each set field twice: as the document's own property from
 * FormatProperties, and as the Qt attribute that draws it. FromCharFormat reads back only the
 * document's properties, so attributes set outside ApplyTo are not seen. Each of the three
 * constant formats is built by Only with a single flag on.
 */
#include "doc/InlineFormat.h"

#include <QBrush>
#include <QColor>
#include <QFont>

#include "doc/FormatProperties.h"

namespace ft {

namespace {

// Calls the given setter with true on an otherwise empty format. For example, Only(&SetItalic)
// yields italic set and every other field unset.
TextInlineFormat Only(void (TextInlineFormat::*set)(bool)) {
  TextInlineFormat f;
  (f.*set)(true);
  return f;
}

void ReadFlag(const QTextCharFormat& from, int property, std::optional<bool>* to) {
  // A false or missing property leaves the field unset, so an off flag written by ApplyTo reads
  // back as unset rather than false.
  if (from.boolProperty(property)) *to = true;
}

}  // namespace

const TextInlineFormat TextInlineFormat::TextFormatBold = Only(&TextInlineFormat::SetBold);
const TextInlineFormat TextInlineFormat::TextFormatItalic = Only(&TextInlineFormat::SetItalic);
const TextInlineFormat TextInlineFormat::TextFormatUnderline = Only(&TextInlineFormat::SetUnderline);

TextInlineFormat::TextInlineFormat(doc::TextDocument* document, int layer) : document_(document), layer_(layer) {}

bool TextInlineFormat::IsEmpty() const {
  return !bold && !italic && !strike_through && !super_script && !sub_script && !underline && !inline_code &&
         !color && !background_color && !font_name && !font_size;
}

bool TextInlineFormat::operator==(const TextInlineFormat& o) const {
  // Only the format fields are compared. Document and layer are ignored, so formats of different
  // layers can be equal.
  return bold == o.bold && italic == o.italic && strike_through == o.strike_through &&
         super_script == o.super_script && sub_script == o.sub_script && underline == o.underline &&
         inline_code == o.inline_code && color == o.color && background_color == o.background_color &&
         font_name == o.font_name && font_size == o.font_size;
}

void TextInlineFormat::ApplyTo(QTextCharFormat* f) const {
  using namespace doc;
  if (bold) {
    f->setProperty(kPropBold, *bold);
    f->setFontWeight(*bold ? QFont::Bold : QFont::Normal);
  }
  if (italic) {
    f->setProperty(kPropItalic, *italic);
    f->setFontItalic(*italic);
  }
  if (strike_through) {
    f->setProperty(kPropStrikeThrough, *strike_through);
    f->setFontStrikeOut(*strike_through);
  }
  if (underline) {
    f->setProperty(kPropUnderline, *underline);
    f->setFontUnderline(*underline);
  }
  // Superscript and subscript share Qt's one vertical alignment, so it is decided from both stored
  // properties after writing. When both are on, superscript wins; turning one off falls back to
  // the other if it is still on.
  if (super_script || sub_script) {
    if (super_script) f->setProperty(kPropSuperScript, *super_script);
    if (sub_script) f->setProperty(kPropSubScript, *sub_script);
    const bool sup = f->boolProperty(kPropSuperScript), sub = f->boolProperty(kPropSubScript);
    f->setVerticalAlignment(sup   ? QTextCharFormat::AlignSuperScript
                            : sub ? QTextCharFormat::AlignSubScript
                                  : QTextCharFormat::AlignNormal);
  }
  if (inline_code) {
    f->setProperty(kPropInlineCode, *inline_code);
    // Turning code off clears the whole family list, including one set by an earlier font_name. A
    // font_name in this same format is written after this and survives.
    if (*inline_code) {
      f->setFontFamilies(QStringList{QStringLiteral("monospace")});
    } else {
      f->clearProperty(QTextFormat::FontFamilies);
    }
  }
  if (color) {
    // Stored as uint, so FromCharFormat's toUInt gives back the same 32-bit ARGB value.
    f->setProperty(kPropColor, uint(*color));
    f->setForeground(QColor::fromRgba(*color));
  }
  if (background_color) {
    f->setProperty(kPropBackgroundColor, uint(*background_color));
    f->setBackground(QColor::fromRgba(*background_color));
  }
  if (font_name) {
    f->setProperty(kPropFontName, QString::fromStdString(*font_name));
    f->setFontFamilies(QStringList{QString::fromStdString(*font_name)});
  }
  if (font_size) {
    f->setProperty(kPropFontSize, *font_size);
    // This is a pixel size, not a point size.
    f->setProperty(QTextFormat::FontPixelSize, *font_size);
  }
}

TextInlineFormat TextInlineFormat::FromCharFormat(const QTextCharFormat& f) {
  using namespace doc;
  TextInlineFormat r;
  ReadFlag(f, kPropBold, &r.bold);
  ReadFlag(f, kPropItalic, &r.italic);
  ReadFlag(f, kPropStrikeThrough, &r.strike_through);
  ReadFlag(f, kPropSuperScript, &r.super_script);
  ReadFlag(f, kPropSubScript, &r.sub_script);
  ReadFlag(f, kPropUnderline, &r.underline);
  ReadFlag(f, kPropInlineCode, &r.inline_code);
  // Value fields are restored whenever their property exists, so unlike the flags they keep an
  // explicit value on the round trip.
  if (f.hasProperty(kPropColor)) r.color = uint32_t(f.property(kPropColor).toUInt());
  if (f.hasProperty(kPropBackgroundColor)) r.background_color = uint32_t(f.property(kPropBackgroundColor).toUInt());
  if (f.hasProperty(kPropFontName)) r.font_name = f.stringProperty(kPropFontName).toStdString();
  if (f.hasProperty(kPropFontSize)) r.font_size = f.intProperty(kPropFontSize);
  return r;
}

}  // namespace ft
