// A script that never returns is stopped by an interrupt from another thread, whatever protected calls and
// coroutines it hides in, and the state works normally afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "script/LuaCall.h"
#include "script/ScriptInterrupt.h"

namespace {

// Process-wide flag raised by looping() once a chunk reaches its endless part. The interrupter
// waits for it, so an interrupt is never asked for before the script is running. SetUp clears it
// because an earlier test leaves it true.
std::atomic<bool> g_looping{false};

int Looping(lua_State*) {
  g_looping = true;
  return 0;
}

class ScriptInterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "looping", Looping);
    // Every test needs the state watched, and the ASSERT stops the test here if WatchForInterrupt
    // refuses.
    ASSERT_TRUE(script::WatchForInterrupt(L));
    g_looping = false;
  }
  void TearDown() override {
    // Undone while L is still open, before lua_close frees it.
    script::StopWatchingForInterrupt(L);
    lua_close(L);
  }

  // Runs `body` while another thread interrupts the script once it has called looping().
  void RunInterrupted(const std::function<void()>& body) {
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
      // Polls every millisecond. It gives up only when body has finished, or when looping() has
      // run and InterruptScript reports true. A false answer, as when no call is running yet, just
      // means trying again.
      while (!done && !(g_looping && script::InterruptScript()))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    body();
    // Set only after body returns, so a body that ends without being interrupted still lets the
    // thread leave. The join must come before done, which the thread holds by reference, goes out
    // of scope.
    done = true;
    interrupter.join();
  }

  bool RunInterrupted(const std::string& chunk, std::string* error) {
    bool ok = true;
    RunInterrupted([&] { ok = script::DoText(L, chunk, error); });
    return ok;
  }

  // A plain protected call, as an event loop's callback would make it.
  int RawCall(const char* chunk) {
    // Any load failure is reported as LUA_ERRSYNTAX. Otherwise the status is lua_pcall's, with no
    // message handler.
    const int status = luaL_loadstring(L, chunk) == LUA_OK ? lua_pcall(L, 0, 0, 0) : LUA_ERRSYNTAX;
    // A failed load or call leaves one error value, and popping it keeps the stack at its old
    // height.
    if (status != LUA_OK) lua_pop(L, 1);
    return status;
  }

  std::string Eval(const std::string& expression) {
    std::string error;
    // Stores tostring's result in the global result, so the read below always gets a string. A
    // failed chunk yields "error: " followed by DoText's message.
    if (!script::DoText(L, "result = tostring(" + expression + ")", &error)) return "error: " + error;
    lua_getglobal(L, "result");
    std::string value = lua_tostring(L, -1);
    lua_pop(L, 1);
    return value;
  }

  lua_State* L = nullptr;
};

struct Hideout {
  const char* name;
  const char* chunk;
};

class ScriptInterruptHideoutTest : public ScriptInterruptTest, public ::testing::WithParamInterface<Hideout> {};

TEST_P(ScriptInterruptHideoutTest, EndsTheCallAndLeavesTheStateUsable) {
  std::string error;
  EXPECT_FALSE(RunInterrupted(GetParam().chunk, &error));
  // Whatever pcall, xpcall or coroutine sits between the loop and the host, the host's call fails
  // with a message containing kInterruptedMessage.
  EXPECT_NE(error.find(script::kInterruptedMessage), std::string::npos) << error;
  // Taken off again: no hook is left, and code (coroutines included) runs as before.
  EXPECT_EQ(lua_gethook(L), nullptr);
  EXPECT_EQ(Eval("1 + 1"), "2");
  // A fresh coroutine resumed with 5 returns true and 15, and select(2, ...) keeps the 15.
  EXPECT_EQ(Eval("select(2, coroutine.resume(coroutine.create(function(a) return a * 3 end), 5))"), "15");
}

