// Host objects that C++ destroys while scripts still hold them: their boxes are emptied in every state, a
// later use raises "invalid 'self'", and an object made at the same address is never reached through an
// old box. Run under AddressSanitizer, a use of freed memory fails the test.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "common/DestroyHook.h"
#include "script/Binding.h"
#include "script/LuaCall.h"
#include "support/LuaChunk.h"

namespace {

// A host object that reports its end, as toolkit controls and windows do.
struct Widget {
  static inline int live = 0;
  explicit Widget(std::string name = "made by script") : name(std::move(name)) { ++live; }
  ~Widget() {
    lifetime::NotifyDestroyed(this);
    --live;
  }
  std::string Name() const { return name; }
  std::string name;
};

// A widget subclass registered with a script base, so that one object has boxes of two classes.
struct Button : Widget {
  using Widget::Widget;
  std::string Label() const { return "button " + name; }
};

}  // namespace

QUORVEL_SCRIPT_TYPE(Widget, "Widget");
QUORVEL_SCRIPT_TYPE(Button, "Button");

namespace {

lua_State* NewState() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua::Open(L);
  tolua::BeginModule(L, nullptr);
  script::Class<Widget>(L, "Widget", script::kDeletes)
      .Constructor<Widget()>()
      .Delete()
      .Method<&Widget::Name>("Name")
      .Variable<&Widget::name>("name");
  script::Class<Button, Widget>(L, "Button", script::kDeletes).Method<&Button::Label>("Label");
  tolua::EndModule(L);
  return L;
}

// Runs a chunk: its results joined by "|", or "error: " and the error text.
std::string Eval(lua_State* L, const std::string& chunk) { return testsupport::RunChunk(L, chunk); }

struct Case {
  const char* chunk;
  const char* expected;
};

template <class T>
void SetGlobal(lua_State* L, const char* name, T* object) {
  script::Push(L, object);
  lua_setglobal(L, name);
}

class BoxLifetimeTest : public ::testing::Test {
 protected:
  void SetUp() override { liveBefore = Widget::live; }
  void TearDown() override {
    if (L) lua_close(L);
    EXPECT_EQ(Widget::live, liveBefore);
  }
  lua_State* L = NewState();
  int liveBefore = 0;
};

TEST_F(BoxLifetimeTest, UseAfterTheHostDeletedTheObjectRaisesInvalidSelf) {
  auto* widget = new Widget("held");
  SetGlobal(L, "w", widget);
  ASSERT_EQ(Eval(L, "kept = w; return w:Name(), w.name"), "held|held");
  delete widget;
  const Case cases[] = {
      {"return w:Name()", "error: invalid 'self' in function 'Name'"},
      {"return kept.name", "error: invalid 'self' in accessing variable 'name'"},
      {"w.name = 'x'", "error: invalid 'self' in accessing variable 'name'"},
      {"return tolua.isnull(w), rawequal(w, kept)", "true|true"},
      {"w:delete()", "error: invalid 'self' in function 'delete'"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(L, c.chunk), c.expected) << c.chunk;
}

TEST_F(BoxLifetimeTest, ObjectAtAReusedAddressGetsANewBox) {
  alignas(Button) unsigned char storage[sizeof(Button)];
  auto* first = new (storage) Button("first");
  SetGlobal(L, "old", first);
  SetGlobal<Widget>(L, "oldBase", first);
  ASSERT_EQ(Eval(L, "return rawequal(old, oldBase), old:Label()"), "true|button first");
  first->~Button();
  auto* second = new (storage) Button("second");
  SetGlobal<Widget>(L, "new", second);
  EXPECT_EQ(Eval(L, "return rawequal(old, new), new:Name(), tolua.type(new)"), "false|second|Widget");
  EXPECT_EQ(Eval(L, "return old:Label()"), "error: invalid 'self' in function 'Label'");
  EXPECT_EQ(Eval(L, "return oldBase:Name()"), "error: invalid 'self' in function 'Name'");
  second->~Button();
}

// An object Lua owns that the host deletes first is not deleted again when its box is collected.
TEST_F(BoxLifetimeTest, HostDeletionDropsLuaOwnership) {
  ASSERT_EQ(Eval(L, "owned = Widget(); return owned:Name()"), "made by script");
  lua_getglobal(L, "owned");
  auto* widget = static_cast<Widget*>(tolua::ToUsertype(L, -1, nullptr));
  lua_pop(L, 1);
  delete widget;
  EXPECT_EQ(Eval(L, "owned = nil; collectgarbage(); collectgarbage(); return 'collected'"), "collected");
}

// A script deleting the object runs its destructor, which reports to the same state from inside the call.
TEST_F(BoxLifetimeTest, ScriptDeleteReportsInsideTheCall) {
  EXPECT_EQ(Eval(L, "local w = Widget:new(); local also = w; w:delete(); return pcall(also.Name, also)"),
            "false|invalid 'self' in function 'Name'");
}

TEST_F(BoxLifetimeTest, EveryOpenStateIsEmptiedAndAClosedOneIsLeftAlone) {
  lua_State* other = NewState();
  lua_State* closed = NewState();
  auto* widget = new Widget("shared");
  for (lua_State* state : {L, other, closed}) SetGlobal(state, "w", widget);
  lua_close(closed);
  delete widget;
  EXPECT_EQ(Eval(L, "return w:Name()"), "error: invalid 'self' in function 'Name'");
  EXPECT_EQ(Eval(other, "return w:Name()"), "error: invalid 'self' in function 'Name'");
  lua_close(other);
}

// With no state open, destruction reports reach no one.
TEST_F(BoxLifetimeTest, NoStateNoListener) {
  lua_close(L);
  L = nullptr;
  Widget alone("alone");
  lifetime::NotifyDestroyed(&alone);
}

}  // namespace
