/*
 * Creates the QApplication, reads the gtest flags, enters a fresh temporary folder, attaches the
 * UI loop and starts the toolkit on relative resource paths, runs every test, then shuts down in
 * reverse order.
 */
#include "GuiTestRun.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>

#include "support/TestSupport.h"
#include "thread/NoteThread.h"
#include "ui/GlobalManager.h"

namespace guitest {

int RunGuiTests(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  testsupport::TempDir work;
  if (::chdir(work.path().c_str()) != 0) return 2;
  thread::UiLoop::Attach();
  ui::GlobalManager::Startup("resources/", "themes/default", "lang/zh_CN");
  const int rc = RUN_ALL_TESTS();
  ui::GlobalManager::Shutdown();
  thread::UiLoop::Detach();
  return rc;
}

}  // namespace guitest
