// Code blocks as a person writes them, with real X input: a block read from the file, one made in a short note
// and one made at the end of a note of 150 lines; typing, a paste, Enter and an undo in it, each saved by the timed
// save, Ctrl+S, switching notes, closing the tab and SIGTERM (a cut too, by SIGTERM): the file then holds the
// block's code exactly, with its height following its lines, and no control character however shortcuts were
// pressed in it. Text typed into a block survives a kill -9 once the timed save ran; a block made below the view is
// shown and takes the typing; a click in the note's margin keeps the keyboard with the note. Blocks of a 5 MB line
// and of 100,000 lines open, take keys and are saved, and SIGTERM while they open or after a key ends the program
// with status 0.
#include <gtest/gtest.h>
#include <signal.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <string>

#include "e2e/ProgramDriver.h"
#include "e2e/WindowParts.h"
#include "support/NoteFileCode.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using e2e::Ink;
using e2e::ProgramDriver;
using testsupport::CodeOf;
using testsupport::FileCode;
using testsupport::HasControlCharacters;

std::string Device() { return testsupport::UserFolder() + "/devices/local"; }
std::string Path(const std::string& name) { return Device() + "/" + name + ".jotlet"; }
// Each test starts on a device of its own notes only (the tests of one program share the per-user folder).
void FreshDevice() { fs::remove_all(Device()); }

std::string NoteXml(const std::string& blocks) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tf version=\"1\">\n" + blocks + "</tf>\n";
}
constexpr char kTitle[] = "<p><r>Title of the note</r></p>\n";
constexpr char kLoadedCode[] = "print(42)";

std::string LongNote() {
  std::string blocks;
  for (int i = 1; i <= 150; ++i) blocks += "<p><r>Line " + std::to_string(i) + " of the long note</r></p>\n";
  return NoteXml(blocks);
}

enum class Source { loaded, madeInAShortNote, madeAtTheEndOfALongNote };
enum class Edit { type, paste, enter, undo, cut };
const Edit kEdits[] = {Edit::type, Edit::paste, Edit::enter, Edit::undo, Edit::cut};

std::string NoteFor(Source source) {
  switch (source) {
    case Source::loaded: return NoteXml(std::string(kTitle) + "<code height=\"19\">" + kLoadedCode + "</code>\n");
    case Source::madeInAShortNote: return NoteXml(kTitle);
    case Source::madeAtTheEndOfALongNote: return LongNote();
  }
  return {};
}

// The program with the notes of one run, and what each note's block should hold.
class Writer {
 public:
  static constexpr std::chrono::seconds kOpening{120};
  Writer() : app_(fs::current_path().string() + "/program") {}
  ProgramDriver& app() { return app_; }

  void Start() { app_.Start(); }

  // Opens the note in the tree's row `row` and waits until it shows (a note of megabytes of code takes a while on a
  // busy machine).
  void Open(int row) {
    app_.Click(e2e::RowMiddle(app_, row));
    const QRect text = app_.Find("Quorvel/editor/text", kOpening);
    app_.GrabUntil([&](const QImage& s) { return Ink(s, text) > 100; }, kOpening);
    text_ = text;
  }

  // Puts the caret at the end of the note's code block, making the block first where `source` says so.
  void EnterBlock(Source source) {
    app_.Click(text_.left() + 120, text_.top() + 12);  // the note's first line
    if (source == Source::loaded) {
      app_.Key("Down");
      app_.Key("ctrl+End");
    } else {
      if (source == Source::madeAtTheEndOfALongNote)
        e2e::Xdotool({"key", "--clearmodifiers", "--delay", "15", "--repeat", "149", "Down"});
      app_.Click(app_.Find("Quorvel/tool_code").center());
    }
  }

  // Waits until the text's area shows something else than `before` and then stays as it is for a while: the keys
  // sent have all been taken.
  void WaitUntilShown(const QImage& before) {
    app_.GrabUntil([&](const QImage& s) { return e2e::Difference(before, s, text_, 0) > 0; });
    QImage last = app_.Grab();
    int same = 0;
    app_.GrabUntil([&](const QImage& s) {
      same = e2e::Difference(last, s, text_, 0) == 0 ? same + 1 : 0;
      last = s;
      return same >= 3;
    });
  }

