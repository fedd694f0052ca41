/*
 * Tests the timer module against a LuaHost with a libuv loop. timer.start(delay, repeat, fn)
 * returns a userdata handle, and each callback receives an integer time and that same handle.
 * Whether timers remain is read from the loop's liveness after one non-blocking pass. The cases
 * cover one-shot and repeating timers, stopping before firing or from inside a callback, stop
 * calls with bad arguments, callback errors, a missing callback, closing the state, and a state
 * with no loop.
 */
#include <gtest/gtest.h>

#include "modules/LuaHost.h"
#include "modules/TimerModule.h"

namespace {

using moduletest::LuaHost;

class Timer : public ::testing::Test {
 protected:
  Timer() { host_.Open("timer", modules::OpenTimer); }
  std::string Eval(const std::string& chunk) { return host_.Eval(chunk); }
  // Whether live timers remain once the loop has finished closing the stopped ones.
  bool LoopAlive() {
    // One non-blocking pass lets the close callbacks of stopped timers finish, so the liveness
    // check afterwards counts only timers still running.
    uv_run(host_.loop(), UV_RUN_NOWAIT);
    return uv_loop_alive(host_.loop()) != 0;
  }
  LuaHost host_;
};

TEST_F(Timer, OneShotFiresOnceWithTimeAndHandle) {
  EXPECT_EQ(Eval("calls = 0 h = timer.start(5, 0, function(now, handle) calls = calls + 1 "
                 "got_time = math.type(now) got_handle = handle end) return type(h)"),
            "userdata");
  EXPECT_TRUE(uv_loop_alive(host_.loop()));
  // RunUntil drives the loop until the Lua expression holds, giving up at its limit of 10.
  ASSERT_TRUE(host_.RunUntil("calls == 1", 10));
  EXPECT_EQ(Eval("return got_time, got_handle == h"), "integer|true");
  // A one-shot timer is gone after it fires; the stop below it changes nothing, and calls stays 1.
  EXPECT_FALSE(LoopAlive());
  EXPECT_EQ(Eval("timer.stop(h) return calls"), "1");
}

TEST_F(Timer, RepeatsUntilStoppedInItsOwnCallback) {
  Eval("calls = 0 h = timer.start(1, 1, function(_, handle) calls = calls + 1 "
       "if calls == 5 then timer.stop(handle) end end)");
  ASSERT_TRUE(host_.RunUntil("calls == 5", 10));
  EXPECT_FALSE(LoopAlive());
  // One more pass shows that no extra call arrives after the stop.
  uv_run(host_.loop(), UV_RUN_NOWAIT);
  EXPECT_EQ(Eval("return calls"), "5");
}

TEST_F(Timer, StoppedBeforeItFiresNeverFires) {
  Eval("fired = false h = timer.start(1, 0, function() fired = true end) timer.stop(h)");
  EXPECT_FALSE(LoopAlive());
  EXPECT_EQ(Eval("return fired"), "false");
}

TEST_F(Timer, StopIgnoresAnythingButALiveHandle) {
  Eval("calls = 0 h = timer.start(1, 1, function() calls = calls + 1 end)");
  // An arbitrary address and a null pointer, neither returned by timer.start. Together with nil, a
  // number, a table and no argument, they must be ignored while h keeps running.
  lua_pushlightuserdata(host_.L(), reinterpret_cast<void*>(0xdeadbeef));
  lua_setglobal(host_.L(), "bogus");
  lua_pushlightuserdata(host_.L(), nullptr);
  lua_setglobal(host_.L(), "null_handle");
  EXPECT_EQ(Eval("timer.stop(bogus) timer.stop(null_handle) timer.stop(nil) timer.stop(1) timer.stop({}) "
                 "timer.stop() return 'ok'"),
            "ok");
  EXPECT_TRUE(LoopAlive());
  ASSERT_TRUE(host_.RunUntil("calls >= 3", 10));
  // Stopping the same handle twice is tolerated.
  Eval("timer.stop(h) timer.stop(h)");
  EXPECT_FALSE(LoopAlive());
}

TEST_F(Timer, ACallbackErrorIsLoggedAndTheTimerGoesOn) {
  Eval("calls = 0 h = timer.start(1, 1, function() calls = calls + 1 error('boom') end)");
  // Reaching three calls shows the timer kept repeating although every callback raised.
  ASSERT_TRUE(host_.RunUntil("calls >= 3", 10));
  // The logged callback errors leave no values on the stack.
  EXPECT_EQ(lua_gettop(host_.L()), 0);
  Eval("timer.stop(h)");
}

TEST_F(Timer, WithoutAFunctionItOnlyRuns) {
  EXPECT_EQ(Eval("return type(timer.start(1, 0))"), "userdata");
  // UV_RUN_DEFAULT returns only once nothing is active, so the one-shot timer without a function
  // ran and ended.
  uv_run(host_.loop(), UV_RUN_DEFAULT);
  EXPECT_FALSE(LoopAlive());
}

TEST_F(Timer, ClosingTheStateEndsItsTimers) {
  Eval("timer.start(1000, 1000, function() end) timer.start(1, 0, function() end)");
  EXPECT_TRUE(uv_loop_alive(host_.loop()));
  // Closing the Lua state ends both timers, including the one that repeats every 1000 ms.
  host_.CloseState();
  EXPECT_FALSE(uv_loop_alive(host_.loop()));
}

TEST(TimerOpen, WithoutEventLoopStartRaises) {
  // A bare Lua state, not a LuaHost, so there is no event loop for timer.start to use.
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_requiref(L, "timer", modules::OpenTimer, 1);
  lua_pop(L, 1);
  ASSERT_NE(luaL_dostring(L, "timer.start(1, 0, print)"), LUA_OK);
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("timer.start: the host has no event loop"), std::string::npos);
  lua_close(L);
}

}  // namespace
