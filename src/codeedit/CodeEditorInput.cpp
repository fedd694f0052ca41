// Toolkit events into the component: keys, characters, mouse, wheel, focus, cursor and the host's scroll bar.
#include <QInputMethodEvent>
#include <QWidget>
#include <new>

#include "codeedit/CodeEditor.h"
#include "common/Log.h"
#include "ui/Control.h"
#include "ui/EventArgs.h"
#include "ui/ScrollBar.h"
#include "ui/WinMessages.h"
#include "ui/Window.h"

namespace gui {

using Scintilla::KeyMod;
using Scintilla::Keys;
using Scintilla::Internal::Point;

namespace {

KeyMod Modifiers(bool shift, bool control, bool alt) {
  return Scintilla::ModifierFlags(shift, control, alt);
}

KeyMod KeyModifiers() {
  return Modifiers(ui::IsKeyDown(ui::VK_SHIFT), ui::IsKeyDown(ui::VK_CONTROL), ui::IsKeyDown(ui::VK_MENU));
}

KeyMod MouseModifiers(uint64_t wParam) {
  return Modifiers(wParam & ui::MK_SHIFT, wParam & ui::MK_CONTROL, ui::IsKeyDown(ui::VK_MENU));
}

// The component's key code for a virtual key; other keys keep their value.
int ComponentKey(unsigned vk) {
  switch (vk) {
    case ui::VK_DOWN: return int(Keys::Down);
    case ui::VK_UP: return int(Keys::Up);
    case ui::VK_LEFT: return int(Keys::Left);
    case ui::VK_RIGHT: return int(Keys::Right);
    case ui::VK_HOME: return int(Keys::Home);
    case ui::VK_END: return int(Keys::End);
    case ui::VK_PRIOR: return int(Keys::Prior);
    case ui::VK_NEXT: return int(Keys::Next);
    case ui::VK_DELETE: return int(Keys::Delete);
    case ui::VK_INSERT: return int(Keys::Insert);
    case ui::VK_ESCAPE: return int(Keys::Escape);
    case ui::VK_BACK: return int(Keys::Back);
    case ui::VK_TAB: return int(Keys::Tab);
    case ui::VK_RETURN: return int(Keys::Return);
    case ui::VK_ADD: return int(Keys::Add);
    case ui::VK_SUBTRACT: return int(Keys::Subtract);
    case ui::VK_DIVIDE: return int(Keys::Divide);
    case ui::VK_LWIN: return int(Keys::Win);
    case 0x5C: return int(Keys::RWin);  // VK_RWIN
    case ui::VK_APPS: return int(Keys::Menu);
    case ui::VK_OEM_2: return '/';
    case ui::VK_OEM_3: return '`';
    case ui::VK_OEM_4: return '[';
    case ui::VK_OEM_5: return '\\';
    case ui::VK_OEM_6: return ']';
    default: return int(vk);
  }
}

// Keys that, with Alt held and not extended, are numeric-keypad digits of an Alt+number character.
bool IsKeypadWithAlt(unsigned vk) {
  switch (vk) {
    case ui::VK_CLEAR: case ui::VK_PRIOR: case ui::VK_NEXT: case ui::VK_END: case ui::VK_HOME:
    case ui::VK_LEFT: case ui::VK_UP: case ui::VK_RIGHT: case ui::VK_DOWN: case ui::VK_INSERT:
      return true;
    default:
      return false;
  }
}

constexpr int64_t kExtendedKeyBit = int64_t(1) << 24;

// Shows the input method's composition in the editor; the window turns the event into messages as well.
class ImePreeditFilter : public QObject {
 public:
  explicit ImePreeditFilter(CodeEditor* editor) : editor_(editor) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::InputMethod)
      editor_->SetImePreedit(static_cast<QInputMethodEvent*>(event)->preeditString());
    return QObject::eventFilter(watched, event);
  }

 private:
  CodeEditor* editor_;
};

}  // namespace

