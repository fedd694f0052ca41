#include "HeadlessMachine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "bindings/HostLibraries.h"
#include "data/DataTestUtil.h"
#include "script/BindingRuntime.h"
#include "support/LuaChunk.h"
#include "thread/NoteThread.h"

namespace fs = std::filesystem;

namespace {

// Quotes `text` as a Lua string.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    if (c < 0x20) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\%03d", c);
      quoted += escaped;
      continue;
    }
    quoted += static_cast<char>(c);
  }
  return quoted + "\"";
}

// Runs the UI loop until the tasks posted so far have run.
void Flush() {
  bool flushed = false;
  thread::NoteThread::PostTask(thread::NoteThread::UI, thread::Location("test"), [&flushed] { flushed = true; });
  datatest::PumpUntil([&] { return flushed; });
}

}  // namespace

void UseShippedNoteScripts() {
  if (fs::exists("resources/scripts/main/entry.lua")) return;
  fs::create_directories("resources/scripts/main");
  const std::string source = testsupport::SourceDir();
  fs::create_directory_symlink(source + "/resources/scripts/notes", "resources/scripts/notes");
  // The shipped entry script, then the window's stand-in in the global `headless`.
  testsupport::WriteFile("resources/scripts/main/entry.lua",
                         "dofile(" + Quoted(source + "/resources/scripts/main/entry.lua") + ")\n" +
                             "headless = dofile(" + Quoted(source + "/tests/services/HeadlessWindow.lua") + ")\n");
}

HeadlessMachine::HeadlessMachine(std::string name, std::string folder, const std::string& store, Adjust adjust)
    : name_(std::move(name)), folder_(std::move(folder)), adjust_(std::move(adjust)),
      store_(std::make_unique<RedisDB>(store)) {}

HeadlessMachine::~HeadlessMachine() { Stop(); }

void HeadlessMachine::Start() {
  UseShippedNoteScripts();
  service::WebdavService::Settings settings;
  settings.store = store_.get();
  settings.firstRetryDelay = std::chrono::milliseconds(10);
  settings.maxRetryDelay = std::chrono::milliseconds(200);
  settings.accountCheckInterval = std::chrono::milliseconds(50);
  if (adjust_) adjust_(settings);
  auto run = std::make_unique<Session>();
  run->webdav = std::make_unique<service::WebdavService>(nullptr, &run->router, settings);
  run->device =
      std::make_unique<data::DataSourceDeviceWebdav>(run->webdav.get(), fs::path(folder_).filename().string(), folder_);
  run->sandbox.context.services["class service::ScriptService"] = nullptr;
  run->sandbox.context.services["class service::JotletSaveService"] = &run->save;
  run->sandbox.context.services["class service::WebdavService"] = run->webdav.get();
  run->scripts = std::make_unique<service::ScriptService>(&run->sandbox, &run->router, 100.0, bindings::OpenHostLibraries);
  if (!run->scripts->Start()) {
    ADD_FAILURE() << name_ << ": the script service did not start";
    return;
  }
  lua_State* L = run->scripts->GetState();
  tolua_pushusertype(L, run->device.get(), "IDataSourceDevice");
  lua_setglobal(L, "machineDevice");
  run_ = std::move(run);
  // The machines share one log: each script line names its machine.
  EXPECT_EQ(Run("for _, level in ipairs({'debug', 'info', 'warn', 'error'}) do local write = log[level]; "
                "log[level] = function(text) write('[" + name_ + "] ' .. tostring(text)) end end"),
            "")
      << name_;
  EXPECT_EQ(Run("headless.open(machineDevice)"), "") << name_;
}

void HeadlessMachine::Stop() {
  if (!run_) return;
  run_->scripts->Stop();
  run_->save.WaitForSaves();
  Flush();
  run_->webdav->StopWorker();
  Flush();
  run_->scripts->Close();
  ended_.push_back(std::move(run_));
  Flush();
}

std::string HeadlessMachine::Run(const std::string& chunk) {
  if (!run_) return "error: " + name_ + " is not running";
  return testsupport::RunChunk(run_->scripts->GetState(), chunk);
}

bool HeadlessMachine::OpenNote(const std::string& path) {
  return Run("return headless.openNote(" + Quoted(path) + ")") == "true";
}

std::string HeadlessMachine::Type(const std::string& path, const std::string& words) {
  return Run("return headless.type(" + Quoted(path) + ", " + Quoted(words) + ")");
}

void HeadlessMachine::PressF5() {
  const std::string before = Run("return headless.listings");
  Run("headless.press(require('notes.constants').keys.f5)");
  // The key's action runs on a later turn of the script loop.
  EXPECT_TRUE(datatest::PumpUntil([&] { return Run("return headless.listings") != before; }))
      << name_ << ": F5 listed nothing";
}

void HeadlessMachine::Close(const std::string& path) { Run("headless.close(" + Quoted(path) + ")"); }

bool HeadlessMachine::Rename(const std::string& path, const std::string& name) {
  return Run("return headless.rename(" + Quoted(path) + ", " + Quoted(name) + ")") == "true";
}

bool HeadlessMachine::Idle() {
  if (!run_) return false;
  // A save handed to the save service reaches the queue on the IO thread.
  run_->save.WaitForSaves();
  if (run_->webdav->pendingActions() != 0) return false;
  // The completion of the last action is posted to the UI thread.
  Flush();
  if (Run("return headless.busy()") != "false") return false;
  // Pumping the UI loop may have fired a save timer: the note is no longer dirty, and its save is on its way to
  // the IO thread, where it queues its upload.
  run_->save.WaitForSaves();
  return run_->webdav->pendingActions() == 0;
}

std::string HeadlessMachine::Status() { return Run("return headless.status()"); }

std::string HeadlessMachine::Notice() { return Run("return headless.notice()"); }