  // Makes `edit` in the block whose code is `code` now; answers the code it should hold afterwards. With
  // `lastKeyAlone`, what comes before the edit's last key is saved first (Ctrl+S) and shown, and the last key
  // alone is left unsaved: once the screen differs from BeforeLastKey(), the program has taken every key.
  std::string MakeEdit(Edit edit, const std::string& code, int step, const std::string& file,
                       bool lastKeyAlone = false) {
    const std::string mark = std::to_string(step);
    const auto beforeLastKey = [&](const std::string& codeNow) {
      if (lastKeyAlone) beforeLastKey_ = Settled(file, codeNow);
    };
    switch (edit) {
      case Edit::type:
        app_.Type(QString::fromStdString("t"));
        beforeLastKey(code + "t");
        app_.Type(QString::fromStdString(mark));
        return code + "t" + mark;
      case Edit::paste: {
        // The block's last line, copied and pasted after itself.
        const std::string typed = code + "p" + mark;
        app_.Type(QString::fromStdString("p" + mark));
        app_.Key("shift+Home");
        app_.Key("ctrl+c");
        app_.Key("End");
        beforeLastKey(typed);
        app_.Key("ctrl+v");
        const std::string line = typed.substr(typed.rfind('\n') == std::string::npos ? 0 : typed.rfind('\n') + 1);
        return typed + line;
      }
      case Edit::enter:
        if (lastKeyAlone) {  // a change the file shows first
          app_.Type(QString::fromStdString("e" + mark));
          beforeLastKey(code + "e" + mark);
          app_.Key("Return");
          return code + "e" + mark + "\n";
        }
        app_.Key("Return");
        return code + "\n";
      case Edit::undo: {
        // Typed and saved first, so that the undo is a change the file has to follow.
        app_.Type(QString::fromStdString("u" + mark));
        app_.Key("ctrl+s");
        ExpectFileCode(file, code + "u" + mark, "before the undo");
        beforeLastKey(code + "u" + mark);
        app_.Key("ctrl+z");
        return code;
      }
      case Edit::cut:
        // The last character typed, selected and cut.
        app_.Type(QString::fromStdString("c" + mark + "x"));
        app_.Key("shift+Left");
        beforeLastKey(code + "c" + mark + "x");
        app_.Key("ctrl+x");
        return code + "c" + mark;
    }
    return code;
  }
  const QImage& BeforeLastKey() const { return beforeLastKey_; }

  // Saves with Ctrl+S and waits until the file holds `code` (the program has taken the keys before), then until
  // the text's area stays as it is for a while; answers that picture.
  QImage Settled(const std::string& file, const std::string& code) {
    app_.Key("ctrl+s");
    ExpectFileCode(file, code, "before the edit's last key");
    QImage last = app_.Grab();
    int same = 0;
    app_.GrabUntil([&](const QImage& s) {
      same = e2e::Difference(last, s, text_, 0) == 0 ? same + 1 : 0;
      last = s;
      return same >= 3;
    });
    return last;
  }

  // Waits until the note's file holds `code` in its block; expects its bytes free of control characters and the
  // block's height to be that of its lines.
  void ExpectFileCode(const std::string& file, const std::string& code, const std::string& when) {
    FileCode block;
    std::string bytes;
    testsupport::WaitFor(
        [&] {
          bytes = testsupport::ReadFile(file);
          block = CodeOf(bytes);
          return block.found && block.code == code;
        },
        std::chrono::seconds(30));
    EXPECT_EQ(block.code, code) << when << ": the file holds\n" << bytes;
    EXPECT_FALSE(HasControlCharacters(bytes)) << when << ": the file holds\n" << bytes;
    const int lines = 1 + int(std::count(code.begin(), code.end(), '\n'));
    if (lineHeight < 0 && block.height > 0 && block.height % lines == 0) lineHeight = block.height / lines;
    if (lineHeight > 0) {
      EXPECT_EQ(block.height, lines * lineHeight) << when << ": " << lines << " lines";
    }
  }

