// A person at the keyboard and mouse of a real X server (Xvfb, input through xdotool's XTEST): typing a
// sentence, double-clicking a word, making it bold, copying it, pasting it at the end and taking the paste back;
// the note read back and the screen are what they expect. With a non-Latin layout alone (Russian), the chords
// are those of the physical keys and the letters are the layout's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QProcess>
#include <string>
#include <vector>
#include <cstdlib>

#include "support/PixelCount.h"
#include "support/ScreenGrab.h"
#include "support/TestSupport.h"
#include "text/TextEditFixture.h"
#include "ui/GlobalManager.h"

namespace {

using texttest::Note;

// Runs xdotool, letting the program handle the input it makes meanwhile.
void Xdotool(const QStringList& args) {
  std::vector<std::string> argv{"xdotool"};
  for (const QString& arg : args) argv.push_back(arg.toStdString());
  const testsupport::ProcessResult run = testsupport::RunProcess(argv, ".");
  ASSERT_EQ(run.exitStatus, 0) << args.join(' ').toStdString() << ": " << run.output;
}

// Dark pixels (text) in an area of the screenshot.
int Ink(const QImage& shot, const QRect& area) {
  return testsupport::CountNear(shot, area, qRgb(0, 0, 0), 110);
}

TEST(TextTypingX, TypeSelectBoldCopyPasteUndo) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  texttest::EditorWindow w(480, 200);
  text::TextEdit* e = w.editor;
  e->SetTFXml(Note("<p/>\n"));
  w.Settle();
  const QString window = QString::number(w.host->winId());
  const auto click = [&](QPoint at, int times) {
    Xdotool({"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()), "click", "--repeat",
             QString::number(times), "--delay", "60", "1"});
    w.Settle();
  };
  const auto keys = [&](const QStringList& args) {
    Xdotool(QStringList{"key", "--delay", "30"} + args);
    w.Settle();
  };

  Xdotool({"windowfocus", window});
  ASSERT_TRUE(testsupport::WaitFor([&] { return QApplication::focusWidget() == w.host || w.host->hasFocus(); }));
  click(QPoint(20, 20), 1);
  ASSERT_EQ(e->GetTextControl()->GetCursors().size(), 1u) << "the click placed the cursor";
  const std::string sentence = "The quick brown fox jumps";
  Xdotool({"type", "--delay", "20", QString::fromStdString(sentence)});
  ASSERT_TRUE(testsupport::WaitFor([&] { return e->GetText() == sentence; })) << e->GetText();
  w.Settle();

  click(w.PointOf(6), 2);  // inside "quick"
  EXPECT_EQ(e->GetSelectedText(), "quick");
  keys({"ctrl+b", "ctrl+c"});
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "quick");
  click(w.PointOf(int(sentence.size())), 1);  // after "jumps"
  keys({"space", "ctrl+v"});
  const std::string bold = "<p><r>The </r><r bold=\"1\">quick</r><r> brown fox jumps";
  EXPECT_EQ(e->GetTFXml(), Note(bold + " quick</r></p>\n"));

  // The pasted word on screen, then gone after undo; the bold word is darker than a plain one as long.
  const QRect pasted(w.PointOf(int(sentence.size()) + 1).x(), w.PointOf(0).y() - 8,
                     w.PointOf(int(sentence.size()) + 6).x() - w.PointOf(int(sentence.size()) + 1).x(), 16);
  const QImage withPaste = testsupport::Screenshot(w.window);
  keys({"ctrl+z"});
  EXPECT_EQ(e->GetTFXml(), Note(bold + " </r></p>\n"));
  EXPECT_EQ(e->GetTextControl()->GetCursors().at(0)->Position(), int(sentence.size()) + 1);
  const QImage shot = testsupport::Screenshot(w.window);
  if (const char* dir = std::getenv("QUORVEL_SCREENSHOT_DIR")) {
    withPaste.save(QString("%1/typing_pasted.png").arg(dir));
    shot.save(QString("%1/typing_undone.png").arg(dir));
  }
  EXPECT_GT(Ink(withPaste, pasted), 30) << "the pasted word shows";
  EXPECT_EQ(Ink(shot, pasted.adjusted(4, 0, 0, 0)), 0) << "undo took it away";
  const auto word = [&](int from, int to) {
    return QRect(w.PointOf(from).x(), w.PointOf(from).y() - 8, w.PointOf(to).x() - w.PointOf(from).x(), 16);
  };
  const int quick = Ink(shot, word(4, 9)), brown = Ink(shot, word(10, 15));
  EXPECT_GT(brown, 20) << "plain text shows";
  EXPECT_GT(quick, brown * 5 / 4) << "the bold word is heavier: " << quick << " against " << brown;
}

TEST(TextTypingX, WithRussianAloneChordsAreThoseOfThePhysicalKeys) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  texttest::EditorWindow w(480, 200);
  text::TextEdit* e = w.editor;
  e->SetTFXml(Note("<p/>\n"));
  w.Settle();
  const QString window = QString::number(w.host->winId());
  // Physical keys by their X key codes: xdotool would type a Latin keysym through a key it maps for the moment.
  const auto keys = [&](const QStringList& args) {
    Xdotool(QStringList{"key", "--delay", "30"} + args);
    w.Settle();
  };
  // Xvfb applies a new keymap to xdotool's device once it has sent a key.
  keys({"shift"});
  QProcess setxkbmap;
  setxkbmap.start("setxkbmap", {"ru"});
  ASSERT_TRUE(setxkbmap.waitForFinished(30000));
  ASSERT_EQ(setxkbmap.exitCode(), 0);
  struct UsLayoutAgain {
    ~UsLayoutAgain() { QProcess::execute("setxkbmap", {"us"}); }
  } usAgain;
  Xdotool({"windowfocus", window});
  ASSERT_TRUE(testsupport::WaitFor([&] { return w.host->hasFocus(); }));
  const QPoint start = w.PointOf(0);
  Xdotool({"mousemove", "--window", window, QString::number(start.x()), QString::number(start.y()), "click", "1"});
  w.Settle();
  keys({"42", "43", "56", "40", "28", "57"});  // G H B D T N: "привет"
  ASSERT_TRUE(testsupport::WaitFor([&] {
    w.Settle();
    return e->GetText() == "привет";
  })) << e->GetText();
  keys({"ctrl+38", "ctrl+56", "ctrl+54"});  // Ctrl+A, Ctrl+B, Ctrl+C
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "привет");
  const QPoint end = w.PointOf(6);
  Xdotool({"mousemove", "--window", window, QString::number(end.x() + 2), QString::number(end.y()), "click", "1"});
  w.Settle();
  keys({"ctrl+55"});  // Ctrl+V
  EXPECT_EQ(e->GetTFXml(), Note("<p><r bold=\"1\">приветпривет</r></p>\n"));
}

}  // namespace

int main(int argc, char** argv) {
  // Real X input reaches the program through the X server.
  if (std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ui::GlobalManager::Startup(testsupport::SourceDir() + "/resources/", "themes/default", "lang/zh_CN");
  const int rc = RUN_ALL_TESTS();
  ui::GlobalManager::Shutdown();
  return rc;
}
