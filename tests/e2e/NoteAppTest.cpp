// The program as a person uses it, on an X server of its own with real input: a first start shows the welcome
// note; a folder (named in the rename box) and a note in it are made through the row menus; a heading, a list,
// bold text, Chinese text with an emoji and a code block are typed and saved; the note is renamed in the rename
// box; the window closes with status 0, leaving the note's XML in its file and a commit in the device's
// history; after a restart the note opens under its new name with the same text, and a note deleted through
// its menu stays gone after the next restart. A second start on the same per-user folder says why it ends, on
// the terminal, and leaves the first one running. A skin that moves the tree, the editor and the toolbar moves the
// clicks with them: they go where the program reports its controls.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <cstdlib>
#include <filesystem>

#include "e2e/ProgramDriver.h"
#include "e2e/WindowParts.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using e2e::Ink;
using e2e::PickFromRowMenu;
using e2e::ProgramDriver;
using e2e::Row;
using e2e::RowMiddle;
using e2e::RowName;

constexpr QRgb kSelectedRow = 0xFF457B9D;

// A point of the row's background, right of its name and left of its button.
QPoint RowBackground(const ProgramDriver& app, int row) {
  const QRect r = Row(app, row);
  return QPoint(r.right() - 60, r.center().y());
}

std::string Device() { return testsupport::UserFolder() + "/devices/local"; }

std::string Git(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"git", "-C", Device()};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::RunProcess(argv, Device()).output;
}

// Types one character outside the keyboard map. Left to itself, xdotool maps it onto a spare key and undoes the
// mapping right after the key, so a busy program may read the keymap back without it. The character is mapped
// onto a spare key here and left there, and typed again until the saved note holds `expected`.
void TypeUnmapped(const ProgramDriver& app, const QString& character, const std::string& file,
                  const std::string& expected) {
  const uint keysym = 0x1000000 + character.toUcs4().at(0);
  testsupport::RunProcess({"xmodmap", "-e", "keycode 248 = 0x" + QString::number(keysym, 16).toStdString()}, ".");
  for (int attempt = 0; attempt < 5; ++attempt) {
    app.Type(character);
    if (testsupport::WaitFor([&] { return testsupport::ReadFile(file).find(expected) != std::string::npos; },
                             std::chrono::seconds(5)))
      return;
  }
  FAIL() << "could not type " << character.toStdString();
}

// The y of the last line of text in the editor (the caret's line when it is the last).
int LastLineY(const QImage& shot, const QRect& editor) {
  for (int y = editor.bottom(); y > editor.top(); --y)
    if (Ink(shot, QRect(editor.left(), y, editor.width(), 1)) > 0) return y - 7;
  return editor.top() + 10;
}

// The rows of text in the editor: each [top, bottom] band of rows with ink, from the top.
std::vector<std::pair<int, int>> TextLines(const QImage& shot, const QRect& editor) {
  std::vector<std::pair<int, int>> lines;
  int top = -1;
  for (int y = editor.top(); y <= editor.bottom(); ++y) {
    const bool ink = Ink(shot, QRect(editor.left(), y, editor.width(), 1)) > 0;
    if (ink && top < 0) top = y;
    if (!ink && top >= 0) {
      lines.emplace_back(top, y - 1);
      top = -1;
    }
  }
  return lines;
}

// Chinese text and an emoji draw as glyphs, not as the boxes of missing glyphs: on the line of "旅行 😀" the
// two characters (one em each) differ from each other, as boxes would not, and the emoji has colour.
void ExpectGlyphsNotBoxes(const QImage& shot, const QRect& editor, std::pair<int, int> line) {
  int x0 = editor.left();
  while (x0 < editor.right() && Ink(shot, QRect(x0, line.first, 1, line.second - line.first + 1)) == 0) ++x0;
  const int em = line.second - line.first + 1;
  const QRect first(x0, line.first, em, em), second(x0 + em, line.first, em, em);
  EXPECT_GT(Ink(shot, first), em) << "no ink where the first character is";
  const QImage a = shot.copy(first), b = shot.copy(second);
  EXPECT_GT(e2e::Difference(a, b, QRect(0, 0, em, em)), 0.1) << "two different characters look the same";
  EXPECT_GT(e2e::Colourful(shot, QRect(x0 + 2 * em, line.first - 4, 3 * em, em + 8)), 20) << "the emoji has no colour";
}

