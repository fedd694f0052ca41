#pragma once
// Undo and redo of a document's edits (including those in its table cells), newest first.
namespace doc {
class TextDocument;
}

namespace undo {

class TextHistory {
 public:
  explicit TextHistory(doc::TextDocument* document) : document_(document) {}
  // False when there was nothing to undo or redo.
  bool Undo();
  bool Redo();
  bool CanUndo() const;
  bool CanRedo() const;

 private:
  doc::TextDocument* document_;
};

}  // namespace undo
