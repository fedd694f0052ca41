// The script service with a real router and a stand-in service container, each test in its own folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <lua.hpp>

#include <QCoreApplication>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "bindings/HostLibraries.h"
#include "common/Log.h"
#include "interf/Sandbox.h"
#include "router/Router.h"
#include "script/LuaCall.h"
#include "services/ScriptService.h"
#include "support/TestSupport.h"
#include "thread/NoteThread.h"


namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Relative to the current directory. SetUp changes into the test's temp folder, so WriteFile and
// the service both resolve it there.
constexpr char kEntry[] = "resources/scripts/main/entry.lua";

class FakeContext : public interf::ISandboxContext {
 public:
  void Start(std::vector<std::string>) override {}
  void Exit() override { DestroyServices(); }
  void Init() override {}
  void DestroyServices() override {
    for (auto& [name, service] : services) service->Stop();
  }
  service::IService* GetServiceByName(std::string name) override {
    auto it = services.find(name);
    return it == services.end() ? nullptr : it->second;
  }
  std::map<std::string, service::IService*> services;
};

class FakeSandbox : public interf::Sandbox {
 public:
  void Start(std::vector<std::string>) override {}
  void Restart() override {}
  void Exit() override {}
  interf::ISandboxContext* GetContext() override { return &context; }
  // Owned by value. GetContext hands out its address, so the services map filled in SetUp is what
  // scripts query.
  FakeContext context;
};

// Records what reaches the script, for the tests to read back.
constexpr char kRecordingEntry[] = R"(
  messages = {}
  function OnScriptServiceInit(context, service)
    initTypes = tolua.type(context) .. ' ' .. tolua.type(service)
    found = tolua.cast(context:GetServiceByName('class service::ScriptService'), 'IScriptService')
    sameBox = rawequal(found, service)
    unknown = context:GetServiceByName('ScriptService')
  end
  function OnRouterMessage(topic, payload) messages[#messages + 1] = topic .. ' ' .. payload end
  function OnScriptServiceDestroy() destroyed = (destroyed or 0) + 1 end
)";

class ScriptServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // chdir comes first, so the log and every relative path below land in the temp folder.
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    qlog::Init(dir_.file("test.log"));
    // This is the name the entry scripts pass to GetServiceByName.
    sandbox_.context.services["class service::ScriptService"] = &service_;
  }

  // Reads the whole log on each call, so Logged sees everything written so far.
  std::string Log() const { return ReadFile(dir_.file("test.log")); }
  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }

  // The values of a Lua expression, read in the service's state, joined by "|".
  std::string Eval(const std::string& expression) {
    lua_State* L = service_.GetState();
    // Everything pushed from here on is dropped by lua_settop, on success or on error.
    const int top = lua_gettop(L);
    const std::string chunk = "return " + expression;
    std::string result;
    if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
      result = std::string("error: ") + lua_tostring(L, -1);
    } else {
      // Produces one string per returned value, so "1, nil" gives "1|nil". luaL_tolstring pushes a
      // converted copy, which is appended and then popped, leaving the results in place.
      for (int i = top + 1; i <= lua_gettop(L); ++i) {
        if (i > top + 1) result += "|";
        result += luaL_tolstring(L, i, nullptr);
        lua_pop(L, 1);
      }
    }
    lua_settop(L, top);
    return result;
  }

  testsupport::TempDir dir_;
  FakeSandbox sandbox_;
  router::Router router_;
  // Declared after dir_, sandbox_ and router_, so it is built after and destroyed before the
  // objects it points to.
  service::ScriptService service_{&sandbox_, &router_, 100.0, bindings::OpenHostLibraries};
};

