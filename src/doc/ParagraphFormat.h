#pragma once
// What a paragraph (a line of the document) is: plain text, a heading, a list item or a quote, or a block that
// holds one code block or one table. Records are never changed once a paragraph uses them, except for the
// code block's live fields and the draw line: a changed paragraph gets a new record (so undo restores the old).
#include <memory>
#include <string>

namespace ft {

class TableElement;

enum class BlockType { text = 0, table = 1, list = 2, quote = 3, code = 4 };

// A code block: its size in document units, its code, and a slot for the editor that shows it.
struct CodeBlock {
  int width = 0;   // 0 or less: the document's text width
  int height = 0;  // 0 or less: kDefaultHeight
  std::string code;       // UTF-8; the stored code while no editor holds the block
  void* host = nullptr;   // the editor's code editor for the block, owned by that editor

  static constexpr int kDefaultHeight = 120;
};

class ParagraphFormat {
 public:
  ParagraphFormat() = default;
  explicit ParagraphFormat(BlockType type) : type_(type) {}

  BlockType GetType() const { return type_; }
  bool IsTextBlock() const { return type_ == BlockType::text || type_ == BlockType::quote; }
  bool IsList() const { return type_ == BlockType::list; }
  bool IsQuote() const { return type_ == BlockType::quote; }
  bool IsCodeBlock() const { return type_ == BlockType::code; }
  bool IsTable() const { return type_ == BlockType::table; }
  // Code blocks and tables stand alone in their line, as one object character.
  bool IsObjectBlock() const { return IsCodeBlock() || IsTable(); }

  int GetHeading() const { return heading_; }        // 0: not a heading; 1..7
  int GetListLevel() const { return listLevel_; }    // 0 unless a list item; 1..kMaxListLevel

  CodeBlock* GetCodeBlock() const { return code_.get(); }
  TableElement* GetTable() const { return table_.get(); }

  // The line the code block was last drawn at (set by whoever draws it).
  void SetDrawLine(int line) { drawLine_ = line; }
  int GetDrawLine() const { return drawLine_; }

  // Copies with one thing changed.
  std::shared_ptr<ParagraphFormat> WithHeading(int level) const;
  std::shared_ptr<ParagraphFormat> WithList(int level) const;  // 0: back to text

  static std::shared_ptr<ParagraphFormat> MakeCode(std::shared_ptr<CodeBlock> code);
  static std::shared_ptr<ParagraphFormat> MakeTable(std::shared_ptr<TableElement> table);
  static std::shared_ptr<ParagraphFormat> MakeText(BlockType type, int heading, int listLevel);

  static constexpr int kMaxHeading = 7;
  static constexpr int kMaxListLevel = 8;

 private:
  BlockType type_ = BlockType::text;
  int heading_ = 0;
  int listLevel_ = 0;
  int drawLine_ = 0;
  std::shared_ptr<CodeBlock> code_;
  std::shared_ptr<TableElement> table_;
};

// The format of one line: its paragraph record.
class LineFormat {
 public:
  LineFormat() = default;
  LineFormat(std::shared_ptr<ParagraphFormat> paragraph, int line) : paragraph_(std::move(paragraph)), line_(line) {}
  ParagraphFormat* GetParagraphFormat() const { return paragraph_.get(); }
  int GetLine() const { return line_; }

 private:
  std::shared_ptr<ParagraphFormat> paragraph_;
  int line_ = 0;
};

}  // namespace ft