  // The block's caret line is in the text's area.
  void ExpectCaretInView(const std::string& when) {
    const QRect caret = app_.Find("Quorvel/editor/caret");
    EXPECT_TRUE(text_.contains(caret)) << when << ": the caret " << caret.top() << " to " << caret.bottom()
                                       << ", the text " << text_.top() << " to " << text_.bottom();
  }

  const QRect& text() const { return text_; }
  // The height of one line of code in the file, as the first file read shows it.
  static inline int lineHeight = -1;

 private:
  ProgramDriver app_;
  QRect text_;
  QImage beforeLastKey_;
};

const char* Name(Edit edit) {
  switch (edit) {
    case Edit::type: return "type";
    case Edit::paste: return "paste";
    case Edit::enter: return "Enter";
    case Edit::undo: return "undo";
    case Edit::cut: return "cut";
  }
  return "";
}

class CodeBlockSaves : public testing::TestWithParam<Source> {};

// Each edit, in a note of its own, saved in turn by the timed save, Ctrl+S (after shortcuts that must insert
// nothing), switching to another note and back, and closing the tab.
TEST_P(CodeBlockSaves, EveryEditIsSavedWhileTheProgramRuns) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  FreshDevice();
  const std::string names[] = {"A type", "B paste", "C enter", "D undo"};
  for (const std::string& name : names) testsupport::WriteFile(Path(name), NoteFor(GetParam()));
  testsupport::WriteFile(Path("E other"), NoteXml("<p><r>Another note</r></p>\n"));
  Writer w;
  w.Start();
  for (int n = 0; n < 4; ++n) {
    const Edit edit = kEdits[n];
    SCOPED_TRACE(Name(edit));
    const std::string file = Path(names[n]);
    const int row = n + 1;
    w.Open(row);
    w.EnterBlock(GetParam());
    std::string code = GetParam() == Source::loaded ? kLoadedCode : "";
    int step = 0;

    code = w.MakeEdit(edit, code, step++, file);
    w.ExpectFileCode(file, code, "after the timed save");
    w.ExpectCaretInView("after the edit");

    code = w.MakeEdit(edit, code, step++, file);
    for (const char* shortcut : {"ctrl+b", "ctrl+q", "ctrl+e", "ctrl+r", "ctrl+1", "alt+1", "Escape"})
      w.app().Key(shortcut);
    w.app().Key("ctrl+s");
    w.ExpectFileCode(file, code, "after Ctrl+S");

    code = w.MakeEdit(edit, code, step++, file);
    w.app().Click(e2e::RowMiddle(w.app(), 5));  // the other note
    w.ExpectFileCode(file, code, "after switching to another note");
    w.Open(row);  // back: the caret is still in the block
    code = w.MakeEdit(edit, code, step++, file);
    w.ExpectFileCode(file, code, "after switching back and the timed save");

    code = w.MakeEdit(edit, code, step++, file);
    w.app().Key("ctrl+w");
    w.ExpectFileCode(file, code, "after closing the tab");
  }
  ASSERT_TRUE(w.app().CloseAndWait(std::chrono::seconds(60))) << w.app().Output();
}

// Each edit, in a run of its own, then SIGTERM once the program has shown the edit's last key (and saved what
// came before it): the program saves the block on its way out.
TEST_P(CodeBlockSaves, EveryEditIsSavedOnSigterm) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  FreshDevice();
  for (const Edit edit : kEdits) {
    SCOPED_TRACE(Name(edit));
    const std::string file = Path("Note");
    testsupport::WriteFile(file, NoteFor(GetParam()));
    Writer w;
    w.Start();
    w.Open(1);
    w.EnterBlock(GetParam());
    const std::string code = w.MakeEdit(edit, GetParam() == Source::loaded ? kLoadedCode : "", 0, file, true);
    // The edit's last key has reached the program before the signal.
    w.WaitUntilShown(w.BeforeLastKey());
    w.app().Signal(SIGTERM);
    ASSERT_TRUE(w.app().WaitForExit(std::chrono::seconds(60)));
    w.ExpectFileCode(file, code, "after SIGTERM");
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, CodeBlockSaves,
                         testing::Values(Source::loaded, Source::madeInAShortNote, Source::madeAtTheEndOfALongNote));