QRectF CodeEditor::CaretRectInWindow() {
  const EditorRect rc = delegate_ ? delegate_->GetEditorRect() : EditorRect{};
  const Sci::Position caret = sel.MainCaret();
  const Point pt = LocationFromPosition(caret);
  return QRectF(rc.left + pt.x, rc.top + pt.y, 1, vs.lineHeight);
}

Point CodeEditor::EditorPoint(int x, int y) {
  const EditorRect rc = delegate_ ? delegate_->GetEditorRect() : EditorRect{};
  return Point(double(x - rc.left), double(y - rc.top));
}

void CodeEditor::HandleMessage(ui::EventArgs& event) {
  try {
    const uint64_t wParam = event.wParam;
    const uint32_t time = event.dwTimestamp;
    switch (event.Type) {
      case ui::kEventInternalDoubleClick:
      case ui::kEventMouseButtonDown:
      case ui::kEventMouseDoubleClick: {
        // A running composition has ended before the click came (the window held it for the input method).
        if (delegate_ && delegate_->GetControl()) delegate_->GetControl()->SetFocus();
        ButtonDownWithModifiers(EditorPoint(event.ptMouse.x, event.ptMouse.y), time, MouseModifiers(wParam));
        if (delegate_) delegate_->Invalidate();
        break;
      }
      case ui::kEventKeyDown:
      case ui::kEventSystemKey:
        OnKeyDown(unsigned(wParam), (event.lParam & kExtendedKeyBit) != 0, KeyModifiers());
        break;
      case ui::kEventChar:
        OnChar(char16_t(wParam));
        break;
      case ui::kEventMouseMove: {
        const Point pt = EditorPoint(event.ptMouse.x, event.ptMouse.y);
        if (pt == ptMouseLast) break;
        leaveTracking_ = true;
        // The component skips moves between ticks of its scroll timer, which this editor does not run.
        autoScrollTimer.ticksToWait = 0;
        ButtonMoveWithModifiers(pt, time, MouseModifiers(wParam));
        if (delegate_) delegate_->Invalidate();
        break;
      }
      case ui::kEventMouseLeave:
        leaveTracking_ = false;
        MouseLeave();
        break;
      case ui::kEventMouseButtonUp:
        ButtonUpWithModifiers(EditorPoint(event.ptMouse.x, event.ptMouse.y), time, MouseModifiers(wParam));
        break;
      case ui::kEventMouseRightButtonDown:
        OnRightButtonDown(EditorPoint(event.ptMouse.x, event.ptMouse.y), time, MouseModifiers(wParam));
        break;
      case ui::kEventMouseScrollWheel:
        OnWheel(ui::GetWheelDelta(wParam), wParam & ui::MK_SHIFT, wParam & ui::MK_CONTROL);
        break;
      case ui::kEventSetFocus:
        SetFocused(true);
        break;
      case ui::kEventKillFocus:
        SetFocused(false);
        break;
      case ui::kEventSetCursor:
        if (delegate_) delegate_->SetCursorType(ui::kCursorIBeam);
        break;
      case ui::kEventResize:
      case ui::kEventWindowSize:
        // The host's placement may have changed the bar: its range and thumb follow the editor again.
        ChangeSize();
        SetVerticalScrollPos();
        break;
      case ui::kEventScrollChange:
        if (ui::ScrollBar* bar = delegate_ ? delegate_->GetVerticalScrollBar() : nullptr)
          if (bar->IsEnabled()) OnScrollBarMoved(bar->GetScrollPos());
        break;
      default:
        break;
    }
  } catch (const Scintilla::Failure& f) {
    LOG_ERROR("code editor input failed with status %d", static_cast<int>(f.status));
  } catch (const std::bad_alloc&) {
    LOG_ERROR("code editor input ran out of memory");
  }
}

void CodeEditor::OnKeyDown(unsigned virtualKey, bool extended, KeyMod modifiers) {
  keyDownConsumed_ = false;
  if (Scintilla::FlagSet(modifiers, KeyMod::Alt) && !extended && IsKeypadWithAlt(virtualKey)) return;
  // What the key changed (text, caret, selection) the component invalidates itself, part by part.
  KeyDownWithModifiers(static_cast<Keys>(ComponentKey(virtualKey)), modifiers, &keyDownConsumed_);
}

