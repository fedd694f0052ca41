// The editor's key chords and clipboard through window input: the chord table, pasting text and pictures,
// clearing a note and taking it back.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>
#include <filesystem>
#include <functional>

#include "common/KeyNames.h"
#include "common/Log.h"
#include "common/TextCodec.h"
#include "common/Uuid.h"
#include "data/DataSourceDeviceLocal.h"
#include "desktop/Clipboard.h"
#include "support/PixelCount.h"
#include "support/TestSupport.h"
#include "text/TextEditFixture.h"
#include "text/TextEditKeyEvent.h"
#include "thread/NoteThread.h"

namespace {

namespace fs = std::filesystem;
using texttest::EditorWindow;
using texttest::Note;

// The log file is opened by a relative name, so it lands in the working directory, and Logged
// reads it back from there.
constexpr char kLogPath[] = "chords.log";

// Pasted pictures are written on the IO thread; the log goes to a file the tests read.
class WorkerThreads : public ::testing::Environment {
 public:
  // Google Test calls SetUp once before the first test of the binary and TearDown after the last
  // one. Every test therefore shares one log file and one set of worker threads, and the log keeps
  // growing across tests.
  void SetUp() override {
    qlog::Init(kLogPath);
    thread::NoteMainLoop::CreateThreads();
  }
  void TearDown() override { thread::NoteMainLoop::StopThreads(); }
};

// Flush comes first so buffered lines reach the file before it is read. The whole file is
// returned, so a search can also match lines written by an earlier test in the same run.
std::string Logged() {
  qlog::Flush();
  return testsupport::ReadFile(kLogPath);
}

// Waits up to 10 s for `done`, letting the UI loop run.
bool WaitFor(const std::function<bool()>& done) {
  // The timer bounds the wait to 10000 ms. Each turn lets the UI loop handle events for up to 20
  // ms, so queued work such as a finished file write can land.
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // done() is asked once more after the loop, so a condition that became true on the last turn
  // still counts. Callers treat a false result as a timeout.
  return done();
}
// The variable exists only so that registration runs during static initialisation. Google Test
// takes ownership of the environment passed to AddGlobalTestEnvironment.
[[maybe_unused]] ::testing::Environment* const kThreads = ::testing::AddGlobalTestEnvironment(new WorkerThreads);

QClipboard* Clipboard() { return QGuiApplication::clipboard(); }

// One key as a person presses it: the Qt key, the modifiers held and the text the key types.
struct Chord {
  // A Qt::Key value, not a character code.
  int key;
  Qt::KeyboardModifiers modifiers;
  // Empty for keys that type nothing, such as F8 or arrow keys.
  QString text;
};
// With Ctrl held, a letter types the control character at that letter's place in the alphabet: A
// is 1, L is 12, Z is 26.
const Chord kCtrlA{Qt::Key_A, Qt::ControlModifier, QString(QChar(1))};
const Chord kCtrlB{Qt::Key_B, Qt::ControlModifier, QString(QChar(2))};
const Chord kCtrlC{Qt::Key_C, Qt::ControlModifier, QString(QChar(3))};
const Chord kCtrlD{Qt::Key_D, Qt::ControlModifier, QString(QChar(4))};
const Chord kCtrlL{Qt::Key_L, Qt::ControlModifier, QString(QChar(12))};
const Chord kCtrlV{Qt::Key_V, Qt::ControlModifier, QString(QChar(22))};
const Chord kCtrlX{Qt::Key_X, Qt::ControlModifier, QString(QChar(24))};
const Chord kCtrlY{Qt::Key_Y, Qt::ControlModifier, QString(QChar(25))};
const Chord kCtrlZ{Qt::Key_Z, Qt::ControlModifier, QString(QChar(26))};
// Enter types a carriage return whether or not Ctrl or Shift is held.
const Chord kCtrlEnter{Qt::Key_Return, Qt::ControlModifier, "\r"};
const Chord kCtrlShiftEnter{Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, "\r"};
const Chord kF8{Qt::Key_F8, Qt::NoModifier, {}};

// The fixture owns at most one editor window at a time; Load replaces it.
class TextChordTest : public ::testing::Test {
 protected:
  // A new editor (with no cursor) holding the note.
  void Load(const std::string& blocks, data::IDataSourceDevice* device = nullptr) {
    // The old window is destroyed before the new one is built. Two editors never exist together,
    // and anything registered with the old editor is released at this point.
    window_.reset();
    window_ = std::make_unique<EditorWindow>(400, 300, device);
    window_->editor->SetTFXml(Note(blocks));
    window_->Settle();
  }
  // Places the cursor with a click, then selects from `anchor` to `position`.
  void Select(int anchor, int position) {
    // The click gives the editor its first cursor. Without it GetCursors() is empty and Cursor()'s
    // at(0) throws std::out_of_range.
    window_->Click(window_->PointOf(anchor));
    // true moves the anchor along with the position, so this collapses the cursor at `anchor`. The
    // false call then moves only the position, leaving a selection from anchor to position.
    Cursor()->SetPosition(anchor, true);
    Cursor()->SetPosition(position, false);
  }
  void Press(const Chord& chord) { window_->KeyPress(chord.key, chord.text, chord.modifiers); }
  text::TextEdit* Editor() { return window_->editor; }
  // This is only valid once Select has run or a chord has created a cursor.
  doc::TextCursor* Cursor() { return Editor()->GetTextControl()->GetCursors().at(0); }
  std::string Xml() { return Editor()->GetTFXml(); }

