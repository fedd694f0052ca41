#pragma once
// The note's text-format XML ("TF XML", docs/tf-xml.md): a reader that checks a whole file into a model
// before the document is touched, the builder that fills a document from the model, and the writers.
#include <QTextBlock>
#include <string>
#include <vector>

#include "doc/InlineFormat.h"
#include "doc/ParagraphFormat.h"

namespace doc {

class TextDocument;

inline constexpr int kTfXmlVersion = 1;
inline constexpr int kMaxTableNesting = 8;     // tables inside table cells
inline constexpr int kMaxTableCells = 20000;   // in all the tables of a note, each cell being a document
inline constexpr int kMaxTfXmlElementDepth = 40;
inline constexpr int kMaxElementSize = 100000;  // widths and heights, document units
inline constexpr int kMaxFontSize = 1000;

struct TfRun {
  enum class Kind { text, image, latex };
  Kind kind = Kind::text;
  std::u16string text;  // the text, or the formula
  ft::TextInlineFormat format;
  std::string url;
  int width = 0, height = 0, naturalWidth = 0, naturalHeight = 0;
};

struct TfBlock {
  enum class Kind { paragraph, code, table };
  Kind kind = Kind::paragraph;
  ft::BlockType type = ft::BlockType::text;
  int heading = 0;
  int level = 0;
  std::vector<TfRun> runs;
  std::string code;  // UTF-8
  int width = 0, height = 0;
  std::vector<std::vector<std::vector<TfBlock>>> cells;  // rows of cells of blocks
};

struct TfDocument {
  std::vector<TfBlock> blocks;
};

// False (and `out` untouched) when the XML is refused; the reason goes to the log.
bool ParseTfXml(const std::string& xml, TfDocument* out);
std::string WriteTfXml(const TextDocument& document, bool indent);
std::string WriteHtml(const TextDocument& document);
// The code of a code block line: its editor's code while an editor holds the block, else the stored code.
std::string CodeOf(const TextDocument& document, const QTextBlock& block);

}  // namespace doc
