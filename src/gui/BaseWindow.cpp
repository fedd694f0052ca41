#include "gui/BaseWindow.h"

#include <QWidget>
#include <chrono>
#include <lua.hpp>
#include <nlohmann/json.hpp>

#include "common/Log.h"
#include "gui/ScriptTypes.h"
#include "interf/IScriptService.h"
#include "script/Binding.h"
#include "script/ScriptInterrupt.h"
#include "thread/NoteThread.h"
#include "ui/TextUtil.h"
#include "ui/WinMessages.h"

namespace gui {
namespace {

constexpr ui::UINT kAppIcon = 102;

// Calls table.function(table, options); arguments: table name, function name, options.
int CallTableFunction(lua_State* L) {
  lua_getglobal(L, lua_tostring(L, 1));  // [name, function, options, table]
  lua_getfield(L, -1, lua_tostring(L, 2));  // [..., table, function]
  lua_pushvalue(L, -2);
  lua_pushvalue(L, 3);  // [..., table, function, table, options]
  lua_call(L, 2, 0);
  return 0;
}

}  // namespace

BaseWindow::BaseWindow(service::IScriptService* service, std::string options, const std::string& windowName)
    : service_(service), options_(std::move(options)), skinName_(ui::ToWide(windowName)) {
  const size_t dot = skinName_.find(L'.');
  scriptBaseName_ = dot == std::wstring::npos ? skinName_ : skinName_.substr(0, dot);
  scriptFileName_ = scriptBaseName_ + L".lua";
  renderType_ = ParseRenderType(options_);
}

BaseWindow::~BaseWindow() = default;

int BaseWindow::ParseRenderType(const std::string& options) {
  if (options.empty()) return 3;
  nlohmann::json parsed = nlohmann::json::parse(options, nullptr, false);
  if (parsed.is_null() && !parsed.is_discarded()) return 3;
  if (!parsed.is_object()) {
    LOG_WARN("window options are not a JSON object, none taken: %.200s", options.c_str());
    return 3;
  }
  auto it = parsed.find("render_type");
  return it != parsed.end() && it->is_string() && it->get<std::string>() == "raster" ? 1 : 3;
}

BaseWindow* BaseWindow::CreateBaseWindow(const std::string& windowName, service::IScriptService* service,
                                         const std::string& options) {
  if (!service) {
    LOG_ERROR("no script service; window %s not opened", windowName.c_str());
    return nullptr;
  }
  auto* window = new BaseWindow(service, options, windowName);
  window->CreateFromSkin(nullptr, window->GetWindowClassName(), ui::kWindowStyleTopLevel, 0, false);
  window->SetIcon(kAppIcon);
  window->CenterWindow();
  window->ShowWindow(true, true);
  return window;
}

void BaseWindow::CreateFromSkin(ui::Window* parent, const std::wstring& createName, ui::UINT style,
                                ui::UINT exStyle, bool popup) {
  ui::WindowOptions windowOptions;
  windowOptions.popup = popup;
  Create(parent, createName, style, exStyle, windowOptions, false, {});
  if (QWidget* host = GetHostWidget()) {
    const QString className = QString::fromStdWString(GetWindowClassName());
    host->setObjectName(className);
    host->setWindowTitle(className);
  }
}

void BaseWindow::CallScriptHook(const char* function, bool loadFile) {
  lua_State* L = service_->GetState();
  if (!L) return;
  const int top = lua_gettop(L);
  service_->CheckState();
  const std::string previous = service_->GetActiveEnvironment();
  const std::string base = ui::ToUtf8(scriptBaseName_);
  service_->SetActiveEnvironment(base);
  service_->CheckState();
  if (loadFile) service_->DoFile("resources/scripts/ui/" + base + ".lua");
  script::Push(L, this);
  lua_setglobal(L, "this");
  lua_pushcfunction(L, &CallTableFunction);
  lua_pushstring(L, base.c_str());
  lua_pushstring(L, function);
  lua_pushlstring(L, options_.data(), options_.size());
  if (script::HostPCall(L, 3, 0) != LUA_OK) {
    const char* text = lua_tostring(L, -1);
    if (loadFile) LOG_AS(::qlog::Severity::error, "gui::BaseWindow::OnCreate", "script error:%s", text ? text : "");
    else LOG_AS(::qlog::Severity::error, "gui::BaseWindow::OnDestroyScript", "script error:%s", text ? text : "");
  }
  lua_settop(L, top);
  service_->SetActiveEnvironment(previous);
  service_->CheckState();
}

void BaseWindow::OnCreate() { CallScriptHook("OnCreate", true); }

void BaseWindow::OnDestroyScript() { CallScriptHook("OnDestroy", false); }

void BaseWindow::AddTimerAction(int milliseconds, event::IEvent* action) { AddTimerAction(milliseconds, action, nullptr); }

void BaseWindow::AddTimerAction(int milliseconds, event::IEvent* action, std::shared_ptr<tolua::Anchor> keep) {
  if (!action) return;
  // The task holds only the event (and what keeps it): it runs even when the window has ended, without
  // touching it.
  thread::NoteThreadImpl::PostTaskHelper(
      thread::NoteThread::UI, thread::Location("gui::BaseWindow::AddTimerAction", __FILE__, __LINE__),
      [action, keep = std::move(keep)] {
        if (!keep || keep->Alive()) action->Execute();
      },
      std::chrono::milliseconds(std::max(0, milliseconds)), true);
}

void BaseWindow::AddCloseAction(event::IEvent* action) {
  if (action) closeActions_.push_back(action);
}

void BaseWindow::AddKeyboardAction(event::IKeyboardEvent* action) {
  if (action) keyboardActions_.push_back(action);
}

ui::LRESULT BaseWindow::OnClose(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, bool& handled) {
  const std::vector<event::IEvent*> actions = closeActions_;
  for (event::IEvent* action : actions) action->Execute();
  OnDestroyScript();
  return WindowImplBase::OnClose(msg, wParam, lParam, handled);
}

ui::LRESULT BaseWindow::OnKeyDown(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, bool& handled) {
  const std::vector<event::IKeyboardEvent*> actions = keyboardActions_;
  for (event::IKeyboardEvent* action : actions) {
    event::KeyboardEvent record;
    record.target = this;
    record.ctrlKey = ui::IsKeyDown(ui::VK_CONTROL);
    record.shiftKey = ui::IsKeyDown(ui::VK_SHIFT);
    record.altKey = ui::IsKeyDown(ui::VK_MENU);
    record.metaKey = false;
    record.keyCode = static_cast<int32_t>(wParam);
    record.keyCode2 = record.keyCode;
    record.code = std::string(1, static_cast<char>(wParam & 0xFF));
    action->Execute(&record);
  }
  return WindowImplBase::OnKeyDown(msg, wParam, lParam, handled);
}

}  // namespace gui
