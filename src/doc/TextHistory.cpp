/*
 * Forwards each undo, redo and can-undo or can-redo query to the held document, whose own history
 * does the work.
 */
#include "doc/TextHistory.h"

#include "doc/TextDocument.h"

namespace undo {

bool TextHistory::Undo() { return document_->Undo(); }
bool TextHistory::Redo() { return document_->Redo(); }
bool TextHistory::CanUndo() const { return document_->CanUndo(); }
bool TextHistory::CanRedo() const { return document_->CanRedo(); }

}  // namespace undo
