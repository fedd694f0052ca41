/*
 * Converts between document positions and (line, offset) pairs using TextDocument's line starts
 * and contents. Inputs are clamped to the document or the line.
 */
#include "doc/JotletTable.h"

#include <algorithm>

#include "doc/TextDocument.h"

namespace pt {

JotletRecord JotletTable::GetRecord(int position) const {
  position = std::clamp(position, 0, document_->Length());
  const int line = document_->GetLine(position);
  return {line, position - document_->GetLinePosition(line)};
}

std::u16string JotletTable::GetLineText(int key) const { return document_->GetLineContent(key); }

int JotletTable::GetPosition(int key, int offset) const {
  const int length = int(document_->GetLineContent(key).size());
  // For a line starting at 10, offset 0 gives 9.
  return document_->GetLinePosition(key) + std::clamp(offset, 0, length) - 1;
}

}  // namespace pt
