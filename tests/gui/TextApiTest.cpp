// The script class of the rich-text editor: its texts and change count, what it refuses, who owns an editor
// and editors used after they ended. The last test builds an editor window from a script and types into it.
#include <QPoint>
#include <chrono>
#include <string>

#include "ScriptWindowFixture.h"
#include "bindings/DataTypes.h"
#include "bindings/TextTypes.h"
#include "data/DataSourceDeviceLocal.h"
#include "doc/TextDocument.h"
#include "gui/BaseWindow.h"
#include "script/Binding.h"
#include "text/TextEdit.h"
#include "ui/UiTestSupport.h"

namespace guitest {
namespace {

// A note in the file format, as the editor writes it back; set as the script global `note`.
constexpr char kNote[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tf version=\"1\">\n<p heading=\"1\"><r>Shopping</r></p>\n"
    "<p><r bold=\"1\">Milk</r><r> and eggs</r></p>\n</tf>\n";

// Adds to ScriptWindowTest the shipped editor settings and a script global `note` holding kNote,
// so each test can load the same note without writing it out again.
class TextApiTest : public ScriptWindowTest {
 protected:
  void SetUp() override {
    // The base SetUp runs first: the script state that Run talks to has to exist before anything
    // is set in it.
    ScriptWindowTest::SetUp();
    UseShippedEditorSettings();
    // A Lua long string `[[...]]` takes kNote's quotes and newlines as they are; the ASSERT ends
    // SetUp, and so the test, when the chunk answers anything but the empty text.
    ASSERT_EQ(Run(std::string("note = [[") + kNote + "]]"), "");
  }
};

TEST_F(TextApiTest, TextsNotesAndTheChangeCount) {
  // The chunks share one script state and run in order, so `edit` from the first is used by all
  // the rest; results are joined by '|' and Lua numbers print as floats ("0.0"). The UTF-8 text is
  // 12 bytes: G, r, e and the space take 1 each, ü and ß 2 each, the emoji 4. SetTFXml resets the
  // change count set to 5. SetChangeDelta cuts toward zero (2.9 gives 2, -2.9 gives -2) and takes
  // the numeric string '7'.
  Expect({
      {"edit = TextEdit(nil) return tolua.type(edit), edit:GetText(), edit:GetChangeDelta(), edit:GetSelectedText()",
       "TextEdit||0.0|"},
      // The setters answer the text they were given; nil is the empty text, a number its text.
      {"return edit:SetText('Hello\\nWorld'), edit:GetText()", "Hello\nWorld|Hello\nWorld"},
      {"return edit:SetText(nil), edit:GetText()", "|"},
      {"return edit:SetText(12), edit:GetText()", "12|12"},
      {"return edit:SetText('Gr\\u{FC}\\u{DF}e \\u{1F642}') == edit:GetText(), #edit:GetText()", "true|12"},
      {"edit:SetChangeDelta(5) return rawequal(edit:SetTFXml(note), note), edit:GetTFXml() == note, "
       "edit:GetChangeDelta(), edit:GetText()",
       "true|true|0.0|Shopping\nMilk and eggs"},
      {"local html = edit:GetHtml() return html:find('Shopping', 1, true) ~= nil, html:find('eggs', 1, true) ~= nil",
       "true|true"},
      {"edit:SetChangeDelta(2.9) local up = edit:GetChangeDelta() edit:SetChangeDelta(-2.9) "
       "local down = edit:GetChangeDelta() edit:SetChangeDelta('7') local text = edit:GetChangeDelta() "
       "edit:ClearChangeDelta() return up, down, text, edit:GetChangeDelta()",
       "2.0|-2.0|7.0|0.0"},
      {"edit:SetImeOffset(3.9, -4.2) return 'set'", "set"},
      // The members of its Lua bases.
      {"return edit:IsEnabled(), TextEdit.SetAttribute, edit:SetAttribute('width', '300')", "true|nil|width|300"},
  });
  // The fallback message begins with these words, so their absence shows that each SetTFXml above
  // loaded the note itself.
  EXPECT_FALSE(Logged("set tf xml failed")) << Log();
}

TEST_F(TextApiTest, ANoteTheDocumentRefusesBecomesPlainTextAndIsReported) {
  // Unclosed markup, a version the document refuses, words without markup, and the empty text.
  const char* refused[] = {"<tf version=\"1\"><p><r>cut", "<tf version=\"9\"><p/></tf>", "plain words", ""};
  // The editor holds the note first, so each fallback visibly replaces it.
  ASSERT_EQ(Run("edit = TextEdit(nil) edit:SetTFXml(note)"), "");
  for (const char* xml : refused) {
    SCOPED_TRACE(xml);
    // Counting before and after each input shows that each refusal logs exactly one message,
    // whatever the log held earlier.
    const int before = CountLogged("set tf xml failed, fallback to text");
    ASSERT_EQ(Run(std::string("text = [[") + xml + "]]"), "");
    // The count set to 3 reads 0 afterwards: the fallback to plain text resets it, and the
    // editor's text is the input byte for byte.
    EXPECT_EQ(Run("edit:SetChangeDelta(3) return edit:SetTFXml(text) == text, edit:GetText() == text, "
                  "edit:GetChangeDelta()"),
              "true|true|0.0");
    EXPECT_EQ(CountLogged("set tf xml failed, fallback to text"), before + 1);
  }
  // nil goes in as the empty text here as well.
  EXPECT_EQ(Run("return edit:SetTFXml(nil), edit:GetText()"), "|");
}

TEST_F(TextApiTest, TheEditorKeepsItsDeviceOrNone) {
  data::DataSourceDeviceLocal device{std::chrono::milliseconds(10)};
  // Pushed as the interface type, which is what the editor's constructor checks for
  // ('IDataSourceDevice' expected in the error tests).
  script::Push(scripts_->GetState(), static_cast<data::IDataSourceDevice*>(&device));
  lua_setglobal(scripts_->GetState(), "device");
  // The call form and new_local both make editors the script collects.
  ASSERT_EQ(Run("withDevice = TextEdit(device) withoutDevice = TextEdit:new_local(nil)"), "");
  // GetDevice answers the very pointer the script passed in.
  EXPECT_EQ(static_cast<text::TextEdit*>(Object("withDevice"))->GetDevice(), &device);
  EXPECT_EQ(static_cast<text::TextEdit*>(Object("withoutDevice"))->GetDevice(), nullptr);
  // Both editors are dropped and collected while `device` is still in scope, so neither outlives
  // the device it points to.
  ASSERT_EQ(Run("withDevice, withoutDevice, device = nil, nil, nil collectgarbage() collectgarbage()"), "");
}

TEST_F(TextApiTest, WrongArgumentsAndSelvesRaiseTheMembersErrors) {
  // Each message names the member and the first wrong argument, counting the object as argument
  // #1; an argument left out shows as '[no object]'. A nil object gives the shorter "invalid
  // 'self'" message.
  Expect({
      {"return pcall(TextEdit.new, TextEdit)",
       "false|error in function 'new'.\n     argument #2 is '[no object]'; 'IDataSourceDevice' expected.\n"},
      {"return pcall(TextEdit.new, TextEdit, 5)",
       "false|error in function 'new'.\n     argument #2 is 'number'; 'IDataSourceDevice' expected.\n"},
      {"return pcall(TextEdit, VBox())",
       "false|error in function 'new'.\n     argument #2 is 'VBox'; 'IDataSourceDevice' expected.\n"},
      {"return pcall(TextEdit.new_local, TextEdit, nil, 1)",
       "false|error in function 'new'.\n     argument #3 is 'number'; '[no object]' expected.\n"},
      {"return pcall(TextEdit.new, VBox, nil)",
       "false|error in function 'new'.\n     argument #1 is 'class VBox'; 'TextEdit' expected.\n"},
      {"local e = TextEdit(nil) return pcall(e.SetText, e)",
       "false|error in function 'SetText'.\n     argument #2 is '[no object]'; 'string' expected.\n"},
      {"local e = TextEdit(nil) return pcall(e.SetText, e, {})",
       "false|error in function 'SetText'.\n     argument #2 is 'table'; 'string' expected.\n"},
      {"local e = TextEdit(nil) return pcall(e.SetTFXml, e, true)",
       "false|error in function 'SetTFXml'.\n     argument #2 is 'boolean'; 'string' expected.\n"},
      {"local e = TextEdit(nil) return pcall(e.SetTFXml, e)",
       "false|error in function 'SetTFXml'.\n     argument #2 is '[no object]'; 'string' expected.\n"},
      {"local e = TextEdit(nil) return pcall(e.SetChangeDelta, e, 'x')",
       "false|error in function 'SetChangeDelta'.\n     argument #2 is 'string'; 'number' expected.\n"},
      {"local e = TextEdit(nil) return pcall(e.SetChangeDelta, e, nil)",
       "false|error in function 'SetChangeDelta'.\n     argument #2 is 'nil'; 'number' expected.\n"},
      {"local e = TextEdit(nil) return pcall(e.SetImeOffset, e, 1)",
       "false|error in function 'SetImeOffset'.\n     argument #3 is '[no object]'; 'number' expected.\n"},
      {"local e = TextEdit(nil) return pcall(e.GetText, e, 1)",
       "false|error in function 'GetText'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
      {"local e = TextEdit(nil) return pcall(e.AddContentChangeAction, e, 5)",
       "false|error in function 'AddContentChangeAction'.\n     argument #2 is 'number'; 'IEvent' expected.\n"},
      {"local e = TextEdit(nil) return pcall(e.AddContentChangeAction, e, keep(ScriptMouseEvent(scripts, print)))",
       "false|error in function 'AddContentChangeAction'.\n     argument #2 is 'ScriptMouseEvent'; 'IEvent' "
       "expected.\n"},
      {"local e = TextEdit(nil) return pcall(e.AddKeyboardAction, e, keep(ScriptEvent(scripts, print)))",
       "false|error in function 'AddKeyboardAction'.\n     argument #2 is 'ScriptEvent'; 'IKeyboardEvent' "
       "expected.\n"},
      {"local e = TextEdit(nil) return pcall(e.AddClickAction, e)",
       "false|error in function 'AddClickAction'.\n     argument #2 is '[no object]'; 'IMouseEvent' expected.\n"},
      {"local e = TextEdit(nil) return pcall(e.AddMessageAction, e, 'x')",
       "false|error in function 'AddMessageAction'.\n     argument #2 is 'string'; 'IMessageEvent' expected.\n"},
      {"return pcall(TextEdit.GetText, VBox())",
       "false|error in function 'GetText'.\n     argument #1 is 'VBox'; 'TextEdit' expected.\n"},
      {"return pcall(TextEdit.GetText, nil)", "false|invalid 'self' in function 'GetText'"},
      {"return pcall(TextEdit.SetText, nil, 'x')", "false|invalid 'self' in function 'SetText'"},
      {"return pcall(TextEdit.GetTFXml, nil)", "false|invalid 'self' in function 'GetTFXml'"},
      // Nil actions are accepted and not added.
      {"local e = TextEdit(nil) e:AddClickAction(nil) e:AddMessageAction(nil) e:AddKeyboardAction(nil) "
       "e:AddContentChangeAction(nil) e:SetText('x') return e:GetText()",
       "x"},
      {"collectgarbage() collectgarbage() return 'collected'", "collected"},
  });
}

// tolua.takeownership answers true when the script took the object and false when it already was
// the script's or another object's.
TEST_F(TextApiTest, AContainerOwnsTheEditorItTookAndEndsItWithItself) {
  // Made with new, the editor is nobody's until the script takes it.
  EXPECT_EQ(Run("local e = TextEdit:new(nil) return tolua.takeownership(e)"), "true");
  // Made with new_local and taken by a box, it outlives the script's box.
  ASSERT_EQ(Run("box = VBox() edit = TextEdit(nil) edit:SetText('kept') "
                "return box:Add(edit), tolua.takeownership(edit)"),
            "true|false");
  // The raw pointer is taken while the global still holds the editor; after collection only the
  // box keeps it alive.
  auto* edit = static_cast<text::TextEdit*>(Object("edit"));
  ASSERT_NE(edit, nullptr);
  // Collecting now ends only the script's handle: the editor stays the box's.
  ASSERT_EQ(Run("edit = nil collectgarbage() collectgarbage()"), "");
  EXPECT_EQ(edit->GetText(), "kept");
  // The same editor is pushed from C++ and made the global `edit` again, so the script can reach
  // it after its handle was collected.
  script::Push(scripts_->GetState(), edit);
  lua_setglobal(scripts_->GetState(), "edit");
  EXPECT_EQ(Run("return edit:GetText()"), "kept");

  // The box ends the editor with itself; every member then refuses the editor's box. The arguments are valid,
  // so that only the ended editor is refused.
  ASSERT_EQ(Run("box = nil collectgarbage() collectgarbage() return tolua.type(edit)"), "TextEdit");
  // After the comma stand the arguments the member needs, all valid, so the only thing a call can
  // refuse is the ended editor.
  const char* calls[] = {"GetText",      "SetText, 'x'",       "GetTFXml",          "SetTFXml, note",
                         "GetHtml",      "GetChangeDelta",     "SetChangeDelta, 1", "ClearChangeDelta",
                         "SetImeOffset, 1, 2", "GetSelectedText", "AddContentChangeAction, nil",
                         "SetAttribute, 'a', 'b'"};
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    const std::string text = call;
    // Example: "SetImeOffset, 1, 2" gives member "SetImeOffset" and arguments ", 1, 2", and the
    // chunk "return pcall(edit.SetImeOffset, edit, 1, 2)"; without a comma find answers npos,
    // substr takes the whole text and the arguments are empty.
    const size_t comma = text.find(',');
    const std::string member = text.substr(0, comma);
    const std::string arguments = comma == std::string::npos ? "" : text.substr(comma);
    EXPECT_EQ(Run("return pcall(edit." + member + ", edit" + arguments + ")"),
              "false|invalid 'self' in function '" + member + "'");
  }
}

// The editor window: the script builds an editor in the box "host", loads `note` and logs its actions in
// notes.log; notes.messages counts the messages the editor got.
constexpr char kEditorSkin[] = R"(<Window size="400,300" caption="Note">
  <VBox name="root" bkcolor="#FFFFFFFF">
    <VBox name="host"/>
  </VBox>
</Window>)";

// The editor is made with new and added to the box "host", so the window, not the script, owns it;
// the key action also logs whether the event's target is that editor.
constexpr char kEditorScript[] = R"(
notes = notes or {}
function notes:OnCreate()
  local log = {}
  self.log = log
  self.messages = 0
  local edit = TextEdit:new(nil)
  self.edit = edit
  edit:SetTFXml(note)
  edit:AddContentChangeAction(keep(ScriptEvent(scripts, function() log[#log + 1] = "change " .. edit:GetText() end)))
  edit:AddKeyboardAction(keep(ScriptKeyboardEvent(scripts, function(e)
    log[#log + 1] = "key " .. e.keyCode .. " " .. tostring(rawequal(tolua.cast(e.target, "TextEdit"), edit))
  end)))
  edit:AddClickAction(keep(ScriptMouseEvent(scripts, function() log[#log + 1] = "click" end)))
  edit:AddMessageAction(keep(ScriptMessageEvent(scripts, function() self.messages = self.messages + 1 end)))
  tolua.cast(this:Get("host"), "Box"):Add(edit)
end
function notes:OnDestroy() end
)";

TEST_F(TextApiTest, AScriptsEditorTakesTypingAndRunsItsActions) {
  WriteSkin("notes.xml", kEditorSkin);
  WriteWindowScript("notes.lua", kEditorScript);
  // The window's OnCreate runs inside CreateBaseWindow, so notes.edit exists at once; `probe`
  // copies it to a global for Object to find.
  ASSERT_EQ(Run("win = BaseWindow:CreateBaseWindow('notes.xml', scripts, '') probe = notes.edit"), "");
  auto* window = static_cast<gui::BaseWindow*>(Object("win"));
  auto* edit = static_cast<text::TextEdit*>(Object("probe"));
  ASSERT_NE(window, nullptr) << Log();
  ASSERT_NE(edit, nullptr) << Log();
  QWidget* host = window->GetHostWidget();
  // Caret rectangles are read only after arranging and painting, and queued events are handled
  // before the log is read.
  const auto settle = [&] {
    window->ArrangeNow();
    window->PaintInvalidated();
    uitest::Drain();
  };
  // The window point at the middle of the caret at a position of the editor's document.
  const auto pointOf = [&](int position) {
    // The rectangle is in document coordinates; adding the editor's window position turns it into
    // a window point, 1 px right of the caret's left edge and at its vertical middle.
    doc::TextDocument* document = edit->GetTextDocument();
    const QRectF r = document->GetPositionRect(position, doc::PositionDeep(document, position));
    return QPoint(edit->GetPos().left + int(r.left()) + 1, edit->GetPos().top + int(r.center().y()));
  };
  settle();
  // Loading the note in OnCreate ran no action and left the count at 0.
  EXPECT_EQ(Run("return #notes.log, notes.edit:GetChangeDelta()"), "0|0.0");

  // "Shopping\nMilk and eggs": a click at the end of the note, then typing.
  const QPoint end = pointOf(int(edit->GetText().size()));
  // Press and release at one point reach the editor as a click, logged as "click".
  uitest::Press(host, end.x(), end.y());
  uitest::Release(host, end.x(), end.y());
  settle();
  EXPECT_EQ(Run("return table.concat(notes.log, ',')"), "click");
  // Key code 0 with text types '!' then '?'; the Backspace below removes '?', leaving "eggs!".
  for (QChar c : QString("!?")) uitest::Key(host, 0, Qt::NoModifier, QString(c));
  uitest::Key(host, Qt::Key_Backspace, Qt::NoModifier, QString(QChar(8)));
  settle();
  EXPECT_EQ(Run("return notes.edit:GetText()"), "Shopping\nMilk and eggs!");
  // Each change ran the content-change action once, after the document changed; the key actions ran after it.
  EXPECT_EQ(Run("local changes, last = 0, nil for _, entry in ipairs(notes.log) do "
                "if entry:sub(1, 7) == 'change ' then changes, last = changes + 1, entry end end "
                "return last, changes == notes.edit:GetChangeDelta(), changes > 0, notes.log[#notes.log]"),
            "change Shopping\nMilk and eggs!|true|true|key 8.0 true");
  // At least one message reached the editor, and the saved note has "!" inside the last run.
  EXPECT_EQ(Run("return notes.messages > 0, notes.edit:GetTFXml():find('eggs!</r>', 1, true) ~= nil"), "true|true");

  // A double click selects the word under it.
  const QPoint word = pointOf(2);
  // Position 2 lies in "Shopping" (positions 0 to 7), the word the double click selects.
  uitest::DoubleClick(host, word.x(), word.y());
  settle();
  EXPECT_EQ(Run("return notes.edit:GetSelectedText()"), "Shopping");

  // Loading a note starts the count again.
  EXPECT_EQ(Run("notes.edit:SetTFXml(note) return notes.edit:GetChangeDelta(), notes.edit:GetTFXml() == note"),
            "0.0|true");

  // The editor ends with its window.
  window->Close(0);
  // The window's closing is carried out when the queued events are handled.
  uitest::Drain();
  EXPECT_FALSE(IsOpen(window));
  // The script's handle outlives the editor and now refuses it.
  EXPECT_EQ(Run("return pcall(notes.edit.GetText, notes.edit)"), "false|invalid 'self' in function 'GetText'");
}

}  // namespace
}  // namespace guitest

namespace guitest {
namespace {

// The toolbar's actions from a window script: every action class run through `Execute` on the editor the
// window made, the note read back after each. The colour chooser answers without a dialog.
TEST_F(TextApiTest, AWindowScriptRunsEveryTextActionOnItsEditor) {
  WriteSkin("notes.xml", kEditorSkin);
  WriteWindowScript("notes.lua", kEditorScript);
  ASSERT_EQ(Run("win = BaseWindow:CreateBaseWindow('notes.xml', scripts, '') probe = notes.edit"), "");
  auto* window = static_cast<gui::BaseWindow*>(Object("win"));
  auto* edit = static_cast<text::TextEdit*>(Object("probe"));
  ASSERT_NE(edit, nullptr) << Log();
  // The colour actions ask this chooser, which answers #123456 at once; it is stored with full
  // alpha as #FF123456.
  edit->SetColorChooser([](const QColor&, const QString&) { return QColor(0x12, 0x34, 0x56); });
  window->ArrangeNow();
  window->PaintInvalidated();
  // "Shopping\nMilk and eggs": a click makes the cursor, which then selects "Milk".
  doc::TextDocument* document = edit->GetTextDocument();
  // "Shopping" takes positions 0 to 7 and the newline 8, so "Milk" spans 9 to 13 and position 10
  // lies inside it.
  const QRectF r = document->GetPositionRect(10, doc::PositionDeep(document, 10));
  const int x = edit->GetPos().left + int(r.left()) + 1, y = edit->GetPos().top + int(r.center().y());
  uitest::Press(window->GetHostWidget(), x, y);
  uitest::Release(window->GetHostWidget(), x, y);
  uitest::Drain();
  // The click made this cursor; the two calls below leave positions 9 and 13, the span of "Milk",
  // as the selection the format actions work on.
  doc::TextCursor* cursor = edit->GetTextControl()->GetCursors().at(0);
  cursor->SetPosition(9, true);
  cursor->SetPosition(13, false);

  // run makes an action by calling its class with any arguments, executes it on the editor and
  // answers the note; has searches that note for plain text.
  ASSERT_EQ(Run("function run(class, ...) class(...):Execute(notes.edit) return notes.edit:GetTFXml() end "
                "function has(class, text) return run(class):find(text, 1, true) ~= nil end"),
            "");
  // The chunks act in order on one selection, so each expected run carries the earlier formats:
  // the note's bold, then italic, underline and both colours. DeleteFormat removes them all and
  // merges "Milk" with " and eggs" into one run.
  Expect({
      {"return has(TextActionItalic, '<r bold=\"1\" italic=\"1\">Milk</r>')", "true"},
      {"return has(TextActionUnderline, '<r bold=\"1\" italic=\"1\" underline=\"1\">Milk</r>')", "true"},
      {"return has(TextActionFontColor, 'color=\"#FF123456\">Milk</r>')", "true"},
      {"return has(TextActionFontBackgroundColor, 'color=\"#FF123456\" background_color=\"#FF123456\">Milk')",
       "true"},
      {"return has(TextActionDeleteFormat, '<p><r>Milk and eggs</r></p>')", "true"},
      // Through the interface, on an action made with new: the same action.
      {"local bold = TextActionBold:new() ITextAction.Execute(bold, notes.edit) "
       "return notes.edit:GetTFXml():find('<r bold=\"1\">Milk</r>', 1, true) ~= nil, tolua.takeownership(bold)",
       "true|true"},
      {"return has(TextActionInsertLatex, '<p><tex>Milk</tex><r> and eggs</r></p>')", "true"},
      // The rest work at the caret.
      {"return has(TextActionListItem, '<p type=\"list\" level=\"1\"><tex>')", "true"},
      {"return has(TextActionInsertCode, '</p>\\n<code')", "true"},
      {"return has(TextActionInsertTable, '<table>')", "true"},
      {"TextActionBold:new_local():Execute(nil) collectgarbage() collectgarbage() return notes.edit:GetText()",
       "Shopping\nMilk and eggs\n\n\t\t\t\n\t\t\t\n\t\t\t"},
  });
  // Ten Execute calls above were given notes.edit, one for each count; the call given nil adds
  // none.
  EXPECT_EQ(edit->GetChangeDelta(), 10);
  // Closing here ends the editor with its window before the fixture ends.
  window->Close(0);
  uitest::Drain();
}

TEST_F(TextApiTest, TextActionsRefuseWrongArguments) {
  // ITextAction has no new, so scripts make only the concrete actions; Execute checks both the
  // action's class and that the editor argument is a TextEdit.
  Expect({
      {"return ITextAction.new, tolua.type(TextActionListItem())", "nil|TextActionListItem"},
      {"return pcall(TextActionBold.new, TextActionBold, 1)",
       "false|error in function 'new'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
      {"return pcall(TextActionBold.Execute, TextActionBold(), VBox())",
       "false|error in function 'Execute'.\n     argument #2 is 'VBox'; 'TextEdit' expected.\n"},
      {"return pcall(TextActionItalic.Execute, TextActionBold(), nil)",
       "false|error in function 'Execute'.\n     argument #1 is 'TextActionBold'; 'TextActionItalic' expected.\n"},
      {"return pcall(ITextAction.Execute, nil, nil)", "false|invalid 'self' in function 'Execute'"},
      {"return pcall(TextActionInsertTable.Execute, TextActionInsertTable())",
       "false|error in function 'Execute'.\n     argument #2 is '[no object]'; 'TextEdit' expected.\n"},
  });
}

}  // namespace
}  // namespace guitest
