/*
 * Builds the window's controls from a skin file and passes Win32-style messages through
 * overridable hooks before the toolkit sees them. BuildContent makes the skin path from the
 * resource path, the optional folder and the file, and lets the skin builder create controls
 * through CreateControl. It attaches an empty VBox when there is no file or the skin fails to
 * read, then calls OnInitLayout and then OnWindowInit. HandleMessage routes eleven messages to
 * their hooks, and the default hooks leave every message to Window::HandleMessage.
 */
#include "ui/WindowImplBase.h"

#include "common/Log.h"
#include "ui/GlobalManager.h"
#include "ui/SkinBuilder.h"
#include "ui/TextUtil.h"
#include "ui/WinMessages.h"

namespace ui {

WindowImplBase::WindowImplBase() = default;
WindowImplBase::~WindowImplBase() = default;

void WindowImplBase::BuildContent() {
  std::string folder = ToUtf8(GetSkinFolder());
  std::string file = ToUtf8(GetSkinFile());
  Box* root = nullptr;
  if (!file.empty()) {
    // An empty folder adds no slash: folder L"dlg" and file L"main.xml" give the resource path
    // followed by "dlg/main.xml", while an empty folder gives the resource path followed by
    // "main.xml".
    std::string path = GlobalManager::GetResourcePath() + (folder.empty() ? "" : folder + "/") + file;
    // The builder's control factory turns each class name into wide text and hands it to the
    // virtual CreateControl, so a subclass can supply its own controls.
    SkinBuilder builder([this](const std::string& cls) { return CreateControl(ToWide(cls)); });
    root = builder.BuildWindow(path, this);
    if (!root) LOG_ERROR("skin %s could not be read; the window stays empty", path.c_str());
  }
  // A root is always attached, so the two init hooks that follow run even when the skin failed.
  AttachRoot(root ? root : new VBox);
  OnInitLayout();
  OnWindowInit();
}

LRESULT WindowImplBase::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  bool handled = false;
  LRESULT r = 0;
  switch (msg) {
    case WM_CLOSE: r = OnClose(msg, wParam, lParam, handled); handled = false; break;  // the window ends anyway
    case WM_SIZE: r = OnSize(msg, wParam, lParam, handled); break;
    case WM_CHAR: r = OnChar(msg, wParam, lParam, handled); break;
    case WM_KEYDOWN: r = OnKeyDown(msg, wParam, lParam, handled); break;
    case WM_KILLFOCUS: r = OnKillFocus(msg, wParam, lParam, handled); break;
    case WM_SETFOCUS: r = OnSetFocus(msg, wParam, lParam, handled); break;
    case WM_LBUTTONDOWN: r = OnLButtonDown(msg, wParam, lParam, handled); break;
    case WM_LBUTTONUP: r = OnLButtonUp(msg, wParam, lParam, handled); break;
    case WM_MOUSEMOVE: r = OnMouseMove(msg, wParam, lParam, handled); break;
    case WM_MOUSEWHEEL: r = OnMouseWheel(msg, wParam, lParam, handled); break;
    case WM_MOUSEHOVER: r = OnMouseHover(msg, wParam, lParam, handled); break;
    default: break;
  }
  // A hook that set handled supplies the result, and the toolkit never sees that message.
  if (handled) return r;
  return Window::HandleMessage(msg, wParam, lParam);
}

// Every default hook reports the message as unhandled and returns 0, so only overridden hooks can
// stop a message.
#define UI_DEFAULT_HOOK(name)                                                  \
  LRESULT WindowImplBase::name(UINT, WPARAM, LPARAM, bool& handled) { \
    handled = false;                                                           \
    return 0;                                                                  \
  }
UI_DEFAULT_HOOK(OnClose)
UI_DEFAULT_HOOK(OnSize)
UI_DEFAULT_HOOK(OnChar)
UI_DEFAULT_HOOK(OnKeyDown)
UI_DEFAULT_HOOK(OnKillFocus)
UI_DEFAULT_HOOK(OnSetFocus)
UI_DEFAULT_HOOK(OnLButtonDown)
UI_DEFAULT_HOOK(OnLButtonUp)
UI_DEFAULT_HOOK(OnMouseMove)
UI_DEFAULT_HOOK(OnMouseWheel)
UI_DEFAULT_HOOK(OnMouseHover)
#undef UI_DEFAULT_HOOK

}  // namespace ui
