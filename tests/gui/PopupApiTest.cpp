// The script classes of the menu and the code window: what they answer and refuse, who owns a window and a
// menu's items, and windows a script opens over its own window, driven with the mouse and the keyboard.
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <chrono>
#include <functional>
#include <string>

#include "ScriptWindowFixture.h"
#include "gui/BaseWindow.h"
#include "gui/CodeView.h"
#include "gui/CodeWindow.h"
#include "gui/MenuItem.h"
#include "gui/MenuWindow.h"
#include "ui/UiTestSupport.h"

namespace guitest {
namespace {

// Skin of the host window: 400 by 300 with a white root box, over which the popups open.
constexpr char kHostSkin[] = R"(<Window size="400,300" caption="Host"><VBox bkcolor="#FFFFFFFF"/></Window>)";
// The host's window script defines only empty OnCreate and OnDestroy handlers.
constexpr char kHostScript[] = "host = host or {} function host:OnCreate() end function host:OnDestroy() end\n";

// A menu in the global `menu` over the script window `win`: three items made with new_local and not kept,
// whose click actions note the item's value in `picked` and dismiss the menu; a separator and a sub-menu,
// which a menu ignores.
constexpr char kMenuChunk[] = R"(
menu = MenuWindow(win, 160, 30)
picked = {}
for _, name in ipairs({'Open', 'Rename', 'Delete'}) do
  local item = MenuItem(0, name, name:lower())
  item:AddClickAction(keep(ScriptMouseEvent(scripts, function() picked[#picked + 1] = name:lower() menu:Dismiss() end)))
  menu:AddMenuItem(item)
end
menu:AddSeparator()
menu:AddMenu(MenuWindow(win, 100, 20))
)";

class PopupApiTest : public ScriptWindowTest {
 protected:
  void SetUp() override {
    ScriptWindowTest::SetUp();
    // Each popup needs its skin copied in. CodeWindow.xml and the editor settings serve the code
    // window.
    UseShippedSkin("base_menu.xml", "menu");
    UseShippedSkin("CodeWindow.xml");
    UseShippedEditorSettings();
    WriteSkin("host.xml", kHostSkin);
    WriteWindowScript("host.lua", kHostScript);
    // Run returns an empty string when the chunk succeeds. The script window ends up in the global
    // win.
    ASSERT_EQ(Run("win = BaseWindow:CreateBaseWindow('host.xml', scripts, '')"), "");
    // Object reads the C++ object behind a script global.
    host = static_cast<gui::BaseWindow*>(Object("win"));
    ASSERT_NE(host, nullptr) << Log();
  }

  // Builds the menu of kMenuChunk, lets the collector take the items' boxes, and shows it.
  gui::MenuWindow* OpenMenu() {
    EXPECT_EQ(Run(kMenuChunk), "");
    // Two collections let the collector take the items' script boxes before Show, so the menu must
    // keep the items alive on its own. The fractional point checks truncation.
    EXPECT_EQ(Run("collectgarbage() collectgarbage() menu:Show(50.9, 40.2)"), "");
    return Activated(static_cast<gui::MenuWindow*>(Object("menu")));
  }
  // The window, once it is the active window, laid out.
  template <class W>
  W* Activated(W* window) {
    // Returns null when the script call failed or the window has no host widget, so callers can
    // ASSERT on the result.
    if (!window || !window->GetHostWidget()) return nullptr;
    // Waits at most two seconds. The layout below runs whether or not the window became active.
    PumpUntil([&] { return window->GetHostWidget()->isActiveWindow(); }, std::chrono::seconds(2));
    window->ArrangeNow();
    return window;
  }
  void ActivateHost() {
    // Activating the host takes the focus from any popup over it.
    host->ActiveWindow();
    PumpUntil([&] { return host->GetHostWidget()->isActiveWindow(); }, std::chrono::seconds(2));
  }

  gui::BaseWindow* host = nullptr;
};

TEST_F(PopupApiTest, AMenuShowsOnlyItsItemsAtTheTruncatedPoint) {
  gui::MenuWindow* menu = OpenMenu();
  ASSERT_NE(menu, nullptr) << Log();
  QWidget* widget = menu->GetHostWidget();
  EXPECT_TRUE(widget->isVisible());
  // Show(50.9, 40.2) lands at (50, 40). Three items of 30 plus 17 make it 107 high, and the
  // separator and sub-menu add nothing.
  EXPECT_EQ(widget->geometry(), QRect(50, 40, 160, 3 * 30 + 17));
  EXPECT_EQ(menu->GetParentWindow(), host);
  ui::Control* container = menu->FindControl(std::string("container"));
  ASSERT_EQ(menu->GetItems().size(), 3u);
  const char* values[] = {"open", "rename", "delete"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(menu->GetItems()[i]->GetValue(), values[i]);
    // The values come from name:lower() in the chunk.
    EXPECT_EQ(menu->GetItems()[i]->GetParent(), container);
  }
  // A menu is a toolkit window to scripts.
  EXPECT_EQ(Run("return tolua.type(menu), menu.Close ~= nil, menu.CenterWindow ~= nil, MenuWindow.Close"),
            "MenuWindow|true|true|nil");
}

TEST_F(PopupApiTest, ClickingAnItemRunsTheScriptsActionAndTheClosedMenuRefusesCalls) {
  gui::MenuWindow* menu = OpenMenu();
  ASSERT_NE(menu, nullptr) << Log();
  QWidget* widget = menu->GetHostWidget();
  // The second item: 8 pixels above the items, each 30 high.
  uitest::Move(widget, 100, 8 + 30 + 15);
  uitest::Press(widget, 100, 8 + 30 + 15);
  uitest::Release(widget, 100, 8 + 30 + 15);
  // The Lua action ran during the release and noted the second item's value.
  EXPECT_EQ(Run("return table.concat(picked, ',')"), "rename");
  uitest::Drain();
  EXPECT_FALSE(IsOpen(menu));
  EXPECT_TRUE(IsOpen(host));
  // After the window has ended, each member called through the script's old reference reports an
  // invalid self.
  Expect({
      {"return pcall(menu.Show, menu, 10, 10)", "false|invalid 'self' in function 'Show'"},
      {"return pcall(menu.Dismiss, menu)", "false|invalid 'self' in function 'Dismiss'"},
      {"return pcall(menu.AddMenuItem, menu, MenuItem(0, 'Late', 'late'))",
       "false|invalid 'self' in function 'AddMenuItem'"},
      {"return pcall(menu.AddSeparator, menu)", "false|invalid 'self' in function 'AddSeparator'"},
  });
}

TEST_F(PopupApiTest, EscapeFocusLossAndDismissCloseAScriptsMenu) {
  struct Case {
    const char* what;
    std::function<void(QWidget*)> close;
  } cases[] = {
      {"escape", [](QWidget* w) { uitest::Key(w, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27))); }},
      {"the script's window activated", [&](QWidget*) { ActivateHost(); }},
      {"the script's Dismiss", [&](QWidget*) { EXPECT_EQ(Run("menu:Dismiss()"), ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gui::MenuWindow* menu = OpenMenu();
    ASSERT_NE(menu, nullptr) << Log();
    const QPointer<QWidget> widget(menu->GetHostWidget());
    ASSERT_TRUE(widget->isActiveWindow());
    // The host widget is passed in, although only the Escape case uses it.
    c.close(widget);
    // Hidden at once; the close itself is queued.
    EXPECT_FALSE(widget && widget->isVisible());
    uitest::Drain();
    EXPECT_FALSE(IsOpen(menu));
    // None of these closes clicked an item, so picked stays empty and the ended menu refuses Show.
    Expect({{"return #picked, pcall(menu.Show, menu, 1, 1)", "0|false|invalid 'self' in function 'Show'"}});
  }
  EXPECT_TRUE(IsOpen(host));
}

TEST_F(PopupApiTest, WrongArgumentsAndSelvesRaiseTheMembersErrors) {
  // Argument numbers count self as #1: for new that is the class, so the first constructor
  // argument is #2. Calling the class directly and new_local both report as 'new'. Arguments past
  // the last one expected meet "[no object] expected".
  Expect({
      {"return pcall(MenuWindow.new, MenuWindow, 5, 100, 20)",
       "false|error in function 'new'.\n     argument #2 is 'number'; 'Window' expected.\n"},
      {"return pcall(MenuWindow.new, MenuWindow, nil, 'wide', 20)",
       "false|error in function 'new'.\n     argument #3 is 'string'; 'number' expected.\n"},
      {"return pcall(MenuWindow.new_local, MenuWindow, nil, 100)",
       "false|error in function 'new'.\n     argument #4 is '[no object]'; 'number' expected.\n"},
      {"return pcall(MenuWindow, nil, 100, 20, 1)",
       "false|error in function 'new'.\n     argument #5 is 'number'; '[no object]' expected.\n"},
      {"return pcall(MenuWindow.new, CodeWindow, nil, 100, 20)",
       "false|error in function 'new'.\n     argument #1 is 'class CodeWindow'; 'MenuWindow' expected.\n"},
      {"local m = MenuWindow(nil, 100, 20) return pcall(m.AddMenuItem, m, 5)",
       "false|error in function 'AddMenuItem'.\n     argument #2 is 'number'; 'MenuItem' expected.\n"},
      {"local m = MenuWindow(nil, 100, 20) return pcall(m.AddMenuItem, m, SenseWidget())",
       "false|error in function 'AddMenuItem'.\n     argument #2 is 'SenseWidget'; 'MenuItem' expected.\n"},
      {"local m = MenuWindow(nil, 100, 20) return pcall(m.AddMenuItem, m)",
       "false|error in function 'AddMenuItem'.\n     argument #2 is '[no object]'; 'MenuItem' expected.\n"},
      {"local m = MenuWindow(nil, 100, 20) return pcall(m.AddMenu, m, win)",
       "false|error in function 'AddMenu'.\n     argument #2 is 'BaseWindow'; 'MenuWindow' expected.\n"},
      {"local m = MenuWindow(nil, 100, 20) return pcall(m.AddSeparator, m, 1)",
       "false|error in function 'AddSeparator'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
      {"local m = MenuWindow(nil, 100, 20) return pcall(m.Show, m, 'x', 1)",
       "false|error in function 'Show'.\n     argument #2 is 'string'; 'number' expected.\n"},
      {"local m = MenuWindow(nil, 100, 20) return pcall(m.Show, m, 1)",
       "false|error in function 'Show'.\n     argument #3 is '[no object]'; 'number' expected.\n"},
      {"return pcall(MenuWindow.Show, CodeWindow(nil, 'c', 0, 0), 1, 1)",
       "false|error in function 'Show'.\n     argument #1 is 'CodeWindow'; 'MenuWindow' expected.\n"},
      {"return pcall(MenuWindow.Show, nil, 1, 1)", "false|invalid 'self' in function 'Show'"},
      {"return pcall(MenuWindow.Dismiss, nil)", "false|invalid 'self' in function 'Dismiss'"},
      {"return pcall(MenuWindow.AddMenu, nil, nil)", "false|invalid 'self' in function 'AddMenu'"},
      {"return pcall(MenuWindow.AddMenuItem, nil, MenuItem(0, 'a', 'a'))",
       "false|invalid 'self' in function 'AddMenuItem'"},
      {"return pcall(CodeWindow.new, CodeWindow, nil, {}, 1, 2)",
       "false|error in function 'new'.\n     argument #3 is 'table'; 'string' expected.\n"},
      {"return pcall(CodeWindow, nil, 'c', 1)",
       "false|error in function 'new'.\n     argument #5 is '[no object]'; 'number' expected.\n"},
      {"return pcall(CodeWindow, MenuItem(0, 'a', 'a'), 'c', 1, 2)",
       "false|error in function 'new'.\n     argument #2 is 'MenuItem'; 'Window' expected.\n"},
      {"local c = CodeWindow(nil, 'c', 0, 0) return pcall(c.Show, c, {}, 1)",
       "false|error in function 'Show'.\n     argument #2 is 'table'; 'number' expected.\n"},
      {"local c = CodeWindow(nil, 'c', 0, 0) return pcall(c.Dismiss, c, c)",
       "false|error in function 'Dismiss'.\n     argument #2 is 'CodeWindow'; '[no object]' expected.\n"},
      {"return pcall(CodeWindow.Show, nil, 1, 1)", "false|invalid 'self' in function 'Show'"},
      {"return pcall(CodeWindow.Dismiss, nil)", "false|invalid 'self' in function 'Dismiss'"},
      // Nil is no item, no sub-menu and an empty name; a window never shown has nothing to dismiss.
      {"local m = MenuWindow(nil, 100, 20) m:AddMenuItem(nil) m:AddMenu(nil) m:Dismiss() "
       "local c = CodeWindow(nil, nil, 0, 0) c:Dismiss() return tolua.type(m), tolua.type(c)",
       "MenuWindow|CodeWindow"},
      {"collectgarbage() collectgarbage() return 'collected'", "collected"},
  });
}

TEST_F(PopupApiTest, AMenuOwnsItsItemsAndTheToolkitOwnsAShownWindow) {
  // Items made with new_local belong to the menu once added: collecting their boxes leaves them alive, and a
  // menu that ends unshown takes them with it.
  Expect({
      {"item = MenuItem:new(0, 'Kept', 'kept') unshown = MenuWindow(nil, 100, 20) unshown:AddMenuItem(item) "
       "return tolua.takeownership(item)",
       "false"},
      {"unshown = nil collectgarbage() collectgarbage() return pcall(item.AddClickAction, item, nil)",
       "false|invalid 'self' in function 'AddClickAction'"},
      // An item the call refused stays the script's.
      {"local i = MenuItem:new(0, 'a', 'a') pcall(MenuWindow.AddMenuItem, nil, i) return tolua.takeownership(i)",
       "true"},
      // An item has one owner: the same or another menu, or a box, refuses it once a menu took it...
      {"once = MenuItem(0, 'Once', 'once') first = MenuWindow(nil, 100, 20) second = MenuWindow(nil, 100, 20) "
       "return first:AddMenuItem(once), second:AddMenuItem(once), first:AddMenuItem(once), VBox():Add(once), "
       "second:AddMenuItem(nil)",
       "true|false|false|false|false"},
      // ...and a menu refuses an item a box holds.
      {"boxed = VBox() local i = MenuItem(0, 'Boxed', 'boxed') boxed:Add(i) return second:AddMenuItem(i), "
       "boxed:GetCount()",
       "false|1.0"},
      // Each ends once, with its one owner.
      {"first, second, boxed = nil, nil, nil collectgarbage() collectgarbage() "
       "return pcall(once.AddClickAction, once, nil)",
       "false|invalid 'self' in function 'AddClickAction'"},
  });
  // Four refusals warn: once is refused by second, by first again and by a VBox, then the boxed
  // item by second. The nil item is refused without a warning line.
  EXPECT_EQ(CountLogged("already has an owner; not added"), 4);

  // An item added after Show is not shown; the menu deletes it when it ends.
  ASSERT_EQ(Run("late_menu = MenuWindow(win, 100, 20) late_menu:Show(5, 5) late = MenuItem(0, 'Late', 'late') "
                "late_menu:AddMenuItem(late) late_menu:Dismiss()"),
            "");
  // Drain runs the close that Dismiss queued. The menu then ends along with the late item it never
  // showed.
  uitest::Drain();
  Expect({{"return pcall(late.AddClickAction, late, nil)", "false|invalid 'self' in function 'AddClickAction'"},
          {"return pcall(late_menu.Dismiss, late_menu)", "false|invalid 'self' in function 'Dismiss'"}});

  // A shown window belongs to the toolkit: the script may drop it, whichever way it was made.
  const char* makers[] = {"MenuWindow:new(win, 120, 20)", "MenuWindow:new_local(win, 120, 20)",
                          "MenuWindow(win, 120, 20)",     "CodeWindow:new(win, 'c', 0, 0)",
                          "CodeWindow:new_local(win, 'c', 0, 0)", "CodeWindow(win, 'c', 0, 0)"};
  for (const char* maker : makers) {
    SCOPED_TRACE(maker);
    // For every maker, takeownership answers false once the window is shown.
    EXPECT_EQ(Run(std::string("shown = ") + maker + " shown:Show(30, 30) return tolua.takeownership(shown)"),
              "false");
    // The C++ pointer is taken before the script drops its reference.
    auto* window = static_cast<ui::Window*>(Object("shown"));
    ASSERT_NE(window, nullptr);
    // Dropping the script's reference and collecting does not close the shown window.
    EXPECT_EQ(Run("shown = nil collectgarbage() collectgarbage()"), "");
    uitest::Drain();
    ASSERT_TRUE(IsOpen(window));
    EXPECT_TRUE(window->GetHostWidget()->isVisible());
    // The window ends only through this close on the toolkit side.
    window->Close(1);
    uitest::Drain();
    EXPECT_FALSE(IsOpen(window));
  }
}

// Script numbers come in clamped to 32 bits; placing a window with them must not overflow.
TEST_F(PopupApiTest, HugeScriptNumbersPlaceMenusAndCodeWindowsAtTheEdgeOfWhatAScreenShows) {
  // The size and point are far beyond any screen.
  ASSERT_EQ(Run("huge = MenuWindow(win, 1e300, 1e300) huge:AddMenuItem(MenuItem(0, 'Open', 'open')) "
                "huge:Show(1e300, -1e300)"),
            "") << Log();
  auto* menu = static_cast<gui::MenuWindow*>(Object("huge"));
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(menu->GetHostWidget(), nullptr);
  // A menu that would leave the screen is moved inside it.
  EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(menu->GetHostWidget()->pos()))
      << menu->GetHostWidget()->pos().x() << "," << menu->GetHostWidget()->pos().y();
  EXPECT_EQ(Run("huge:Dismiss()"), "");
  // 2^31 is one past the 32-bit maximum, so both coordinates arrive clamped.
  ASSERT_EQ(Run("far = CodeWindow(win, 'snippet', 1e300, 1e300) far:Show(2^31, 2^31)"), "") << Log();
  auto* code = static_cast<gui::CodeWindow*>(Object("far"));
  ASSERT_NE(code, nullptr);
  ASSERT_NE(code->GetHostWidget(), nullptr);
  // The code window is not moved inside the screen: both coordinates end at kMaxScreenCoordinate.
  EXPECT_EQ(code->GetHostWidget()->pos(), QPoint(ui::kMaxScreenCoordinate, ui::kMaxScreenCoordinate));
  EXPECT_EQ(Run("far:Dismiss()"), "");
  uitest::Drain();
}

TEST_F(PopupApiTest, TheCodeWindowTakesTypingAndClosesOnEscapeDismissOrItsCloseButton) {
  struct Case {
    const char* what;
    std::function<void(QWidget*)> close;
  } cases[] = {
      {"escape", [](QWidget* w) { uitest::Key(w, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27))); }},
      {"the script's Dismiss", [&](QWidget*) { EXPECT_EQ(Run("code:Dismiss()"), ""); }},
      {"the close button", [](QWidget* w) { w->close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Run("code = CodeWindow(win, 'snippet', 1.5, 2.5) code:Show(40.7, -30.2)"), "");
    auto* window = Activated(static_cast<gui::CodeWindow*>(Object("code")));
    ASSERT_NE(window, nullptr) << Log();
    const QPointer<QWidget> widget(window->GetHostWidget());
    // Script coordinates are truncated toward zero: 40.7 gives 40 and -30.2 gives -30.
    EXPECT_EQ(widget->pos(), QPoint(40, -30));
    EXPECT_EQ(window->GetParentWindow(), host);
    ASSERT_NE(window->GetCodeView(), nullptr);
    gui::CodeEditor* editor = window->GetCodeView()->editor();
    // Key code 0 with text delivers each character as typed input.
    for (QChar ch : QString("int x;")) uitest::Key(widget, 0, Qt::NoModifier, QString(ch));
    uitest::Key(widget, Qt::Key_Left, Qt::NoModifier, QString());
    // Left moves the caret before ';', and Backspace then removes the 'x', leaving "int ;".
    uitest::Key(widget, Qt::Key_Backspace, Qt::NoModifier, QString(QChar(8)));
    // GetLength gives the length without a terminator. The extra byte leaves room for the NUL that
    // GetText writes.
    std::string text(size_t(editor->SendMessage(Scintilla::Message::GetLength)) + 1, '\0');
    editor->SendMessage(Scintilla::Message::GetText, text.size(), reinterpret_cast<Scintilla::sptr_t>(text.data()));
    // Drops that NUL so the string compares equal to the text.
    text.pop_back();
    EXPECT_EQ(text, "int ;");

    // The third case closes the host widget directly through QWidget::close.
    c.close(widget);
    uitest::Drain();
    EXPECT_FALSE(IsOpen(window));
    Expect({{"return pcall(code.Show, code, 1, 1)", "false|invalid 'self' in function 'Show'"},
            {"return pcall(code.Dismiss, code)", "false|invalid 'self' in function 'Dismiss'"}});
  }
  // Closing the code window in every case leaves the host open.
  EXPECT_TRUE(IsOpen(host));
}

}  // namespace
}  // namespace guitest
