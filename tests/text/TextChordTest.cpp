// The editor's key chords and clipboard through window input: the chord table, pasting text and pictures,
// clearing a note and taking it back.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <filesystem>
#include <functional>

#include "common/KeyNames.h"
#include "common/Log.h"
#include "common/Uuid.h"
#include "data/DataSourceDeviceLocal.h"
#include "desktop/Clipboard.h"
#include "support/TestSupport.h"
#include "text/TextEditFixture.h"
#include "text/TextEditKeyEvent.h"
#include "thread/NoteThread.h"

namespace {

namespace fs = std::filesystem;
using texttest::EditorWindow;
using texttest::Note;

// Pasted pictures are written on the IO thread.
class WorkerThreads : public ::testing::Environment {
 public:
  void SetUp() override { thread::NoteMainLoop::CreateThreads(); }
  void TearDown() override { thread::NoteMainLoop::StopThreads(); }
};
[[maybe_unused]] ::testing::Environment* const kThreads = ::testing::AddGlobalTestEnvironment(new WorkerThreads);

QClipboard* Clipboard() { return QGuiApplication::clipboard(); }

// One key as a person presses it: the Qt key, the modifiers held and the text the key types.
struct Chord {
  int key;
  Qt::KeyboardModifiers modifiers;
  QString text;
};
const Chord kCtrlA{Qt::Key_A, Qt::ControlModifier, QString(QChar(1))};
const Chord kCtrlB{Qt::Key_B, Qt::ControlModifier, QString(QChar(2))};
const Chord kCtrlC{Qt::Key_C, Qt::ControlModifier, QString(QChar(3))};
const Chord kCtrlD{Qt::Key_D, Qt::ControlModifier, QString(QChar(4))};
const Chord kCtrlL{Qt::Key_L, Qt::ControlModifier, QString(QChar(12))};
const Chord kCtrlV{Qt::Key_V, Qt::ControlModifier, QString(QChar(22))};
const Chord kCtrlX{Qt::Key_X, Qt::ControlModifier, QString(QChar(24))};
const Chord kCtrlY{Qt::Key_Y, Qt::ControlModifier, QString(QChar(25))};
const Chord kCtrlZ{Qt::Key_Z, Qt::ControlModifier, QString(QChar(26))};
const Chord kCtrlEnter{Qt::Key_Return, Qt::ControlModifier, "\r"};
const Chord kCtrlShiftEnter{Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, "\r"};
const Chord kF8{Qt::Key_F8, Qt::NoModifier, {}};

class TextChordTest : public ::testing::Test {
 protected:
  // A new editor (with no cursor) holding the note.
  void Load(const std::string& blocks, data::IDataSourceDevice* device = nullptr) {
    window_.reset();
    window_ = std::make_unique<EditorWindow>(400, 300, device);
    window_->editor->SetTFXml(Note(blocks));
    window_->Settle();
  }
  // Places the cursor with a click, then selects from `anchor` to `position`.
  void Select(int anchor, int position) {
    window_->Click(window_->PointOf(anchor));
    Cursor()->SetPosition(anchor, true);
    Cursor()->SetPosition(position, false);
  }
  void Press(const Chord& chord) { window_->KeyPress(chord.key, chord.text, chord.modifiers); }
  text::TextEdit* Editor() { return window_->editor; }
  doc::TextCursor* Cursor() { return Editor()->GetTextControl()->GetCursors().at(0); }
  std::string Xml() { return Editor()->GetTFXml(); }

