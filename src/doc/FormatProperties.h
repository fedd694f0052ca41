#pragma once
// Where the document keeps its own records inside Qt's text formats.
#include <QTextFormat>

namespace doc {

enum FormatProperty : int {
  // Character formats: the inline format fields.
  kPropBold = QTextFormat::UserProperty + 1,
  kPropItalic,
  kPropStrikeThrough,
  kPropSuperScript,
  kPropSubScript,
  kPropUnderline,
  kPropInlineCode,
  kPropColor,
  kPropBackgroundColor,
  kPropFontName,
  kPropFontSize,
  // Object characters: the id of their element (images, formulas) or paragraph record (code blocks, tables).
  kPropRecordId,
  // Block formats: the id of the paragraph's record in the format table.
  kPropParagraphId,
};

// Object types of U+FFFC characters.
enum ObjectType : int {
  kImageObject = QTextFormat::UserObject + 1,
  kLatexObject,
  kCodeObject,
  kTableObject,
};

}  // namespace doc