TEST(NoteApp, MakeWriteRestartAndDeleteANote) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  const std::string work = fs::current_path().string() + "/program";
  const std::string folder = Device() + "/Travel";
  const std::string note = folder + "/Untitled.jotlet";
  const std::string renamed = folder + "/Mountains.jotlet";

  // A first start shows the device and the welcome note.
  ProgramDriver app(work);
  app.Start();
  EXPECT_TRUE(fs::exists(Device() + "/Welcome.jotlet"));
  const QRect editor = app.Find("Quorvel/editor");
  QImage shot = app.GrabUntil([&](const QImage& s) { return Ink(s, editor) > 500; });
  ProgramDriver::Keep(shot, "1-first-start");
  EXPECT_GT(Ink(shot, editor), 500) << "the welcome note is not shown";
  const QRect welcomeRow1 = Row(app, 1);
  EXPECT_GT(Ink(shot, QRect(welcomeRow1.left() + 40, welcomeRow1.center().y() - 8, 150, 16)), 20)
      << "the welcome note is not in the tree";

  // A folder through the device's menu, named at once in the rename box, then a note in it through the
  // folder's menu.
  PickFromRowMenu(app, 0, "new_folder");
  ASSERT_TRUE(testsupport::WaitFor([&] { return fs::is_directory(Device() + "/New folder"); }, std::chrono::seconds(20)));
  const QRect renameBox = Row(app, 1).adjusted(40, 2, -20, -2);
  shot = app.GrabUntil([&](const QImage& s) { return s.pixel(renameBox.left() + 6, renameBox.center().y()) != 0xFFF3F4F6; });
  ProgramDriver::Keep(shot, "2-rename-box");
  app.Type("Travel");
  app.Key("Return");
  ASSERT_TRUE(testsupport::WaitFor([&] { return fs::is_directory(folder); }, std::chrono::seconds(20)));
  PickFromRowMenu(app, 1, "new_note");
  ASSERT_TRUE(testsupport::WaitFor([&] { return fs::exists(note); }, std::chrono::seconds(20)));
  const QRect noteRow = Row(app, 2);
  const QRect noteName(noteRow.left() + 50, noteRow.center().y() - 8, 150, 16);
  shot = app.GrabUntil([&](const QImage& s) { return Ink(s, noteName) > 20; });
  ProgramDriver::Keep(shot, "3-new-note");
  EXPECT_GT(Ink(shot, noteName), 20) << "the new note is not in the tree";

  // Writing: a click puts the caret into the empty note.
  const QPoint toolList = app.Find("Quorvel/tool_list").center(), toolCode = app.Find("Quorvel/tool_code").center();
  app.Click(e2e::InText(app));
  app.Key("alt+1");
  app.Type("Trip to the mountains");
  app.Key("Return");
  app.Key("alt+0");
  app.Click(toolList);
  app.Type("Passport");
  app.Key("Return");
  app.Type("Boots");
  app.Key("Return");
  app.Click(toolList);
  app.Type("Important");
  // Bold: the word is selected with a double click and made bold with Ctrl+B.
  shot = app.GrabUntil([&](const QImage& s) { return Ink(s, editor) > 300; });
  const int boldLine = LastLineY(shot, editor);
  app.Move(editor.left() + 20, boldLine);
  e2e::Xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
  app.Key("ctrl+b");
  app.Click(editor.right() - 30, boldLine);  // the caret to the end of the line
  app.Key("End");
  app.Key("Return");
  TypeUnmapped(app, QString::fromUtf8("旅"), note, "旅");
  TypeUnmapped(app, QString::fromUtf8("行"), note, "旅行");
  app.Type(" ");
  TypeUnmapped(app, QString::fromUtf8("😀"), note, "旅行 😀");
  app.Key("Return");
  app.Click(toolCode);
  app.Type("print(1)");
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        const std::string xml = testsupport::ReadFile(note);
        return xml.find("print(1)") != std::string::npos;
      },
      std::chrono::seconds(20)))
      << testsupport::ReadFile(note);
  const QImage writtenShot = app.Grab();
  ProgramDriver::Keep(writtenShot, "4-written");
  // Lines: the heading, two list items, the bold word, the Chinese line, the code block.
  const auto lines = TextLines(writtenShot, editor);
  ASSERT_GE(lines.size(), 5u);
  ExpectGlyphsNotBoxes(writtenShot, editor, lines[4]);
  const std::string written = testsupport::ReadFile(note);
  struct Part {
    const char* what;
    const char* text;
  } parts[] = {
      {"the note format", "<tf version=\"1\">"},
      {"a heading", "<p heading=\"1\"><r>Trip to the mountains</r></p>"},
      {"a list", "<p type=\"list\" level=\"1\"><r>Passport</r></p>"},
      {"bold text", "<r bold=\"1\">Important</r>"},
      {"Chinese text with an emoji", "旅行 😀"},
      {"a code block", ">print(1)</code>"},
  };
  for (const Part& part : parts) EXPECT_NE(written.find(part.text), std::string::npos) << part.what << "\n" << written;

  // The note is renamed in the rename box (the first item of its menu), its name selected.
  const QImage beforeRename = app.Grab();
  const QPoint inRenameBox(noteRow.left() + 55, noteRow.center().y());
  PickFromRowMenu(app, 2, "rename");
  shot = app.GrabUntil([&](const QImage& s) {
    return s.pixel(inRenameBox) != 0xFFF3F4F6 && s.pixel(inRenameBox) != kSelectedRow;
  });
  app.Type("Mountains");
  app.Key("Return");
  ASSERT_TRUE(testsupport::WaitFor([&] { return fs::exists(renamed) && !fs::exists(note); }, std::chrono::seconds(20)));
  // The tab and the row show the new name.
  const QRect header = app.Find("Quorvel/box_header");
  const QRect tabTitle(header.left() + 129, header.top() + 3, 120, 26);
  const QRect noteRowName = RowName(app, 2);
  const auto retitled = [&](const QImage& s) {
    return e2e::Difference(s, beforeRename, tabTitle) > 0.02 && e2e::Difference(s, beforeRename, noteRowName) > 0.02;
  };
  shot = app.GrabUntil(retitled);
  ProgramDriver::Keep(shot, "5-renamed");
  EXPECT_TRUE(retitled(shot)) << "the tab or the tree kept the old name";

  // The window closes with status 0; the history holds the note as saved.
  ASSERT_TRUE(app.CloseAndWait(std::chrono::seconds(60))) << app.Output();
  EXPECT_TRUE(app.ExitedNormally());
  EXPECT_EQ(app.ExitCode(), 0) << app.Output();
  EXPECT_EQ(testsupport::ReadFile(renamed), written);
  EXPECT_EQ(Git({"show", "HEAD:Travel/Mountains.jotlet"}), written);

  // After a restart the note is in its folder and opens with the same text, drawn the same way.
  ProgramDriver again(work);
  again.Start();
  again.Click(RowMiddle(again, 1));  // the folder opens
  shot = again.GrabUntil([&](const QImage& s) { return Ink(s, noteName) > 20; });
  again.Click(RowMiddle(again, 2));  // the note opens
  const QImage reopened = again.GrabUntil([&](const QImage& s) { return Ink(s, editor) > 300; });
  ProgramDriver::Keep(reopened, "6-reopened");
  EXPECT_EQ(reopened.pixel(RowBackground(again, 2)), kSelectedRow);
  // The heading and the list draw as they did while they were written.
  const QRect heading(editor.left(), editor.top(), 300, 40), list(editor.left(), editor.top() + 40, 300, 50);
  EXPECT_GT(Ink(reopened, heading), 200);
  EXPECT_LT(e2e::Difference(writtenShot, reopened, heading), 0.01);
  EXPECT_LT(e2e::Difference(writtenShot, reopened, list), 0.01);
  EXPECT_EQ(testsupport::ReadFile(renamed), written) << "opening a note writes nothing";
  // The row below the note: the welcome note, which moves up once the note is gone.
  const QImage welcomeRow = reopened.copy(RowName(again, 3));

  // Deleting it through its menu, confirmed in the question that follows.
  PickFromRowMenu(again, 2, "delete");
  const QRect question = e2e::ConfirmQuestion(again);
  shot = again.GrabUntil([&](const QImage& s) { return Ink(s, question) > 50; });
  ProgramDriver::Keep(shot, "7-confirm-delete");
  ASSERT_GT(Ink(shot, question), 50) << "no question before the delete";
  e2e::Confirm(again);
  ASSERT_TRUE(testsupport::WaitFor([&] { return !fs::exists(renamed); }, std::chrono::seconds(20)));
  const auto welcomeMovedUp = [&](const QImage& s) {
    return e2e::Difference(s.copy(noteRowName), welcomeRow, welcomeRow.rect()) < 0.01;
  };
  shot = again.GrabUntil(welcomeMovedUp);
  ProgramDriver::Keep(shot, "8-deleted");
  EXPECT_TRUE(welcomeMovedUp(shot)) << "the tree still shows the note";
  ASSERT_TRUE(again.CloseAndWait(std::chrono::seconds(60))) << again.Output();
  EXPECT_EQ(again.ExitCode(), 0) << again.Output();

  // Gone after a restart too.
  ProgramDriver last(work);
  last.Start();
  last.Click(RowMiddle(last, 1));
  const QPoint folderBackground = RowBackground(last, 1);
  shot = last.GrabUntil([&](const QImage& s) { return s.pixel(folderBackground) == kSelectedRow; });
  shot = last.GrabUntil(welcomeMovedUp);
  EXPECT_FALSE(fs::exists(renamed));
  EXPECT_TRUE(welcomeMovedUp(shot)) << "the deleted note came back";
  ASSERT_TRUE(last.CloseAndWait(std::chrono::seconds(60))) << last.Output();
  EXPECT_EQ(last.ExitCode(), 0) << last.Output();
}

