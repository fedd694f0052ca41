#pragma once
// Reads one property file into a set. Parsed results are shared across editors while the file's size and
// modification time, the module filter and the sets below stay the same, so the set ends up exactly as a
// fresh reading would leave it.
#include <string>

#include "codeedit/PropSetFile.h"

// Reads `path` (a leading UTF-8 byte-order mark removed) into `set`; a missing file reads as empty.
void ReadPropertyFile(PropSetFile& set, const std::string& path, const ImportFilter& filter);