TEST_F(ScriptServiceTest, EntryScriptReceivesTheContainerAndTheService) {
  WriteFile(kEntry, kRecordingEntry);
  ASSERT_TRUE(service_.Start()) << Log();
  // unknown is nil because the container knows the service only by its full name.
  EXPECT_EQ(Eval("initTypes, sameBox, unknown"), "ISandboxContext IScriptService|true|nil");
  EXPECT_TRUE(Logged("DEBUG [service::ScriptService::Start@"));
  EXPECT_TRUE(Logged("] script service started\n"));
  // Modules come from the resource scripts after Lua's own places; native modules are never searched.
  EXPECT_EQ(Eval("package.path:sub(-#';resources/scripts/?.lua;'), package.cpath, type(lfs)"),
            ";resources/scripts/?.lua;||table");
  // The module written after Start is still found, since require searches package.path when it is
  // called.
  WriteFile("resources/scripts/ui/util.lua", "return {name = 'util'}");
  EXPECT_EQ(Eval("require('ui.util').name"), "util");
  // The chunk runs in this same state, so shared reads back as 7.
  EXPECT_EQ(Eval("found:DoString('shared = 7'), shared"), "shared = 7|7");
  service_.Stop();
  service_.Stop();
  // Each Stop calls OnScriptServiceDestroy, so two stops count 2.
  EXPECT_EQ(Eval("destroyed"), "2");
}

TEST_F(ScriptServiceTest, EntryFailuresThatOnlyTheHostSees) {
  struct Case {
    const char* entry;
    const char* logged;
  };
  const Case cases[] = {
      // A precompiled chunk is not loaded.
      {nullptr, "load entry.lua error:"},
      // An error object that is not a string is written through tostring.
      {"function OnScriptServiceInit() error(setmetatable({}, {__tostring = function() return 'custom' end})) end",
       "[ScriptExtention] load script error:custom\n"},
      {"function OnScriptServiceInit() error({}) end", "[ScriptExtention] load script error:table: 0x"},
  };
  for (const Case& c : cases) {
    // A fresh service for each case, sharing the fixture's sandbox, router and log.
    service::ScriptService service(&sandbox_, &router_, 100.0, bindings::OpenHostLibraries);
    if (c.entry) {
      WriteFile(kEntry, c.entry);
    } else {
      lua_State* L = luaL_newstate();
      luaL_openlibs(L);
      // string.dump in a separate state gives the bytes of a precompiled chunk, which are written
      // as entry.lua.
      ASSERT_EQ(luaL_dostring(L, "return string.dump(function() OnScriptServiceInit = print end)"), LUA_OK);
      std::size_t size = 0;
      const char* bytes = lua_tolstring(L, -1, &size);
      // Built with the size, so the zero bytes in the chunk are kept.
      WriteFile(kEntry, std::string(bytes, size));
      lua_close(L);
    }
    EXPECT_FALSE(service.Start());
    EXPECT_TRUE(Logged(c.logged)) << c.logged;
  }
  // The loader's own reason for the precompiled case: the entry is loaded in text mode.
  EXPECT_TRUE(Logged("attempt to load a binary chunk (mode is 't')"));
}

TEST_F(ScriptServiceTest, RouterMessagesReachTheScriptAsCompactJson) {
  WriteFile(kEntry, kRecordingEntry);
  ASSERT_TRUE(service_.Start());
  // Only registered topics reach OnRouterMessage. The post to "other" is not recorded, so three
  // messages arrive.
  service_.RegisterRouter("Webdav_EventUploadComplete");
  router_.Post("Webdav_EventUploadComplete", nlohmann::json{{"relativePath", "notes/Ü a.jotlet"}});
  // A string payload is parsed and written back compact, with keys in order: a before b.
  router_.Post("Webdav_EventUploadComplete", std::string(R"({"b": [1, 2], "a": "x"})"));
  // The invalid byte 0xff comes out as the replacement character, bytes EF BF BD.
  router_.Post("Webdav_EventUploadComplete", nlohmann::json{{"bad", std::string("a\xff")}});
  router_.Post("other", nlohmann::json{{"a", 1}});
  EXPECT_EQ(Eval("#messages, messages[1], messages[2], messages[3]"),
            "3|Webdav_EventUploadComplete {\"relativePath\":\"notes/Ü a.jotlet\"}|"
            "Webdav_EventUploadComplete {\"a\":\"x\",\"b\":[1,2]}|"
            "Webdav_EventUploadComplete {\"bad\":\"a\xEF\xBF\xBD\"}");
  // Through the script API: the router delivers before Post returns.
  EXPECT_EQ(Eval("found:GetRouter():Post('Webdav_EventUploadComplete', '{\"n\":1}'), messages[4]"),
            "nil|Webdav_EventUploadComplete {\"n\":1}");
}

