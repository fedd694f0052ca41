#pragma once
// The text of a document seen line by line: where a position lies (its line and its offset in the line), the
// text of a line, and back from a line and offset to a position. Positions here are character indexes: the
// place before offset o of a line is the index of the character just before it, so a cursor put after that
// character (index + 1) stands at the place.
#include <string>

namespace doc {
class TextDocument;
}

namespace pt {

struct JotletRecord {
  int key = 0;     // the line (1-based)
  int offset = 0;  // of the position within its line, in UTF-16 units
};

class IJotletTable {
 public:
  virtual ~IJotletTable() = default;
  virtual JotletRecord GetRecord(int position) const = 0;
  virtual std::u16string GetLineText(int key) const = 0;
  // The index of the character before offset `offset` of line `key` (-1 before the document's first).
  virtual int GetPosition(int key, int offset) const = 0;
};

class JotletTable : public IJotletTable {
 public:
  explicit JotletTable(doc::TextDocument* document) : document_(document) {}
  JotletRecord GetRecord(int position) const override;
  std::u16string GetLineText(int key) const override;
  int GetPosition(int key, int offset) const override;

 private:
  doc::TextDocument* document_;
};

}  // namespace pt
