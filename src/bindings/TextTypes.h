#pragma once
// Script type names of the rich-text editor and of the rename box that holds one. An editor made with `new` is
// nobody's, one made with `new_local` is Lua's until a container takes it; the toolkit deletes it with its
// container. Its boxes are emptied when it is destroyed.
#include "script/BindingPolicies.h"

namespace text {
class TextEdit;
}
namespace gui {
class RenameWindow;
}

QUORVEL_SCRIPT_TYPE(text::TextEdit, "TextEdit");

namespace text {
class ITextAction;
class TextActionBold;
class TextActionItalic;
class TextActionUnderline;
class TextActionDeleteFormat;
class TextActionFontColor;
class TextActionFontBackgroundColor;
class TextActionInsertCode;
class TextActionInsertLatex;
class TextActionInsertTable;
class TextActionListItem;
}  // namespace text

// The toolbar's formatting actions: made by scripts, freed by the collector when Lua owns them.
QUORVEL_SCRIPT_TYPE(text::ITextAction, "ITextAction");
QUORVEL_SCRIPT_TYPE(text::TextActionBold, "TextActionBold");
QUORVEL_SCRIPT_TYPE(text::TextActionItalic, "TextActionItalic");
QUORVEL_SCRIPT_TYPE(text::TextActionUnderline, "TextActionUnderline");
QUORVEL_SCRIPT_TYPE(text::TextActionDeleteFormat, "TextActionDeleteFormat");
QUORVEL_SCRIPT_TYPE(text::TextActionFontColor, "TextActionFontColor");
QUORVEL_SCRIPT_TYPE(text::TextActionFontBackgroundColor, "TextActionFontBackgroundColor");
QUORVEL_SCRIPT_TYPE(text::TextActionInsertCode, "TextActionInsertCode");
QUORVEL_SCRIPT_TYPE(text::TextActionInsertLatex, "TextActionInsertLatex");
QUORVEL_SCRIPT_TYPE(text::TextActionInsertTable, "TextActionInsertTable");
QUORVEL_SCRIPT_TYPE(text::TextActionListItem, "TextActionListItem");
QUORVEL_SCRIPT_TYPE(gui::RenameWindow, "RenameWindow");
