/*
 * Creates the QApplication before any test, starts the toolkit on the source resources, runs all
 * tests, then shuts it down.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/GlobalManager.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ui::GlobalManager::Startup(QUORVEL_SOURCE_DIR "/resources/", "themes/default", "lang/zh_CN");
  int rc = RUN_ALL_TESTS();
  ui::GlobalManager::Shutdown();
  return rc;
}
