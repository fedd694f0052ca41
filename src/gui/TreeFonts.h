#pragma once
// Fonts of the tree rows. Loading a face is slow and rows repaint often, so faces are loaded once per
// file or family and size and handed out as cheap copies. UI thread.
#include <QString>
#include <string>

#include "gfx/Font.h"

namespace gui {

// The icon font of the tree rows, relative to the working folder.
inline constexpr char kTreeIconFontPath[] = "resources/fonts/fontawesome-4.7.0.ttf";

// The face in the font file at `path` (as given, relative to the working folder); the default face when the
// file cannot be read.
gfx::Font TreeFontFromFile(const std::string& path, double pixelSize);
// The named family (or the system's substitute for it).
gfx::Font TreeFontOfFamily(const std::string& family, double pixelSize);
// One UTF-16 unit of an icon font: the low 16 bits of `icon`.
QString IconGlyphText(int icon);

}  // namespace gui
