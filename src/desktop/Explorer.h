#pragma once
// Calls into the desktop session (Qt Gui and D-Bus), kept out of `common` so that the core links neither.
#include <string>

// Shows the path in the desktop's file manager over D-Bus (org.freedesktop.FileManager1: a folder is opened,
// anything else is shown selected in its folder); without one, opens the containing folder, never the file.
void openExplorer(const std::string& path);
