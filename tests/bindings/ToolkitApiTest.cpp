// Script classes of the toolkit: windows, geometry records, event records and the toolkit's script
// events, with the exact error texts; records handed to a script function are borrowed for the call.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "BindingsState.h"
#include "FakeServices.h"
#include "bindings/HostLibraries.h"
#include "bindings/ToolkitTypes.h"
#include "script/Binding.h"
#include "script/FunctionRefs.h"
#include "script/LuaCall.h"
#include "script/ServiceTypes.h"
#include "support/LuaChunk.h"
#include "ui/Box.h"
#include "ui/UiTestSupport.h"
#include "ui/Window.h"

namespace {

// Each test gets a fresh state with the bindings loaded, plus the fake script service as the
// global scripts. Every script event constructor in these tests takes that global as its first
// argument. Errors from Run come back as "error: " plus the message, and several results are
// joined by '|'.
class ToolkitApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(bindingtest::NewBindingsState(L), LUA_OK) << lua_tostring(L, -1);
    // The fake service is told the state before it is pushed, so it already refers to L when
    // scripts receive it.
    scripts.state = L;
    script::Push<service::IScriptService>(L, &scripts);
    lua_setglobal(L, "scripts");
  }
  void TearDown() override { lua_close(L); }

  std::string Run(const std::string& chunk) { return testsupport::RunChunk(L, chunk); }

  // Fetches a global and returns the C++ object under its userdata without checking its class; the
  // caller names the type. The pop keeps the stack as it was found.
  template <class T>
  T* Global(const char* name) {
    lua_getglobal(L, name);
    T* object = static_cast<T*>(tolua::ToUsertype(L, -1, nullptr));
    lua_pop(L, 1);
    return object;
  }

  lua_State* L = nullptr;
  fakes::FakeScriptService scripts;
};

using testsupport::ArgError;
using testsupport::ValueError;
using Case = testsupport::ChunkCase;

TEST_F(ToolkitApiTest, GeometryRecords) {
  // RegisterGc on the pushed point ties its deletion to the Lua collector, so the test never
  // deletes it itself.
  script::ScreenPoint* point = new script::ScreenPoint(ui::UiPoint{3, 4});
  script::Push(L, point);
  tolua::RegisterGc(L, -1);
  lua_setglobal(L, "point");
  // Fields store whole numbers: 1.7 becomes 1.0, -2.2 becomes -2.0, 9.9 becomes 9.0 and -7.8
  // becomes -7.0. Assigning a string raises a ValueError instead of converting. The point's class
  // has no script constructor, and a missing or surplus constructor argument is reported as an
  // ArgError against new.
  const Case cases[] = {
      {"local r = UiRect.new_local(UiRect, 1.7, -2.2, 30, 40) return r.left, r.top, r.right, r.bottom",
       "1.0|-2.0|30.0|40.0"},
      {"local r = UiRect() return r.left, r.bottom, tolua.type(r)", "0.0|0.0|UiRect"},
      {"local r = UiRect(1, 2, 3, 4) r.left = 9.9 return r.left", "9.0"},
      {"UiRect.new(UiRect, 1, 2, 3)", ArgError("new", 2, "number", "[no object]")},
      {"UiRect(1, 2, 3, 4, 5)", ArgError("new", 2, "number", "[no object]")},
      {"local r = UiRect() r.top = 'x'", ValueError("string", "number")},
      {"return point.x, point.y", "3.0|4.0"},
      {"point.x = -7.8 return point.x", "-7.0"},
      {"point.x = 'twelve'", ValueError("string", "number")},
      {"return CPoint.new, POINT.new, tolua.type(point)", "nil|nil|CPoint"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.chunk), c.expected) << c.chunk;
}

TEST_F(ToolkitApiTest, WindowsAndTheirEnd) {
  ui::Box* root = new ui::Box;
  ui::Window* window = uitest::MakeWindow(root, 200, 100);
  // The window is pushed without RegisterGc, so the test keeps ownership and can delete it while
  // the script still holds it.
  script::Push(L, window);
  lua_setglobal(L, "window");
  script::Push(L, static_cast<ui::Control*>(root));
  lua_setglobal(L, "root");
  const Case cases[] = {
      {"return window:GetFocus()", "nil"},
      {"window:CenterWindow() window:SetFocus(nil) return tolua.type(window)", "Window"},
      {"window:Close()", ArgError("Close", 2, "[no object]", "number")},
      {"window:Close('x')", ArgError("Close", 2, "string", "number")},
      {"window:SetFocus(5)", ArgError("SetFocus", 2, "number", "Control")},
      {"window:GetFocus(1)", ArgError("GetFocus", 2, "number", "[no object]")},
      {"return Window.GetFocus(nil)", "error: invalid 'self' in function 'GetFocus'"},
      {"return tolua.cast(window, 'WindowImplBase')", "nil"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.chunk), c.expected) << c.chunk;
  // A window and its controls destroyed while a script holds them.
  delete window;
  // After the delete, a method call through the old reference is refused as an invalid self rather
  // than reaching freed memory.
  EXPECT_EQ(Run("return window:GetFocus()"), "error: invalid 'self' in function 'GetFocus'");
  // root was never deleted by the test itself; it went with its window, and the binding reports it
  // as null.
  EXPECT_EQ(Run("return tolua.isnull(root)"), "true");
}

