#pragma once
// One user action as one undo step: the edits made at the given cursors while an UndoStep lives join into one
// step (edits in one document join; the note's own lines and a table cell are two documents). The caller keeps
// the cursors alive for the step's life. UI thread, like the cursors.
#include <utility>
#include <vector>

#include "doc/TextCursor.h"

namespace doc {

class UndoStep {
 public:
  explicit UndoStep(std::vector<TextCursor*> cursors) : cursors_(std::move(cursors)) {
    for (TextCursor* cursor : cursors_) cursor->BeginChange();
  }
  ~UndoStep() {
    for (auto it = cursors_.rbegin(); it != cursors_.rend(); ++it) (*it)->EndChange();
  }
  UndoStep(const UndoStep&) = delete;
  UndoStep& operator=(const UndoStep&) = delete;

 private:
  std::vector<TextCursor*> cursors_;
};

}  // namespace doc
