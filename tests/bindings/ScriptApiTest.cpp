// The script classes of lists, devices, note entries, version records, services and events, called from
// Lua: good calls, nil, missing, surplus and wrong-typed arguments, with the exact error texts.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "BindingsState.h"
#include "FakeServices.h"
#include "bindings/DataTypes.h"
#include "bindings/EventTypes.h"
#include "bindings/HostLibraries.h"
#include "data/DataSourceDeviceLocal.h"
#include "data/DataTestUtil.h"
#include "interf/IDeviceService.h"
#include "interf/IJotletSaveService.h"
#include "interf/IScriptService.h"
#include "interf/IWebdavService.h"
#include "script/Binding.h"
#include "script/FunctionRefs.h"
#include "script/LuaCall.h"
#include "script/ServiceTypes.h"
#include "support/LuaChunk.h"
#include "version/IGitClient.h"

namespace {

using namespace fakes;

// Each test gets a fresh bindings state, a real local device under a temporary user folder, and
// the fakes published as Lua globals.
class ScriptApiTest : public ::testing::Test {
 public:
  // Runs once before the whole suite rather than per test.
  static void SetUpTestSuite() { datatest::EnsureUiLoop(); }

  void SetUp() override {
    // On failure NewBindingsState leaves its error message on the stack top, which is printed.
    ASSERT_EQ(bindingtest::NewBindingsState(L), LUA_OK) << lua_tostring(L, -1);
    // getCurrentDevice and enumDevices on the fake device service then return the real local
    // device.
    devices.device = &device;
    // Events built from `scripts` ref their Lua functions in this same state, so the C++ side can
    // call them back.
    scriptService.state = L;
    // Each object is pushed as the static type given here, and that type picks its Lua class.
    // devices and webdavAsService are plain IService, so scripts must tolua.cast them to reach
    // their own methods.
    Global("device", static_cast<data::IDataSourceDevice*>(&device));
    Global("scripts", static_cast<service::IScriptService*>(&scriptService));
    Global("devices", static_cast<service::IService*>(&devices));
    Global("saver", static_cast<service::IJotletSaveService*>(&saver));
    Global("webdavAsService", static_cast<service::IService*>(&webdav));
    // The device's folder on disk, used to touch files directly, as with SetModifyTime below.
    root = scope.localRoot();
  }
  void TearDown() override { lua_close(L); }

  template <class T>
  void Global(const char* name, T* object) {
    // script::Push picks the binding from T, which is why the call sites above cast each object
    // first.
    script::Push(L, object);
    lua_setglobal(L, name);
  }

  // A chunk's results joined by "|", or "error: " and the error text.
  std::string Run(const std::string& chunk) { return testsupport::RunChunk(L, chunk); }

