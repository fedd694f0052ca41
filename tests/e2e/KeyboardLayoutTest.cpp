// Keyboards of other countries, with real X input and real XKB layouts: what AltGr (ISO_Level3_Shift, the right
// Alt key of a German keyboard among them) and a dead key type goes into the text and into a code block, and is
// saved, and no heading changes; Ctrl+S, Ctrl+N, Ctrl+A and Alt+1 … Alt+7 still act and type nothing. With a
// non-Latin layout alone (Russian, Thai, Hebrew, Arabic), chords are those of the physical keys, also where the
// key types a combining mark, a sign or a ligature, and letters type the layout's. A first click into a code block
// of a note just opened puts the block's caret where it lands.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e/ProgramDriver.h"
#include "e2e/WindowParts.h"
#include "support/NoteFileCode.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using e2e::Ink;
using e2e::ProgramDriver;
using testsupport::CodeOf;

std::string Device() { return testsupport::UserFolder() + "/devices/local"; }
std::string Path(const std::string& name) { return Device() + "/" + name + ".jotlet"; }
std::string NoteXml(const std::string& blocks) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tf version=\"1\">\n" + blocks + "</tf>\n";
}

// Keys as xdotool presses them (keysyms of the keys' first level, "108" the right Alt key's key code) and the
// character they type with the layout.
struct Typed {
  QStringList keys;
  const char* character;
};
struct Layout {
  QStringList name;  // setxkbmap's layout and variant
  std::vector<Typed> typed;
};

const Layout kLayouts[] = {
    {{"de"},
     {{{"ISO_Level3_Shift+q"}, "@"},
      {{"ISO_Level3_Shift+7"}, "{"},
      {{"ISO_Level3_Shift+8"}, "["},
      {{"ISO_Level3_Shift+9"}, "]"},
      {{"ISO_Level3_Shift+0"}, "}"},
      {{"ISO_Level3_Shift+e"}, "€"},
      {{"shift+ISO_Level3_Shift+ssharp"}, "¿"},
      {{"dead_circumflex", "e"}, "ê"},
      {{"108+q"}, "@"}}},
    {{"fr"},
     {{{"ISO_Level3_Shift+quotedbl"}, "#"},
      {{"ISO_Level3_Shift+ccedilla"}, "^"},
      {{"ISO_Level3_Shift+agrave"}, "@"},
      {{"108+agrave"}, "@"}}},
    // The right Alt key as AltGr on an English layout; the fifth level (ISO_Level5_Shift) of Neo.
    {{"us", "altgr-intl"}, {{{"108+e"}, "é"}, {{"108+shift+e"}, "É"}}},
    {{"de", "neo"}, {{{"ISO_Level5_Shift+1"}, "ª"}, {{"ISO_Level5_Shift+6"}, "£"}}},
};

void Keys(const QStringList& keys) { e2e::Xdotool(QStringList{"key", "--delay", "40"} + keys); }

// Switches the X server's keyboard layout. Xvfb applies a new keymap to the input of xdotool only once that
// device has sent a key: Shift first.
void SetLayout(const QStringList& layout) {
  Keys({"shift"});
  QProcess setxkbmap;
  setxkbmap.start("setxkbmap", layout);
  ASSERT_TRUE(setxkbmap.waitForFinished(30000));
  ASSERT_EQ(setxkbmap.exitCode(), 0) << setxkbmap.readAllStandardError().toStdString();
}

class Keyboard {
 public:
  Keyboard() : app_(fs::current_path().string() + "/program") {}
  ProgramDriver& app() { return app_; }

  void Open(int row) {
    app_.Click(e2e::RowMiddle(app_, row));
    text_ = app_.Find("Quorvel/editor/text");
    app_.GrabUntil([&](const QImage& s) { return Ink(s, text_) > 100; });
  }
  // The end of the note's first line (text), or of the code of the block below it.
  void ToTextEnd() { app_.Click(text_.left() + 400, text_.top() + 12); }
  void ToCodeEnd() {
    ToTextEnd();
    app_.Key("Down");
    app_.Key("ctrl+End");
  }
  // Saves with Ctrl+S and waits until the file holds `expected` (the file as it is when it gives up otherwise).
  std::string SaveAndRead(const std::string& file, const std::function<bool(const std::string&)>& expected) {
    app_.Key("ctrl+s");
    std::string bytes;
    testsupport::WaitFor(
        [&] {
          bytes = testsupport::ReadFile(file);
          return expected(bytes);
        },
        std::chrono::seconds(30));
    return bytes;
  }
  const QRect& text() const { return text_; }

 private:
  ProgramDriver app_;
  QRect text_;
};

bool Has(const std::string& bytes, const std::string& part) { return bytes.find(part) != std::string::npos; }