  std::unique_ptr<EditorWindow> window_;
};

TEST(KeyChordText, ModifiersInOrderThenTheKey) {
  // The key names must be set up before KeyChordText can label a key.
  InitKeyNames();
  struct Case {
    bool ctrl, alt, shift;
    int keyCode;
    const char* chord;
  };
  // The expected order is Ctrl, Alt, Shift, then the key's name. A key without a name adds
  // nothing, so 131 gives "" and 186 gives only the modifiers. Ctrl's own code 17 gives "Ctrl",
  // not "Ctrl+Ctrl".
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
  // "\r\n", a lone "\r" and a lone "\n" each become one separator. "\r\r\n" is therefore two
  // breaks, a "\r" and then a "\r\n", so "d\r\r\n\n" ends in three line feeds.
  EXPECT_EQ(NormalizeNewlines(u"a\r\nb\rc\nd\r\r\n\n", u"\n"), u"a\nb\nc\nd\n\n\n");
  EXPECT_EQ(NormalizeNewlines(u"one\r\ntwo", u"<br>"), u"one<br>two");
  EXPECT_EQ(NormalizeNewlines(u"\r", u"\n"), u"\n");
  EXPECT_EQ(NormalizeNewlines(u"", u"\n"), u"");
}

TEST(Uuid, RandomVersionFourNames) {
  // Lowercase hex in 8-4-4-4-12 groups. The third group starts with the version digit 4, and the
  // fourth starts with 8, 9, a or b.
  const QRegularExpression form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  const std::string first = GenerateUuid(), second = GenerateUuid();
  EXPECT_TRUE(form.match(QString::fromStdString(first)).hasMatch()) << first;
  EXPECT_TRUE(form.match(QString::fromStdString(second)).hasMatch()) << second;
  // Two calls that differ catch a generator that returns a fixed value.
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
  // In `caret`, -2 skips the cursor checks and -1 expects no cursor at all. Ctrl+V cases paste
  // "pasted": replacing "world" at 6..11 leaves the caret at 6 + 6 = 12.
  const Case cases[] = {
      {"Alt+3 makes a heading, its character is not typed", "<p><r>Title</r></p>\n", 2, 2,
       {{Qt::Key_3, Qt::AltModifier, "3"}}, "<p heading=\"3\"><r>Title</r></p>\n", 2},
      {"Alt+0 takes the heading away", "<p heading=\"2\"><r>Title</r></p>\n", 2, 2,
       {{Qt::Key_0, Qt::AltModifier, "0"}}, "<p><r>Title</r></p>\n", 2},
      {"Alt+Shift+3 is no heading chord", "<p><r>Title</r></p>\n", 2, 2,
       {{Qt::Key_3, Qt::AltModifier | Qt::ShiftModifier, "#"}}, "<p><r>Title</r></p>\n", 2},
      {"Alt+8 is no heading chord", "<p><r>Title</r></p>\n", 2, 2, {{Qt::Key_8, Qt::AltModifier, "8"}},
       "<p><r>Title</r></p>\n", 2},
      {"Alt+Backspace reaches no editing key", hello, 3, 3, {{Qt::Key_Backspace, Qt::AltModifier, "\b"}}, hello, 3},
      {"Alt+Left reaches no editing key", hello, 3, 3, {{Qt::Key_Left, Qt::AltModifier, {}}}, hello, 3},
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
    // The clipboard is reset before every case, so each paste is predictable. The copy checks also
    // see only what the chords themselves put there; copying nothing must leave it empty, not
    // "pasted".
    Clipboard()->setText("pasted");
    for (const Chord& key : c.keys) Press(key);
    EXPECT_EQ(Xml(), Note(c.expected));
    // A caret of -2 skips the position checks, for undo and redo cases where only the note
    // matters.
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

TEST_F(TextChordTest, PastedLineBreaksBecomeLineFeeds) {
  struct Case {
    QString clipboard;
    const char* text;
  };
  // A lone carriage return is a break too, so "\r\r" gives two line feeds. A trailing "\r\n" puts
  // a line feed right before Y.
  const Case cases[] = {
      {"one\r\ntwo\r\n", "Xone\ntwo\nY"},
      {"one\rtwo\r\rthree", "Xone\ntwo\n\nthreeY"},
      {"one\ntwo", "Xone\ntwoY"},
      {"", "XY"},  // an empty clipboard changes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clipboard.toStdString());
    Load("<p><r>XY</r></p>\n");
    Select(1, 1);
    Clipboard()->setText(c.clipboard);
    Press(kCtrlV);
    // GetText returns the plain text with lines joined by line feeds.
    EXPECT_EQ(Editor()->GetText(), c.text);
  }
}

TEST_F(TextChordTest, AMegabyteOfTextPastesWholeAndUndoesInOneStep) {
  std::string pasted, expected;
  // Lines are added until the text reaches 1 MiB. Each pasted line ends in "\r\n" and its expected
  // form ends in "\n", so the pasted text is longer than the text the editor should hold.
  for (int i = 0; pasted.size() < 1024 * 1024; ++i) {
    const std::string line = "Line " + std::to_string(i) + " of the pasted text, with some words to fill it up.";
    pasted += line + "\r\n";
    expected += line + "\n";
  }
  Load("<p><r>Hello world</r></p>\n");
  const std::string before = Xml();
  Select(5, 5);
  Clipboard()->setText(QString::fromStdString(pasted));
  Press(kCtrlV);
  EXPECT_EQ(Editor()->GetText(), "Hello" + expected + " world");
  // Every character is ASCII, so the byte count of `expected` equals the number of positions the
  // caret moves past the paste point at 5.
  EXPECT_EQ(Cursor()->Position(), 5 + int(expected.size()));
  // A single undo must remove the whole paste, not one line of it.
  Press(kCtrlZ);
  EXPECT_EQ(Xml(), before);
}

TEST_F(TextChordTest, APastedPictureShowsAtOnceAndIsSavedIntoTheDevice) {
  data::DataSourceDeviceLocal device{std::chrono::milliseconds(10)};
  // The device's folder must exist before the pasted picture is written beneath it.
  fs::create_directories(device.getLocalPath());
  Load("<p><r>Chart: </r></p>\n", &device);
  Select(7, 7);
  QImage picture(30, 20, QImage::Format_RGB32);
  picture.fill(QColor(0, 160, 0));
  Clipboard()->setImage(picture);
  Press(kCtrlV);

  // Group 1 is the whole local URL and group 2 its 36-character UUID, which also names the file.
  const QRegularExpression image("<img src=\"(local://\\.image/([0-9a-f-]{36})\\.png)\"[^>]*/>");
  const QRegularExpressionMatch match = image.match(QString::fromStdString(Xml()));
  ASSERT_TRUE(match.hasMatch()) << Xml();
  const std::string url = match.captured(1).toStdString(), uuid = match.captured(2).toStdString();
  // In the 8-4-4-4-12 form, index 14 (8 + 1 + 4 + 1) is the version digit.
  EXPECT_EQ(uuid[14], '4') << uuid;
  // The picture takes one position, so the caret moves from 7 to 8.
  EXPECT_EQ(Cursor()->Position(), 8) << "the caret after the picture";
  // On screen before any file exists: the picture comes from the editor's cache.
  ASSERT_NE(Editor()->GetTextResourceManager()->GetImage(url), nullptr);
  const QImage shown = window_->host->grab().toImage();
  // More than half of the 30 × 20 = 600 picture pixels must show up near the fill colour in a
  // screenshot of the window.
  EXPECT_GT(testsupport::CountNear(shown, shown.rect(), qRgb(0, 160, 0), 8), 30 * 20 / 2);

  const std::string path = device.getLocalPath() + "/.image/" + uuid + ".png";
  // The file is written on the IO thread, so it appears only some time after the paste returns.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(path); })) << path;
  const QImage saved(QString::fromStdString(path));
  EXPECT_EQ(saved.size(), QSize(30, 20));
  EXPECT_EQ(saved.pixel(15, 10), qRgb(0, 160, 0));
  const auto files = [&] {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(device.getLocalPath() + "/.image")) ++count;
    return count;
  };
  // Exactly one entry means the picture was written with no leftover working file beside it.
  EXPECT_EQ(files(), 1u) << "no temporary file is left";

  // A second paste is a second file.
  Press(kCtrlV);
  const QString xml = QString::fromStdString(Xml());
  auto matches = image.globalMatch(xml);
  std::vector<std::string> urls;
  while (matches.hasNext()) urls.push_back(matches.next().captured(1).toStdString());
  ASSERT_EQ(urls.size(), 2u) << Xml();
  EXPECT_NE(urls[0], urls[1]);
  // The second file is also written asynchronously, so the count is polled rather than checked
  // once.
  EXPECT_TRUE(WaitFor([&] { return files() == 2; }));
}

// A clipboard picture that cannot be taken is refused in words: a WARN line, and the editor's refusal actions
// (the window's notice).
TEST_F(TextChordTest, APictureQtCannotReadIsRefusedAndSaidSo) {
  Load("<p><r>XY</r></p>\n");
  Select(1, 1);
  const std::string before = Xml();
  std::vector<std::string> log;
  // The CountingEvent appends its name to `log` each time it is fired.
  texttest::CountingEvent refused;
  refused.log = &log;
  refused.name = "refused";
  Editor()->AddPictureRefusedAction(&refused);
  // setMimeData hands ownership of the QMimeData to the clipboard, so it is not deleted here.
  auto* data = new QMimeData;
  // The bytes carry an image MIME type but are not image data, so reading the picture fails.
  data->setData(QStringLiteral("application/x-qt-image"), QByteArray("not a picture"));
  Clipboard()->setMimeData(data);
  Press(kCtrlV);
  EXPECT_EQ(Xml(), before);
  EXPECT_EQ(log, std::vector<std::string>{"refused"});
  EXPECT_NE(Logged().find("clipboard picture refused"), std::string::npos);
  // Reloading destroys the editor while `refused`, a local, is still alive. The editor is
  // therefore gone before the action it points to.
  Load("<p/>\n");  // the action goes before the editor it was given to
  // Clearing keeps this unreadable data from reaching later tests.
  Clipboard()->clear();
}

TEST_F(TextChordTest, APictureOfMoreThan64MegapixelsIsRefused) {
  Load("<p><r>XY</r></p>\n");
  Select(1, 1);
  const std::string before = Xml();
  // 8001 × 8000 = 64,008,000 pixels, which is 8000 more than 8000 × 8000 = 64,000,000.
  QImage huge(8001, 8000, QImage::Format_Grayscale8);  // 64,008,000 pixels, 64 MB before any conversion
  huge.fill(0);
  Clipboard()->setImage(huge);
  // This drops the test's own handle on the pixels before the paste runs.
  huge = QImage();
  Press(kCtrlV);
  EXPECT_EQ(Xml(), before);
  // The refusal is logged with the picture's width and height.
  EXPECT_NE(Logged().find("clipboard image of 8001x8000 pixels refused"), std::string::npos);
  Clipboard()->clear();
}

// The note holds a heading, a list line, a formula, a picture, a code block and a table, so
// clearing and undo touch every kind of block.
TEST_F(TextChordTest, F8ClearsTheNoteAndUndoBringsAllOfItBack) {
  const std::string url = "local://.image/chart.png";
  Load("<p heading=\"1\"><r>Weekly plan</r></p>\n"
       "<p type=\"list\" level=\"1\"><r bold=\"1\">Call the bank</r></p>\n"
       "<p><r>Area: </r><tex>\\pi r^2</tex><img src=\"" + url + "\" width=\"40\" height=\"20\"/></p>\n"
       "<code height=\"90\">int main() {\n  return 0;\n}</code>\n"
       "<table>\n<row>\n<cell>\n<p><r>Day</r></p>\n</cell>\n<cell>\n<p/>\n</cell>\n</row>\n</table>\n"
       "<p><r>done</r></p>\n");
  // The note is compared in the form the editor writes it back, not in the form it was loaded
  // from.
  const std::string note = Xml();
  Select(3, 3);
  Press(kF8);
  // Clearing leaves one empty paragraph with the caret at its start.
  EXPECT_EQ(Xml(), Note("<p/>\n"));
  EXPECT_EQ(Cursor()->Position(), 0);
  // Undo, redo and undo again: the full note must come back both times.
  Press(kCtrlZ);
  EXPECT_EQ(Xml(), note);
  Press(kCtrlY);
  EXPECT_EQ(Xml(), Note("<p/>\n"));
  Press(kCtrlZ);
  EXPECT_EQ(Xml(), note);
}

TEST_F(TextChordTest, TheLogShowsAtMost200CharactersOfANote) {
  std::string text;
  // Each piece starts with a three-byte UTF-8 sequence, so cutting at a byte count could split a
  // character. Pieces are added until the text passes 600 bytes, and SECRET-TAIL then sits far
  // past the first 200 characters.
  for (int i = 0; text.size() < 600; ++i) text += "\xE5\xAD\x97word" + std::to_string(i) + " ";
  text += "SECRET-TAIL";
  Load("<p><r>" + text + "</r></p>\n");
  const std::string xml = Xml();
  Select(0, 0);
  // F7 writes a "set text:" line holding the note's XML, and SetText writes one holding the plain
  // text. Both lines must stop at 200 characters.
  Press({Qt::Key_F7, Qt::NoModifier, {}});
  Editor()->SetText(text);
  const std::string log = Logged();
  EXPECT_EQ(log.find("SECRET-TAIL"), std::string::npos);
  // Whole characters: a multi-byte one is never cut.
  EXPECT_NE(log.find("set text:" + Utf8Head(xml, 200) + "\n"), std::string::npos) << "F7";
  EXPECT_NE(log.find("set text:" + Utf8Head(text, 200) + "\n"), std::string::npos) << "SetText";
  // Utf8Head counts characters, not bytes. Every character here is in the basic plane, so 200
  // characters are exactly 200 UTF-16 units.
  EXPECT_EQ(QString::fromStdString(Utf8Head(text, 200)).size(), 200);
}

}  // namespace