TEST_F(ScriptServiceTest, FailingCallsLogAndLeaveTheStackAsItWas) {
  WriteFile(kEntry, "function OnScriptServiceInit(context, service) svc = service end");
  ASSERT_TRUE(service_.Start());
  lua_State* L = service_.GetState();
  // Every failing call below must leave the stack at this height.
  const int top = lua_gettop(L);
  struct Case {
    const char* setup;  // run before the call
    std::function<void()> call;
    const char* logged;
  };
  std::string syntaxError = "x = = 1";
  std::string runtimeError = "error('plain')";
  std::string tableError = "error({})";
  std::string surplusArgument = "svc:DoString('a', 1)";
  std::string nilSelf = "svc.DoString(nil, 'a')";
  // Lua type codes appear in the messages: 0 is nil and 3 is number.
  const Case cases[] = {
      {"", [&] { service_.DoString(syntaxError); }, "ERROR [service::ScriptService::DoString@"},
      {"", [&] { service_.DoString(runtimeError); }, "] script error:[string \"error('plain')\"]:1: plain\n"},
      {"", [&] { service_.DoString(tableError); }, "] script error:table: 0x"},
      {"", [&] { service_.DoString(surplusArgument); },
       "] script error:error in function 'DoString'.\n     argument #3 is 'number'; '[no object]' expected.\n"},
      {"", [&] { service_.DoString(nilSelf); }, "] script error:invalid 'self' in function 'DoString'\n"},
      {"", [&] { service_.DoFile("resources/scripts/none.lua"); },
       "ERROR [service::ScriptService::DoFile@"},
      {"OnRouterMessage = nil", [&] { service_.OnRouteMessage("t", nlohmann::json::object()); },
       "] script on route message error lua_type 0\n"},
      {"function OnRouterMessage() error('no') end", [&] { service_.OnRouteMessage("t", 1); },
       "] script on route message error:[string \"function OnRouterMessage() error('no') end\"]:1: no\n"},
      {"OnScriptServiceDestroy = 5", [&] { service_.Stop(); }, "] script service stop error lua_type 3\n"},
      {"function OnScriptServiceDestroy() error('stop') end", [&] { service_.Stop(); },
       "ERROR [service::ScriptService::Stop@"},
      {"OnRouterMessage = nil setmetatable(_G, {__index = function(_, k) error('no global ' .. k) end})",
       [&] { service_.OnRouteMessage("t", 1); }, "no global OnRouterMessage"},
  };
  for (const Case& c : cases) {
    std::string setup = c.setup;
    // Setups accumulate, since they all run in the same state one after another.
    service_.DoString(setup);
    // A hundred calls make any value left per call add up, and the stack must still be exactly at
    // top.
    for (int i = 0; i < 100; ++i) c.call();
    EXPECT_EQ(lua_gettop(L), top) << c.logged;
    EXPECT_TRUE(Logged(c.logged)) << c.logged;
  }
  EXPECT_FALSE(Logged("state stack error"));
}