TEST(KeyboardLayouts, AltGrAndDeadKeysTypeTheirCharactersAndChordsStillAct) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  fs::remove_all(Device());
  const std::string file = Path("Keys");
  testsupport::WriteFile(file, NoteXml("<p><r>Text:</r></p>\n<code height=\"19\">code:</code>\n"));
  Keyboard k;
  k.app().Start();
  k.Open(1);

  std::string text = "Text:", code = "code:";
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name.join(' ').toStdString());
    SetLayout(layout.name);
    std::string typed;
    for (const Typed& t : layout.typed) typed += t.character;
    k.ToTextEnd();
    for (const Typed& t : layout.typed) Keys(t.keys);
    k.ToCodeEnd();
    for (const Typed& t : layout.typed) Keys(t.keys);
    text += typed;
    code += typed;
    const std::string bytes = k.SaveAndRead(
        file, [&](const std::string& b) { return Has(b, "<r>" + text + "</r>") && CodeOf(b).code == code; });
    EXPECT_TRUE(Has(bytes, "<p><r>" + text + "</r></p>")) << "the file holds\n" << bytes;
    EXPECT_EQ(CodeOf(bytes).code, code) << "the file holds\n" << bytes;
    EXPECT_FALSE(Has(bytes, "heading")) << "the file holds\n" << bytes;
  }
  ProgramDriver::Keep(k.app().Grab(), "keyboard-layouts-typed");

  // With the German layout, plain Alt and Ctrl are chords: each heading in turn, and back to a plain line.
  SetLayout({"de"});
  k.ToTextEnd();
  for (int heading = 1; heading <= 7; ++heading) {
    const std::string chord = "alt+" + std::to_string(heading);
    SCOPED_TRACE(chord);
    k.app().Key(QString::fromStdString(chord));
    const std::string tag = "<p heading=\"" + std::to_string(heading) + "\"><r>" + text + "</r></p>";
    const std::string bytes = k.SaveAndRead(file, [&](const std::string& b) { return Has(b, tag); });
    EXPECT_TRUE(Has(bytes, tag)) << "the file holds\n" << bytes;
    EXPECT_EQ(CodeOf(bytes).code, code);
  }
  k.app().Key("alt+0");
  std::string bytes = k.SaveAndRead(file, [&](const std::string& b) { return Has(b, "<p><r>" + text + "</r></p>"); });
  EXPECT_TRUE(Has(bytes, "<p><r>" + text + "</r></p>")) << "the file holds\n" << bytes;
  // In the code block they insert nothing.
  k.ToCodeEnd();
  for (int heading = 1; heading <= 7; ++heading) k.app().Key(QString::fromStdString("alt+" + std::to_string(heading)));
  k.app().Type("!");
  bytes = k.SaveAndRead(file, [&](const std::string& b) { return CodeOf(b).code == code + "!"; });
  EXPECT_EQ(CodeOf(bytes).code, code + "!") << "the file holds\n" << bytes;
  code += "!";
  // Ctrl+A selects the whole note (Ctrl+B then makes the text bold), and types nothing.
  k.ToTextEnd();
  k.app().Key("ctrl+a");
  k.app().Key("ctrl+b");
  bytes = k.SaveAndRead(file, [&](const std::string& b) { return Has(b, "bold=\"1\">" + text + "</r>"); });
  EXPECT_TRUE(Has(bytes, "<r bold=\"1\">" + text + "</r>")) << "the file holds\n" << bytes;
  EXPECT_EQ(CodeOf(bytes).code, code) << "the file holds\n" << bytes;
  // Ctrl+N makes a new note and leaves this one as it was.
  k.app().Key("ctrl+n");
  EXPECT_TRUE(testsupport::WaitFor([&] { return fs::exists(Path("Untitled")); }, std::chrono::seconds(30)))
      << "Ctrl+N made no note";
  EXPECT_EQ(testsupport::ReadFile(file), bytes);
  ASSERT_TRUE(k.app().CloseAndWait(std::chrono::seconds(60))) << k.app().Output();
}

