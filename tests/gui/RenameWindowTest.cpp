// The rename box for scripts: a script opens it over its window, reads the typed name on Enter and gets
// nothing on Escape or when the box loses the focus; what its class refuses; who owns the box and its editor;
// and where the menu and the rename box open near the edges of the screen.
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <chrono>
#include <climits>
#include <functional>
#include <string>

#include "ScriptWindowFixture.h"
#include "gui/BaseWindow.h"
#include "text/RenameWindow.h"
#include "text/TextEdit.h"
#include "ui/DpiManager.h"
#include "ui/UiTestSupport.h"

namespace guitest {
namespace {

constexpr char kHostSkin[] = R"(<Window size="400,300" caption="Host"><VBox bkcolor="#FFFFFFFF"/></Window>)";
constexpr char kHostScript[] = "host = host or {} function host:OnCreate() end function host:OnDestroy() end\n";

// A rename box in the global `box` over the script window `win`, as the note tree opens one: Enter puts the
// editor's text into `renamed` and dismisses the box. The box is made with new_local and kept only by the
// action's closure.
constexpr char kRenameChunk[] = R"(
renamed = nil
keys = {}
local box = RenameWindow(win, 'Untitled', 200, 30)
local edit = box:GetTextEdit()
edit:AddKeyboardAction(keep(ScriptKeyboardEvent(scripts, function(e)
  keys[#keys + 1] = e.keyCode
  if e.keyCode == 13 then
    renamed = edit:GetText()
    box:Dismiss()
  end
end)))
probe = box
box:Show(60.8, 50.3)
)";

class RenameWindowTest : public ScriptWindowTest {
 protected:
  void SetUp() override {
    ScriptWindowTest::SetUp();
    UseShippedSkin("base_rename_menu.xml", "menu");
    UseShippedSkin("base_menu.xml", "menu");
    UseShippedEditorSettings();
    WriteSkin("host.xml", kHostSkin);
    WriteWindowScript("host.lua", kHostScript);
    ASSERT_EQ(Run("win = BaseWindow:CreateBaseWindow('host.xml', scripts, '')"), "");
    host = static_cast<gui::BaseWindow*>(Object("win"));
    ASSERT_NE(host, nullptr) << Log();
  }
  void TearDown() override {
    ui::DpiManager::GetInstance()->SetScale(100);
    ScriptWindowTest::TearDown();
  }

  // Opens the box of kRenameChunk; null when it did not become the active window.
  gui::RenameWindow* OpenBox() {
    EXPECT_EQ(Run(kRenameChunk), "");
    auto* box = static_cast<gui::RenameWindow*>(Object("probe"));
    EXPECT_EQ(Run("probe = nil collectgarbage() collectgarbage()"), "");
    if (!box || !box->GetHostWidget()) return nullptr;
    if (!PumpUntil([&] { return box->GetHostWidget()->isActiveWindow(); }, std::chrono::seconds(2))) return nullptr;
    box->ArrangeNow();
    return box;
  }
  static void Type(QWidget* widget, const QString& text) {
    for (QChar c : text) uitest::Key(widget, 0, Qt::NoModifier, QString(c));
  }

