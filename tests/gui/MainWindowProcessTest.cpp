// The real program with its own start-up scripts and skins, on an X server of its own, driven with real X input
// (xdotool): a click opens a folder of the note tree, a click on a note opens it in a tab.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>
#include <filesystem>

#include "e2e/ProgramDriver.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using e2e::Ink;

TEST(MainWindowProcess, AClickOpensAFolderAndAClickOnANoteOpensIt) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  const std::string device = testsupport::UserFolder() + "/devices/local";
  testsupport::WriteFile(device + "/Work/Plan.jotlet",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tf version=\"1\">\n<p><r>Plan for the week</r></p>\n</tf>\n");
  testsupport::WriteFile(device + "/Welcome.jotlet", "");
  e2e::ProgramDriver app(fs::current_path().string() + "/program");
  app.Start();

  // The tree starts 77 px down (toolbar, sidebar title); rows are 30 px high: the device, Work, Welcome. After
  // a click the pointer moves away, so that no row is hovered in the picture.
  const QRgb kSelected = 0xFF457B9D;
  const QRect fourthRow(40, 167 + 5, 150, 20);
  const QRect text(289, 92, 300, 28);  // the editor's first line
  const auto click = [&](int x, int y, const std::function<bool(const QImage&)>& ready) {
    app.Click(x, y);
    app.Move(600, 650);
    return app.GrabUntil(ready);
  };
  QImage shot = app.Grab();
  EXPECT_EQ(Ink(shot, fourthRow), 0);
  EXPECT_EQ(Ink(shot, text), 0);  // no note open: the hint shows further down
  // Work opens: its note shows below it, and the top-level note moves down a row.
  shot = click(60, 107 + 15, [&](const QImage& s) { return Ink(s, fourthRow) > 20; });
  EXPECT_EQ(shot.pixel(200, 107 + 15), kSelected);
  EXPECT_GT(Ink(shot, fourthRow), 20);
  shot = click(60, 137 + 15, [&](const QImage& s) { return Ink(s, text) > 20; });  // Plan
  e2e::ProgramDriver::Keep(shot, "main_window");
  EXPECT_EQ(shot.pixel(200, 137 + 15), kSelected);
  EXPECT_NE(shot.pixel(200, 107 + 15), kSelected);
  EXPECT_GT(Ink(shot, text), 20);

  ASSERT_TRUE(app.CloseAndWait(std::chrono::seconds(60))) << app.Output();
  EXPECT_TRUE(app.ExitedNormally());
  EXPECT_EQ(app.ExitCode(), 0) << app.Output();
  EXPECT_EQ(app.Output().find("error"), std::string::npos) << app.Output();
}

}  // namespace

int main(int argc, char** argv) {
  // The screen is read back through the X server the program shows on.
  if (std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "xcb", 1);
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
