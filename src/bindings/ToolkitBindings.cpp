/*
 * Registers the toolkit's windows, geometry records and event records as Lua classes. Windows get
 * methods but no constructor, while records expose their fields. The EventArgs fields whose C++
 * widths differ from a Lua integer go through getter and setter pairs that cut values down on
 * write. The toolkit's point appears under two names: POINT, borrowed as the point event records
 * embed, and CPoint, a ScreenPoint copy that the binding deletes.
 */
#include "bindings/ToolkitBindings.h"

#include "bindings/ToolkitTypes.h"
#include "script/Binding.h"
#include "ui/Control.h"
#include "ui/Window.h"
#include "ui/WindowImplBase.h"

namespace bindings {
namespace {

using script::Class;

// The code is truncated to a 32-bit integer and passed on as unsigned.
void CloseWindow(ui::Window& window, int32_t code) { window.Close(static_cast<ui::UINT>(code)); }

// Message fields keep the widths of their messages: the time stamp its low 32 bits, the character its
// low 16 bits, and the parameters pass through a signed 32-bit integer, widened with its sign.
int64_t Timestamp(const ui::EventArgs& args) { return args.dwTimestamp; }
// Only the low 32 bits survive: writing 4294967301 stores 5.
void SetTimestamp(ui::EventArgs& args, int64_t value) { args.dwTimestamp = static_cast<uint32_t>(value); }
int64_t CharKey(const ui::EventArgs& args) { return args.chKey; }
// Writing 65601 keeps the low 16 bits and stores 65.
void SetCharKey(ui::EventArgs& args, int64_t value) { args.chKey = static_cast<uint16_t>(value); }
uint64_t WParam(const ui::EventArgs& args) { return args.wParam; }
void SetWParam(ui::EventArgs& args, int64_t value) {
  // The value is cut to 32 bits, sign-extended, then stored as unsigned. For example, 2147483648
  // becomes the int32 -2147483648, then 0xFFFFFFFF80000000, which the getter reads back as
  // unsigned.
  args.wParam = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}
int64_t LParam(const ui::EventArgs& args) { return args.lParam; }
// For example, 4294967295 arrives as the int32 -1.
void SetLParam(ui::EventArgs& args, int64_t value) { args.lParam = static_cast<int32_t>(value); }

}  // namespace

void RegisterWindow(lua_State* L) {
  // No constructor and no kDeletes, because windows belong to the toolkit.
  Class<ui::Window>(L, "Window")
      .Method<&ui::Window::CenterWindow>("CenterWindow")
      .Method<&CloseWindow>("Close")
      .Method<&ui::Window::SetFocus>("SetFocus")
      .Method<&ui::Window::GetFocus>("GetFocus");
}

void RegisterWindowImplBase(lua_State* L) { Class<ui::WindowImplBase, ui::Window>(L, "WindowImplBase"); }

void RegisterScreenPoint(lua_State* L) {
  Class<script::ScreenPoint>(L, "CPoint", script::kDeletes)
      .Variable<&ui::UiPoint::x>("x")
      .Variable<&ui::UiPoint::y>("y");
}

void RegisterUiRect(lua_State* L) {
  // The four-argument constructor takes left, top, right, bottom in that order; kDeletes frees
  // rectangles that Lua owns.
  Class<ui::UiRect>(L, "UiRect", script::kDeletes)
      .Constructor<ui::UiRect()>()
      .Constructor<ui::UiRect(int32_t, int32_t, int32_t, int32_t)>()
      .Variable<&ui::UiRect::left>("left")
      .Variable<&ui::UiRect::top>("top")
      .Variable<&ui::UiRect::right>("right")
      .Variable<&ui::UiRect::bottom>("bottom");
}

void RegisterPoint(lua_State* L) {
  // Registered without kDeletes, because this is the point that event records embed.
  Class<ui::UiPoint>(L, "POINT").Variable<&ui::UiPoint::x>("x").Variable<&ui::UiPoint::y>("y");
}

void RegisterEventArgs(lua_State* L) {
  Class<ui::EventArgs>(L, "EventArgs")
      .Variable<&ui::EventArgs::Type>("Type")
      .Variable<&ui::EventArgs::pSender>("pSender")
      .Property<&Timestamp, &SetTimestamp>("dwTimestamp")
      .Variable<&ui::EventArgs::button>("button")
      .Variable<&ui::EventArgs::ptMouse>("ptMouse")
      .Property<&CharKey, &SetCharKey>("chKey")
      .Property<&WParam, &SetWParam>("wParam")
      .Property<&LParam, &SetLParam>("lParam")
      .Variable<&ui::EventArgs::pressure>("pressure");
}

void RegisterFocusEvent(lua_State* L) {
  // Event records are borrowed for one Execute, so none of these gets a constructor or kDeletes.
  Class<ui::FocusEvent>(L, "FocusEvent").Variable<&ui::FocusEvent::msg>("msg").Variable<&ui::FocusEvent::focus>("focus");
}

void RegisterMouseEvent(lua_State* L) {
  Class<ui::MouseEvent>(L, "MouseEvent")
      .Variable<&ui::MouseEvent::msg>("msg")
      .Variable<&ui::MouseEvent::x>("x")
      .Variable<&ui::MouseEvent::y>("y")
      .Variable<&ui::MouseEvent::button>("button");
}

void RegisterMessageEvent(lua_State* L) { Class<ui::MessageEvent>(L, "MessageEvent").Variable<&ui::MessageEvent::msg>("msg"); }

}  // namespace bindings
