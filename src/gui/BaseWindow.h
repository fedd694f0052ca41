#pragma once
// Windows that scripts open: the controls come from the skin "main/<name>", the behaviour from the window
// script "resources/scripts/ui/<base name>.lua", whose global table <base name> holds OnCreate and OnDestroy.
// A window ends the toolkit's way (its final message deletes it); scripts borrow it.
#include <memory>
#include <string>
#include <vector>

#include "interf/HostEvents.h"
#include "ui/WindowImplBase.h"

namespace service {
class IScriptService;
}

namespace gui {

class BaseWindow : public ui::WindowImplBase {
 public:
  // Opens a shown, centred top-level window. Null after an ERROR line when there is no script service.
  static BaseWindow* CreateBaseWindow(const std::string& windowName, service::IScriptService* service,
                                      const std::string& options);

  std::wstring GetWindowClassName() const override { return skinName_; }
  std::wstring GetSkinFolder() override { return L"main"; }
  std::wstring GetSkinFile() override { return skinName_; }
  void OnWindowInit() override { OnCreate(); }
  ui::LRESULT OnClose(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, bool& handled) override;
  ui::LRESULT OnKeyDown(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, bool& handled) override;

  // Runs the event once on the UI thread after `milliseconds`, whether or not the window is still open.
  virtual void AddTimerAction(int milliseconds, event::IEvent* action);
  // The same for an event of a script: `keep` holds its box until the task has run or been dropped, and the
  // event does not run once the state has closed.
  void AddTimerAction(int milliseconds, event::IEvent* action, std::shared_ptr<const event::IEventKeeper> keep);
  // Actions are not owned; they run in the order added.
  virtual void AddCloseAction(event::IEvent* action);
  virtual void AddKeyboardAction(event::IKeyboardEvent* action);
  // Runs the window script and its OnCreate; OnDestroyScript runs its OnDestroy.
  virtual void OnCreate();
  virtual void OnDestroyScript();

  const std::string& GetOptions() const { return options_; }
  const std::wstring& GetScriptBaseName() const { return scriptBaseName_; }
  const std::wstring& GetScriptFileName() const { return scriptFileName_; }
  // The render types a window's options choose between.
  static constexpr int kRenderTypeRaster = 1;  // "render_type": "raster"
  static constexpr int kRenderTypeDefault = 3;
  // kRenderTypeRaster when the options ask for "render_type": "raster", else kRenderTypeDefault.
  int GetRenderType() const { return renderType_; }

  // Parses the option text: empty and JSON null give no options; other non-objects an empty object and a
  // WARN line. Answers the render type.
  static int ParseRenderType(const std::string& options);

 protected:
  BaseWindow(service::IScriptService* service, std::string options, const std::string& windowName);
  ~BaseWindow() override;
  // Names the host widget after the class and opens the window from its skin.
  void CreateFromSkin(ui::Window* parent, const std::wstring& createName, ui::UINT style, ui::UINT exStyle,
                      bool popup);

  service::IScriptService* service_;

 private:
  // Calls <base name>.<function>(table, options), protected; failures logged under `where`.
  void CallScriptHook(const char* function, bool loadFile);

  std::string options_;
  std::wstring skinName_;
  std::wstring scriptFileName_;
  std::wstring scriptBaseName_;
  std::vector<event::IKeyboardEvent*> keyboardActions_;
  std::vector<event::IEvent*> closeActions_;
  int renderType_ = kRenderTypeDefault;
};

}  // namespace gui