  std::unique_ptr<EditorWindow> window_;
};

TEST(KeyChordText, ModifiersInOrderThenTheKey) {
  InitKeyNames();
  struct Case {
    bool ctrl, alt, shift;
    int keyCode;
    const char* chord;
  };
  const Case cases[] = {
      {true, false, false, 'C', "Ctrl+C"},
      {true, false, true, 13, "Ctrl+Shift+Enter"},
      {false, true, true, '3', "Alt+Shift+3"},
      {false, true, false, '0', "Alt+0"},
      {true, false, false, 17, "Ctrl"},  // Ctrl alone
      {true, false, false, 112, "Ctrl+F1"},
      {false, false, false, 130, "F19"},
      {false, false, false, 131, ""},  // F20 has no label
      {true, true, true, 186, "Ctrl+Alt+Shift"},
      {false, false, false, 'Z', "Z"},
  };
  for (const Case& c : cases) {
    event::KeyboardEvent record;
    record.ctrlKey = c.ctrl;
    record.altKey = c.alt;
    record.shiftKey = c.shift;
    record.keyCode = c.keyCode;
    EXPECT_EQ(text::KeyChordText(record), c.chord) << c.keyCode;
  }
}

TEST(ClipboardText, LineBreaksBecomeTheSeparator) {
  EXPECT_EQ(NormalizeNewlines(u"a\r\nb\rc\nd\r\r\n\n", u"\n"), u"a\nb\nc\nd\n\n\n");
  EXPECT_EQ(NormalizeNewlines(u"one\r\ntwo", u"<br>"), u"one<br>two");
  EXPECT_EQ(NormalizeNewlines(u"\r", u"\n"), u"\n");
  EXPECT_EQ(NormalizeNewlines(u"", u"\n"), u"");
}

TEST(Uuid, RandomVersionFourNames) {
  const QRegularExpression form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  const std::string first = GenerateUuid(), second = GenerateUuid();
  EXPECT_TRUE(form.match(QString::fromStdString(first)).hasMatch()) << first;
  EXPECT_TRUE(form.match(QString::fromStdString(second)).hasMatch()) << second;
  EXPECT_NE(first, second);
}

TEST_F(TextChordTest, TheChordTable) {
  struct Case {
    const char* what;
    std::string blocks;      // the note before
    int anchor, position;    // the selection; -1: no cursor at all
    std::vector<Chord> keys;
    std::string expected;    // the note after
    int caret;               // the cursor's position afterwards (and its anchor, unless `selected`)
    int selected = -1;       // the anchor afterwards when a selection is left
    const char* clipboard = nullptr;  // the clipboard's text afterwards, when it matters
  };
  const std::string hello = "<p><r>Hello world</r></p>\n";
  const std::string three = "<p><r>one</r></p>\n<p><r>two</r></p>\n<p><r>three</r></p>\n";
  const Case cases[] = {
      {"Alt+3 makes a heading, its character is not typed", "<p><r>Title</r></p>\n", 2, 2,
       {{Qt::Key_3, Qt::AltModifier, "3"}}, "<p heading=\"3\"><r>Title</r></p>\n", 2},
      {"Alt+0 takes the heading away", "<p heading=\"2\"><r>Title</r></p>\n", 2, 2,
       {{Qt::Key_0, Qt::AltModifier, "0"}}, "<p><r>Title</r></p>\n", 2},
      {"Alt+Shift+3 is no heading chord", "<p><r>Title</r></p>\n", 2, 2,
       {{Qt::Key_3, Qt::AltModifier | Qt::ShiftModifier, "#"}}, "<p><r>Title</r></p>\n", 2},
      {"Alt+8 is no heading chord", "<p><r>Title</r></p>\n", 2, 2, {{Qt::Key_8, Qt::AltModifier, "8"}},
       "<p><r>Title</r></p>\n", 2},
      {"Ctrl+B bolds the selection", hello, 6, 11, {kCtrlB},
       "<p><r>Hello </r><r bold=\"1\">world</r></p>\n", 11, 6},
      {"Ctrl+B twice takes the bold away", hello, 6, 11, {kCtrlB, kCtrlB}, hello, 11, 6},
      {"Ctrl+B without a selection", hello, 3, 3, {kCtrlB}, hello, 3},
      {"Ctrl+Z takes the bold back, Ctrl+Y does it again", hello, 6, 11, {kCtrlB, kCtrlZ, kCtrlY},
       "<p><r>Hello </r><r bold=\"1\">world</r></p>\n", -2},
      {"Ctrl+A selects the whole note", three, 1, 1, {kCtrlA}, three, 13, 0},
      {"Ctrl+C copies the selection", hello, 0, 5, {kCtrlC}, hello, 5, 0, "Hello"},
      {"Ctrl+C without a selection copies nothing", hello, 3, 3, {kCtrlC}, hello, 3, -1, ""},
      {"Ctrl+C across lines joins them with a line feed", three, 1, 6, {kCtrlC}, three, 6, 1, "ne\ntw"},
      {"Ctrl+X cuts", hello, 5, 11, {kCtrlX}, "<p><r>Hello</r></p>\n", 5, -1, " world"},
      {"Ctrl+L makes a heading plain", "<p heading=\"1\"><r>Title</r></p>\n<p type=\"list\" level=\"1\"><r>a</r></p>\n",
       0, 7, {kCtrlL}, "<p><r>Title</r></p>\n<p><r>a</r></p>\n", 7, 0},
      {"Ctrl+D deletes the cursor's line", three, 5, 5, {kCtrlD}, "<p><r>one</r></p>\n<p><r>three</r></p>\n", 4},
      {"Ctrl+D on the last line leaves it empty", three, 10, 10, {kCtrlD},
       "<p><r>one</r></p>\n<p><r>two</r></p>\n<p/>\n", 8},
      {"Ctrl+D then Ctrl+Z brings the line back", three, 5, 5, {kCtrlD, kCtrlZ}, three, -2},
      {"Ctrl+Enter opens a line after the cursor's line", three, 5, 5, {kCtrlEnter},
       "<p><r>one</r></p>\n<p><r>two</r></p>\n<p/>\n<p><r>three</r></p>\n", 8},
      {"Ctrl+Shift+Enter opens a line before it and stays on it", three, 5, 5, {kCtrlShiftEnter},
       "<p><r>one</r></p>\n<p/>\n<p><r>two</r></p>\n<p><r>three</r></p>\n", 4},
      {"Ctrl+F1 runs nothing", hello, 3, 3, {{Qt::Key_F1, Qt::ControlModifier, {}}}, hello, 3},
      {"F12 copies the whole text", three, 1, 1, {{Qt::Key_F12, Qt::NoModifier, {}}}, three, 1, -1,
       "one\ntwo\nthree"},
      {"Ctrl+V replaces the selection", hello, 6, 11, {kCtrlV}, "<p><r>Hello pasted</r></p>\n", 12},
      {"Ctrl+V then Ctrl+Z takes the whole paste back", hello, 6, 11, {kCtrlV, kCtrlZ}, hello, -2},
      {"F8 clears the note", "<p heading=\"1\"><r>Title</r></p>\n" + three, 3, 3, {kF8}, "<p/>\n", 0},
      {"without a cursor Ctrl+V changes nothing", hello, -1, -1, {kCtrlV}, hello, -1},
      {"without a cursor F8 changes nothing", hello, -1, -1, {kF8}, hello, -1},
      {"without a cursor Ctrl+D changes nothing", hello, -1, -1, {kCtrlD}, hello, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.blocks);
    if (c.anchor >= 0) Select(c.anchor, c.position);
    Clipboard()->setText("pasted");
    for (const Chord& key : c.keys) Press(key);
    EXPECT_EQ(Xml(), Note(c.expected));
    if (c.caret >= 0) {
      EXPECT_EQ(Cursor()->Position(), c.caret);
      EXPECT_EQ(Cursor()->Anchor(), c.selected >= 0 ? c.selected : c.caret);
    } else if (c.caret == -1) {
      EXPECT_TRUE(Editor()->GetTextControl()->GetCursors().empty());
    }
    if (c.clipboard) {
      EXPECT_EQ(Clipboard()->text().toStdString(), c.clipboard);
    }
  }
}

}  // namespace
