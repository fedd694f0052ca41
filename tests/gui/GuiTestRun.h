#pragma once
// How the gui tests run: in a fresh working folder that holds their resource tree, with the UI loop and the
// toolkit started. GuiTestMain.cpp's main calls it; a test program with a main of its own may too.

namespace guitest {

// Runs the tests; answers what RUN_ALL_TESTS answers (2 when the working folder cannot be entered).
int RunGuiTests(int argc, char** argv);

}  // namespace guitest
