/*
 * Ties a skinned window to a Lua script run through the script service. The window name gives the
 * script table and file, and the script's OnCreate and OnDestroy hooks are called when the window
 * is created and when it closes. Window options are a JSON string handed to the script and read
 * here only for the render type. Scripts can register timer, close and keyboard actions; close
 * actions run before the OnDestroy hook, and each keyboard action gets a record for every key-down
 * message.
 */
#include "gui/BaseWindow.h"

#include <QWidget>
#include <chrono>
#include <nlohmann/json.hpp>

#include "common/Log.h"
#include "gui/KeyboardRecord.h"
#include "interf/IScriptService.h"
#include "thread/NoteThread.h"
#include "ui/TextUtil.h"
#include "ui/WinMessages.h"

namespace gui {
namespace {

constexpr ui::UINT kAppIcon = 102;
// The script class that window scripts see `this` as.
constexpr char kScriptClass[] = "BaseWindow";

}  // namespace

BaseWindow::BaseWindow(service::IScriptService* service, std::string options, const std::string& windowName)
    : service_(service), options_(std::move(options)), skinName_(ui::ToWide(windowName)) {
  // Example: the window name "login.xml" gives the script table "login" and the file "login.lua".
  // Only the first dot counts, and a name without a dot is used whole.
  const size_t dot = skinName_.find(L'.');
  scriptBaseName_ = dot == std::wstring::npos ? skinName_ : skinName_.substr(0, dot);
  scriptFileName_ = scriptBaseName_ + L".lua";
  renderType_ = ParseRenderType(options_);
}

BaseWindow::~BaseWindow() = default;

int BaseWindow::ParseRenderType(const std::string& options) {
  if (options.empty()) return kRenderTypeDefault;
  // Parsing runs without exceptions. Invalid JSON yields a discarded value, which fails the object
  // test below and logs a warning; the literal null is quietly taken as no options.
  nlohmann::json parsed = nlohmann::json::parse(options, nullptr, false);
  if (parsed.is_null() && !parsed.is_discarded()) return kRenderTypeDefault;
  if (!parsed.is_object()) {
    LOG_WARN("window options are not a JSON object, none taken: %.200s", options.c_str());
    return kRenderTypeDefault;
  }
  auto it = parsed.find("render_type");
  // Any render_type other than the string "raster" gives the default.
  const bool raster = it != parsed.end() && it->is_string() && it->get<std::string>() == "raster";
  return raster ? kRenderTypeRaster : kRenderTypeDefault;
}

BaseWindow* BaseWindow::CreateBaseWindow(const std::string& windowName, service::IScriptService* service,
                                         const std::string& options) {
  if (!service) {
    LOG_ERROR("no script service; window %s not opened", windowName.c_str());
    return nullptr;
  }
  auto* window = new BaseWindow(service, options, windowName);
  // A top-level window with no parent, created under its class name rather than the skin name.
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
  // When a host widget exists, it takes the window class name as both its object name and its
  // title.
  if (QWidget* host = GetHostWidget()) {
    const QString className = QString::fromStdWString(GetWindowClassName());
    host->setObjectName(className);
    host->setWindowTitle(className);
  }
}

void BaseWindow::CallScriptHook(const char* function, bool loadFile) {
  service::WindowScriptCall call;
  call.table = ui::ToUtf8(scriptBaseName_);
  call.function = function;
  // Only the create hook names a file to load; the destroy hook passes no file.
  if (loadFile) call.file = "resources/scripts/ui/" + call.table + ".lua";
  call.window = static_cast<void*>(this);
  call.windowClass = kScriptClass;
  call.options = options_;
  std::string error;
  if (service_->CallWindowScript(call, &error)) return;
  // The log tag follows `loadFile`, naming the create or the destroy path.
  if (loadFile) LOG_AS(::qlog::Severity::error, "gui::BaseWindow::OnCreate", "script error:%s", error.c_str());
  else LOG_AS(::qlog::Severity::error, "gui::BaseWindow::OnDestroyScript", "script error:%s", error.c_str());
}

void BaseWindow::OnCreate() { CallScriptHook("OnCreate", true); }

void BaseWindow::OnDestroyScript() { CallScriptHook("OnDestroy", false); }

void BaseWindow::AddTimerAction(int milliseconds, event::IEvent* action) { AddTimerAction(milliseconds, action, nullptr); }

void BaseWindow::AddTimerAction(int milliseconds, event::IEvent* action,
                                std::shared_ptr<const event::IEventKeeper> keep) {
  // A null action is ignored, and a negative delay is clamped to zero.
  if (!action) return;
  // The task holds only the event (and what keeps it): it runs even when the window has ended, without
  // touching it.
  thread::NoteThreadImpl::PostTaskHelper(
      thread::NoteThread::UI, thread::Location("gui::BaseWindow::AddTimerAction", __FILE__, __LINE__),
      [action, keep = std::move(keep)] {
        // With no keeper the action always runs; with one, the action is skipped once the keeper
        // reports it is no longer alive.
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
  // The loop runs over a copy, so an action that adds close actions does not disturb it; actions
  // added this way do not run this time.
  const std::vector<event::IEvent*> actions = closeActions_;
  for (event::IEvent* action : actions) action->Execute();
  // Close actions run before the script's OnDestroy hook, and both run before the base close
  // handling.
  OnDestroyScript();
  return WindowImplBase::OnClose(msg, wParam, lParam, handled);
}

ui::LRESULT BaseWindow::OnKeyDown(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, bool& handled) {
  const std::vector<event::IKeyboardEvent*> actions = keyboardActions_;
  for (event::IKeyboardEvent* action : actions) {
    event::KeyboardEvent record =
        MakeKeyboardRecord(this, static_cast<int32_t>(wParam), static_cast<uint32_t>(wParam));
    action->Execute(&record);
  }
  return WindowImplBase::OnKeyDown(msg, wParam, lParam, handled);
}

}  // namespace gui