// Each entry calls looping() at a different depth. The last one makes its coroutine before the
// interrupt is asked for and resumes it after. The lambda turns each name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Loops, ScriptInterruptHideoutTest,
    ::testing::Values(
        Hideout{"PlainLoop", "looping() while true do end"},
        Hideout{"PcallSwallowsErrors", "looping() while true do pcall(function() while true do end end) end"},
        Hideout{"XpcallWithAHandler",
                "looping() while true do "
                "xpcall(function() while true do end end, function(m) for i = 1, 100 do m = m end return m end) end"},
        Hideout{"InsideACoroutine",
                "while true do coroutine.resume(coroutine.create(function() looping() while true do end end)) end"},
        Hideout{"InsideAWrappedCoroutine",
                "while true do pcall(coroutine.wrap(function() looping() "
                "while true do pcall(function() while true do end end) end end)) end"},
        Hideout{"NestedCoroutines",
                "local inner = coroutine.wrap(function() looping() "
                "while true do pcall(function() while true do end end) end end) "
                "local outer = coroutine.create(function() while true do pcall(inner) end end) "
                "while true do coroutine.resume(outer) end"},
        Hideout{"CoroutineMadeBeforeResumedAfter",
                "local co = coroutine.wrap(function() while true do pcall(function() while true do end end) end end) "
                "looping() while true do pcall(co) end"}),
    [](const ::testing::TestParamInfo<Hideout>& info) { return std::string(info.param.name); });

TEST_F(ScriptInterruptTest, NothingIsHookedUnlessAnInterruptIsAsked) {
  EXPECT_EQ(Eval("coroutine.wrap(function() return 'x' end)()"), "x");
  EXPECT_EQ(lua_gethook(L), nullptr);
  // With no host call running there is nothing to interrupt: the next call runs undisturbed.
  EXPECT_FALSE(script::InterruptScript());
  EXPECT_EQ(lua_gethook(L), nullptr);
  EXPECT_EQ(Eval("'still fine'"), "still fine");
}

TEST_F(ScriptInterruptTest, CallbacksInsideAHostScopeAreInterruptedUntilItEnds) {
  RunInterrupted([&] {
    const script::HostCallScope scope;
    // looping() lets the interrupter act, which ends this raw lua_pcall with a status other than
    // LUA_OK.
    EXPECT_NE(RawCall("looping() while true do end"), LUA_OK);
    // Still armed: the next callback of the same pass ends at once.
    EXPECT_NE(RawCall("x = 1"), LUA_OK);
  });
  // Leaving the scope takes the hook off, and the same harmless chunk now succeeds.
  EXPECT_EQ(lua_gethook(L), nullptr);
  EXPECT_EQ(RawCall("x = 1"), LUA_OK);
}

// Checks each expression against a state that is not watched for interrupts. The swaps make Eval
// run first in plain, then in L, and the two strings must match, error text included.
TEST_F(ScriptInterruptTest, WrappedCoroutinesBehaveAsLuasOwn) {
  lua_State* plain = luaL_newstate();
  luaL_openlibs(plain);
  for (const char* expression :
       {"(function() local f = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end) "
        "return f(1) + f(5) end)()",
        "select(2, pcall(coroutine.wrap(function() error('boom', 0) end)))",
        "select(2, pcall(coroutine.wrap(function() error('boom') end)))",
        "(function() local f = coroutine.wrap(function() end) f() return select(2, pcall(f)) end)()",
        "(function() local _, e = pcall(function() coroutine.wrap(function() error({}) end)() end) "
        "return type(e) end)()",
        "select(2, pcall(coroutine.wrap))", "select(2, pcall(coroutine.resume, 1))",
        "select('#', coroutine.resume(coroutine.create(function(...) return ... end), 1, nil, 3, nil))",
        "select(2, coroutine.resume(coroutine.running()))"}) {
    // The cases cover values passed through yield, errors with and without a position, a dead
    // coroutine, a table error, bad arguments, resuming the running coroutine, and trailing nils.
    // Resume with 1, nil, 3, nil returns true plus four values, so select('#') gives 5.
    std::swap(L, plain);
    const std::string expected = Eval(expression);
    std::swap(L, plain);
    EXPECT_EQ(Eval(expression), expected) << expression;
  }
  lua_close(plain);
}

}  // namespace
