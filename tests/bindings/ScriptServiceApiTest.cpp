// Scripts driving note storage through the real script service: the entry script receives the service
// container, finds the device and save services, and works on the local device; script events are
// called back by the host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <lua.hpp>

#include <filesystem>
#include <memory>
#include <string>

#include "FakeServices.h"
#include "bindings/EventTypes.h"
#include "bindings/HostLibraries.h"
#include "common/ExitHooks.h"
#include "data/DataTestUtil.h"
#include "data/JotletFile.h"
#include "router/Router.h"
#include "script/BindingRuntime.h"
#include "script/BindingShared.h"
#include "services/DeviceService.h"
#include "services/JotletSaveService.h"
#include "services/ScriptService.h"
#include "storage/RedisDB.h"
#include "support/FakeSandbox.h"
#include "support/LuaChunk.h"
#include "thread/NoteThread.h"
#include "version/IGitClient.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

using Sandbox = testsupport::ServiceMapSandbox;

// The entry script keeps what the host hands it and finds the services it works with.
constexpr char kEntry[] = R"(
  function OnScriptServiceInit(context, service)
    scripts = service
    devices = tolua.cast(context:GetServiceByName('class service::DeviceService'), 'IDeviceService')
    saver = tolua.cast(context:GetServiceByName('class service::JotletSaveService'), 'IJotletSaveService')
    device = devices:getCurrentDevice()
  end
)";

// Builds real device, save and script services around a temporary store, a router and the fake
// WebDAV service. The script service runs an entry script that looks up the other services by name
// through the sandbox.
class ScriptServiceApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    datatest::EnsureUiLoop();
    thread::NoteMainLoop::CreateThreads();
    // Changes into the temporary directory, so the relative entry script path written below lands
    // there.
    ASSERT_EQ(::chdir(work_.path().c_str()), 0);
    fs::create_directories(scope_.xdg() + "/quorvel-word/data");
    store_ = std::make_unique<RedisDB>(work_.file("store.leveldb"));
    service::DeviceService::Settings settings;
    settings.store = store_.get();
    // A short delay keeps the waits in Committed brief.
    settings.commitDelay = std::chrono::milliseconds(10);
    devices_ = std::make_unique<service::DeviceService>(&router_, &webdav_, settings);
    // Started before the script service, because the entry script asks it for the current device
    // during Start.
    ASSERT_TRUE(devices_->Start());
    // The keys must match the names the entry script passes to GetServiceByName.
    sandbox_.context.services["class service::DeviceService"] = devices_.get();
    sandbox_.context.services["class service::JotletSaveService"] = &saver_;
    sandbox_.context.services["class service::ScriptService"] = &scripts_;
    WriteFile("resources/scripts/main/entry.lua", kEntry);
    // Start runs the entry script. On failure the user folder log is shown.
    ASSERT_TRUE(scripts_.Start()) << scope_.log();
    root_ = devices_->getCurrentDevice()->getLocalPath();
  }

  void TearDown() override {
    thread::NoteMainLoop::StopThreads();
    // The same shutdown order that the save-task test performs partway through.
    RunOrderlyExitHooks();
  }

  // Runs a chunk in the service's state: its results joined by "|", or "error: " and the text.
  std::string Run(const std::string& chunk) { return testsupport::RunChunkPlain(scripts_.GetState(), chunk); }

  // The host object in the script global `name`.
  template <class T>
  T* Object(const char* name) {
    lua_State* L = scripts_.GetState();
    lua_getglobal(L, name);
    T* object = static_cast<T*>(tolua::ToUsertype(L, -1, nullptr));
    lua_pop(L, 1);
    return object;
  }

  bool Logged(const std::string& text) const { return scope_.log().find(text) != std::string::npos; }

  // Waits for the device's batched commit.
  bool Committed(const std::string& relativePath, int commits) {
    return datatest::PumpUntil([&] {
      // Sizes come back as floats, so three commits read as "3.0".
      return Run("return device:getGitLogs('" + relativePath + "'):size()") == std::to_string(commits) + ".0";
    });
  }

  datatest::UserFolderScope scope_;
  testsupport::TempDir work_;
  std::unique_ptr<RedisDB> store_;
  router::Router router_;
  fakes::FakeWebdavService webdav_;
  std::unique_ptr<service::DeviceService> devices_;
  service::JotletSaveService saver_;
  Sandbox sandbox_;
  // Declared after the sandbox and router it points to, so it is destroyed before them.
  // OpenHostLibraries is handed in to open the native modules in its state.
  service::ScriptService scripts_{&sandbox_, &router_, 100.0, bindings::OpenHostLibraries};
  std::string root_;
};

