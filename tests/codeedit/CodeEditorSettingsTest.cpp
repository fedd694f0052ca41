// Code editors built over fixture property files: language, keywords, styles, margins, .editorconfig and
// automatic indentation, all read back through the component's own messages.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <Scintilla.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "codeedit/CodeEditor.h"
#include "support/TestSupport.h"

namespace {

// A minimal delegate with a fixed 400x200 editor area, no scroll bar and no control; it ignores
// every callback, so editors built on it need no window.
class Host : public gui::ICodeEditorDelegate {
 public:
  gui::EditorRect GetEditorRect() override { return {0, 0, 400, 200}; }
  void SetCursorType(int) override {}
  void Invalidate() override {}
  ui::ScrollBar* GetVerticalScrollBar() override { return nullptr; }
  bool IsVisible() override { return true; }
  ui::Control* GetControl() override { return nullptr; }
  void OnContentHeightChanged(gui::CodeEditor*, double) override {}
};

// Types keys as the user does; the document is styled between keys, as painting does.
class Editor : public gui::CodeEditor {
 public:
  explicit Editor(Host* host) : gui::CodeEditor(host, nullptr, 0) {}
  Scintilla::sptr_t Send(unsigned int m, Scintilla::uptr_t w = 0, Scintilla::sptr_t l = 0) { return SendMessage(m, w, l); }
  // The first call, with lParam 0, asks for the length; the second fills a buffer one byte longer,
  // and c_str cuts the string at the first NUL, dropping the terminator. SCI_GETTEXT takes the
  // buffer size in wParam, which StyleAtText passes.
  std::string Text(unsigned int m, Scintilla::uptr_t w = 0) {
    std::string text(size_t(Send(m, w, 0)) + 1, '\0');
    Send(m, w, reinterpret_cast<Scintilla::sptr_t>(text.data()));
    return text.c_str();
  }
  void SetText(const std::string& text) {
    Send(SCI_SETTEXT, 0, reinterpret_cast<Scintilla::sptr_t>(text.c_str()));
    // The caret is put at the end of the document, which is where the typing cases expect to
    // start.
    Send(SCI_DOCUMENTEND);
  }
  void Type(std::string_view keys) {
    for (const char key : keys) {
      // The whole document is styled before each key, so code that looks at styles when a
      // character arrives sees current ones.
      Send(SCI_COLOURISE, 0, -1);
      if (key == '\n') {
        Send(SCI_NEWLINE);
      } else {
        // Characters go through InsertCharacter as direct input, the path a typed key takes, so
        // the handling that follows an added character also runs.
        InsertCharacter(std::string_view(&key, 1), Scintilla::CharacterSource::DirectInput);
      }
    }
  }
  int StyleAtText(const std::string& word) {
    Send(SCI_COLOURISE, 0, -1);
    const std::string all = Text(SCI_GETTEXT, size_t(Send(SCI_GETLENGTH)) + 1);
    // The style is read at the first occurrence of the word in the whole text.
    return int(Send(SCI_GETSTYLEINDEXAT, all.find(word)));
  }
};

std::string Shipped(const std::string& name) {
  // The shipped property files are read from the source tree, not from the working directory.
  return testsupport::ReadFile(testsupport::SourceDir() + "/resources/conf/" + name);
}

// Property files in the working directory: the shipped ones, our SciTE.properties plus `extra`.
void WriteConf(const std::string& extra, bool shipped = true) {
  // The resources directory is removed first, so no file from an earlier test stays behind for the
  // editor to read.
  std::filesystem::remove_all("resources");
  std::filesystem::create_directories("resources/conf");
  // With shipped false, SciTE.properties holds only extra, and with an empty extra no property
  // file is written at all.
  if (!shipped) {
    if (!extra.empty()) testsupport::WriteFile("resources/conf/SciTE.properties", extra);
    return;
  }
  for (const char* name : {"Embedded.properties", "SciTEGlobal.properties"}) {
    const std::string content = Shipped(name);
    // On failure the ASSERT returns from WriteConf; the failure is still recorded for the running
    // test.
    ASSERT_FALSE(content.empty()) << name << " missing: run scripts/setup.sh";
    testsupport::WriteFile(std::string("resources/conf/") + name, content);
  }
  // The extra keys come after the shipped SciTE.properties content, each on its own lines.
  testsupport::WriteFile("resources/conf/SciTE.properties", Shipped("SciTE.properties") + "\n" + extra + "\n");
}

// Binary mode writes the content byte for byte, with no line-end translation.
void WriteEditorConfig(const std::string& content) { std::ofstream(".editorconfig", std::ios::binary) << content; }

struct SettingsTest : ::testing::Test {
  // The host is a fixture member, so it outlives every editor a test makes from it.
  Host host;
  std::unique_ptr<Editor> MakeEditor() { return std::make_unique<Editor>(&host); }
};

TEST_F(SettingsTest, WithoutPropertyFilesTheFallbacksApply) {
  WriteConf("", false);
  auto e = MakeEditor();
  EXPECT_EQ(e->Text(SCI_GETLEXERLANGUAGE), "null");
  EXPECT_EQ(e->settings().language, "null");
  EXPECT_EQ(e->Send(SCI_GETCODEPAGE), SC_CP_UTF8);
  EXPECT_EQ(e->Send(SCI_GETCARETWIDTH), 1);
  // Element colours carry an alpha byte, so only the low 24 bits are compared.
  EXPECT_EQ(e->Send(SCI_GETELEMENTCOLOUR, SC_ELEMENT_SELECTION_BACK) & 0xFFFFFF, 0xC0C0C0);
  EXPECT_EQ(e->Send(SCI_GETEDGECOLOUR), 0xDADAFF);
  EXPECT_EQ(e->Send(SCI_GETSCROLLWIDTH), 2000);
  EXPECT_EQ(e->Send(SCI_GETMARGINWIDTHN, 0), 0);   // no line numbers asked for
  EXPECT_EQ(e->Send(SCI_GETMARGINWIDTHN, 2), 14);  // the fold margin's fallback
  EXPECT_EQ(e->properties().Get("Chrome"), "#C0C0C0");
  EXPECT_EQ(e->properties().Get("Language"), "null");
}

// Margin widths from property files are at most a screen wide: the component adds them up in int.
TEST_F(SettingsTest, MarginWidthsAreClampedToAScreen) {
  // Each width is the largest int; the line-number margin width is given too but is expected to
  // follow the digit count instead.
  WriteConf("margin.width=2147483647\nfold.margin.width=2147483647\nblank.margin.left=2147483647\n"
            "blank.margin.right=2147483647\nline.margin.visible=1\nline.margin.width=2147483647\n");
  auto e = MakeEditor();
  EXPECT_GT(e->Send(SCI_GETMARGINWIDTHN, 0), 4);  // twenty digits at most
  EXPECT_EQ(e->Send(SCI_GETMARGINWIDTHN, 1), 16384);
  EXPECT_EQ(e->Send(SCI_GETMARGINWIDTHN, 2), 16384);
  EXPECT_EQ(e->Send(SCI_GETMARGINLEFT), 16384);
  EXPECT_EQ(e->Send(SCI_GETMARGINRIGHT), 16384);
  e->Send(SCI_APPENDTEXT, 3, reinterpret_cast<Scintilla::sptr_t>("abc"));
  // The left margin plus margins 1 and 2 already come to 3 × 16384 = 49152 pixels, so a character
  // in the text lies further right than that.
  EXPECT_GT(e->Send(SCI_POINTXFROMPOSITION, 0, 2), 3 * 16384);
}

// The line-number margin holds the number of the last line, at least as many digits as "line.margin.width"
// asks, and follows the lines as they are typed, pasted and deleted.
TEST_F(SettingsTest, LineNumberMarginFitsTheLastLine) {
  WriteConf("line.margin.visible=1\nline.margin.width=3\n");
  auto e = MakeEditor();
  const auto digitsWidth = [&](int digits) {
    const std::string nines(size_t(digits), '9');
    // The width the test expects for a number of digits: that many nines in the line-number style
    // plus 4 pixels.
    return 4 + e->Send(SCI_TEXTWIDTH, STYLE_LINENUMBER, reinterpret_cast<Scintilla::sptr_t>(nines.c_str()));
  };
  ASSERT_LT(digitsWidth(3), digitsWidth(4));
  const auto lines = [](int count) {
    std::string text;
    // count lines with no final line end: count - 1 "x\n" lines and then "x", so 1000 gives
    // exactly 1000 lines.
    for (int i = 1; i < count; ++i) text += "x\n";
    return text + "x";
  };
  const struct {
    int lines, digits;
  } cases[] = {{1, 3}, {999, 3}, {1000, 4}, {1500, 4}, {12345, 5}, {100000, 6}, {998, 3}};
  for (const auto& c : cases) {
    e->SetText(lines(c.lines));
    ASSERT_EQ(e->Send(SCI_GETLINECOUNT), c.lines);
    EXPECT_EQ(e->Send(SCI_GETMARGINWIDTHN, 0), digitsWidth(c.digits)) << c.lines << " lines";
  }
  // Typing Enter on line 999 makes line 1000; deleting it takes the digit away again.
  e->SetText(lines(999));
  e->Type("\n");
  EXPECT_EQ(e->Send(SCI_GETMARGINWIDTHN, 0), digitsWidth(4));
  e->Send(SCI_DELETEBACK);
  EXPECT_EQ(e->Send(SCI_GETMARGINWIDTHN, 0), digitsWidth(3));
  e->Send(SCI_UNDO);
  EXPECT_EQ(e->Send(SCI_GETMARGINWIDTHN, 0), digitsWidth(4));
}

TEST_F(SettingsTest, PythonFromTheDefaultExtension) {
  WriteConf("default.file.ext=.py");
  auto e = MakeEditor();
  EXPECT_EQ(e->Text(SCI_GETLEXERLANGUAGE), "python");
  EXPECT_EQ(e->Send(SCI_GETLEXER), 2);
  e->SetText("def f(x):\n    return None  # done\n");
  EXPECT_EQ(e->StyleAtText("def"), 5);     // keyword: the keyword list reached the lexer
  EXPECT_EQ(e->StyleAtText("return"), 5);
  EXPECT_EQ(e->StyleAtText("# done"), 1);  // comment
  EXPECT_EQ(e->Send(SCI_STYLEGETFORE, 5), 0x7F0000);  // fore:#00007F
  EXPECT_TRUE(e->Send(SCI_STYLEGETBOLD, 5));
  EXPECT_EQ(e->Send(SCI_STYLEGETFORE, 0), 0x808080);
  EXPECT_EQ(e->Text(SCI_STYLEGETFONT, STYLE_DEFAULT), "Consolas");  // the constructor has the last word
  // Fractional sizes are in hundredths of a point, so 1200 is 12 points.
  EXPECT_EQ(e->Send(SCI_STYLEGETSIZEFRACTIONAL, STYLE_DEFAULT), 1200);
  EXPECT_GT(e->Send(SCI_GETMARGINWIDTHN, 0), 4);  // line numbers, as SciTE.properties asks
  EXPECT_EQ(e->Send(SCI_GETMARGINWIDTHN, 2), 14);
  // The fold margin shows only the fold markers.
  EXPECT_EQ(e->Send(SCI_GETMARGINMASKN, 2), int(SC_MASK_FOLDERS));
}

TEST_F(SettingsTest, CppFromTheDefaultExtension) {
  WriteConf("default.file.ext=.cpp");
  auto e = MakeEditor();
  EXPECT_EQ(e->Text(SCI_GETLEXERLANGUAGE), "cpp");
  e->SetText("int main() { return 0; } // end\n");
  EXPECT_EQ(e->StyleAtText("int"), 5);
  EXPECT_EQ(e->StyleAtText("return"), 5);
  EXPECT_EQ(e->StyleAtText("// end"), 2);
  EXPECT_EQ(e->Send(SCI_STYLEGETFORE, 5), 0x7F0000);
  EXPECT_TRUE(e->Send(SCI_STYLEGETBOLD, 5));
  EXPECT_EQ(e->Send(SCI_STYLEGETFORE, 2), 0x007F00);  // colour.code.comment.line
  EXPECT_EQ(e->Text(SCI_STYLEGETFONT, 5), "DejaVu Sans Mono");  // font.base from SciTE.properties
  EXPECT_EQ(e->settings().blockStart.words, "{");
  EXPECT_EQ(e->settings().statementEnd.styleNumber, 10);
  // The property read has 0 as its default, so 1 comes only from a "fold" setting that was passed
  // to the component.
  EXPECT_EQ(e->Send(SCI_GETPROPERTYINT, reinterpret_cast<uintptr_t>("fold"), 0), 1);  // forwarded
}

TEST_F(SettingsTest, StylesMarkersAndIndicatorFromProperties) {
  WriteConf(
      "default.file.ext=.cpp\nstyle.cpp.11=fore:#102030,back:#405060,italics,size:13.5\nstyle.cpp.12=size:inf\n"
      "style.cpp.13=size:1e30\nfold.symbols=2\nfold.fore=\nfold.back=\nbookmark.fore=#11223380\n"
      "highlight.current.word=1\nhighlight.current.word.indicator=style:box,colour:#FF0000,fillalpha:60\n"
      "selection.layer=1\nselection.back=#336699\nline.margin.visible=0\n");
  auto e = MakeEditor();
  // Component colours are stored as 0xBBGGRR, so #102030 reads back as 0x302010, and size 13.5 as
  // 1350 hundredths.
  EXPECT_EQ(e->Send(SCI_STYLEGETFORE, 11), 0x302010);
  EXPECT_EQ(e->Send(SCI_STYLEGETBACK, 11), 0x605040);
  EXPECT_TRUE(e->Send(SCI_STYLEGETITALIC, 11));
  EXPECT_EQ(e->Send(SCI_STYLEGETSIZEFRACTIONAL, 11), 1350);
  // Sizes that are not usable keep what the default style gave (font.base: size 10).
  EXPECT_EQ(e->Send(SCI_STYLEGETSIZEFRACTIONAL, 12), 1000);
  EXPECT_EQ(e->Send(SCI_STYLEGETSIZEFRACTIONAL, 13), 1000);
  EXPECT_EQ(e->Send(SCI_MARKERSYMBOLDEFINED, SC_MARKNUM_FOLDEROPEN), SC_MARK_CIRCLEMINUS);
  EXPECT_EQ(e->Send(SCI_MARKERSYMBOLDEFINED, 1), SC_MARK_BOOKMARK);
  EXPECT_EQ(e->Send(SCI_INDICGETSTYLE, 9), INDIC_BOX);
  // The indicator colour #FF0000 in the same byte order is 0x0000FF.
  EXPECT_EQ(e->Send(SCI_INDICGETFORE, 9), 0x0000FF);
  EXPECT_EQ(e->Send(SCI_INDICGETALPHA, 9), 60);
  EXPECT_EQ(e->Send(SCI_GETSELECTIONLAYER), 1);
  // The selection colour #336699 comes back with a full alpha byte on top: 0xFF996633.
  EXPECT_EQ(uint32_t(e->Send(SCI_GETELEMENTCOLOUR, SC_ELEMENT_SELECTION_BACK)), 0xFF996633u);
  EXPECT_EQ(e->Send(SCI_GETMARGINWIDTHN, 0), 0);
}

TEST_F(SettingsTest, DefaultStyleSubstylesAndLexerChoice) {
  WriteConf(
      "default.file.ext=.cpp\nstyle.*.32=font:A\nstyle.cpp.32=size:9\nsubstyles.cpp.11=2\n"
      "substylewords.11.1.*.cpp=special\nhighlight.current.word=1\nindicators.alpha=300\n");
  auto e = MakeEditor();
  // Both default-style keys reach every style; the constructor then resets the default style itself.
  EXPECT_EQ(e->Text(SCI_STYLEGETFONT, 5), "A");
  // style.cpp.32's size 9 reaches style 5 as 900 hundredths, next to the font set by the wildcard
  // key.
  EXPECT_EQ(e->Send(SCI_STYLEGETSIZEFRACTIONAL, 5), 900);
  EXPECT_EQ(e->Text(SCI_STYLEGETFONT, STYLE_DEFAULT), "Consolas");
  EXPECT_EQ(e->Send(SCI_GETSUBSTYLESLENGTH, 11), 2);
  e->SetText("int special;");
  // The word listed for the first substyle of style 11 gets that substyle's style number instead
  // of style 11.
  EXPECT_EQ(e->StyleAtText("special"), e->Send(SCI_GETSUBSTYLESSTART, 11));
  EXPECT_EQ(e->Send(SCI_INDICGETSTYLE, 9), INDIC_ROUNDBOX);
  EXPECT_EQ(e->Send(SCI_INDICGETALPHA, 9), 30);  // out of range: the default
  EXPECT_EQ(e->Send(SCI_INDICGETFORE, 9), 0x00A0A0);

  // The new files replace the old ones, and only the editor made after this reads them.
  WriteConf("default.file.ext=.x\nlexer.*.x=script_cpp\n");
  auto script = MakeEditor();
  EXPECT_EQ(script->settings().language, "script_cpp");
  // The language name is kept as configured even though the lexer in use is not the one named
  // "cpp".
  EXPECT_NE(script->Text(SCI_GETLEXERLANGUAGE), "cpp");

  WriteConf("default.file.ext=.x\nlexer.*.x=no_such_lexer\n");
  EXPECT_NE(MakeEditor()->Text(SCI_GETLEXERLANGUAGE), "no_such_lexer");
}

TEST_F(SettingsTest, EditorConfigInTheWorkingDirectory) {
  struct Case {
    const char* name;
    const char* content;
    int indent, tabWidth, useTabs, eolMode;
  };
  // Where only one of indent_size and tab_width is given, the other follows it: "sizes" gets tab
  // width 2, and "tabs" gets indent 3. Values the code rejects leave 4, 4 and tabs.
  const std::vector<Case> cases = {
      {"sizes", "[*]\nindent_size = 2\nend_of_line = crlf\n", 2, 2, 1, SC_EOL_CRLF},
      {"tabs", "[*]\nindent_style = tab\ntab_width = 3\n", 3, 3, 1, SC_EOL_LF},
      {"spaces", "[**]\nindent_style = space\nindent_size = 6\n", 6, 6, 0, SC_EOL_LF},
      {"numbers out of bounds are ignored", "[*]\nindent_size = 1000\ntab_width = -2\n", 4, 4, 1, SC_EOL_LF},
      {"words are ignored", "[*]\nindent_size = four\n", 4, 4, 1, SC_EOL_LF},
      {"sections for named files do not apply", "[*.py]\nindent_size = 2\n", 4, 4, 1, SC_EOL_LF},
  };
  for (const Case& c : cases) {
    // Each case rewrites both the property files and .editorconfig, and a new editor reads them.
    WriteConf("editor.config.enable=1\ndefault.file.ext=.cpp");
    WriteEditorConfig(c.content);
    auto e = MakeEditor();
    EXPECT_EQ(e->Send(SCI_GETINDENT), c.indent) << c.name;
    EXPECT_EQ(e->Send(SCI_GETTABWIDTH), c.tabWidth) << c.name;
    EXPECT_EQ(e->Send(SCI_GETUSETABS), c.useTabs) << c.name;
    EXPECT_EQ(e->Send(SCI_GETEOLMODE), c.eolMode) << c.name;
  }
  WriteEditorConfig("[*]\nindent_size = 2\ntrim_trailing_whitespace = TRUE\n");
  WriteConf("default.file.ext=.cpp");
  EXPECT_EQ(MakeEditor()->Send(SCI_GETINDENT), 4);  // not enabled: not read
  WriteConf("editor.config.enable=1\ndefault.file.ext=.cpp");
  auto e = MakeEditor();
  // The .editorconfig values appear as properties under the plain key and the key for the default
  // extension; trim_trailing_whitespace also accepts "TRUE" in capitals.
  EXPECT_EQ(e->properties().Get("indent.size"), "2");
  EXPECT_EQ(e->properties().Get("indent.size..cpp"), "2");
  EXPECT_TRUE(e->settings().trimTrailingWhitespace);
  // The file is removed so that tests which run later in this directory do not pick it up.
  std::filesystem::remove(".editorconfig");
}

TEST_F(SettingsTest, ImportsExcludeTakesEffectInTheSecondPass) {
  // Without the shipped files, these three lines are the only properties.
  WriteConf("imports.exclude=m\nmodule m\nfrom.module=1\n", false);
  auto e = MakeEditor();
  // The user set skips the section on the second pass; the local set, read without a filter, still holds it.
  EXPECT_EQ(e->properties().Get("from.module"), "1");
  EXPECT_EQ(e->settings().userSet.entries().count("from.module"), 0u);
}

TEST_F(SettingsTest, EditorsShareParsedFilesWithoutSharingChanges) {
  WriteConf("default.file.ext=.py");
  auto first = MakeEditor();
  auto second = MakeEditor();
  EXPECT_EQ(second->Text(SCI_GETLEXERLANGUAGE), "python");
  // A changed file is read again.
  WriteConf("default.file.ext=.cpp\nextra.key=with a different size");
  auto third = MakeEditor();
  EXPECT_EQ(third->Text(SCI_GETLEXERLANGUAGE), "cpp");
  // The first editor still reports python: it keeps the settings it was built with.
  EXPECT_EQ(first->properties().Get("Language"), "python");
}

struct TypingCase {
  const char* name;
  const char* extension;
  const char* text;  // the caret is put at its end
  const char* keys;
  // line is zero-based and indentation is in columns.
  int line;
  int indentation;
};

TEST_F(SettingsTest, AutomaticIndentation) {
  // Lua ships with maintained indentation; these rules switch the language's block rules on.
  const char* luaRules =
      "indent.maintain.$(file.patterns.lua)=0\n"
      "statement.indent.$(file.patterns.lua)=5 if while for elseif else\n"
      "statement.lookback.$(file.patterns.lua)=10\n"
      "block.start.$(file.patterns.lua)=5 do then function repeat\n"
      "block.end.$(file.patterns.lua)=5 end until\n";
  const std::vector<TypingCase> cases = {
      {"C++ new line after an opening brace", ".cpp", "int f() {", "\n", 1, 4},
      {"C++ closing brace", ".cpp", "int f() {\n    x;\n    ", "}", 2, 0},
      {"C++ statement continuation", ".cpp", "if (x)", "\n", 1, 4},
      {"C++ after the continued statement", ".cpp", "if (x)\n    y", ";\n", 2, 0},
      {"C++ nested block", ".cpp", "void f() {\n    if (a) {", "\n", 2, 8},
      {"Python new line after a colon", ".py", "def f(x):", "\n", 1, 4},
      {"Python closing bracket changes nothing", ".py", "def f(x):\n        y = (1", ")", 1, 8},
      {"Python statement continuation keeps the indentation", ".py", "def f(x):\n    y = (1,", "\n", 2, 4},
      {"Lua new line after function", ".lua", "function f()", "\n", 1, 4},
      {"Lua closing end", ".lua", "function f()\n    return 1\n    end", "\n", 2, 0},
      {"Lua line after the end", ".lua", "function f()\n    return 1\n    end", "\n", 3, 0},
      {"Lua statement continuation after else", ".lua", "if x then\n    a()\nelse", "\n", 3, 4},
  };
  for (const TypingCase& c : cases) {
    // Every case gets fresh property files and a fresh editor, so none of them sees another case's
    // text or settings.
    WriteConf(std::string("default.file.ext=") + c.extension + "\n" + luaRules);
    auto e = MakeEditor();
    e->SetText(c.text);
    e->Type(c.keys);
    EXPECT_EQ(e->Send(SCI_GETLINEINDENTATION, Scintilla::uptr_t(c.line)), c.indentation) << c.name;
  }
}

TEST_F(SettingsTest, IndentationMovesTheCaretAndSkipsSelections) {
  WriteConf("default.file.ext=.cpp");
  auto e = MakeEditor();
  e->SetText("int f() {");
  e->Type("\n");
  // After Enter the caret stands at the new line's indentation, not at column 0.
  EXPECT_EQ(e->Send(SCI_GETCURRENTPOS), e->Send(SCI_GETLINEINDENTPOSITION, 1));
  e->Type("x");
  EXPECT_EQ(e->Send(SCI_GETLINEINDENTATION, 1), 4);

  e->SetText("int f() {\n    x;\n    y");
  // The selection covers the last character, "y".
  e->Send(SCI_SETSEL, e->Send(SCI_GETLENGTH) - 1, e->Send(SCI_GETLENGTH));
  e->Type("}");  // replaces the selection: a selection is gone by the time the character arrives
  EXPECT_EQ(e->Send(SCI_GETLINEINDENTATION, 2), 0);

  // With maintained indentation for C++, a new line copies the previous line's indentation, 0
  // here, instead of indenting after the brace.
  WriteConf("default.file.ext=.cpp\nindent.maintain.*.cpp=1");
  auto maintained = MakeEditor();
  maintained->SetText("int f() {");
  maintained->Type("\n");
  EXPECT_EQ(maintained->Send(SCI_GETLINEINDENTATION, 1), 0);
}

TEST(StyleWordsTest, Accepts) {
  const gui::StyleWords words{5, "if else for"};
  // Words in the list match only as whole words, so "els" is rejected.
  EXPECT_TRUE(words.Accepts("else"));
  EXPECT_FALSE(words.Accepts("els"));
  const gui::StyleWords brace{10, "{"};
  // With "{" as the list, "x{y" is accepted although it is not a whole word, while "}" is not.
  EXPECT_TRUE(brace.Accepts("x{y"));
  EXPECT_FALSE(brace.Accepts("}"));
  EXPECT_FALSE(gui::StyleWords{}.Accepts(""));
}

}  // namespace

int main(int argc, char** argv) {
  // The QGuiApplication exists for the whole run and takes argc/argv before gtest does, so Qt
  // removes the options it recognises first.
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