TEST(KeyboardLayouts, WithRussianAloneChordsAreThoseOfThePhysicalKeys) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  fs::remove_all(Device());
  const std::string file = Path("Keys");
  testsupport::WriteFile(file, NoteXml("<p><r>Text:</r></p>\n<code height=\"19\">code:</code>\n"));
  Keyboard k;
  k.app().Start();
  k.Open(1);
  SetLayout({"ru"});
  // Physical keys by their X key codes (the layout has no Latin key xdotool could name): G H B D T N type
  // "привет"; with Ctrl, S A C V B N are the chords.
  const QStringList privet{"42", "43", "56", "40", "28", "57"};
  const auto ctrl = [](const char* keycode) { Keys({QString("ctrl+") + keycode}); };
  const auto saved = [&](const std::function<bool(const std::string&)>& expected) {
    ctrl("39");
    std::string bytes;
    testsupport::WaitFor(
        [&] {
          bytes = testsupport::ReadFile(file);
          return expected(bytes);
        },
        std::chrono::seconds(30));
    return bytes;
  };
  k.ToTextEnd();
  Keys(privet);
  k.ToCodeEnd();
  Keys(privet);
  std::string text = "Text:привет", code = "code:привет";
  std::string bytes = saved([&](const std::string& b) { return Has(b, text) && CodeOf(b).code == code; });
  EXPECT_TRUE(Has(bytes, "<p><r>" + text + "</r></p>")) << "Ctrl+S saved from the code block\n" << bytes;
  EXPECT_EQ(CodeOf(bytes).code, code) << bytes;

  // Ctrl+A and Ctrl+C in the code block, Ctrl+V at the end of the text (Ctrl+S from the text), and again at the
  // end of the code.
  ctrl("38");
  ctrl("54");
  k.ToTextEnd();
  ctrl("55");
  text += code;
  bytes = saved([&](const std::string& b) { return Has(b, "<r>" + text + "</r>"); });
  EXPECT_TRUE(Has(bytes, "<p><r>" + text + "</r></p>")) << "the code pasted into the text\n" << bytes;
  k.ToCodeEnd();
  ctrl("55");
  code += code;
  bytes = saved([&](const std::string& b) { return CodeOf(b).code == code; });
  EXPECT_EQ(CodeOf(bytes).code, code) << "the code pasted into the code block\n" << bytes;
  // Ctrl+A and Ctrl+B in the text make it bold; no chord typed a letter.
  k.ToTextEnd();
  ctrl("38");
  ctrl("56");
  bytes = saved([&](const std::string& b) { return Has(b, "bold=\"1\">" + text + "</r>"); });
  EXPECT_TRUE(Has(bytes, "<r bold=\"1\">" + text + "</r>")) << bytes;
  EXPECT_EQ(CodeOf(bytes).code, code) << bytes;
  // Ctrl+N in the code block makes a new note and leaves this one as it was.
  k.ToCodeEnd();
  ctrl("57");
  EXPECT_TRUE(testsupport::WaitFor([&] { return fs::exists(Path("Untitled")); }, std::chrono::seconds(30)))
      << "Ctrl+N made no note";
  EXPECT_EQ(testsupport::ReadFile(file), bytes);
  ProgramDriver::Keep(k.app().Grab(), "keyboard-russian-chords");
  SetLayout({"us"});
  ASSERT_TRUE(k.app().CloseAndWait(std::chrono::seconds(60))) << k.app().Output();
}

// The text of a note file without its tags.
std::string Plain(const std::string& bytes) {
  const size_t body = bytes.find("<tf");
  std::string plain;
  bool inTag = false;
  for (size_t i = body == std::string::npos ? 0 : body; i < bytes.size(); ++i) {
    if (bytes[i] == '<') inTag = true;
    else if (bytes[i] == '>') inTag = false;
    else if (!inTag && bytes[i] != '\n') plain += bytes[i];
  }
  return plain;
}