TEST_F(ScriptServiceApiTest, ScriptsListCreateRenameSaveAndRemoveNotesAndFolders) {
  EXPECT_EQ(Run("return device:getName(), device:isLocal(), tolua.type(devices), tolua.type(saver)"),
            "local|true|IDeviceService|IJotletSaveService");
  EXPECT_EQ(Run("device:createFolder('.', 'Work') "
                "local note = device:createJotlet('Work', 'Plan') "
                "device:saveJotlet(note:getRelativePath(), 'plan text') "
                "return note:getRelativePath(), device:getJotletText('Work/Plan.jotlet')"),
            "Work/Plan.jotlet|plan text");
  EXPECT_EQ(ReadFile(root_ + "/Work/Plan.jotlet"), "plan text");
  EXPECT_EQ(Run("return device:renameJotlet('Work/Plan.jotlet', 'Trip'), device:renameFolder('Work', 'Trips')"),
            "true|true");
  EXPECT_TRUE(fs::is_regular_file(root_ + "/Trips/Trip.jotlet"));
  EXPECT_EQ(Run("local names = {} local list = device:listJotletFiles('Trips') "
                "for i = 0, list:size() - 1 do names[#names + 1] = list[i]:getName() end "
                "rootEntries = device:listJotletFiles('.'):size() return table.concat(names, ',')"),
            "Trip");
  EXPECT_EQ(Run("return device:removeJotlet('Trips/Trip.jotlet'), device:removeJotlet('Trips'), "
                "rootEntries - device:listJotletFiles('.'):size()"),
            "true|true|1.0");
  EXPECT_FALSE(fs::exists(root_ + "/Trips"));
}

TEST_F(ScriptServiceApiTest, ScriptsReadTheHistoryOfANote) {
  for (const char* text : {"first", "second", "third"}) {
    // One commit per save: "first" gives 1, "second" 2 and "third" 3. Each save waits for its own
    // commit, so no two are batched together.
    const int commits = text[0] == 'f' ? 1 : text[0] == 's' ? 2 : 3;
    ASSERT_EQ(Run(std::string("device:saveJotlet('n.jotlet', '") + text + "')"), "");
    ASSERT_TRUE(Committed("n.jotlet", commits)) << scope_.log();
  }
  // The logs list newest first, so the contents read third, second, first.
  EXPECT_EQ(Run("local logs = device:getGitLogs('n.jotlet') local texts = {} "
                "for i = 0, logs:size() - 1 do "
                "  local log = logs[i] texts[#texts + 1] = device:getGitContent('n.jotlet', log.id) "
                "  assert(#log.id == 40 and log.summary == 'auto commit' and log.time > 1.6e9) "
                "end return table.concat(texts, ',')"),
            "third,second,first");

  // Read off the UI thread: the function runs on a later turn of the UI loop with what the calls above give.
  EXPECT_EQ(Run("read = nil "
                "device:readGitHistory('n.jotlet', function(logs, newest, problem) "
                "  local same = logs[0].id == device:getGitLogs('n.jotlet')[0].id "
                "  read = string.format('%d %s %s [%s]', logs:size(), same, newest, problem) end) "
                "return read"),
            "nil");
  ASSERT_TRUE(datatest::PumpUntil([&] { return Run("return read") != "nil"; })) << scope_.log();
  EXPECT_EQ(Run("return read"), "3 true third []");
  // A path leaving the device is not an error to the script. The callback gets an empty list, an
  // empty newest and a problem text.
  EXPECT_EQ(Run("read = nil device:readGitHistory('../outside.jotlet', function(logs, newest, problem) "
                "  read = string.format('%d [%s] [%s]', logs:size(), newest, problem) end)"),
            "");
  ASSERT_TRUE(datatest::PumpUntil([&] { return Run("return read") != "nil"; })) << scope_.log();
  EXPECT_EQ(Run("return read"), "0 [] [the path is outside the device or not allowed]");
  // A non-function callback is rejected at once with an argument error.
  EXPECT_NE(Run("device:readGitHistory('n.jotlet', 'not a function')")
                .find("argument #3 is 'string'; 'function' expected"),
            std::string::npos);

  // A state closed before the answer comes is left alone: the answers come in order, so once a later one has
  // come, the script's has been dropped.
  ASSERT_EQ(Run("device:readGitHistory('n.jotlet', function() log.warn('called after the close') end)"), "");
  data::IDataSourceDevice* device = devices_->getCurrentDevice();
  // Closes the script state while the script's history request is still pending.
  scripts_.Close();
  bool later = false;
  // This request goes through the same device after the script's one. Seeing its answer means the
  // earlier answer has been handled without reaching the closed state.
  device->readGitHistory("n.jotlet", [&](data::GitHistory& history) { return later = history.newest == "third"; });
  ASSERT_TRUE(datatest::PumpUntil([&] { return later; }));
  EXPECT_FALSE(Logged("called after the close")) << scope_.log();
}

