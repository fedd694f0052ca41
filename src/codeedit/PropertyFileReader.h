#pragma once
// Reads one property file into a set. Parsed results are shared across editors while the file's size and
// modification time, the module filter and the sets below stay the same, so the set ends up exactly as a
// fresh reading would leave it.
#include <cstddef>
#include <string>

#include "codeedit/PropSetFile.h"

// A larger property file reads as empty (the shipped global one is some tens of kilobytes).
inline constexpr size_t kMaxPropertyFileSize = size_t(16) << 20;

// Reads `path` (a leading UTF-8 byte-order mark removed) into `set`; a missing file reads as empty.
void ReadPropertyFile(PropSetFile& set, const std::string& path, const ImportFilter& filter);
