/*
 * Keeps the toolkit's process-wide tables in one State that is created on first use, and exposes
 * them through GlobalManager's static methods. Startup clears the colour and class tables, seeds
 * the default colours, initialises the DPI and then reads the theme's global.xml. That file's
 * TextColor, Class and Font elements are applied in document order, and a later entry with the
 * same name replaces an earlier one. Windows join the list through AddWindow and leave it through
 * RemoveWindow; when the last top-level window leaves, a queued callback runs. Shutdown destroys
 * the remaining windows before it empties the tables and the font table.
 */
#include "ui/GlobalManager.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <map>
#include <optional>
#include <pugixml.hpp>

#include "common/FileUtil.h"
#include "common/Log.h"
#include "gfx/TextLayout.h"
#include "ui/ColorUtil.h"
#include "ui/DpiManager.h"
#include "ui/SkinBuilder.h"
#include "ui/TextUtil.h"
#include "ui/Window.h"

namespace ui {
namespace {

// The windows vector keeps registration order, so its back is always the newest window still
// listed.
struct State {
  bool started = false;
  std::string root;
  std::string theme;
  std::string language;
  std::map<std::string, uint32_t> colors;
  std::map<std::string, AttributeList> classes;
  std::map<std::string, ControlFactory> factories;
  std::vector<std::pair<Window*, bool>> windows;  // window, top-level
  std::function<void()> lastWindowClosed;
};

// The State is never deleted, so its tables have no destructor that runs at exit.
State& S() {
  static State* s = new State;  // process lifetime, reachable
  return *s;
}

// Values are ARGB, with alpha in the top byte. They are written before global.xml is read, so a
// TextColor of the same name overrides them.
void AddDefaultColors() {
  const std::pair<const char*, uint32_t> defaults[] = {
      {"black", 0xFF000000}, {"white", 0xFFFFFFFF}, {"red", 0xFFFF0000},      {"green", 0xFF00FF00},
      {"blue", 0xFF0000FF},  {"gray", 0xFF808080},  {"lightgray", 0xFFD3D3D3}, {"darkgray", 0xFF404040},
      {"transparent", 0x00000000}, {"textdefaultcolor", 0xFF333333}, {"textdisabledcolor", 0xFFA1A1A1},
  };
  for (const auto& [n, c] : defaults) S().colors[n] = c;
}

// Only a non-empty string gets a slash: "themes/default" becomes "themes/default/", and "" stays
// "", so it adds nothing to a joined path.
std::string WithSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

// A missing file is not an error, and the toolkit runs on the defaults. Other read failures and
// parse errors are logged, and the tables stay as they were.
void LoadGlobalXml(const std::string& path) {
  ReadFailure failure = ReadFailure::kNone;
  const std::optional<std::string> bytes = ReadFileBytes(path, SkinBuilder::kMaxFileSize, &failure);
  if (failure == ReadFailure::kMissing) return;
  if (!bytes) {
    LOG_ERROR("cannot read %s: %s", path.c_str(), ReadFailureText(failure));
    return;
  }
  pugi::xml_document doc;
  pugi::xml_parse_result r = doc.load_buffer(bytes->data(), bytes->size());
  if (!r) {
    LOG_ERROR("cannot read %s: %s", path.c_str(), r.description());
    return;
  }
  // Only direct children of the root element are read; text and comment nodes are skipped.
  for (pugi::xml_node n : doc.document_element().children()) {
    if (n.type() != pugi::node_element) continue;
    std::string tag = n.name();
    if (tag == "TextColor") {
      S().colors[n.attribute("name").value()] = ColorUtil::String2IntColor(std::string(n.attribute("value").value()));
    } else if (tag == "Class") {
      // Every attribute except name is copied in document order. A repeated Class replaces the
      // whole list; the two lists are not merged.
      AttributeList attrs;
      for (pugi::xml_attribute a : n.attributes())
        if (std::string(a.name()) != "name") attrs.emplace_back(a.name(), a.value());
      S().classes[n.attribute("name").value()] = attrs;
    } else if (tag == "Font") {
      // An absent size gives 12, and sizes are clamped to 1..200, so size="0" becomes 1 and
      // size="500" becomes 200. An absent bold means not bold.
      gfx::FontTable::Add(n.attribute("id").value(), QString::fromUtf8(n.attribute("family").value()),
                          std::clamp(n.attribute("size").as_int(12), 1, 200), n.attribute("bold").as_bool());
    } else {
      LOG_WARN("unknown element <%s> in %s skipped", tag.c_str(), path.c_str());
    }
  }
}

}  // namespace

// A second Startup forgets the previous file's colours and classes, but it keeps factories and
// windows. Example: root "resources" and theme "themes/default" read
// "resources/themes/default/global.xml".
void GlobalManager::Startup(const std::string& resourceRoot, const std::string& theme, const std::string& language) {
  State& s = S();
  s.root = WithSlash(resourceRoot);
  s.theme = WithSlash(theme);
  s.language = WithSlash(language);
  s.colors.clear();
  s.classes.clear();
  AddDefaultColors();
  DpiManager::GetInstance()->Init();
  s.started = true;
  LoadGlobalXml(GetResourcePath() + "global.xml");
  LOG_INFO("ui started: resources %s, theme %s, scale %d%%", s.root.c_str(), s.theme.c_str(),
           DpiManager::GetInstance()->GetScale());
}

// Windows go first, while the tables still exist. The last-window callback is cleared only after
// them.
void GlobalManager::Shutdown() {
  State& s = S();
  DestroyWindows();
  s.colors.clear();
  s.classes.clear();
  s.factories.clear();
  s.lastWindowClosed = nullptr;
  s.started = false;
  gfx::FontTable::Clear();
}

void GlobalManager::DestroyWindows() {
  State& s = S();
  // A window destroyed here may end others (its popups): each pass takes the newest still open.
  while (!s.windows.empty()) {
    // The back is read again on every pass because destroying one window may remove others. Each
    // window is popped before DestroyNow, so a RemoveWindow call for it finds nothing and queues
    // no callback.
    Window* w = s.windows.back().first;
    s.windows.pop_back();
    w->DestroyNow();
  }
}

bool GlobalManager::IsStarted() { return S().started; }
std::string GlobalManager::GetResourceRoot() { return S().root; }
std::string GlobalManager::GetResourcePath() { return S().root + S().theme; }
std::string GlobalManager::GetLanguagePath() { return S().root + S().language; }

// An unknown name gives 0, the same value as "transparent"; HasTextColor tells the two apart.
uint32_t GlobalManager::GetTextColor(const std::string& name) {
  auto it = S().colors.find(name);
  return it == S().colors.end() ? 0 : it->second;
}

uint32_t GlobalManager::GetTextColor(const std::wstring& name) { return GetTextColor(ToUtf8(name)); }

bool GlobalManager::HasTextColor(const std::string& name) { return S().colors.count(name) > 0; }

void GlobalManager::AddTextColor(const std::string& name, uint32_t argb) { S().colors[name] = argb; }

void GlobalManager::AddClass(const std::string& name, const AttributeList& attributes) {
  S().classes[name] = attributes;
}

// The pointer points into the table, and the clear in Startup or Shutdown invalidates it.
const AttributeList* GlobalManager::GetClassAttributes(const std::string& name) {
  auto it = S().classes.find(name);
  return it == S().classes.end() ? nullptr : &it->second;
}

// Registering a name again replaces its factory.
void GlobalManager::RegisterControl(const std::string& className, ControlFactory factory) {
  S().factories[className] = std::move(factory);
}

Control* GlobalManager::CreateControl(const std::string& className) {
  auto it = S().factories.find(className);
  return it == S().factories.end() ? nullptr : it->second();
}

void GlobalManager::AddWindow(Window* window, bool topLevel) { S().windows.emplace_back(window, topLevel); }

// A window that is not listed is ignored. The callback is queued only when a top-level window
// leaves none behind and an application object exists. The lambda checks again because a top-level
// window may have opened, or the callback may have been cleared, before it runs.
void GlobalManager::RemoveWindow(Window* window) {
  auto& ws = S().windows;
  auto it = std::find_if(ws.begin(), ws.end(), [&](const auto& p) { return p.first == window; });
  if (it == ws.end()) return;
  bool topLevel = it->second;
  ws.erase(it);
  if (topLevel && TopLevelWindowCount() == 0 && S().lastWindowClosed && QCoreApplication::instance()) {
    // Queued, so that the closing window has finished before the program ends.
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
      if (TopLevelWindowCount() == 0 && S().lastWindowClosed) S().lastWindowClosed();
    });
  }
}

std::vector<Window*> GlobalManager::GetWindows() {
  std::vector<Window*> out;
  for (const auto& p : S().windows) out.push_back(p.first);
  return out;
}

// The first window whose host matches decides: if it is closing, the result is null and no later
// entry is checked.
Window* GlobalManager::FindOpenWindow(const void* host) {
  if (!host) return nullptr;
  for (const auto& p : S().windows)
    if (p.first->GetHWND() == host) return p.first->IsClosing() ? nullptr : p.first;
  return nullptr;
}

int GlobalManager::TopLevelWindowCount() {
  return int(std::count_if(S().windows.begin(), S().windows.end(), [](const auto& p) { return p.second; }));
}

void GlobalManager::SetLastWindowClosedCallback(std::function<void()> callback) {
  S().lastWindowClosed = std::move(callback);
}

}  // namespace ui
