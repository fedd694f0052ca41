// The gui tests run in a fresh working folder that holds their resource tree.
#include "GuiTestRun.h"

int main(int argc, char** argv) { return guitest::RunGuiTests(argc, argv); }