  // Members are built in declaration order, so the user folder scope is set up before device and
  // torn down after it.
  datatest::UserFolderScope scope;
  data::DataSourceDeviceLocal device{std::chrono::milliseconds(10)};
  std::string root;
  lua_State* L = nullptr;
  FakeScriptService scriptService;
  FakeDeviceService devices;
  FakeSaveService saver;
  FakeWebdavService webdav;
};

using testsupport::ArgError;
using testsupport::ValueError;
using Case = testsupport::ChunkCase;

// All chunks run in the same state and on the same device, so later cases see globals and files
// left by earlier ones. A failing case is reported with its chunk.
void RunCases(ScriptApiTest& test, std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(test.Run(c.chunk), c.expected) << c.chunk;
}

class ListTest : public ScriptApiTest {};

TEST_F(ListTest, ElementsIndexesAndErrors) {
  // The expected-type text that index errors report for reads and writes outside the list.
  const char* kRange = "index from 0 to size - 1";
  // Sizes come back as floats ("2.0"). Stored ints are truncated, as with -3.9 giving -3; the
  // index 1.9 truncates to 1. 1e20 clamps to 2147483647 and NaN becomes 0. A nil pushed into a
  // string list reads as empty, and 'a\0b' is cut at the NUL to "a". After delete, every call on
  // the list fails with invalid 'self', including a second delete.
  RunCases(*this, {
      {"local v = vector_int_() v:push_back(7) v:push_back(-3.9) return v:size(), v[0], v[1], v[1.9]",
       "2.0|7.0|-3.0|-3.0"},
      {"return vector_int_.new_local(vector_int_):size(), math.type(vector_int_():size())", "0.0|float"},
      {"local v = vector_int_() v:push_back(1e20) v:push_back(0/0) return v[0], v[1]", "2147483647.0|0.0"},
      {"local v = vector_double_() v:push_back(1.25) v[0] = 5 return v[0.5]", "5.0"},
      {"local v = vector_string_() v:push_back(nil) v:push_back(12) v:push_back('a\\0b') return v[0], v[1], v[2]",
       "|12|a"},
      {"local v = vector_std__string_() v:push_back('x') v[0] = 'y' return v[0], v:size()", "y|1.0"},
      {"local v = vector_JotletFile__() v:push_back(nil) return v[0], v:size()", "nil|1.0"},
      {"local v = vector_GitLog__() v:push_back(nil) v:clear() return v:size()", "0.0"},
      {"local v = vector_IDataSourceDevice__() v:push_back(device) return v[0]:getName()", "local"},
      // errors
      {"vector_JotletFile__():push_back('x')", ArgError("push_back", 2, "string", "JotletFile")},
      {"vector_IDataSourceDevice__():push_back(5)", ArgError("push_back", 2, "number", "IDataSourceDevice")},
      {"vector_int_():push_back('a')", ArgError("push_back", 2, "string", "number")},
      {"vector_int_():push_back()", ArgError("push_back", 2, "[no object]", "number")},
      {"vector_int_():size(1)", ArgError("size", 2, "number", "[no object]")},
      {"vector_int_():clear(1)", ArgError("clear", 2, "number", "[no object]")},
      {"vector_int_.new(vector_int_, 1)", ArgError("new", 2, "number", "[no object]")},
      {"vector_int_(1)", ArgError("new", 2, "number", "[no object]")},
      {"vector_int_.size(device)", ArgError("size", 1, "IDataSourceDevice", "const vector<int>")},
      // indexes outside the elements neither read nor write
      {"return vector_int_()[0]", ArgError(".geti", 2, "number", kRange)},
      {"local v = vector_int_() v:push_back(1) return v[-1]", ArgError(".geti", 2, "number", kRange)},
      {"local v = vector_int_() v:push_back(1) v[1] = 2", ArgError(".seti", 2, "number", kRange)},
      {"local v = vector_int_() v:push_back(1) v[0] = 'x'", ArgError(".seti", 3, "string", "number")},
      // a list made with `new` ends with `delete`
      {"local v = vector_int_.new(vector_int_) v:delete() return v:size()", "error: invalid 'self' in function 'size'"},
      {"local v = vector_int_.new(vector_int_) v:delete() return v[0]", "error: invalid 'self' in function 'operator[]'"},
      {"local v = vector_int_.new(vector_int_) v:delete() v[0] = 1", "error: invalid 'self' in function 'operator&[]'"},
      {"local v = vector_int_.new(vector_int_) v:delete() v:push_back(1)",
       "error: invalid 'self' in function 'push_back'"},
      {"local v = vector_int_.new(vector_int_) v:delete() v:delete()", "error: invalid 'self' in function 'delete'"},
  });
}

class DeviceTest : public ScriptApiTest {};

TEST_F(DeviceTest, NotesAndFolders) {
  // The cases build on one another. A.jotlet is created, saved, renamed to B and removed, and Work
  // becomes Trips, so one root entry is left. The listing puts the folder Work at index 0, before
  // the note A.
  RunCases(*this, {
      {"return device:getName(), device:getDeviceTypeName(), device:isLocal(), device:getLocalPath() == nil",
       "local|local|true|false"},
      {"local f = device:createJotlet('.', 'A') return f:getName(), f:getRelativePath(), f:isFolder(), tolua.type(f)",
       "A|A.jotlet|false|JotletFile"},
      {"device:saveJotlet('A.jotlet', 'alpha') return device:getJotletText('A.jotlet')", "alpha"},
      {"device:createFolder('.', 'Work') local list = device:listJotletFiles('.') "
       "return list:size(), list[0]:getName(), list[0]:isFolder(), list[1]:getName(), tolua.type(list)",
       "2.0|Work|true|A|vector<JotletFile*>"},
      {"return device:renameJotlet('A.jotlet', 'B'), device:getJotletFile('B.jotlet'):getName()", "true|B"},
      {"return device:renameFolder('Work', 'Trips'), device:removeJotlet('B.jotlet'), "
       "device:listJotletFiles('.'):size()",
       "true|true|1.0"},
      {"device:setCurrentDirectory('Trips') return device:getCurrentDirectory()", "Trips"},
      // two lists from one call are distinct copies
      {"local a, b = device:listJotletFiles('.'), device:listJotletFiles('.') a:clear() return b:size(), rawequal(a, b)",
       "1.0|false"},
      // errors
      {"return device:getJotletText()", ArgError("getJotletText", 2, "[no object]", "string")},
      {"return device:getJotletText('a', 'b')", ArgError("getJotletText", 3, "string", "[no object]")},
      {"return device:getJotletText({})", ArgError("getJotletText", 2, "table", "string")},
      {"return device.getName(nil)", "error: invalid 'self' in function 'getName'"},
      {"return device:createJotlet('.')", ArgError("createJotlet", 3, "[no object]", "string")},
      {"return JotletFile.getName(nil)", "error: invalid 'self' in function 'getName'"},
  });
  // The folder's time is set in seconds, and getModifyDate reports milliseconds: 1609459200 × 1000
  // = 1609459200000.
  datatest::SetModifyTime(root + "/Trips", 1609459200);
  EXPECT_EQ(Run("return device:getJotletFile('Trips'):getModifyDate()"), "1609459200000.0");
}

TEST_F(DeviceTest, VersionRecords) {
  device.initGit();
  device.saveJotlet("n.jotlet", "one");
  device.commitGit("n.jotlet");
  // Commits are batched, so the loop is pumped until nothing is pending. Only then does getGitLogs
  // see the single commit.
  ASSERT_TRUE(datatest::PumpUntil([&] { return device.commitBatch().pending().empty(); }));
  // The id is 40 characters long, content is empty and time is in seconds. Writing 1.9 to time
  // reads back 1.0 (truncated). 2^40 comes back whole, so time is wider than 32 bits. A number
  // written to content reads back as text. An unknown revision gives an empty string rather than
  // an error.
  RunCases(*this, {
      {"local logs = device:getGitLogs('n.jotlet') local log = logs[0] "
       "return logs:size(), #log.id, log.content, log.commiter ~= '', log.summary, log.time > 1.6e9, "
       "device:getGitContent('n.jotlet', log.id)",
       "1.0|40||true|auto commit|true|one"},
      {"local log = device:getGitLogs('n.jotlet')[0] log.time = 1.9 local a = log.time "
       "log.time = 2^40 log.content = 12 return a, log.time, log.content",
       "1.0|1099511627776.0|12"},
      {"local log = device:getGitLogs('n.jotlet')[0] log.time = 'x'", ValueError("string", "number")},
      {"return GitLog.time", "error: invalid 'self' in accessing variable 'time'"},
      {"return device:getGitContent('n.jotlet', 'not a revision')", ""},
  });
}

class ServiceTest : public ScriptApiTest {};

TEST_F(ServiceTest, ServicesThroughCasts) {
  // A cast to IDeviceService returns the same box, while casts to unrelated interfaces give nil.
  // addSaveTask gives back its two string arguments, with nils as empty strings. The WebDAV
  // service casts to a new box that lacks RegisterRouter. Calls rejected in Lua, such as
  // switchDevice(nil), never reach the fakes.
  RunCases(*this, {
      {"local d = tolua.cast(devices, 'IDeviceService') return rawequal(d, devices), d:getCurrentDevice():getName()",
       "true|local"},
      {"return tolua.cast(devices, 'IScriptService'), tolua.cast(devices, 'IJotletSaveService')", "nil|nil"},
      {"local d = tolua.cast(devices, 'IDeviceService') local list = d:enumDevices() "
       "return list:size(), tolua.type(list), d:deleteDevice('gone'), d:deleteDevice('kept')",
       "2.0|vector<IDataSourceDevice*>|true|false"},
      {"local d = tolua.cast(devices, 'IDeviceService') d:switchDevice(device) "
       "return d:createWebdavDevice('me', 'https://h/', 'pw')",
       "false"},
      {"tolua.cast(devices, 'IDeviceService'):switchDevice(nil)",
       ArgError("switchDevice", 2, "nil", "IDataSourceDevice")},
      {"tolua.cast(devices, 'IDeviceService'):switchDevice()",
       ArgError("switchDevice", 2, "[no object]", "IDataSourceDevice")},
      {"return saver:addSaveTask(device, 'a.jotlet', 'text')", "a.jotlet|text"},
      {"return saver:addSaveTask(device, nil, nil)", "|"},
      {"saver:addSaveTask(nil, 'a.jotlet', 'text')", ArgError("addSaveTask", 2, "nil", "IDataSourceDevice")},
      {"saver:addSaveTask(device, 'a.jotlet', 'text', 1)", ArgError("addSaveTask", 5, "number", "[no object]")},
      {"return saver:GetRouter()", "nil"},
      // the WebDAV service has no script base: a cast gives it a box of its own
      {"local w = tolua.cast(webdavAsService, 'IWebdavService') "
       "return rawequal(w, webdavAsService), w.RegisterRouter, w:queryRemoteModifyTime('r', 'p')",
       "false|nil|1099511627776.0"},
      {"local w = tolua.cast(webdavAsService, 'IWebdavService') w:downloadFile('r', 'p', nil) "
       "w:updateRemoteModifyTime('r', 'p', 12.9) w:createFolder('r', 'f')",
       ""},
      {"tolua.cast(webdavAsService, 'IWebdavService'):updateRemoteModifyTime('r', 'p')",
       ArgError("updateRemoteModifyTime", 4, "[no object]", "number")},
      {"tolua.cast(webdavAsService, 'IWebdavService'):downloadFile('r', 'p')",
       ArgError("downloadFile", 4, "[no object]", "boolean")},
      {"return tolua.type(tolua.cast(tolua.cast(webdavAsService, 'IWebdavService'), 'IService'))", "IService"},
      {"webdavAsService:RegisterRouter('topic')", ""},
      {"return ISearchEngine.UpdateData(nil, 'a', 'b', 'c', 'd')", "error: invalid 'self' in function 'UpdateData'"},
      {"return ISearchEngine.Query(nil, 'q')", "error: invalid 'self' in function 'Query'"},
  });
  // Only calls that passed argument checking appear, in chunk order. The nil switch is absent, and
  // createWebdavDevice follows switchDevice from the same chunk.
  EXPECT_EQ(devices.calls, (std::vector<std::string>{"switch", "create me https://h/ pw"}));
  // The nil path and content reached the service as empty strings.
  EXPECT_EQ(saver.calls, (std::vector<std::string>{"save a.jotlet text", "save  "}));
  // The nil notify arrived as false and 12.9 arrived as 12. "register topic" is last because the
  // plain IService box is called last.
  EXPECT_EQ(webdav.calls, (std::vector<std::string>{"download p", "time 12", "mkdir r f", "register topic"}));
}

class EventTest : public ScriptApiTest {};

TEST_F(EventTest, ConstructorsAndExecute) {
  // The first event is a local one and the second uses the call form. ran goes 1 then 1 + 10 = 11.
  // Execute is reachable from IEvent, while the ScriptEvent class table and keyboard event
  // instances hold no Execute field of their own.
  RunCases(*this, {
      {"local e = ScriptEvent.new_local(ScriptEvent, scripts, function() ran = (ran or 0) + 1 end) "
       "e:Execute() ScriptEvent(scripts, function() ran = ran + 10 end):Execute() return ran, tolua.type(e)",
       "11|ScriptEvent"},
      {"return tolua.type(ScriptEvent), IEvent.Execute ~= nil, ScriptEvent.Execute", "class ScriptEvent|true|nil"},
      {"ScriptEvent.new_local(ScriptEvent, nil, print)", ArgError("new", 2, "nil", "IScriptService")},
      {"ScriptEvent(ScriptEvent, scripts, print)", ArgError("new", 2, "class ScriptEvent", "IScriptService")},
      {"ScriptEvent.new_local(ScriptEvent, scripts, print, 1)", ArgError("new", 4, "number", "[no object]")},
      {"ScriptKeyboardEvent.new_local(ScriptEvent, scripts, print)", ArgError("new", 1, "class ScriptEvent", "ScriptKeyboardEvent")},
      {"return ScriptKeyboardEvent(scripts, print).Execute", "nil"},
  });
}

TEST_F(EventTest, KeyboardRecordIsBorrowedForTheCall) {
  ASSERT_EQ(Run("handler = ScriptKeyboardEvent(scripts, function(e) "
                "seen = {e.keyCode, e.code, e.ctrlKey, e.shiftKey, tolua.type(e.target), tolua.type(e)} "
                "e.keyCode = 66 e.target = nil kept = e end)"),
            "");
  lua_getglobal(L, "handler");
  // The pointer is cast to the object's own class first and only then to the interface, so the
  // base-class adjustment starts from the right address.
  auto* handler = static_cast<event::IKeyboardEvent*>(
      static_cast<event::ScriptKeyboardEvent*>(tolua::ToUsertype(L, -1, nullptr)));
  lua_pop(L, 1);
  int receiver = 0;
  event::KeyboardEvent record;
  // target points at a local int, so the test can see whether the script's write clears it.
  record.target = &receiver;
  record.ctrlKey = true;
  record.keyCode = 65;
  record.code = "A";
  // Runs the Lua function synchronously with a box around this stack record. The script reads it,
  // writes keyCode and target, and keeps the box in a global.
  handler->Execute(&record);
  // keyCode arrives as a float, shiftKey has its default false, target is a userdata and the box's
  // type is KeyboardEvent.
  EXPECT_EQ(Run("return table.concat(seen, ' ', 1, 2), seen[3], seen[4], seen[5], seen[6]"),
            "65.0 A|true|false|userdata|KeyboardEvent");
  // Writes made by the script reach the C++ record: keyCode 66, and nil becomes nullptr for
  // target.
  EXPECT_EQ(record.keyCode, 66);
  EXPECT_EQ(record.target, nullptr);
  // After the call the kept box is invalid, so both reading and writing fail instead of touching
  // the record.
  EXPECT_EQ(Run("return kept.keyCode"), "error: invalid 'self' in accessing variable 'keyCode'");
  EXPECT_EQ(Run("kept.target = 1"), "error: invalid 'self' in accessing variable 'target'");
  // A new record at the same address is a new box.
  handler->Execute(&record);
  // The handler ran again and kept now holds the second call's box.
  EXPECT_EQ(Run("return rawequal(kept, nil)"), "false");
}

TEST_F(EventTest, KeyboardRecordTargetTakesAddressesOnly) {
  // Assigning a host object stores its address, and reading it back gives a userdata. Assigning a
  // number raises an error, which pcall catches into err.
  ASSERT_EQ(Run("handler = ScriptKeyboardEvent(scripts, function(e) "
                "e.target = device local a = e.target ok, err = pcall(function() e.target = 5 end) "
                "result = {tolua.type(a), err} end)"),
            "");
  lua_getglobal(L, "handler");
  auto* handler = static_cast<event::ScriptKeyboardEvent*>(tolua::ToUsertype(L, -1, nullptr));
  lua_pop(L, 1);
  event::KeyboardEvent record;
  handler->Execute(&record);
  // The record holds the device's own address.
  EXPECT_EQ(record.target, static_cast<void*>(&device));
  EXPECT_EQ(Run("return result[1], result[2]"),
            "userdata|" + ValueError("number", "userdata").substr(std::string("error: ").size()));
}

}  // namespace
