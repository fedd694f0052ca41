#pragma once
// The toolkit's process-wide state: resource root, theme and language, the colour, class and control
// tables, and the set of open windows. UI thread.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ui {

class Control;
class Window;

using AttributeList = std::vector<std::pair<std::string, std::string>>;
using ControlFactory = std::function<Control*()>;

class GlobalManager {
 public:
  // Sets the resource root ("resources/"), theme ("themes/default") and language ("lang/zh_CN"), reads the
  // DPI, and loads the theme's global.xml (colours, classes, fonts) when it exists.
  static void Startup(const std::string& resourceRoot, const std::string& theme, const std::string& language);
  // Destroys the windows still open and empties the tables.
  static void Shutdown();
  // Destroys every open window now, newest first, without delivering them a message; the toolkit stays
  // started. A window must not be in one of its handlers.
  static void DestroyWindows();
  static bool IsStarted();

  // "<root><theme>/": where skins are looked up as <folder>/<file>.
  static std::string GetResourcePath();
  static std::string GetResourceRoot();
  static std::string GetLanguagePath();

  // Named colours; 0 for an unknown name.
  static uint32_t GetTextColor(const std::string& name);
  static uint32_t GetTextColor(const std::wstring& name);
  static bool HasTextColor(const std::string& name);
  static void AddTextColor(const std::string& name, uint32_t argb);

  static void AddClass(const std::string& name, const AttributeList& attributes);
  // The attributes of a class; null for an unknown class.
  static const AttributeList* GetClassAttributes(const std::string& name);

  // Control classes of skins beyond the toolkit's own (registered by higher layers).
  static void RegisterControl(const std::string& className, ControlFactory factory);
  static Control* CreateControl(const std::string& className);

  // Open windows. Called by Window.
  static void AddWindow(Window* window, bool topLevel);
  static void RemoveWindow(Window* window);
  static std::vector<Window*> GetWindows();
  // The open window whose host widget is `host`; null when there is none or it is closing.
  static Window* FindOpenWindow(const void* host);
  static int TopLevelWindowCount();
  // Runs (queued to the UI loop) when the last top-level window has gone.
  static void SetLastWindowClosedCallback(std::function<void()> callback);
};

}  // namespace ui
