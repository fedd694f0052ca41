#pragma once
// Scintilla's platform interface with the headers it expects to come before it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <ScintillaTypes.h>

#include <Debugging.h>
#include <Geometry.h>
#include <Platform.h>
