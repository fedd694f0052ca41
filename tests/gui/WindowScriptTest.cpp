// Script windows opened by scripts through the real script service: controls from the skin and from the
// window script, input reaching the script's handlers, timers, closing, popups, and the failures of the
// window script and of the skin.
#include <sys/stat.h>
#include <unistd.h>

#include <QFocusEvent>
#include <QWidget>
#include <atomic>
#include <thread>

#include "ScriptWindowFixture.h"
#include "TestWindow.h"
#include "gui/BasePopupWindow.h"
#include "script/ScriptInterrupt.h"
#include "ui/Combo.h"
#include "ui/Label.h"
#include "ui/RichEdit.h"
#include "ui/UiTestSupport.h"
#include "ui/WinMessages.h"

namespace guitest {
namespace {

// The popup skin is a fixed 160 by 90 window holding one box and no controls, so the popup tests
// depend only on how the window opens and closes.
constexpr char kPopupSkin[] = R"(<Window size="160,90"><VBox bkcolor="#FFFFFFFF"/></Window>)";
// The close action appends "close" and OnDestroy appends "destroy" to the global popupLog, which
// each popup test resets first. The expected log "close,destroy" therefore fixes both how many
// times each ran and in what order.
constexpr char kPopupScript[] = R"(
popup = popup or {}
function popup:OnCreate(options)
  this:AddCloseAction(keep(ScriptEvent(scripts, function() popupLog[#popupLog + 1] = "close" end)))
end
function popup:OnDestroy(options) popupLog[#popupLog + 1] = "destroy" end
)";

// Every test starts with the skin and script of both the test window and the popup already
// written, so a script can open either one by name.
class WindowTest : public ScriptWindowTest {
 protected:
  void SetUp() override {
    ScriptWindowTest::SetUp();
    WriteSkin("test.xml", kTestSkin);
    WriteWindowScript("test.lua", kTestScript);
    WriteSkin("popup.xml", kPopupSkin);
    WriteWindowScript("popup.lua", kPopupScript);
  }

  // Opens the test window as the Lua global win with the options 'opts', which the test script
  // logs as "created opts". Run gives "" on success; any other text is the script's error and is
  // reported by the EXPECT. The window is arranged at once so that control positions are valid for
  // Click.
  gui::BaseWindow* OpenTestWindow() {
    EXPECT_EQ(Run("win = BaseWindow:CreateBaseWindow('test.xml', scripts, 'opts')"), "");
    auto* window = static_cast<gui::BaseWindow*>(Object("win"));
    if (window) window->ArrangeNow();
    return window;
  }

  // Gives the test script's log as one comma-joined string, for example "created opts,timer" once
  // the first timer has run.
  std::string WindowLog() { return Run("return table.concat(test.log, ',')"); }

  // Clicks the centre of the named control. For a control at left 10, right 30, top 0 and bottom
  // 20, the move, press and release all go to 20,10 on the host widget. Drain then lets the
  // handlers run before the caller reads any result. A missing name fails the ASSERT, which
  // returns only from Click.
  void Click(ui::Window* window, const char* name) {
    ui::Control* control = window->FindControl(std::string(name));
    ASSERT_NE(control, nullptr) << name;
    const ui::UiRect r = control->GetPos();
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    uitest::Move(window->GetHostWidget(), x, y);
    uitest::Press(window->GetHostWidget(), x, y);
    uitest::Release(window->GetHostWidget(), x, y);
    uitest::Drain();
  }
};

// Follows one window from opening to closing. The script log must grow in the order of the events,
// and after the close the Lua object must no longer reach the window.
TEST_F(WindowTest, WindowFromSkinAndScriptTakesClicksKeysAndTimersThenClosesInOrder) {
  gui::BaseWindow* window = OpenTestWindow();
  ASSERT_NE(window, nullptr) << Log();
  // The timer waits for the script that set it to return.
  EXPECT_EQ(WindowLog(), "created opts");
  EXPECT_EQ(window->GetHostWidget()->objectName().toStdString(), "test.xml");
  EXPECT_EQ(window->GetHostWidget()->windowTitle().toStdString(), "test.xml");
  EXPECT_TRUE(window->GetHostWidget()->isVisible());
  // `this` lives in the window's own table.
  EXPECT_EQ(Run("return test.found, rawequal(test.this, win), this"), "nil|true|nil");
  // Pumps the event loop until the timer set during creation has fired and logged "timer".
  ASSERT_TRUE(PumpUntil([&] { return WindowLog() == "created opts,timer"; })) << WindowLog();
  // Subtracting the screen point of 0,0 leaves the offset from the window's origin, and the
  // fractions of 10.9 and 20.2 are dropped. Get with an unknown name gives nil followed by the
  // name itself.
  EXPECT_EQ(Run("local p, q = win:GetScreenPoint(10.9, 20.2), win:GetScreenPoint(0, 0) "
                "return p.x - q.x, p.y - q.y, win:ToString(), win:Get('nothing')"),
            "10.0|20.0|BaseWindow width 0 height 0|nil|nothing");
  // A nil event is refused by the binding's type check, and no timer is set. The error names
  // argument 3 because the window itself is argument 1.
  EXPECT_EQ(Run("return pcall(win.AddTimerAction, win, 10, nil)"), "false|error in function 'AddTimerAction'.\n"
                "     argument #3 is 'nil'; 'IEvent' expected.\n");

  // The log must record the inputs in this order: the ok click, the selection of item2, the Down
  // key moving the selection to the next item, and Ctrl+Shift+S reaching the key handler with both
  // modifiers.
  Click(window, "ok");
  Click(window, "item2");
  uitest::Key(window->GetHostWidget(), Qt::Key_Down, Qt::NoModifier, "");
  uitest::Key(window->GetHostWidget(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, "\x13");
  uitest::Drain();
  EXPECT_EQ(WindowLog(), "created opts,timer,ok 1.0,select 2,key 40.0,select 3,key 83.0+ctrl+shift");
  // GetCurSel returns 2 for the item that the script logged as "select 3" after Down.
  auto* list = dynamic_cast<ui::ListBox*>(window->FindControl(std::string("list")));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetCurSel(), 2);

  // A single click on the check box leaves it selected.
  Click(window, "check");
  auto* check = dynamic_cast<ui::CheckBoxTemplate<ui::Control>*>(window->FindControl(std::string("check")));
  ASSERT_NE(check, nullptr);
  EXPECT_TRUE(check->IsSelected());
  // Clicking option2 and then option1 leaves only option1 selected, so the two options act as one
  // group.
  Click(window, "option2");
  Click(window, "option1");
  auto* option1 = dynamic_cast<ui::OptionTemplate<ui::Control>*>(window->FindControl(std::string("option1")));
  auto* option2 = dynamic_cast<ui::OptionTemplate<ui::Control>*>(window->FindControl(std::string("option2")));
  ASSERT_TRUE(option1 && option2);
  EXPECT_TRUE(option1->IsSelected());
  EXPECT_FALSE(option2->IsSelected());

  // The click gives the edit the focus, so the two keys sent to the host widget arrive in it as
  // text.
  Click(window, "edit");
  uitest::Key(window->GetHostWidget(), Qt::Key_H, Qt::NoModifier, "h");
  uitest::Key(window->GetHostWidget(), Qt::Key_I, Qt::NoModifier, "i");
  uitest::Drain();
  EXPECT_EQ(Run("return tolua.cast(win:Get('edit'), 'RichEdit'):GetUTF8Text()"), "hi");

  // Close returns to the script at once. The window ends later in the event loop, so the test
  // pumps until the window is no longer open.
  EXPECT_EQ(Run("win:Close(0)"), "");
  ASSERT_TRUE(PumpUntil([&] { return !IsOpen(window); }));
  const std::string log = WindowLog();
  // Only the tail of the log is compared. Close actions run before OnDestroy, and OnDestroy still
  // receives the creation options.
  EXPECT_EQ(log.substr(log.size() - std::string("close,destroy opts").size()), "close,destroy opts") << log;
  // Once the window is destroyed, the Lua object is no longer a valid self, so calling a method on
  // it raises an error.
  EXPECT_EQ(Run("return win:ToString()"), "error: invalid 'self' in function 'ToString'");
}

// Event objects made by calling their class belong to Lua: while a control or window holds one (a timer
// until it has run), the collector leaves it, whatever the script does with its own reference; once the
// holder is done with it, it is collected.
TEST_F(WindowTest, HeldEventObjectsOutliveTheScriptsReferences) {
  gui::BaseWindow* window = OpenTestWindow();
  ASSERT_NE(window, nullptr) << Log();
  ASSERT_TRUE(PumpUntil([&] { return WindowLog() == "created opts,timer"; })) << WindowLog();
  // Apart from the weak-valued table gone, only the button, the window and the timer refer to the
  // three events. Two full collections leave all three in place, so those holders alone keep them
  // alive.
  ASSERT_EQ(Run("held = {} gone = setmetatable({}, {__mode = 'v'}) "
                "local function note(what) return function() held[#held + 1] = what end end "
                "local cancel = tolua.cast(win:Get('cancel'), 'ButtonTemplate<Control>') "
                "gone.click = ScriptMouseEvent(scripts, note('click')) cancel:AttachClickEvent(gone.click) "
                "gone.close = ScriptEvent(scripts, note('close')) win:AddCloseAction(gone.close) "
                "gone.timer = ScriptEvent(scripts, note('timer')) win:AddTimerAction(0, gone.timer) "
                "collectgarbage() collectgarbage() "
                "return gone.click ~= nil, gone.close ~= nil, gone.timer ~= nil"),
            "true|true|true");
  const auto held = [&] { return Run("return table.concat(held, ',')"); };
  // A timer with zero delay fires on a following pump and then releases its event, so the weak
  // entry for it becomes empty after a collection.
  ASSERT_TRUE(PumpUntil([&] { return held() == "timer"; })) << held();
  EXPECT_TRUE(PumpUntil([&] { return Run("collectgarbage() return gone.timer == nil") == "true"; }));
  // The button still holds its click event after the timer's event has gone, so the click still
  // runs.
  Click(window, "cancel");
  EXPECT_EQ(held(), "timer,click");
  EXPECT_EQ(Run("collectgarbage() collectgarbage() return gone.click ~= nil, gone.close ~= nil"), "true|true");
  // Closing runs the close action once. The window then releases its events, and the click and
  // close events are collected as well.
  EXPECT_EQ(Run("win:Close(0)"), "");
  ASSERT_TRUE(PumpUntil([&] { return !IsOpen(window); }));
  EXPECT_EQ(held(), "timer,click,close");
  EXPECT_TRUE(PumpUntil([&] { return Run("collectgarbage() return gone.click == nil and gone.close == nil") == "true"; }));
}

// Escape closes the popup, and because parent notification is on, the key also reaches the
// parent's script. Loss of focus closes a second popup and leaves its parent open.
TEST_F(WindowTest, PopupClosesOnEscapeAndOnFocusLossAndPassesKeysToItsParent) {
  ASSERT_NE(OpenTestWindow(), nullptr);
  ASSERT_EQ(Run("popupLog = {} "
                "p = BasePopupWindow:CreatePopupWindow(win, 'popup.xml', scripts) "
                "p:SetParentNotifyKeyeventMessage(true) p:Show(30, 40)"),
            "");
  auto* popup = static_cast<gui::BasePopupWindow*>(Object("p"));
  ASSERT_NE(popup, nullptr);
  // The popup's host widget is named after the class BasePopupWindow, while a base window's widget
  // takes its skin's file name.
  EXPECT_EQ(popup->GetHostWidget()->objectName().toStdString(), "BasePopupWindow");
  EXPECT_TRUE(popup->GetHostWidget()->isVisible());
  // Show places the popup at the given point, and GetPos(false) reads back the left edge, 30.
  EXPECT_EQ(popup->GetPos(false).left, 30);
  uitest::Key(popup->GetHostWidget(), Qt::Key_Escape, Qt::NoModifier, "\x1b");
  // Visibility is checked before any pumping. The key hides the popup at once, while the close
  // actions and OnDestroy come only once the loop is pumped.
  EXPECT_FALSE(popup->GetHostWidget()->isVisible());
  ASSERT_TRUE(PumpUntil([&] { return !IsOpen(popup); }));
  EXPECT_EQ(Run("return table.concat(popupLog, ',')"), "close,destroy");
  // "key 27.0" in the parent's log is the Escape that the popup passed on.
  EXPECT_NE(WindowLog().find("key 27.0"), std::string::npos) << WindowLog();

  // The second popup is opened without parent notification, so it is used only for the focus-loss
  // case.
  ASSERT_EQ(Run("popupLog = {} q = BasePopupWindow:CreatePopupWindow(win, 'popup.xml', scripts) q:Show(5, 5)"), "");
  auto* second = static_cast<gui::BasePopupWindow*>(Object("q"));
  ASSERT_NE(second, nullptr);
  // The focus-out is sent straight to the host widget, so the test does not depend on real focus
  // changes.
  QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(second->GetHostWidget(), &focusOut);
  ASSERT_TRUE(PumpUntil([&] { return !IsOpen(second); }));
  EXPECT_EQ(Run("return table.concat(popupLog, ',')"), "close,destroy");
  EXPECT_TRUE(IsOpen(static_cast<ui::Window*>(Object("win"))));
}

// Escape, Dismiss, and both at once each end the popup with one run of its close actions and OnDestroy.
TEST_F(WindowTest, EscapeAndDismissEachCloseAPopupOnce) {
  // Each case opens a fresh popup as p and requires the close actions and OnDestroy to have run
  // exactly once.
  ASSERT_NE(OpenTestWindow(), nullptr);
  const char* closers[] = {"escape", "dismiss", "dismiss twice", "escape then dismiss"};
  for (const char* closer : closers) {
    SCOPED_TRACE(closer);
    ASSERT_EQ(Run("popupLog = {} p = BasePopupWindow:CreatePopupWindow(win, 'popup.xml', scripts) p:Show(0, 0)"), "");
    auto* popup = static_cast<gui::BasePopupWindow*>(Object("p"));
    ASSERT_NE(popup, nullptr);
    const std::string how = closer;
    // Both escape cases first send the key message 27 straight to the popup. Every case that
    // contains dismiss then calls Dismiss once, and "dismiss twice" calls it a second time.
    if (how.find("escape") == 0) popup->SendMessageW(ui::WM_KEYDOWN, 27, 0);
    if (how.find("dismiss") != std::string::npos) {
      EXPECT_EQ(Run("p:Dismiss()"), "");
    }
    if (how == "dismiss twice") {
      EXPECT_EQ(Run("p:Dismiss()"), "");
    }
    ASSERT_TRUE(PumpUntil([&] { return !IsOpen(popup); }));
    // The extra 20 ms gives any second close time to run and add to the log before the log is
    // read.
    Pump(std::chrono::milliseconds(20));
    EXPECT_EQ(Run("return table.concat(popupLog, ',')"), "close,destroy");
  }
}

// Closing the parent while its popup is shown leaves the popup open, and Escape can still close
// it.
TEST_F(WindowTest, PopupWhoseParentEndedKeepsItsKeys) {
  ASSERT_NE(OpenTestWindow(), nullptr);
  ASSERT_EQ(Run("popupLog = {} p = BasePopupWindow:CreatePopupWindow(win, 'popup.xml', scripts) "
                "p:SetParentNotifyKeyeventMessage(true) p:Show(0, 0) win:Close(0)"),
            "");
  auto* parent = static_cast<ui::Window*>(Object("win"));
  ASSERT_TRUE(PumpUntil([&] { return !IsOpen(parent); }));
  auto* popup = static_cast<gui::BasePopupWindow*>(Object("p"));
  ASSERT_TRUE(popup && IsOpen(popup));
  // The keys are no longer passed on: the parent has gone.
  popup->SendMessageW(ui::WM_KEYDOWN, 'A', 0);
  // Escape still closes the popup itself, even though nothing is forwarded to the parent any more.
  popup->SendMessageW(ui::WM_KEYDOWN, 27, 0);
  ASSERT_TRUE(PumpUntil([&] { return !IsOpen(popup); }));
  EXPECT_EQ(Run("return table.concat(popupLog, ',')"), "close,destroy");
}

// Describes one broken window script, together with the text that must be in the log after the
// window opens and, if given, after it closes.
struct ScriptFailure {
  const char* name;
  const char* script;  // null: no script file; kFifo: a FIFO in its place
  const char* logged;
  const char* loggedAtClose;  // null: nothing particular
};

// The test compares this pointer by address, so only this array marks the FIFO case. Its text is
// never written to any file.
constexpr char kFifo[] = "(a FIFO)";

class WindowScriptFailureTest : public ScriptWindowTest, public ::testing::WithParamInterface<ScriptFailure> {};

// Whatever is wrong with the script, the window still opens visibly from its skin and can still be
// closed.
TEST_P(WindowScriptFailureTest, IsLoggedAndTheWindowStillOpensAndCloses) {
  const ScriptFailure& failure = GetParam();
  const std::string name = failure.name;
  WriteSkin(name + ".xml", kPopupSkin);
  // The FIFO takes the script's place under the same path. The empty script is written first so
  // that the unlink has a file to remove at that path.
  if (failure.script == kFifo) {
    WriteWindowScript(name + ".lua", "");
    const std::string path = "resources/scripts/ui/" + name + ".lua";
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  } else if (failure.script) {
    WriteWindowScript(name + ".lua", failure.script);
  }
  ASSERT_EQ(Run("w = BaseWindow:CreateBaseWindow('" + name + ".xml', scripts)"), "");
  auto* window = static_cast<ui::Window*>(Object("w"));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->GetHostWidget()->isVisible());
  EXPECT_TRUE(Logged(failure.logged)) << Log();
  EXPECT_EQ(Run("w:Close(0)"), "");
  ASSERT_TRUE(PumpUntil([&] { return !IsOpen(window); }));
  // Cases that expect nothing particular at close pass null here and skip this check.
  if (failure.loggedAtClose) {
    EXPECT_TRUE(Logged(failure.loggedAtClose)) << Log();
  }
}

// Each name serves as the window name, the file names and the test name. Each row pairs one way of
// breaking the script with the text that must be logged.
INSTANTIATE_TEST_SUITE_P(
    Scripts, WindowScriptFailureTest,
    ::testing::Values(
        ScriptFailure{"nofile", nullptr, "dofile error:cannot open resources/scripts/ui/nofile.lua (missing)",
                      "] script error:"},
        ScriptFailure{"fifo", kFifo, "dofile error:cannot open resources/scripts/ui/fifo.lua (not a regular file)",
                      "] script error:"},
        ScriptFailure{"syntax", "function syntax:OnCreate(", "dofile error:resources/scripts/ui/syntax.lua:1:",
                      nullptr},
        ScriptFailure{"notable", "notable = nil", "[gui::BaseWindow::OnCreate@", "attempt to index a nil value"},
        ScriptFailure{"nocreate", "nocreate = nocreate or {}", "[gui::BaseWindow::OnCreate@",
                      "attempt to call a nil value"},
        ScriptFailure{"raises", "raises = raises or {} function raises:OnCreate() error('create failed') end",
                      "] script error:resources/scripts/ui/raises.lua:1: create failed", nullptr},
        ScriptFailure{"closeraises",
                      "closeraises = closeraises or {} function closeraises:OnCreate() end "
                      "function closeraises:OnDestroy() error('destroy failed') end",
                      "script service started", "[gui::BaseWindow::OnDestroyScript@"}),
    [](const ::testing::TestParamInfo<ScriptFailure>& info) { return std::string(info.param.name); });

// A missing skin is logged as an error and leaves the root with no controls. OnCreate and
// OnDestroy still run on the script's table.
TEST_F(ScriptWindowTest, WindowWithoutItsSkinOpensEmptyAndStillRunsItsScript) {
  WriteWindowScript("noskin.lua",
                    "noskin = noskin or {} function noskin:OnCreate(o) self.ran = 'create' end "
                    "function noskin:OnDestroy(o) self.ran = self.ran .. ',destroy' end");
  ASSERT_EQ(Run("w = BaseWindow:CreateBaseWindow('noskin.xml', scripts)"), "");
  auto* window = static_cast<ui::Window*>(Object("w"));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(Logged("ERROR [")) << Log();
  EXPECT_TRUE(Logged("main/noskin.xml could not be read")) << Log();
  EXPECT_EQ(window->GetRoot()->GetCount(), 0u);
  EXPECT_EQ(Run("return noskin.ran"), "create");
  EXPECT_EQ(Run("w:Close(0)"), "");
  ASSERT_TRUE(PumpUntil([&] { return !IsOpen(window); }));
  EXPECT_EQ(Run("return noskin.ran"), "create,destroy");
}

// For dotted.part.xml the script base name is dotted and the script file is dotted.lua, while the
// window class keeps the full name. The empty options string reaches OnCreate unchanged.
TEST_F(ScriptWindowTest, NamesComeFromTheWindowNameUpToItsFirstDot) {
  WriteWindowScript("dotted.lua", "dotted = dotted or {} function dotted:OnCreate(o) self.seen = o end");
  ASSERT_EQ(Run("w = BaseWindow:CreateBaseWindow('dotted.part.xml', scripts, '')"), "");
  auto* window = static_cast<gui::BaseWindow*>(Object("w"));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->GetScriptBaseName(), L"dotted");
  EXPECT_EQ(window->GetScriptFileName(), L"dotted.lua");
  EXPECT_EQ(window->GetWindowClassName(), L"dotted.part.xml");
  EXPECT_EQ(Run("return dotted.seen"), "");
}

// Each factory logs why it refuses and returns nil. The third case first opens a valid parent, so
// the missing service is the only fault.
TEST_F(ScriptWindowTest, FactoriesWithoutParentOrServiceLogAndGiveNil) {
  WriteSkin("plain.xml", kPopupSkin);
  EXPECT_EQ(Run("return BaseWindow:CreateBaseWindow('plain.xml', nil, '')"), "nil");
  EXPECT_TRUE(Logged("no script service; window plain.xml not opened")) << Log();
  EXPECT_EQ(Run("return BasePopupWindow:CreatePopupWindow(nil, 'plain.xml', scripts)"), "nil");
  EXPECT_TRUE(Logged("no parent window; popup plain.xml not opened")) << Log();
  EXPECT_EQ(Run("w = BaseWindow:CreateBaseWindow('plain.xml', scripts) "
                "return BasePopupWindow:CreatePopupWindow(w, 'plain.xml', nil)"),
            "nil");
  EXPECT_TRUE(Logged("no script service; popup plain.xml not opened")) << Log();
}

// A timer set just before Close still runs its event after the window has gone.
TEST_F(ScriptWindowTest, TimerOfAClosedWindowStillRunsItsEvent) {
  WriteSkin("plain.xml", kPopupSkin);
  // Due well after the close has ended, however slow the run (valgrind takes hundreds of ms to close a window).
  ASSERT_EQ(Run("w = BaseWindow:CreateBaseWindow('plain.xml', scripts) "
                "fired = false w:AddTimerAction(3000, keep(ScriptEvent(scripts, function() fired = true end))) "
                "w:Close(0)"),
            "");
  auto* window = static_cast<ui::Window*>(Object("w"));
  ASSERT_TRUE(PumpUntil([&] { return !IsOpen(window); }));
  // Read once the window is gone, the 3000 ms timer has not fired yet, so the firing seen next
  // comes after the close.
  EXPECT_EQ(Run("return fired"), "false");
  ASSERT_TRUE(PumpUntil([&] { return Run("return fired") == "true"; }, std::chrono::seconds(60)));
}

TEST_F(ScriptWindowTest, ADestroyScriptThatDoesNotReturnCanBeInterrupted) {
  // Closed from the UI loop, not from a script: the program's exit must still be able to stop it. The script
  // never returns by itself; the exit's thread asks until the window has gone, however slow the run.
  WriteWindowScript("spin.lua",
                    "spin = spin or {} function spin:OnCreate(o) end "
                    "function spin:OnDestroy(o) while true do end end");
  ASSERT_EQ(Run("w = BaseWindow:CreateBaseWindow('spin.xml', scripts)"), "");
  auto* window = static_cast<ui::Window*>(Object("w"));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Run("w:Close(0)"), "");
  // closed stops the helper thread. interrupted records whether InterruptScript ever returned
  // true.
  std::atomic<bool> closed{false}, interrupted{false};
  // The thread calls InterruptScript every 20 ms until closed is set, which happens only after the
  // pumping has ended.
  std::thread exit([&] {
    while (!closed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (script::InterruptScript()) interrupted = true;
    }
  });
  // The one-hour limit only guards against a hang. Pumping normally ends once the interrupted
  // OnDestroy lets the close finish.
  const bool gone = PumpUntil([&] { return !IsOpen(window); }, std::chrono::hours(1));
  // closed must be set before the join, or the thread would never leave its loop.
  closed = true;
  exit.join();
  EXPECT_TRUE(gone);
  EXPECT_TRUE(interrupted);
  EXPECT_TRUE(Logged("script error:resources/scripts/ui/spin.lua:1: interrupted: the program is ending")) << Log();
}

// ParseRenderType gives 1 only for a JSON object whose render_type is exactly the lowercase string
// raster. Any other case, a number, a value that is not an object, and unparsable text all give 3.
TEST(WindowOptionsTest, RenderTypeAndWhatIsNotAnObject) {
  struct Case {
    const char* options;
    int renderType;
  } cases[] = {{"", 3},
               {"null", 3},
               {"{}", 3},
               {R"({"render_type":"raster"})", 1},
               {R"({"render_type":"Raster"})", 3},
               {R"({"render_type":1})", 3},
               {"[1,2]", 3},
               {"not json", 3},
               {"\"raster\"", 3}};
  for (const Case& c : cases) EXPECT_EQ(gui::BaseWindow::ParseRenderType(c.options), c.renderType) << c.options;
}

}  // namespace
}  // namespace guitest