void CodeEditor::OnChar(char16_t unit) {
  // A character typed with Ctrl or Alt held belongs to a shortcut. Control characters are never text but for a
  // tab and a line feed, and those only when their key down did not act already.
  if (ui::IsKeyDown(ui::VK_CONTROL) || ui::IsKeyDown(ui::VK_MENU)) return;
  if (unit == 0x7F || (unit < 0x20 && ((unit != u'\t' && unit != u'\n') || keyDownConsumed_))) return;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    pendingHighSurrogate_ = unit;
    return;
  }
  std::u16string text;
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (pendingHighSurrogate_ == 0) return;  // a lone low half is not a character
    text = {pendingHighSurrogate_, unit};
    pendingHighSurrogate_ = 0;
  } else {
    text = {unit};
  }
  const QString qtext = QString::fromStdU16String(text);
  const QByteArray bytes = IsUnicodeMode() ? qtext.toUtf8() : qtext.toLatin1();
  InsertCharacter(std::string_view(bytes.constData(), size_t(bytes.size())), Scintilla::CharacterSource::DirectInput);
}

void CodeEditor::OnRightButtonDown(Point pt, unsigned time, KeyMod modifiers) {
  if (delegate_ && delegate_->GetControl()) delegate_->GetControl()->SetFocus();
  if (!PointInSelection(pt)) {
    CancelModes();
    SetEmptySelection(SPositionFromLocation(pt, false, false, false));
  }
  RightButtonDownWithModifiers(pt, time, modifiers);
}

void CodeEditor::OnWheel(int delta, bool shift, bool control) {
  if (ac.Active() || shift) return;
  wheelAccumulator_ -= delta;
  if (std::abs(wheelAccumulator_) < 120 || wheelLines_ == 0) return;
  Sci::Line lines = wheelLines_ == 0xFFFFFFFFu ? LinesOnScreen() - 1 : Sci::Line(wheelLines_);
  if (lines == 0) lines = 1;
  const Sci::Line steps = lines * (wheelAccumulator_ / 120);
  wheelAccumulator_ %= 120;
  if (control) {
    KeyCommand(steps < 0 ? Scintilla::Message::ZoomIn : Scintilla::Message::ZoomOut);
  } else {
    ScrollTo(topLine + steps);
  }
}

void CodeEditor::SetImePreedit(const QString& text) {
  if (text == imePreedit_) return;
  imePreedit_ = text;
  if (delegate_) delegate_->Invalidate();
}

void CodeEditor::SetFocused(bool focused) {
  SetFocusState(focused);
  QWidget* widget = hostWindow_ ? hostWindow_->GetHostWidget() : nullptr;
  if (focused && widget && !imePreeditFilter_) {
    imePreeditFilter_ = std::make_unique<ImePreeditFilter>(this);
    widget->installEventFilter(imePreeditFilter_.get());
  } else if (!focused) {
    imePreeditFilter_.reset();  // a deleted filter removes itself from the widget
    SetImePreedit({});
  }
}

int64_t CodeEditor::HostScrollPos() {
  ui::ScrollBar* bar = delegate_ ? delegate_->GetVerticalScrollBar() : nullptr;
  return bar ? bar->GetScrollPos() : 0;
}

void CodeEditor::SetHostScrollPos(int64_t position) {
  if (ui::ScrollBar* bar = delegate_ ? delegate_->GetVerticalScrollBar() : nullptr) {
    bar->StorePos(position);
    bar->Invalidate();
  }
}

bool CodeEditor::SetHostScrollRange(int64_t maximum) {
  ui::ScrollBar* bar = delegate_ ? delegate_->GetVerticalScrollBar() : nullptr;
  if (!bar || bar->GetScrollRange() == maximum) return false;
  bar->SetScrollRange(maximum);
  return true;
}

}  // namespace gui
