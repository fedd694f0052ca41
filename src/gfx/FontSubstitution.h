#pragma once
// Faces named by settings and skins that this machine may lack are mapped to installed ones.
#include <QString>

namespace gfx {

// The installed family to use for `family` ("Consolas" becomes a monospace face, "Microsoft Yahei" a sans
// face, "Font Awesome 5 Pro" the registered Font Awesome face, and so on). Needs a QGuiApplication.
QString SubstituteFontFamily(const QString& family);

// Makes the Chinese and the colour emoji faces (Noto Sans CJK, Noto Color Emoji; whichever are installed) the
// first fallbacks of every installed family and of the faces named in the table above, so that text in any
// face shows those characters as glyphs, not as empty boxes. Called by every font this layer makes; runs
// once per process. Needs a QGuiApplication.
void EnsureFallbackFaces();
// The fallback faces in the order they are tried; empty when none is installed.
QStringList FallbackFaces();

}  // namespace gfx