// Layouts whose keys type no Latin letter, each the only layout: with Ctrl or Alt the keys that type a combining
// mark (Thai), an apostrophe (Hebrew W) or a ligature (Arabic B) are the chords of their physical keys, as all
// others are, and type nothing.
TEST(KeyboardLayouts, WithANonLatinLayoutAloneEveryChordActsAndTypesNothing) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  struct Case {
    const char* layout;
    const char* letter;  // what the A key types
  };
  const Case cases[] = {{"th", "\u0E1F"}, {"il", "\u05E9"}, {"ara", "\u0634"}};
  // X key codes of the physical keys.
  const char *a = "38", *b = "56", *c = "54", *v = "55", *x = "53", *y = "29", *z = "52", *n = "57", *w = "25";
  const auto chord = [](const char* modifier, const char* keycode) { Keys({QString(modifier) + "+" + keycode}); };
  for (const Case& layout : cases) {
    SCOPED_TRACE(layout.layout);
    fs::remove_all(Device());
    const std::string file = Path("Keys");
    testsupport::WriteFile(file, NoteXml("<p><r>Text:</r></p>\n"));
    Keyboard k;
    k.app().Start();
    k.Open(1);
    SetLayout({layout.layout});
    // Ctrl+S (its physical key), then the file as it is once `expected` holds or the wait gives up.
    const auto saved = [&](const std::function<bool(const std::string&)>& expected) {
      chord("ctrl", "39");
      std::string bytes;
      testsupport::WaitFor(
          [&] {
            bytes = testsupport::ReadFile(file);
            return expected(bytes);
          },
          std::chrono::seconds(30));
      return bytes;
    };
    const auto savedText = [&](const std::string& text) {
      return Plain(saved([&](const std::string& bytes) { return Plain(bytes) == text; }));
    };
    k.ToTextEnd();
    chord("ctrl", a);
    chord("ctrl", b);
    std::string bytes = saved([](const std::string& b) { return Has(b, "bold=\"1\""); });
    EXPECT_TRUE(Has(bytes, "<p><r bold=\"1\">Text:</r></p>")) << "Ctrl+A, Ctrl+B\n" << bytes;
    chord("ctrl", c);
    k.ToTextEnd();
    chord("ctrl", v);
    EXPECT_EQ(savedText("Text:Text:"), "Text:Text:") << "Ctrl+C, Ctrl+V";
    chord("ctrl", z);
    EXPECT_EQ(savedText("Text:"), "Text:") << "Ctrl+Z";
    chord("ctrl", y);
    EXPECT_EQ(savedText("Text:Text:"), "Text:Text:") << "Ctrl+Y";
    chord("ctrl", a);
    chord("ctrl", x);
    EXPECT_EQ(savedText(""), "") << "Ctrl+X";
    chord("ctrl", v);
    EXPECT_EQ(savedText("Text:Text:"), "Text:Text:") << "Ctrl+V";
    chord("alt", "10");
    bytes = saved([](const std::string& b) { return Has(b, "heading=\"1\""); });
    EXPECT_TRUE(Has(bytes, "<p heading=\"1\">")) << "Alt+1\n" << bytes;
    EXPECT_EQ(Plain(bytes), "Text:Text:");
    chord("alt", "19");
    bytes = saved([](const std::string& b) { return !Has(b, "heading"); });
    EXPECT_FALSE(Has(bytes, "heading")) << "Alt+0\n" << bytes;
    EXPECT_EQ(Plain(bytes), "Text:Text:");
    // Ctrl+N opens a new note; Ctrl+W closes its tab, and the key typed next goes into this note again.
    chord("ctrl", n);
    EXPECT_TRUE(testsupport::WaitFor([&] { return fs::exists(Path("Untitled")); }, std::chrono::seconds(30)))
        << "Ctrl+N made no note";
    EXPECT_EQ(testsupport::ReadFile(file), bytes);
    chord("ctrl", w);
    Keys({a});
    const std::string text = std::string("Text:Text:") + layout.letter;
    EXPECT_EQ(savedText(text), text) << "Ctrl+W";
    EXPECT_EQ(Plain(testsupport::ReadFile(Path("Untitled"))), "");
    ProgramDriver::Keep(k.app().Grab(), (std::string("keyboard-chords-") + layout.layout).c_str());
    SetLayout({"us"});
    ASSERT_TRUE(k.app().CloseAndWait(std::chrono::seconds(60))) << k.app().Output();
  }
}

TEST(KeyboardLayouts, AFirstClickIntoACodeBlockPutsItsCaretWhereItLands) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  fs::remove_all(Device());
  const std::string file = Path("Code");
  testsupport::WriteFile(file, NoteXml("<code height=\"38\">first line\nsecond line</code>\n<p><r>After</r></p>\n"));
  Keyboard k;
  k.app().Start();
  k.Open(1);
  // The note just opened: one click on the block's second line, in the middle of "second".
  const QImage before = k.app().Grab();
  const QPoint at(k.text().left() + 75, k.text().top() + 19 + 10);
  k.app().Click(at);
  QRect caret;
  testsupport::WaitFor([&] {
    caret = k.app().Find("Quorvel/editor/caret");
    return caret.top() >= k.text().top() + 15;
  });
  k.app().Type("W");
  const std::string bytes = k.SaveAndRead(file, [](const std::string& b) { return Has(CodeOf(b).code, "W"); });
  const QImage shot = k.app().Grab();
  ProgramDriver::Keep(shot, "code-block-first-click");
  const std::string code = CodeOf(bytes).code;
  ASSERT_EQ(code.rfind("first line\n", 0), 0u) << code;
  const std::string second = code.substr(11);
  EXPECT_NE(second, "second lineW") << "the click left the block's caret where it was";
  EXPECT_EQ(second.size(), 12u) << second;
  const size_t w = second.find('W');
  EXPECT_TRUE(w != std::string::npos && w > 0 && w < 11) << second;
  EXPECT_EQ(second.substr(0, w) + second.substr(w + 1), "second line");
  EXPECT_LT(std::abs(caret.left() - at.x()), 10) << "the caret is at " << caret.left() << ", the click at " << at.x();
  EXPECT_GT(e2e::Difference(before, shot, k.text()), 0);
  ASSERT_TRUE(k.app().CloseAndWait(std::chrono::seconds(60))) << k.app().Output();
}

}  // namespace
