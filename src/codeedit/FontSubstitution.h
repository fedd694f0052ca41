#pragma once
// Faces named by settings that this machine may lack are mapped to installed ones.
#include <QString>

namespace gui {

// The installed family to use for `family` ("Consolas" becomes a monospace face, and so on).
QString SubstituteFontFamily(const QString& family);

}  // namespace gui