TEST_F(ScriptServiceApiTest, SaveTaskThenOrderlyExitLeavesTheNoteSavedAndCommitted) {
  // addSaveTask gives back its path and content.
  EXPECT_EQ(Run("return saver:addSaveTask(device, 'queued.jotlet', 'queued text')"), "queued.jotlet|queued text");
  thread::NoteMainLoop::StopThreads();
  RunOrderlyExitHooks();
  EXPECT_EQ(ReadFile(root_ + "/queued.jotlet"), "queued text");
  // The queued task was written and committed during shutdown, with the summary "auto commit".
  EXPECT_EQ(datatest::Git(root_, {"log", "--format=%s", "--", "queued.jotlet"}), "auto commit");
}

TEST_F(ScriptServiceApiTest, ScriptEventsAreCalledBackWithTheirRecords) {
  // Three events: one keyboard handler, one handler that raises an error, and one whose "function"
  // is the number 42.
  ASSERT_EQ(Run("onKey = ScriptKeyboardEvent:new(scripts, function(e) "
                "  got = string.format('%s %d %s', e.code, e.keyCode, tostring(e.ctrlKey)) kept = e end) "
                "failing = ScriptEvent:new(scripts, function() error('broken handler') end) "
                "notAFunction = ScriptEvent:new(scripts, 42)"),
            "");
  event::KeyboardEvent record;
  record.ctrlKey = true;
  record.keyCode = 13;
  record.code = "\r";
  Object<event::ScriptKeyboardEvent>("onKey")->Execute(&record);
  EXPECT_EQ(Run("return got"), "\r 13 true");
  // The box handed to the handler is invalid once Execute returns.
  EXPECT_EQ(Run("return kept.code"), "error: invalid 'self' in accessing variable 'code'");

  lua_State* L = scripts_.GetState();
  const int top = lua_gettop(L);
  Object<event::ScriptEvent>("failing")->Execute();
  Object<event::ScriptEvent>("notAFunction")->Execute();
  // A failing or non-callable handler leaves the stack as it was.
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_TRUE(Logged("WARN [event::ScriptEvent::Execute@")) << scope_.log();
  // A handler that raised is logged with the Lua error text. A non-function gives only "execute
  // error!".
  EXPECT_TRUE(Logged("] execute error [string \"onKey = ScriptKeyboardEvent:new(scripts, func...\"]:1: broken handler\n"))
      << scope_.log();
  EXPECT_TRUE(Logged("] execute error!\n")) << scope_.log();
  // The host goes on.
  EXPECT_EQ(Run("return 1 + 1"), "2");
  // Each of the three objects is accepted for ownership, and each call returns true.
  EXPECT_EQ(Run("return tolua.takeownership(onKey), tolua.takeownership(failing), tolua.takeownership(notAFunction)"),
            "true|true|true");
}

TEST_F(ScriptServiceApiTest, ListingManyNotesLeavesNoRecordBehind) {
  fs::create_directories(root_ + "/many");
  // 10000 empty notes, so each listing is large.
  for (int i = 0; i < 10000; ++i) WriteFile(root_ + "/many/n" + std::to_string(i) + ".jotlet", "");
  ASSERT_EQ(Run("device:saveJotlet('h.jotlet', 'v1')"), "");
  ASSERT_TRUE(Committed("h.jotlet", 1));
  // Element boxes outlive their lists and lists outlive element boxes; both ways the records stay usable.
  EXPECT_EQ(Run("local kept = {} local last "
                "for i = 1, 100 do "
                "  local list = device:listJotletFiles('many') assert(list:size() == 10000) "
                "  for j = 0, list:size() - 1, 997 do kept[#kept + 1] = list[j] end "
                "  if i % 10 == 0 then kept = {} end "
                "  last = device:getGitLogs('h.jotlet') "
                "end "
                "collectgarbage() local name = kept[1] and kept[1]:getName() "
                "return #kept, last:size(), last[0].summary"),
            "0|1.0|auto commit");
  // The log records held through last are still counted as live after the chunk.
  EXPECT_GT(script::SharedCount<version::GitLog>::live, 0);
  // Two full collections, now that the chunk's locals are gone, so the counts that follow can
  // reach zero.
  EXPECT_EQ(Run("collectgarbage() collectgarbage()"), "");
  EXPECT_EQ(script::SharedCount<data::JotletFile>::live, 0);
  EXPECT_EQ(script::SharedCount<version::GitLog>::live, 0);
}

}  // namespace