TEST(NoteApp, ASecondStartOnTheSamePerUserFolderSaysWhyAndEnds) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  const QString data = QString::fromStdString(fs::current_path().string() + "/second-start-data");
  const std::string work = fs::current_path().string() + "/second-start";
  ProgramDriver first(work);
  first.SetEnv("XDG_DATA_HOME", data);
  first.Start();

  // The second start, as from a terminal: the reason on its standard error, a status that is not 0, no window.
  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", data);
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  second.setProcessEnvironment(env);
  second.setWorkingDirectory(QString::fromStdString(work));
  second.start(QUORVEL_PROGRAM, {});
  ASSERT_TRUE(second.waitForFinished(60000)) << "the second start keeps running";
  const std::string error = second.readAllStandardError().toStdString();
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_NE(second.exitCode(), 0);
  EXPECT_NE(error.find("Quorvel is already running for the per-user folder " + data.toStdString()), std::string::npos)
      << error;

  // The first one goes on: a note typed into is saved, and it ends as usual.
  first.Click(RowMiddle(first, 1));
  const QRect editor = first.Find("Quorvel/editor");
  first.GrabUntil([&](const QImage& s) { return Ink(s, editor) > 100; });
  first.Click(e2e::InText(first));
  first.Key("ctrl+End");
  first.Type(" still here");
  const std::string welcome = data.toStdString() + "/quorvel-word/devices/local/Welcome.jotlet";
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return testsupport::ReadFile(welcome).find("still here") != std::string::npos; }, std::chrono::seconds(60)))
      << first.Output();
  ASSERT_TRUE(first.CloseAndWait(std::chrono::seconds(60))) << first.Output();
  EXPECT_EQ(first.ExitCode(), 0) << first.Output();
}

