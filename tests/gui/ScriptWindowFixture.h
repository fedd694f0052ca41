#pragma once
// Script windows under the real script service: a working folder with a resource tree (skins under
// resources/themes/default/main, window scripts under resources/scripts/ui), the service started on an
// entry script that keeps the service in the global `scripts`, and helpers to run chunks and wait.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "router/Router.h"
#include "services/ScriptService.h"
#include "support/FakeSandbox.h"
#include "support/TestSupport.h"
#include "ui/Window.h"

namespace gui {
class BaseWindow;
}

namespace guitest {

using Sandbox = testsupport::ServiceMapSandbox;

// Writes a skin (resources/themes/default/<folder>/<name>) or a window script (resources/scripts/ui/<name>).
void WriteSkin(const std::string& name, const std::string& xml, const std::string& folder = "main");
void WriteWindowScript(const std::string& name, const std::string& lua);
// Puts the shipped skin `name`, the code editor's shipped property files (resources/conf) and the fonts that
// setup installs (resources/fonts) into the working folder.
void UseShippedSkin(const std::string& name, const std::string& folder = "main");
void UseShippedEditorSettings();
void UseShippedFonts();
// Runs the UI loop until `done` or the timeout; answers `done()`.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Runs the UI loop for a while.
void Pump(std::chrono::milliseconds duration);

// A chunk and what it answers; an error text is compared up to the length of `result`.
struct ScriptCall {
  const char* chunk;
  const char* result;
};

class ScriptWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A chunk's results joined by "|", or "error: " and the error text.
  std::string Run(const std::string& chunk);
  // Runs each chunk in order and compares what it answers.
  void Expect(const std::vector<ScriptCall>& calls);
  // The host object in the script global `name`.
  void* Object(const char* name);
  std::string Log() const;
  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
  // Times `text` occurs in the log.
  int CountLogged(const std::string& text) const;
  bool IsOpen(ui::Window* window) const;
  // Opens the window of the skin `skin` (written before, its window script too) as the script global `win`,
  // runs `then` in the same chunk, and lays the window out and paints it; null, with a failure, when it
  // does not open.
  gui::BaseWindow* OpenWindow(const std::string& skin, const std::string& then = "");
  // A left click at (x, y) of the window: the pointer moves there, presses and releases; what the click
  // posted runs, and the window paints again.
  static void Click(gui::BaseWindow* window, int x, int y);

  std::string logPath_;
  router::Router router_;
  Sandbox sandbox_;
  std::unique_ptr<service::ScriptService> scripts_;
};

}  // namespace guitest
