/*
 * Builds the working folder and script service that the GUI tests run against. Skins and window
 * scripts are written under resources/, and shipped files are copied or linked in from the source
 * tree. SetUp starts the script service on an entry script that stores the service in the Lua
 * global `scripts`, which the CreateBaseWindow chunks pass along. Run, Object and OpenWindow all
 * go through that service's Lua state, while PumpUntil and Pump drive Qt's event loop for waits.
 * TearDown pumps, destroys every window still listed and only then drops the service, so no window
 * outlives the Lua state.
 */
#include "ScriptWindowFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <lua.hpp>

#include "bindings/HostLibraries.h"
#include "common/Log.h"
#include "gui/BaseWindow.h"
#include "script/BindingRuntime.h"
#include "support/LuaChunk.h"
#include "ui/GlobalManager.h"
#include "ui/UiTestSupport.h"

namespace guitest {

void WriteSkin(const std::string& name, const std::string& xml, const std::string& folder) {
  testsupport::WriteFile("resources/themes/default/" + folder + "/" + name, xml);
}

void WriteWindowScript(const std::string& name, const std::string& lua) {
  testsupport::WriteFile("resources/scripts/ui/" + name, lua);
}

// The shipped file's text is read from the source tree and written as a copy wherever WriteSkin
// puts test skins; no link is made.
void UseShippedSkin(const std::string& name, const std::string& folder) {
  const std::string path = "/resources/themes/default/" + folder + "/" + name;
  WriteSkin(name, testsupport::ReadFile(testsupport::SourceDir() + path), folder);
}

namespace {

// Links the source tree's resources/<name> into the working folder.
void LinkShippedResources(const std::string& name) {
  // Returns early when the path already exists, for example as a link left by an earlier test;
  // creating the link again would throw.
  if (std::filesystem::exists("resources/" + name)) return;
  std::filesystem::create_directories("resources");
  std::filesystem::create_directory_symlink(testsupport::SourceDir() + "/resources/" + name, "resources/" + name);
}

}  // namespace

void UseShippedEditorSettings() { LinkShippedResources("conf"); }
void UseShippedFonts() { LinkShippedResources("fonts"); }

// Checks done before each pass, so a condition that is already true returns at once without
// pumping. Answers false only once more than `timeout` has elapsed.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // processEvents does not deliver deferred deletes, so objects queued with deleteLater are
    // destroyed by this call instead.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The 1 ms sleep keeps the wait from spinning the CPU between passes.
    QThread::msleep(1);
  }
  return true;
}

void Pump(std::chrono::milliseconds duration) {
  QElapsedTimer timer;
  timer.start();
  // The timeout is one second longer than the duration, so the elapsed check ends the loop and not
  // the timeout; the result is ignored.
  PumpUntil([&] { return timer.elapsed() >= duration.count(); }, duration + std::chrono::seconds(1));
}

void ScriptWindowTest::SetUp() {
  logPath_ = std::filesystem::current_path().string() + "/gui-test.log";
  // Removing the previous log keeps Log and CountLogged to the lines this test writes.
  std::remove(logPath_.c_str());
  qlog::Init(logPath_);
  testsupport::WriteFile("resources/scripts/main/entry.lua",
                         "function OnScriptServiceInit(context, service) scripts = service end\n"
                         // Event objects stay referenced (and so alive) while the state is open.
                         "kept = {} function keep(e) kept[#kept + 1] = e return e end\n");
  sandbox_.context.services["class service::ScriptService"] = nullptr;
  scripts_ = std::make_unique<service::ScriptService>(&sandbox_, &router_, 100.0, bindings::OpenHostLibraries);
  // When the service fails to start, the log so far is printed with the assertion.
  ASSERT_TRUE(scripts_->Start()) << Log();
}

void ScriptWindowTest::TearDown() {
  // Timers and posted closes run first; then every window still open ends before the state closes.
  Pump(std::chrono::milliseconds(20));
  // Every remaining window is destroyed while the service, and so its Lua state, still exists;
  // only then is the service reset.
  for (ui::Window* window : ui::GlobalManager::GetWindows()) window->DestroyNow();
  scripts_.reset();
}

std::string ScriptWindowTest::Run(const std::string& chunk) { return testsupport::RunChunkPlain(scripts_->GetState(), chunk); }

void ScriptWindowTest::Expect(const std::vector<ScriptCall>& calls) {
  for (const ScriptCall& call : calls) {
    const std::string result = Run(call.chunk);
    // Only the first strlen(result) characters are compared, so "error: " matches any error and an
    // empty result matches any answer at all.
    EXPECT_EQ(result.substr(0, std::string(call.result).size()), call.result) << call.chunk;
  }
}

void* ScriptWindowTest::Object(const char* name) {
  lua_State* L = scripts_->GetState();
  // Pushes the global, converts it, then pops it, so the Lua stack is left as it was.
  lua_getglobal(L, name);
  void* object = tolua::ToUsertype(L, -1, nullptr);
  lua_pop(L, 1);
  return object;
}

std::string ScriptWindowTest::Log() const {
  qlog::Flush();
  return testsupport::ReadFile(logPath_);
}

int ScriptWindowTest::CountLogged(const std::string& text) const {
  const std::string log = Log();
  int count = 0;
  // The search resumes one character after each match, so overlapping matches count: "aa" in "aaa"
  // counts twice.
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

bool ScriptWindowTest::IsOpen(ui::Window* window) const {
  const std::vector<ui::Window*> windows = ui::GlobalManager::GetWindows();
  // Compares pointers only, without dereferencing them, so a pointer to a window that has already
  // been destroyed can still be checked.
  return std::find(windows.begin(), windows.end(), window) != windows.end();
}

gui::BaseWindow* ScriptWindowTest::OpenWindow(const std::string& skin, const std::string& then) {
  // `then` is appended after a space and runs in the same chunk, so it can use `win`.
  const std::string ran = Run("win = BaseWindow:CreateBaseWindow('" + skin + "', scripts, '') " + then);
  EXPECT_EQ(ran, "");
  auto* window = static_cast<gui::BaseWindow*>(Object("win"));
  // A failure that does not stop the test: any answer text, or a global that yields no object,
  // adds the log to the message and returns null.
  if (!ran.empty() || !window) {
    ADD_FAILURE() << "the window of " << skin << " did not open\n" << Log();
    return nullptr;
  }
  // Layout runs before painting, so the caller sees the window in its arranged and painted state.
  window->ArrangeNow();
  window->PaintInvalidated();
  return window;
}

void ScriptWindowTest::Click(gui::BaseWindow* window, int x, int y) {
  QWidget* host = window->GetHostWidget();
  // The move comes first so that the pointer is already over the point when the press arrives.
  // Drain runs what the click posted, and then the window repaints.
  uitest::Move(host, x, y);
  uitest::Press(host, x, y);
  uitest::Release(host, x, y);
  uitest::Drain();
  window->PaintInvalidated();
}

}  // namespace guitest