// Resources whose main window has a sidebar 100 px wider and its toolbar's buttons 40 px further right; the rest
// links to the source tree's.
void MovedSkinResources(const std::string& work) {
  const fs::path source = fs::path(testsupport::SourceDir()) / "resources", target = fs::path(work) / "resources";
  const fs::path theme = "themes/default", main = theme / "main";
  fs::remove_all(target);
  fs::create_directories(target / main);
  const auto linkAllBut = [&](const fs::path& folder, const std::string& but) {
    for (const auto& entry : fs::directory_iterator(source / folder))
      if (entry.path().filename() != but) fs::create_symlink(entry.path(), target / folder / entry.path().filename());
  };
  linkAllBut("", "themes");
  linkAllBut(theme, "main");
  linkAllBut(main, "Quorvel");
  std::string skin = testsupport::ReadFile((source / main / "Quorvel").string());
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"<VBox width=\"260\"", "<VBox width=\"360\""},
                                 {"padding=\"8,4,12,4\"", "padding=\"48,4,12,4\""}}) {
    const size_t at = skin.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    skin.replace(at, from.size(), to);
  }
  testsupport::WriteFile((target / main / "Quorvel").string(), skin);
}

// The clicks follow a skin that moves the tree, its menus, the editor and the toolbar.
TEST(NoteApp, ASkinThatMovesControlsMovesTheClicksWithThem) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  const std::string work = fs::current_path().string() + "/moved-skin";
  const std::string data = fs::current_path().string() + "/moved-skin-data";
  ASSERT_NO_FATAL_FAILURE(MovedSkinResources(work));
  ProgramDriver app(work);
  app.SetEnv("XDG_DATA_HOME", QString::fromStdString(data));
  app.Start();
  EXPECT_EQ(app.Find("Quorvel/note_tree").width(), 360);

  PickFromRowMenu(app, 0, "new_note");
  const std::string note = data + "/quorvel-word/devices/local/Untitled.jotlet";
  ASSERT_TRUE(testsupport::WaitFor([&] { return fs::exists(note); }, std::chrono::seconds(20))) << app.Output();
  app.Click(app.Find("Quorvel/editor").center());
  app.Click(app.Find("Quorvel/tool_list").center());
  app.Type("Moved");
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return testsupport::ReadFile(note).find("<p type=\"list\" level=\"1\"><r>Moved</r></p>") != std::string::npos; },
      std::chrono::seconds(30)))
      << testsupport::ReadFile(note);
  ASSERT_TRUE(app.CloseAndWait(std::chrono::seconds(60))) << app.Output();
  EXPECT_EQ(app.ExitCode(), 0) << app.Output();
}

}  // namespace

int main(int argc, char** argv) {
  // The screen is read back through the X server the program shows on.
  if (std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "xcb", 1);
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
