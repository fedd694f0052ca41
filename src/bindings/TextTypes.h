#pragma once
// Script type name of the rich-text editor. An editor made with `new` is nobody's, one made with `new_local`
// is Lua's until a container takes it; the toolkit deletes it with its container. Its boxes are emptied when
// it is destroyed.
#include "script/BindingPolicies.h"

namespace text {
class TextEdit;
}

QUORVEL_SCRIPT_TYPE(text::TextEdit, "TextEdit");
