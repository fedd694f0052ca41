#pragma once
// The script type name of the plain text list, shared by every layer that hands one to scripts.
#include <string>
#include <vector>

#include "script/BindingPolicies.h"

QUORVEL_SCRIPT_TYPE(std::vector<std::string>, "vector<std::string>");