TEST_F(ToolkitApiTest, ClickRecordsAreBorrowedForTheCall) {
  // The handler records every field it can read, then writes values that do not fit their fields
  // to see what each one stores. It tries two forbidden assignments under pcall and keeps e, m and
  // m.ptMouse in globals so they can be tried after the call has returned.
  ASSERT_EQ(Run("onClick = ScriptMouseEvent:new(scripts, function(e) "
                "  local m = e.msg "
                "  seen = string.format('%d %d %d %d %d %d %d', e.x, e.y, e.button, m.Type, m.ptMouse.x, m.ptMouse.y, "
                "    m.wParam) "
                "  m.wParam = 4294967296 m.chKey = 65537 m.dwTimestamp = -1 m.lParam = -5 m.Type = 7.9 "
                "  widths = string.format('%d %d %d %d %d', m.wParam, m.chKey, m.dwTimestamp, m.lParam, m.Type) "
                "  ok1, err1 = pcall(function() m.ptMouse = nil end) "
                "  ok2, err2 = pcall(function() e.msg = 3 end) "
                "  kept, keptMsg, keptPoint = e, m, m.ptMouse end)"),
            "");
  ui::Control control;
  // Global recovers the C++ event behind onClick so it can be attached like any native click
  // handler.
  event::AttachClickEvent(&control, Global<event::ScriptMouseEvent>("onClick"));
  ui::EventArgs args;
  args.Type = ui::kEventClick;
  args.ptMouse = {10, 20};
  args.button = 1;
  args.wParam = 3;
  // SendEvent runs the script handler before returning, so the globals it sets are ready for the
  // next lines.
  control.SendEvent(args);
  // The widths show how each field stores values: wParam given 2^32 reads 0, chKey given 65537
  // reads 1, dwTimestamp given -1 reads 4294967295, lParam keeps -5, and Type given 7.9 reads 7.
  EXPECT_EQ(Run("return seen, widths"), "10 20 1 41 10 20 3|0 1 4294967295 -5 7");
  // pcall returns the bare message, so substr(7) drops the seven characters of "error: " that Run
  // adds.
  EXPECT_EQ(Run("return err1, err2"),
            ValueError("nil", "value").substr(7) + "|" + ValueError("number", "EventArgs").substr(7));
  // The event record, its msg and its ptMouse were only lent for the call; references kept past it
  // are refused as invalid self.
  EXPECT_EQ(Run("return kept.x"), "error: invalid 'self' in accessing variable 'x'");
  EXPECT_EQ(Run("return keptMsg.Type"), "error: invalid 'self' in accessing variable 'Type'");
  EXPECT_EQ(Run("return keptPoint.x"), "error: invalid 'self' in accessing variable 'x'");
  // The event made with :new is still valid after it ran. Handing it to the collector here leaves
  // nothing behind when the state closes.
  EXPECT_EQ(Run("return tolua.takeownership(onClick)"), "true");
}

TEST_F(ToolkitApiTest, ToolkitScriptEvents) {
  // The call form and IControlEvent.Execute both run the handler, so hit reaches 2. Merely
  // constructing a focus event never calls it, so got stays nil. Mouse events expose no Execute to
  // scripts, and the focus event's Execute rejects a nil record.
  const Case cases[] = {
      {"local hit = 0 local e = ScriptControlEvent(scripts, function() hit = hit + 1 end) e:Execute() "
       "IControlEvent.Execute(e) return hit, tolua.type(e)",
       "2|ScriptControlEvent"},
      {"local got local e = ScriptFocusEvent(scripts, function(r) got = tostring(r.focus) .. ' ' .. r.msg.Type end) "
       "return e.Execute ~= nil, got",
       "true|nil"},
      {"ScriptMouseEvent(scripts, print, 1)", ArgError("new", 4, "number", "[no object]")},
      {"ScriptMessageEvent(nil, print)", ArgError("new", 2, "nil", "IScriptService")},
      {"return ScriptMouseEvent(scripts, print).Execute, IMouseEvent.Execute", "nil|nil"},
      {"IFocusEvent.Execute(ScriptFocusEvent(scripts, print), nil)", ArgError("Execute", 2, "nil", "value")},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.chunk), c.expected) << c.chunk;

  // These events are made with :new and stored as globals, so the C++ side can fetch and run them
  // directly below.
  ASSERT_EQ(Run("onSelect = ScriptControlEvent:new(scripts, function() selected = (selected or 0) + 1 end) "
                "onFocus = ScriptFocusEvent:new(scripts, function(r) focused = tostring(r.focus) .. ' ' .. r.msg.Type end) "
                "onMessage = ScriptMessageEvent:new(scripts, function(r) message = r.msg.wParam end)"),
            "");
  ui::Control control;
  event::AttachSelectEvent(&control, Global<event::ScriptControlEvent>("onSelect"));
  // Sending kEventSelect through the attached handler runs onSelect exactly once, so selected
  // reads 1.
  control.SendEvent(ui::kEventSelect);
  ui::FocusEvent focus;
  focus.focus = true;
  focus.msg.Type = ui::kEventSetFocus;
  // The focus and message events are run straight from C++ with native records, which the script
  // then sees converted, for instance wParam 77 arriving as 77.0.
  Global<event::ScriptFocusEvent>("onFocus")->Execute(focus);
  ui::MessageEvent message;
  message.msg.wParam = 77;
  Global<event::ScriptMessageEvent>("onMessage")->Execute(message);
  EXPECT_EQ(Run("return selected, focused, message"), "1|true 36.0|77.0");
  // All three :new events are given to the collector so the state frees them when it closes.
  EXPECT_EQ(Run("return tolua.takeownership(onSelect), tolua.takeownership(onFocus), "
                "tolua.takeownership(onMessage)"),
            "true|true|true");
}

}  // namespace