TEST(CodeBlocks, TextTypedIntoABlockSurvivesAKillAfterTheTimedSave) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  FreshDevice();
  const std::string file = Path("Code");
  testsupport::WriteFile(file, NoteFor(Source::loaded));
  {
    Writer w;
    w.Start();
    w.Open(1);
    w.EnterBlock(Source::loaded);
    w.app().Type(" # added in code");
    w.ExpectFileCode(file, "print(42) # added in code", "after the timed save");
    w.app().Signal(SIGKILL);
    ASSERT_TRUE(w.app().WaitForExit(std::chrono::seconds(30)));
  }
  Writer again;
  again.Start();
  again.Open(1);
  ProgramDriver::Keep(again.app().Grab(), "code-block-after-kill");
  EXPECT_EQ(CodeOf(testsupport::ReadFile(file)).code, "print(42) # added in code");
  // The block shows it: the caret at the end of the code is well past where "print(42)" alone would end.
  again.EnterBlock(Source::loaded);
  QRect caret;
  testsupport::WaitFor(
      [&] {
        caret = again.app().Find("Quorvel/editor/caret");
        return caret.left() - again.text().left() > 150;
      },
      std::chrono::seconds(30));
  EXPECT_GT(caret.left() - again.text().left(), 150) << "the added words do not show";
  ASSERT_TRUE(again.app().CloseAndWait(std::chrono::seconds(60))) << again.app().Output();
  EXPECT_EQ(CodeOf(testsupport::ReadFile(file)).code, "print(42) # added in code") << "nothing was lost on the way";
}

TEST(CodeBlocks, ABlockMadeAtTheEndOfALongNoteIsInViewAndTakesTheTyping) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  FreshDevice();
  const std::string file = Path("Long");
  testsupport::WriteFile(file, LongNote());
  Writer w;
  w.Start();
  w.Open(1);
  w.EnterBlock(Source::madeAtTheEndOfALongNote);
  // The block shows, with the caret: the light grey of its line numbers' margin at the caret's line.
  QRect caret;
  const auto blockAtCaret = [&](const QImage& s) {
    caret = w.app().Find("Quorvel/editor/caret");
    const QRgb margin = s.pixel(w.text().left() + 4, caret.center().y());
    return w.text().contains(caret) && margin != qRgb(255, 255, 255) && qGray(margin) > 200;
  };
  const QImage made = w.app().GrabUntil(blockAtCaret);
  ProgramDriver::Keep(made, "code-block-made-at-the-end");
  EXPECT_TRUE(blockAtCaret(made)) << "no code block in view where the caret is";
  w.ExpectCaretInView("after making the block");
  const int inkBefore = Ink(made, QRect(w.text().left(), caret.top(), w.text().width() - 30, caret.height()));
  w.app().Type("in view");
  const QImage typed = w.app().GrabUntil([&](const QImage& s) {
    return Ink(s, QRect(w.text().left(), caret.top(), w.text().width() - 30, caret.height())) > inkBefore + 50;
  });
  ProgramDriver::Keep(typed, "code-block-typed-at-the-end");
  EXPECT_GT(Ink(typed, QRect(w.text().left(), caret.top(), w.text().width() - 30, caret.height())), inkBefore + 50)
      << "the typing does not show in the block";
  w.ExpectFileCode(file, "in view", "after the timed save");
  for (int i = 0; i < 30; ++i) w.app().Key("Return");
  w.app().Type("still in view");
  w.ExpectFileCode(file, "in view" + std::string(30, '\n') + "still in view", "after 30 lines");
  w.ExpectCaretInView("after 30 lines");
  ASSERT_TRUE(w.app().CloseAndWait(std::chrono::seconds(60))) << w.app().Output();
}

// Blocks far larger than a screen: a line of 5 MB, and 100,000 lines.
struct LongBlock {
  const char* name;
  std::string code;
};

void PrintTo(const LongBlock& block, std::ostream* os) { *os << block.name; }

LongBlock OneLongLine() {
  const std::string part = "total = total + compute(values, 42); ";
  return {"a 5 MB line", e2e::Repeat(part, int((5 << 20) / part.size()))};
}

LongBlock ManyLines() {
  std::string code;
  for (int i = 1; i <= 100000; ++i)
    code += "    result_" + std::to_string(i) + " = compute(values, " + std::to_string(i) + ");\n";
  code.pop_back();
  return {"100,000 lines", code};
}

