// The real program with its own start-up scripts and skins, on an X server of its own, driven with real X input
// (xdotool): a click opens a folder of the note tree, a click on a note shows its text.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Runs xdotool with the arguments; answers its standard output.
std::string Xdotool(const QStringList& args) {
  QProcess xdotool;
  xdotool.start("xdotool", args);
  xdotool.waitForFinished(60000);
  return xdotool.readAllStandardOutput().trimmed().toStdString();
}

// Dark pixels in the rectangle: text.
int Ink(const QImage& image, const QRect& r) {
  int ink = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) ink += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
  return ink;
}

TEST(MainWindowProcess, AClickOpensAFolderAndAClickOnANoteShowsIt) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const std::string work = fs::current_path().string() + "/program";
  fs::create_directories(work);
  fs::create_directory_symlink(testsupport::SourceDir() + "/resources", work + "/resources");
  const std::string device = std::string(std::getenv("XDG_DATA_HOME")) + "/quorvel-word/devices/local";
  testsupport::WriteFile(device + "/Work/Plan.jotlet", "Plan for the week");
  testsupport::WriteFile(device + "/Welcome.jotlet", "Welcome");

  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("QUORVEL_UI_SCALE", "100");
  program.setProcessEnvironment(env);
  program.setWorkingDirectory(QString::fromStdString(work));
  // Its output goes to a file: a pipe nobody reads while the test waits could fill up and stop it.
  const std::string outputFile = fs::current_path().string() + "/output.txt";
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.setStandardOutputFile(QString::fromStdString(outputFile));
  program.start(QUORVEL_PROGRAM, {});
  ASSERT_TRUE(program.waitForStarted());
  // The main window is titled after its skin.
  const QString window = QString::fromStdString(Xdotool({"search", "--sync", "--name", "^main\\.xml$"}));
  ASSERT_FALSE(window.isEmpty()) << testsupport::ReadFile(outputFile);
  const auto grab = [&] { return QGuiApplication::primaryScreen()->grabWindow(window.toULongLong()).toImage(); };
  const QRgb kSidebar = 0xFFF3F4F6;
  for (int i = 0; i < 300 && grab().pixel(120, 500) != kSidebar; ++i) QThread::msleep(100);
  ASSERT_EQ(grab().pixel(120, 500), kSidebar) << "the main window did not show";

  // The tree starts 42 px down the sidebar (padding and title); rows are 30 px high: the device, Work, Welcome.
  // A click is followed by grabs until the picture is `ready` (or 20 s pass); the pointer moves away first, so
  // that no row is hovered in the picture.
  const QRgb kSelected = 0xFF457B9D;
  const QRect fourthRow(40, 132 + 5, 150, 20);
  const QRect text(250, 12, 200, 28);  // the reading pane's first line
  const auto click = [&](int x, int y, const std::function<bool(const QImage&)>& ready) {
    Xdotool({"mousemove", "--window", window, QString::number(x), QString::number(y), "click", "1"});
    Xdotool({"mousemove", "--window", window, "600", "500"});
    QImage shot = grab();
    for (int i = 0; i < 200 && !ready(shot); ++i) {
      QThread::msleep(100);
      shot = grab();
    }
    return shot;
  };
  QImage shot = grab();
  EXPECT_EQ(Ink(shot, fourthRow), 0);
  EXPECT_EQ(Ink(shot, text), 0);  // only the light prompt
  // Work opens: its note shows below it, and the top-level note moves down a row.
  shot = click(60, 72 + 15, [&](const QImage& s) { return Ink(s, fourthRow) > 20; });
  EXPECT_EQ(shot.pixel(200, 72 + 15), kSelected);
  EXPECT_GT(Ink(shot, fourthRow), 20);
  shot = click(60, 102 + 15, [&](const QImage& s) { return Ink(s, text) > 20; });  // Plan
  if (const char* dir = std::getenv("QUORVEL_SCREENSHOT_DIR")) shot.save(QString("%1/main_window.png").arg(dir));
  EXPECT_EQ(shot.pixel(200, 102 + 15), kSelected);
  EXPECT_NE(shot.pixel(200, 72 + 15), kSelected);
  EXPECT_GT(Ink(shot, text), 20);

  program.terminate();
  ASSERT_TRUE(program.waitForFinished(60000));
  const std::string output = testsupport::ReadFile(outputFile);
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output;
  EXPECT_EQ(program.exitCode(), 0) << output;
  EXPECT_EQ(output.find("error"), std::string::npos) << output;
}

}  // namespace

int main(int argc, char** argv) {
  // The screen is read back through the X server the program shows on.
  if (std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "xcb", 1);
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
