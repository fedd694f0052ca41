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
QUORVEL_SCRIPT_TYPE(gui::RenameWindow, "RenameWindow");