class LongCodeBlocks : public testing::TestWithParam<LongBlock> {
 protected:
  // Waits until the note's file holds `code` in its block; says what differs when it does not.
  static void ExpectSaved(const std::string& file, const std::string& code, const char* when) {
    std::string saved;
    testsupport::WaitFor(
        [&] {
          saved = CodeOf(testsupport::ReadFile(file)).code;
          return saved == code;
        },
        std::chrono::seconds(60));
    const size_t tail = std::min<size_t>(saved.size(), 40);
    EXPECT_TRUE(saved == code) << when << ": the file's code has " << saved.size() << " bytes (expected "
                               << code.size() << "), ending \"" << saved.substr(saved.size() - tail) << "\"";
  }
  // Loading megabytes of code keeps the UI thread busy for seconds, many more on a loaded machine: the exit's wait
  // for it (10 s by default, then the process ends with status 255) is given a limit that fits such a machine.
  static void AllowSlowLoading(ProgramDriver& app) { app.SetEnv("QUORVEL_EXIT_SCRIPT_LIMIT_MS", "60000"); }
  static void ExpectCleanExit(ProgramDriver& app, const char* when) {
    ASSERT_TRUE(app.WaitForExit(std::chrono::seconds(120))) << when;
    EXPECT_TRUE(app.ExitedNormally()) << when;
    EXPECT_EQ(app.ExitCode(), 0) << when << ":\n" << app.Output();
  }
};

// SIGTERM while the note opens; then a key typed at the block's end, saved by the timed save, another key and
// SIGTERM at once: the program ends with status 0 each time, and the file holds the code with each key.
TEST_P(LongCodeBlocks, OpenTakeKeysSaveAndEndOnSigterm) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  FreshDevice();
  const std::string file = Path("Long code");
  const std::string& code = GetParam().code;
  testsupport::WriteFile(file, NoteXml(std::string(kTitle) + "<code>" + code + "</code>\n"));
  {
    Writer w;
    AllowSlowLoading(w.app());
    w.Start();
    w.app().Click(e2e::RowMiddle(w.app(), 1));
    w.app().Signal(SIGTERM);
    ExpectCleanExit(w.app(), "SIGTERM while the note opens");
  }
  ExpectSaved(file, code, "after SIGTERM while the note opened");
  Writer w;
  AllowSlowLoading(w.app());
  w.Start();
  w.Open(1);
  w.EnterBlock(Source::loaded);
  w.app().Type("X");
  ExpectSaved(file, code + "X", "after the timed save");
  const QImage before = w.app().Grab();
  w.app().Type("Y");
  w.WaitUntilShown(before);
  w.app().Signal(SIGTERM);
  ExpectCleanExit(w.app(), "SIGTERM after a key");
  ExpectSaved(file, code + "XY", "after SIGTERM");
}

INSTANTIATE_TEST_SUITE_P(Blocks, LongCodeBlocks, testing::Values(OneLongLine(), ManyLines()));

TEST(Margins, AClickInTheNotesMarginKeepsTheKeyboardWithTheNote) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  FreshDevice();
  const std::string file = Path("Margin");
  testsupport::WriteFile(file, NoteXml("<p><r>First line</r></p>\n<p><r>Second line</r></p>\n"));
  Writer w;
  w.Start();
  w.Open(1);
  const QRect editor = w.app().Find("Quorvel/editor");
  ASSERT_LT(editor.left() + 10, w.text().left()) << "the note has a margin left of its text";
  // Left of the second line, in the margin; then on the right, past the first line's end.
  w.app().Click(editor.left() + 6, w.text().top() + 42);
  w.app().Type("X ");
  w.app().Click(editor.right() - 4, w.text().top() + 12);
  w.app().Type(" Y");
  w.app().Key("ctrl+s");
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        const std::string bytes = testsupport::ReadFile(file);
        return bytes.find("First line Y") != std::string::npos && bytes.find("X Second line") != std::string::npos;
      },
      std::chrono::seconds(30)))
      << testsupport::ReadFile(file);
  ASSERT_TRUE(w.app().CloseAndWait(std::chrono::seconds(60))) << w.app().Output();
}

}  // namespace