TEST_F(ScriptServiceTest, ActiveEnvironmentRedirectsGlobals) {
  WriteFile(kEntry, "function OnScriptServiceInit() end");
  ASSERT_TRUE(service_.Start());
  EXPECT_EQ(service_.GetActiveEnvironment(), "");
  // While editor is active, global assignments land in the table editor, not in _G. The global x
  // reads 1 through it, and rawget shows _G itself stays empty.
  service_.SetActiveEnvironment("editor");
  std::string chunk = "x = 1";
  service_.DoString(chunk);
  EXPECT_EQ(service_.GetActiveEnvironment(), "editor");
  EXPECT_EQ(Eval("rawget(_G, 'x'), editor.x, x"), "nil|1|1");
  service_.SetActiveEnvironment("");
  // With no environment active, x is nil again, but editor keeps its value.
  EXPECT_EQ(Eval("x, editor.x"), "nil|1");
  // A name that is not an identifier never reaches Lua source.
  for (const char* name : {"bad-name", "end", "x = 1 --", "1st"}) {
    service_.SetActiveEnvironment(name);
    EXPECT_TRUE(Logged(std::string("] script environment name is not a Lua identifier: ") + name)) << name;
    // A rejected name is logged and clears the active environment.
    EXPECT_EQ(service_.GetActiveEnvironment(), "");
  }
  EXPECT_EQ(Eval("x"), "nil");
}

TEST_F(ScriptServiceTest, FunctionReferencesAreCountedPerService) {
  WriteFile(kEntry, "function OnScriptServiceInit() end");
  // Two services in turn. Each starts its reference numbers at 1, so the count belongs to the
  // service.
  for (int run = 0; run < 2; ++run) {
    service::ScriptService service(&sandbox_, &router_, 100.0, bindings::OpenHostLibraries);
    ASSERT_TRUE(service.Start());
    lua_State* L = service.GetState();
    const int top = lua_gettop(L);
    luaL_dostring(L, "return function() return 'first' end, 5, function() return 'second' end");
    EXPECT_EQ(service.RefScriptFunction(top + 1), 1);
    // 5 is not a function, and 0 means no reference was made.
    EXPECT_EQ(service.RefScriptFunction(top + 2), 0);
    // -1 is the top, the second function, which gets 2.
    EXPECT_EQ(service.RefScriptFunction(-1), 2);
    lua_settop(L, top);
    // Reference 2 pushes that function, and calling it returns "second".
    service.PushScriptFunction(2);
    lua_call(L, 0, 1);
    EXPECT_STREQ(lua_tostring(L, -1), "second");
    // An unused reference pushes nil.
    service.PushScriptFunction(3);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, top);
  }
}

using ScriptServiceDeathTest = ScriptServiceTest;

TEST_F(ScriptServiceDeathTest, ExitEndsTheProcessWithStatus255) {
  // Exit ends the process with status 255, and the empty pattern accepts any output.
  EXPECT_EXIT(service_.Exit("fatal reason"), ::testing::ExitedWithCode(255), "");
}

class CountingService : public service::ScriptService {
 public:
  using ScriptService::ScriptService;
  // Counts each tick, then runs the real one.
  void Tick() override {
    ++ticks;
    ScriptService::Tick();
  }
  int ticks = 0;
};

// A started service on a running UI loop. A pending tick holds the service: it stays for the rest of the process.
CountingService* StartTicking(interf::Sandbox* sandbox, router::IRouter* router, const char* entry) {
  // Static: one QCoreApplication for the whole process, made on the first call and reused by later
  // tests.
  static int argc = 1;
  static char name[] = "script_service_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
  thread::UiLoop::Attach();
  // Never deleted here. The function returns nullptr if Start fails.
  auto* counting = new CountingService(sandbox, router, 100.0, bindings::OpenHostLibraries);
  WriteFile(kEntry, entry);
  return counting->Start() ? counting : nullptr;
}

// Runs the UI loop until `done` or 10 s have passed.
template <typename Done>
void RunUntil(Done done) {
  // Deadline of 10 s. Each pass handles the events pending at that moment.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents();
}

TEST_F(ScriptServiceTest, ExactlyOneTickIsPending) {
  // A far timer keeps the event loop busy, so the tick stays awake.
  CountingService* counting =
      StartTicking(&sandbox_, &router_, "function OnScriptServiceInit() timer.start(3600000, 0) end");
  ASSERT_TRUE(counting);
  const int top = lua_gettop(counting->GetState());
  for (int round = 0; round < 5; ++round) {
    // Long enough for a second pending tick to be due as well: it would run in the same pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(35));
    const int before = counting->ticks;
    RunUntil([&] { return counting->ticks != before; });
    // Exactly one more tick per round. Two pending ticks would both run in the same pass and add
    // 2.
    EXPECT_EQ(counting->ticks, before + 1) << "round " << round;
  }
  // Ticks leave nothing on the script stack.
  EXPECT_EQ(lua_gettop(counting->GetState()), top);
  // Undoes the Attach made in StartTicking.
  thread::UiLoop::Detach();
}

