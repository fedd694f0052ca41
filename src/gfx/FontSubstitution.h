#pragma once
// Faces named by settings and skins that this machine may lack are mapped to installed ones.
#include <QString>

namespace gfx {

// The installed family to use for `family` ("Consolas" becomes a monospace face, "Microsoft Yahei" a sans
// face, "Font Awesome 5 Pro" the registered Font Awesome face, and so on). Needs a QGuiApplication.
QString SubstituteFontFamily(const QString& family);

}  // namespace gfx