  gui::BaseWindow* host = nullptr;
};

TEST_F(RenameWindowTest, EnterHandsBackTheTypedNameAndEscapeOrFocusLossNothing) {
  struct Case {
    const char* what;
    std::function<void(QWidget*)> input;
    const char* renamed;  // what the script's Enter action read; "nil" when it did not run
  } cases[] = {
      {"typing, then Enter", [](QWidget* w) {
         Type(w, "Work");
         uitest::Key(w, Qt::Key_Return, Qt::NoModifier, "\r");
       }, "Work"},
      {"Enter at once keeps the name", [](QWidget* w) { uitest::Key(w, Qt::Key_Return, Qt::NoModifier, "\r"); },
       "Untitled"},
      {"the keypad's Enter", [](QWidget* w) {
         Type(w, "Home");
         uitest::Key(w, Qt::Key_Enter, Qt::KeypadModifier, "\r");
       }, "Home"},
      {"typing, a correction, then Enter", [](QWidget* w) {
         Type(w, "Plans!");
         uitest::Key(w, Qt::Key_Backspace, Qt::NoModifier, QString(QChar(8)));
         Type(w, " \u00e9t\u00e9");
         uitest::Key(w, Qt::Key_Return, Qt::NoModifier, "\r");
       }, "Plans \u00e9t\u00e9"},
      {"typing, then Escape", [](QWidget* w) {
         Type(w, "Work");
         uitest::Key(w, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
       }, "nil"},
      {"typing, then a click on the script's window", [&](QWidget* w) {
         Type(w, "Work");
         host->ActiveWindow();
         PumpUntil([&] { return host->GetHostWidget()->isActiveWindow(); }, std::chrono::seconds(2));
       }, "nil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gui::RenameWindow* box = OpenBox();
    ASSERT_NE(box, nullptr) << Log();
    const QPointer<QWidget> widget(box->GetHostWidget());
    EXPECT_EQ(widget->geometry(), QRect(60, 50, 200, 30));
    EXPECT_EQ(box->GetTextEdit()->GetText(), "Untitled");
    c.input(widget);
    // Hidden at once; the close itself is queued.
    EXPECT_FALSE(widget && widget->isVisible());
    uitest::Drain();
    EXPECT_FALSE(IsOpen(box));
    EXPECT_EQ(Run("return tostring(renamed)"), c.renamed);
  }
  // No script action failed on a box that had ended.
  EXPECT_FALSE(Logged("ERROR")) << Log();
  EXPECT_EQ(CountLogged("] show menu\n"), 6);
  EXPECT_TRUE(IsOpen(host));
}

TEST_F(RenameWindowTest, TheBoxIsItsGivenSizeWithTheNameSelectedInAnEditorOfOneLine) {
  // At 150 % the size stays what the script gave.
  ui::DpiManager::GetInstance()->SetScale(150);
  gui::RenameWindow* box = OpenBox();
  ASSERT_NE(box, nullptr) << Log();
  QWidget* widget = box->GetHostWidget();
  EXPECT_EQ(widget->size(), QSize(200, 30));
  EXPECT_EQ(box->GetWindowClassName(), L"RenameWnd");
  EXPECT_EQ(widget->windowTitle(), "NIM_DUILIB_MENU_WINDOW");
  EXPECT_TRUE(box->IsPopup());
  EXPECT_EQ(box->GetParentWindow(), host);
  text::TextEdit* edit = box->GetTextEdit();
  EXPECT_EQ(edit->GetParent(), box->FindControl(std::string("container")));
  EXPECT_EQ(box->GetFocus(), edit);
  EXPECT_EQ(edit->GetSelectedText(), "Untitled");
  // The arrow keys keep the name; Enter never breaks the line, also in a box whose script does not take it.
  ASSERT_EQ(Run("plain = RenameWindow(win, 'Untitled', 200, 30) plain:Show(10, 10)"), "");
  auto* plain = static_cast<gui::RenameWindow*>(Object("plain"));
  ASSERT_TRUE(PumpUntil([&] { return plain->GetHostWidget()->isActiveWindow(); }, std::chrono::seconds(2)));
  uitest::Key(plain->GetHostWidget(), Qt::Key_Right, Qt::NoModifier, QString());
  Type(plain->GetHostWidget(), "s");
  uitest::Key(plain->GetHostWidget(), Qt::Key_Return, Qt::NoModifier, "\r");
  EXPECT_EQ(Run("return plain:GetTextEdit():GetText()"), "Untitleds");
}

TEST_F(RenameWindowTest, TheBoxOwnsItsEditorAndTheToolkitTheShownBox) {
  Expect({
      // Before Show the editor is the box's: no container takes it, and the collector leaves it alone.
      {"unshown = RenameWindow(win, 'a', 100, 20) edit = unshown:GetTextEdit() "
       "return tolua.type(edit), edit:GetText(), VBox():Add(edit), tolua.takeownership(edit)",
       "TextEdit||false|false"},
      // A box never shown ends with its box, and its editor with it.
      {"unshown = nil collectgarbage() collectgarbage() return pcall(edit.GetText, edit)",
       "false|invalid 'self' in function 'GetText'"},
      // Dismissing a box never shown changes nothing.
      {"local b = RenameWindow(nil, nil, 10, 10) b:Dismiss() return b:GetTextEdit():GetText()", ""},
  });
  // Shown, it is the toolkit's: dropped by the script, it stays open until it closes, and its editor ends with it.
  ASSERT_EQ(Run("shown = RenameWindow(win, 'Kept', 120, 24) shown:Show(10, 10) edit = shown:GetTextEdit() "
                "return tolua.takeownership(shown)"),
            "false");
  auto* window = static_cast<ui::Window*>(Object("shown"));
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(Run("shown = nil collectgarbage() collectgarbage()"), "");
  uitest::Drain();
  ASSERT_TRUE(IsOpen(window));
  EXPECT_EQ(Run("return edit:GetText(), VBox():Add(edit)"), "Kept|false");
  window->Close(1);
  uitest::Drain();
  EXPECT_FALSE(IsOpen(window));
  EXPECT_EQ(Run("return pcall(edit.GetText, edit)"), "false|invalid 'self' in function 'GetText'");
}

TEST_F(RenameWindowTest, WrongArgumentsAndSelvesRaiseTheMembersErrors) {
  Expect({
      {"return pcall(RenameWindow.new, RenameWindow, 5, 'a', 100, 20)",
       "false|error in function 'new'.\n     argument #2 is 'number'; 'Window' expected.\n"},
      {"return pcall(RenameWindow.new, RenameWindow, nil, {}, 100, 20)",
       "false|error in function 'new'.\n     argument #3 is 'table'; 'string' expected.\n"},
      {"return pcall(RenameWindow, nil, 'a', 100)",
       "false|error in function 'new'.\n     argument #5 is '[no object]'; 'number' expected.\n"},
      {"local b = RenameWindow(nil, 'a', 100, 20) return pcall(b.Show, b, 'x', 1)",
       "false|error in function 'Show'.\n     argument #2 is 'string'; 'number' expected.\n"},
      {"local b = RenameWindow(nil, 'a', 100, 20) return pcall(b.GetTextEdit, b, 1)",
       "false|error in function 'GetTextEdit'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
      {"return pcall(RenameWindow.Show, MenuWindow(nil, 1, 1), 1, 1)",
       "false|error in function 'Show'.\n     argument #1 is 'MenuWindow'; 'RenameWindow' expected.\n"},
      {"return pcall(RenameWindow.Show, nil, 1, 1)", "false|invalid 'self' in function 'Show'"},
      {"return pcall(RenameWindow.GetTextEdit, nil)", "false|invalid 'self' in function 'GetTextEdit'"},
      {"return pcall(RenameWindow.Dismiss, nil)", "false|invalid 'self' in function 'Dismiss'"},
      {"collectgarbage() collectgarbage() return 'collected'", "collected"},
  });
}

TEST_F(RenameWindowTest, APopupThatWouldLeaveTheScreenIsMovedInside) {
  const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
  const int left = a.left(), top = a.top(), right = a.left() + a.width(), bottom = a.top() + a.height();
  struct Popup {
    const char* chunk;  // opens the popup `shown` at (x, y)
    int width, height;
  } popups[] = {
      {"shown = MenuWindow:new(win, 160, 30) for i = 1, 3 do shown:AddMenuItem(MenuItem:new(0, 'I', 'i')) end", 160,
       3 * 30 + 17},
      {"shown = RenameWindow:new(win, 'Name', 200, 30)", 200, 30},
  };
  for (const Popup& p : popups) {
    const int w = p.width, h = p.height;
    struct Case {
      const char* what;
      long long x, y;
      int expectedX, expectedY;
    } cases[] = {
        {"inside: at the point", left + 50, top + 40, left + 50, top + 40},
        {"touching the bottom-right corner: at the point", right - w, bottom - h, right - w, bottom - h},
        {"one pixel over the right edge", right - w + 1, top + 10, right - w, top + 10},
        {"over the bottom edge", left + 10, bottom - 5, left + 10, bottom - h},
        {"beyond the right and bottom edges", right + 500, bottom + 500, right - w, bottom - h},
        {"over the left and top edges", left - 60, top - 20, left, top},
        {"at the ends of the number range", INT_MAX, INT_MIN, right - w, top},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(p.chunk) + ": " + c.what);
      ASSERT_EQ(Run(std::string(p.chunk) + " shown:Show(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")"),
                "");
      auto* window = static_cast<ui::Window*>(Object("shown"));
      ASSERT_NE(window, nullptr);
      EXPECT_EQ(window->GetHostWidget()->geometry(), QRect(c.expectedX, c.expectedY, w, h));
      window->DestroyNow();
    }
  }
  // Sizes no window can have: the widest window at the screen's left edge, and a height of one pixel.
  ASSERT_EQ(Run("shown = RenameWindow:new(win, 'Name', 1e300, 0/0) shown:Show(10, 10)"), "");
  auto* window = static_cast<ui::Window*>(Object("shown"));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->GetHostWidget()->geometry(), QRect(left, top + 10, 16384, 1));
}

}  // namespace
}  // namespace guitest