TEST_F(ScriptServiceTest, ClosedServiceRunsNoScriptAndNoTick) {
  // A far timer keeps the event loop busy, so the tick would stay awake. The event made with `new` and kept by
  // nobody outlives the state, as it would have with the state open.
  std::unique_ptr<CountingService> counting(StartTicking(&sandbox_, &router_, R"(
    function OnScriptServiceInit(context, service)
      timer.start(3600000, 0)
      made = ScriptEvent:new(service, function() end)
    end
    function OnRouterMessage() error('a closed state got a message') end
  )"));
  ASSERT_TRUE(counting);
  // Registered before closing, so the post below still reaches the service.
  counting->RegisterRouter("topic");
  RunUntil([&] { return counting->ticks > 0; });
  // Close drops the Lua state, so GetState is null from here on.
  counting->Close();
  EXPECT_EQ(counting->GetState(), nullptr);
  const int ticks = counting->ticks;

  // What still reaches a service that a restart retired: its router, the container's stop, window scripts.
  router_.Post("topic", nlohmann::json::object());
  counting->Stop();
  service::WindowScriptCall call;
  call.table = "window";
  call.function = "OnCreate";
  std::string error;
  // With no state, a window script call still reports success, and a reference gives 0.
  EXPECT_TRUE(counting->CallWindowScript(call, &error));
  EXPECT_EQ(counting->RefScriptFunction(-1), 0);
  // A second Close is accepted.
  counting->Close();
  // Nothing can signal a tick that does not come: the loop runs a while, longer than many tick intervals.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // No tick ran after Close. The absence of any ERROR shows that the posted message, the stop and
  // the window call ran no script.
  EXPECT_EQ(counting->ticks, ticks);
  EXPECT_FALSE(Logged("ERROR")) << Log();
  thread::UiLoop::Detach();
}

TEST_F(ScriptServiceTest, TheTickSleepsWhileTheLoopIsIdleAndWakesForATimer) {
  CountingService* counting = StartTicking(&sandbox_, &router_, R"(
    function OnScriptServiceInit() end
    function Arm(ms) timer.start(ms, 0, function() fired = true end) end
  )");
  ASSERT_TRUE(counting);
  lua_State* L = counting->GetState();
  // Runs the loop for the given span, with at most 5 ms per processEvents call.
  const auto runFor = [](std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  };
  runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(counting->ticks, 1) << "the first tick finds nothing to do and sleeps";

  // Armed from a host call a while after the tick fell asleep: it wakes, and the timer counts from now. The
  // pause is the point: a timer counted from the loop's old time would fire at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto armed = std::chrono::steady_clock::now();
  std::string error;
  // Arm is called from the host as an ordinary call, not from inside a tick.
  ASSERT_TRUE(script::GetGlobal(L, "Arm", &error)) << error;
  lua_pushinteger(L, 200);
  ASSERT_TRUE(script::Call(L, 1, &error)) << error;
  const auto firedGlobal = [L] {
    lua_getglobal(L, "fired");
    const bool fired = !lua_isnil(L, -1);
    lua_pop(L, 1);
    return fired;
  };
  RunUntil(firedGlobal);
  ASSERT_TRUE(firedGlobal());
  // Armed for 200 ms. The 195 ms bound allows 5 ms of clock slack and still proves the timer
  // counted from the call.
  EXPECT_GE(std::chrono::steady_clock::now() - armed, std::chrono::milliseconds(195));

  const int afterFiring = counting->ticks;
  runFor(std::chrono::milliseconds(100));
  EXPECT_LE(counting->ticks, afterFiring + 1) << "asleep again once the timer is done";
  thread::UiLoop::Detach();
}

}  // namespace
