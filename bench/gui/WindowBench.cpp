// Opening a script window until its first paint: a skin of 500 buttons and a window script that adds 500
// more, against a C++ window of the same skin that adds the same 500 buttons itself.
#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <lua.hpp>

#include "bindings/HostLibraries.h"
#include "gui/BaseWindow.h"
#include "interf/Sandbox.h"
#include "router/Router.h"
#include "script/BindingRuntime.h"
#include "services/ScriptService.h"
#include "support/BenchReport.h"
#include "thread/NoteThread.h"
#include "ui/GlobalManager.h"
#include "ui/Label.h"
#include "ui/WindowImplBase.h"

namespace {

// Buttons per source: the skin holds this many and each window adds as many again, 1,000 in all.
constexpr int kControls = 500;
// Each side reports its best of this many runs.
constexpr int kRuns = 7;

class Context : public interf::ISandboxContext {
 public:
  void Start(std::vector<std::string>) override {}
  void Exit() override {}
  void Init() override {}
  void DestroyServices() override {}
  service::IService* GetServiceByName(std::string) override { return nullptr; }
};

// A sandbox whose context does nothing and offers no services, enough to construct the script
// service.
class Sandbox : public interf::Sandbox {
 public:
  void Start(std::vector<std::string>) override {}
  void Restart() override {}
  void Exit() override {}
  interf::ISandboxContext* GetContext() override { return &context; }
  Context context;
};

void Write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

// The baseline: the same skin file, with OnWindowInit adding the buttons the Lua OnCreate adds, to
// the container named "host".
class CppWindow : public ui::WindowImplBase {
 public:
  std::wstring GetSkinFolder() override { return L"main"; }
  std::wstring GetSkinFile() override { return L"bench.xml"; }
  void OnWindowInit() override {
    auto* host = static_cast<ui::Box*>(FindControl(std::string("host")));
    for (int i = 0; i < kControls; ++i) {
      auto* button = new ui::ButtonTemplate<ui::Control>;
      button->SetUTF8Text("added " + std::to_string(i));
      button->SetFixedHeight(20);
      host->Add(button);
    }
  }
};

// Layout runs before painting so the first paint covers the arranged controls.
void FirstPaint(ui::Window* window) {
  window->ArrangeNow();
  window->PaintInvalidated();
}

// Handles the events the destruction leaves pending inside the timed run, so each run also pays
// its teardown and the next starts clear.
void Close(ui::Window* window) {
  window->DestroyNow();
  QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  thread::UiLoop::Attach();
  // Each skin button is 20 pixels high inside a ScrollableBox named "host", the name both windows
  // look the container up by.
  std::string skin = "<Window size=\"400,600\"><ScrollableBox name=\"host\">";
  for (int i = 0; i < kControls; ++i)
    skin += "<Button text=\"skin " + std::to_string(i) + "\" height=\"20\"/>";
  skin += "</ScrollableBox></Window>";
  Write("resources/themes/default/main/bench.xml", skin);
  Write("resources/scripts/ui/bench.lua",
        "bench = bench or {}\n"
        "function bench:OnCreate(options)\n"
        "  local host = tolua.cast(this:Get('host'), 'Box')\n"
        "  for i = 0, 499 do\n"
        "    local button = ButtonTemplate_Control_:new()\n"
        "    button:SetUTF8Text('added ' .. i)\n"
        "    button:SetFixedHeight(20)\n"
        "    host:Add(button)\n"
        "  end\n"
        "end\n");
  // The entry script keeps the service in the global `scripts`, which the timed chunk passes to
  // CreateBaseWindow.
  Write("resources/scripts/main/entry.lua", "function OnScriptServiceInit(context, service) scripts = service end\n");
  // Starts with resources/ as the root the files above were written under.
  ui::GlobalManager::Startup("resources/", "themes/default", "lang/zh_CN");
  router::Router router;
  Sandbox sandbox;
  auto scripts = std::make_unique<service::ScriptService>(&sandbox, &router, 100.0, bindings::OpenHostLibraries);
  if (!scripts->Start()) return 2;
  lua_State* L = scripts->GetState();

  const double ours = bench::BestSeconds(kRuns, [&] {
    luaL_dostring(L, "win = BaseWindow:CreateBaseWindow('bench.xml', scripts, '')");
    // The new window is read back from the global `win`; a missing window ends the program with
    // code 3, apart from a failed script service's 2.
    lua_getglobal(L, "win");
    auto* window = static_cast<ui::Window*>(tolua::ToUsertype(L, -1, nullptr));
    lua_pop(L, 1);
    if (!window) std::exit(3);
    FirstPaint(window);
    Close(window);
  });
  const double baseline = bench::BestSeconds(kRuns, [&] {
    auto* window = new CppWindow;
    window->Create(nullptr, std::string("bench.xml"), ui::kWindowStyleTopLevel);
    window->CenterWindow();
    window->ShowWindow(true, true);
    FirstPaint(window);
    Close(window);
  });
  const bool ok = bench::Report("script window of 1,000 controls to first paint", ours * 1000, baseline * 1000, "ms",
                                1.5);
  // The script service is released before the UI manager shuts down, reversing the order they
  // started in.
  scripts.reset();
  ui::GlobalManager::Shutdown();
  thread::UiLoop::Detach();
  return ok ? 0 : 1;
}
