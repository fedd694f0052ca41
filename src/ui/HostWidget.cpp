#include "ui/HostWidget.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QWheelEvent>
#include <utility>

#include "ui/LayoutReport.h"
#include "ui/QtKeyTable.h"
#include "ui/WinMessages.h"
#include "ui/Window.h"

namespace ui {
namespace {

WPARAM MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  WPARAM mk = 0;
  if (buttons & Qt::LeftButton) mk |= MK_LBUTTON;
  if (buttons & Qt::RightButton) mk |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) mk |= MK_MBUTTON;
  if (mods & Qt::ShiftModifier) mk |= MK_SHIFT;
  if (mods & Qt::ControlModifier) mk |= MK_CONTROL;
  return mk;
}

LPARAM PointParam(const QPointF& p) { return MakeLParam(int(std::floor(p.x())), int(std::floor(p.y()))); }

// The keys that change no text and move no caret: held with others, or switching a keyboard state.
bool IsModifierKey(int key) {
  switch (key) {
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Meta: case Qt::Key_Alt: case Qt::Key_AltGr:
    case Qt::Key_CapsLock: case Qt::Key_NumLock: case Qt::Key_ScrollLock: case Qt::Key_Super_L:
    case Qt::Key_Super_R: case Qt::Key_Hyper_L: case Qt::Key_Hyper_R: case Qt::Key_Mode_switch:
      return true;
    default:
      return false;
  }
}

// A click, a key that may move the caret or change the text, or the window manager's close request.
bool EndsComposition(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Close:
      return true;
    case QEvent::KeyPress:
      return !IsModifierKey(static_cast<QKeyEvent*>(event)->key());
    default:
      return false;
  }
}

bool IsUserInput(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: case QEvent::MouseButtonRelease: case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: case QEvent::Wheel: case QEvent::KeyPress: case QEvent::KeyRelease:
    case QEvent::Close:
      return true;
    default:
      return false;
  }
}

// How long input waits at most for the input method's answer to a reset: only against one that never answers
// (an answer from another process may take seconds on a loaded machine).
constexpr int kAnswerWait = 3000;

// Held input follows the answer once the events already posted (more of the input method's answer) are handled.
const QEvent::Type kReplayHeld = QEvent::Type(QEvent::registerEventType());

// Tells the window of each X key press held with Ctrl or Alt, which an input method (a compose sequence's
// first key among them) may keep from reaching the window.
class ChordPressFilter : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    if ((static_cast<xcb_generic_event_t*>(message)->response_type & 0x7F) != XCB_KEY_PRESS) return false;
    const auto* key = static_cast<xcb_key_press_event_t*>(message);
    if (!(key->state & (XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1))) return false;
    if (auto* host = dynamic_cast<HostWidget*>(QWidget::find(WId(key->event)))) {
      Qt::KeyboardModifiers modifiers;
      modifiers.setFlag(Qt::ShiftModifier, key->state & XCB_MOD_MASK_SHIFT);
      modifiers.setFlag(Qt::ControlModifier, key->state & XCB_MOD_MASK_CONTROL);
      modifiers.setFlag(Qt::AltModifier, key->state & XCB_MOD_MASK_1);
      host->NoteChordPress(key->detail, modifiers, key->state, key->time);
    }
    return false;
  }
};

UINT ButtonMessage(Qt::MouseButton button, UINT left, UINT right, UINT middle) {
  switch (button) {
    case Qt::LeftButton: return left;
    case Qt::RightButton: return right;
    case Qt::MiddleButton: return middle;
    default: return 0;
  }
}

}  // namespace

HostWidget::HostWidget(Window* window, bool popup, QWidget* parent)
    : QWidget(parent, popup ? (Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) : Qt::Window),
      window_(window) {
  answerWait_.setSingleShot(true);
  answerWait_.setInterval(kAnswerWait);
  QObject::connect(&answerWait_, &QTimer::timeout, this, [this] { AnswerCame(); });
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_InputMethodEnabled);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  if (QGuiApplication::platformName() == "xcb") {
    static ChordPressFilter* filter = [] {
      auto* f = new ChordPressFilter;
      QCoreApplication::instance()->installNativeEventFilter(f);
      return f;
    }();
    (void)filter;
  }
}

void HostWidget::NoteChordPress(quint32 keycode, Qt::KeyboardModifiers modifiers, quint32 state, ulong time) {
  pendingChord_ = {keycode, modifiers, state, time};
}

bool HostWidget::ChordKeptFromUs(QKeyEvent* key) {
  if (!pendingChord_.keycode || key->nativeScanCode() != pendingChord_.keycode) return false;
  const PendingChord chord = std::exchange(pendingChord_, {});
  // Qt delivered the press, or this release is that of a Latin letter (an input method's own shortcut).
  if (key->type() == QEvent::KeyPress || !IsChordKey(key->key(), chord.modifiers)) return false;
  QKeyEvent press(QEvent::KeyPress, key->key(), chord.modifiers, chord.keycode, key->nativeVirtualKey(), chord.state,
                  QString());
  press.setTimestamp(chord.time);
  // What the input method began with the key's character is over.
  if (!composing_) QGuiApplication::inputMethod()->reset();
  QCoreApplication::sendEvent(this, &press);
  return true;
}

HostWidget::~HostWidget() {
  // Gone before the input method answered: what waited runs anyway.
  for (auto& then : afterAnswer_)
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(then), Qt::QueuedConnection);
}

void HostWidget::EndCompositionThen(std::function<void()> then) {
  if (composing_ && !awaitingAnswer_) AwaitAnswer();
  if (!awaitingAnswer_) {
    then();
    return;
  }
  afterAnswer_.push_back(std::move(then));
}

void EndCompositionThen(std::function<void()> then) {
  if (auto* host = dynamic_cast<HostWidget*>(QGuiApplication::focusObject())) host->EndCompositionThen(std::move(then));
  else then();
}

LRESULT HostWidget::Send(UINT msg, WPARAM wParam, LPARAM lParam) {
  return window_ ? Window::WindowProcedure(window_, msg, wParam, lParam) : 0;
}

bool HostWidget::event(QEvent* event) {
  if (event->type() == QEvent::DeferredDelete) return QWidget::event(event);  // deletes this
  struct Busy {
    int& n;
    explicit Busy(int& c) : n(c) { ++n; }
    ~Busy() { --n; }
  } busy(busy_);
  if (event->type() == kReplayHeld) {
    ReplayHeld();
    return true;
  }
  // A chord whose press an input method kept: its press comes before its release.
  if (event->spontaneous() && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    ChordKeptFromUs(static_cast<QKeyEvent*>(event));
    if (!window_) return true;
  }
  // A running composition ends where it was typed before a click or a key takes the caret elsewhere: the input
  // comes after the input method's answer.
  if (IsUserInput(event)) {
    if (composing_ && !awaitingAnswer_ && EndsComposition(event)) AwaitAnswer();
    if (awaitingAnswer_) {
      held_.emplace_back(event->clone());
      if (event->type() == QEvent::Close) event->ignore();  // the window stays until the close is replayed
      return true;
    }
  }
  // Tab and Backtab reach keyPressEvent instead of moving Qt's focus.
  if (event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
      keyPressEvent(k);
      return true;
    }
  }
  const QEvent::Type type = event->type();
  const bool handled = QWidget::event(event);
  // What the window shows, or where, changed: the layout report follows.
  if (type == QEvent::Paint || type == QEvent::Show || type == QEvent::Hide || type == QEvent::Move)
    ScheduleLayoutReport();
  if (type == QEvent::FocusIn) imeCaret_ = QRect();  // an input method that gets the window asks anew
  if (type != QEvent::InputMethodQuery) FollowCaret();
  return handled;
}

void HostWidget::FollowCaret() {
  if (!window_ || QGuiApplication::focusObject() != this) return;
  const QRect caret = inputMethodQuery(Qt::ImCursorRectangle).toRect();
  if (caret == imeCaret_) return;
  imeCaret_ = caret;
  QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

void HostWidget::EndComposition() {
  if (!composing_ || awaitingAnswer_) return;
  if (QGuiApplication::focusObject() == this) QGuiApplication::inputMethod()->reset();
  DropComposition();
}

void HostWidget::AwaitAnswer() {
  if (QGuiApplication::focusObject() != this) {
    DropComposition();
    return;
  }
  awaitingAnswer_ = true;
  answerWait_.start();
  // The input method commits what it holds (through inputMethodEvent, at the caret it was typed at) or drops it;
  // either may come later, from another process.
  QGuiApplication::inputMethod()->reset();
}

void HostWidget::AnswerCame() {
  if (!awaitingAnswer_) return;
  awaitingAnswer_ = false;
  answerWait_.stop();
  DropComposition();
  // After the event that answered has been handled, and what else the input method has sent by then (one that
  // commits on reset may clear its preedit first and commit right after).
  QCoreApplication::postEvent(this, new QEvent(kReplayHeld), Qt::LowEventPriority);
}

void HostWidget::ReplayHeld() {
  std::vector<std::unique_ptr<QEvent>> held;
  held.swap(held_);
  for (size_t i = 0; i < held.size(); ++i) {
    if (awaitingAnswer_) {  // a replayed key ended another composition: the rest waits again, before newer input
      held_.insert(held_.begin(), std::make_move_iterator(held.begin() + long(i)),
                   std::make_move_iterator(held.end()));
      return;
    }
    QCoreApplication::sendEvent(this, held[i].get());
  }
  std::vector<std::function<void()>> after;
  after.swap(afterAnswer_);
  for (auto& then : after) then();
}

void HostWidget::DropComposition() {
  if (!composing_) return;
  // As an input method that cleared its composition (code editors watch these events too).
  QInputMethodEvent cleared;
  QCoreApplication::sendEvent(this, &cleared);
  if (!composing_ || !window_) return;
  composing_ = false;
  window_->imeComposition_.clear();
  Send(WM_IME_ENDCOMPOSITION, 0, 0);
}

void HostWidget::paintEvent(QPaintEvent* event) {
  if (!window_) return;
  QPainter painter(this);
  window_->OnHostPaint(painter, event->rect());
}

void HostWidget::resizeEvent(QResizeEvent* event) {
  if (!window_) return;
  window_->OnHostResized(event->size().width(), event->size().height());
  Send(WM_SIZE, 0, MakeLParam(event->size().width(), event->size().height()));
}

void HostWidget::mousePressEvent(QMouseEvent* e) {
  NoteModifiers(e->modifiers());
  UINT msg = ButtonMessage(e->button(), WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN);
  if (msg) Send(msg, MouseFlags(e->buttons(), e->modifiers()), PointParam(e->position()));
}

void HostWidget::mouseReleaseEvent(QMouseEvent* e) {
  UINT msg = ButtonMessage(e->button(), WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP);
  if (msg) Send(msg, MouseFlags(e->buttons(), e->modifiers()), PointParam(e->position()));
}

void HostWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  UINT msg = ButtonMessage(e->button(), WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK);
  if (msg) Send(msg, MouseFlags(e->buttons(), e->modifiers()), PointParam(e->position()));
}

void HostWidget::mouseMoveEvent(QMouseEvent* e) {
  Send(WM_MOUSEMOVE, MouseFlags(e->buttons(), e->modifiers()), PointParam(e->position()));
}

void HostWidget::wheelEvent(QWheelEvent* e) {
  int delta = e->angleDelta().y();
  if (delta == 0) delta = e->angleDelta().x();
  if (delta == 0) return;
  // As Win32: the point is in screen coordinates.
  Send(WM_MOUSEWHEEL, MakeWheelWParam(delta, MouseFlags(e->buttons(), e->modifiers())),
       PointParam(e->globalPosition()));
}

void HostWidget::leaveEvent(QEvent*) { Send(WM_MOUSELEAVE, 0, 0); }

void HostWidget::keyPressEvent(QKeyEvent* e) {
  VirtualKey vk = VirtualKeyFromQt(e->key(), e->modifiers(), e->nativeScanCode());
  // The key goes up with the code it went down with, whichever modifiers are let go first.
  if (e->nativeScanCode() < pressedKeys_.size()) pressedKeys_[e->nativeScanCode()] = vk;
  NoteModifiers(e->modifiers());
  bool alt = e->modifiers() & Qt::AltModifier;
  LPARAM lp = KeyLParam(vk, e->nativeScanCode(), e->isAutoRepeat(), false);
  if (vk.code) {
    NoteKeyState(vk.code, true);
    Send(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, WPARAM(vk.code), lp);
  }
  const QString text = e->text();
  for (QChar ch : text) {
    if (!window_) return;
    if (ch.unicode() == 0x7F) continue;  // Delete has no character message
    Send(alt ? WM_SYSCHAR : WM_CHAR, WPARAM(ch.unicode()), lp);
  }
}

void HostWidget::keyReleaseEvent(QKeyEvent* e) {
  if (e->isAutoRepeat()) return;
  VirtualKey vk = VirtualKeyFromQt(e->key(), e->modifiers(), e->nativeScanCode());
  if (e->nativeScanCode() && e->nativeScanCode() < pressedKeys_.size()) {
    vk = std::exchange(pressedKeys_[e->nativeScanCode()], VirtualKey{});
    if (!vk.code) vk = VirtualKeyFromQt(e->key(), e->modifiers(), e->nativeScanCode());
  }
  if (!vk.code) return;
  NoteKeyState(vk.code, false);
  bool alt = e->modifiers() & Qt::AltModifier;
  Send(alt ? WM_SYSKEYUP : WM_KEYUP, WPARAM(vk.code), KeyLParam(vk, e->nativeScanCode(), false, true));
}

void HostWidget::inputMethodEvent(QInputMethodEvent* e) {
  const QString preedit = e->preeditString();
  const QString commit = e->commitString();
  if (!composing_ && (!preedit.isEmpty() || !commit.isEmpty())) {
    composing_ = true;
    Send(WM_IME_STARTCOMPOSITION, 0, 0);
  }
  if (!window_) return;
  if (!commit.isEmpty()) {
    window_->imeResult_ = commit.toStdU16String();
    Send(WM_IME_COMPOSITION, WPARAM(commit.at(0).unicode()), GCS_RESULTSTR);
    for (QChar ch : commit) {
      if (!window_) return;
      Send(WM_CHAR, WPARAM(ch.unicode()), 1);
    }
  }
  if (!window_) return;
  window_->imeComposition_ = preedit.toStdU16String();
  if (!preedit.isEmpty()) Send(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
  if (composing_ && preedit.isEmpty()) {
    composing_ = false;
    Send(WM_IME_ENDCOMPOSITION, 0, 0);
  }
  e->accept();
  // The input method's answer to a reset: it committed the composition, or it dropped it (its preedit cleared).
  if (awaitingAnswer_ && (!commit.isEmpty() || preedit.isEmpty())) AnswerCame();
}

QVariant HostWidget::inputMethodQuery(Qt::InputMethodQuery query) const {
  if (query == Qt::ImEnabled) return testAttribute(Qt::WA_InputMethodEnabled);
  if (query == Qt::ImCursorRectangle && window_ && window_->GetFocus()) {
    const UiRect r = window_->GetFocus()->GetInputCaretRect();
    return QRect(r.left, r.top, r.GetWidth(), r.GetHeight());
  }
  return QWidget::inputMethodQuery(query);
}

void HostWidget::focusInEvent(QFocusEvent*) { Send(WM_SETFOCUS, 0, 0); }

void HostWidget::focusOutEvent(QFocusEvent* e) {
  pendingChord_ = {};  // its release goes elsewhere
  // Focus moving to a child widget is not the window losing it.
  if (e->reason() == Qt::PopupFocusReason) return;
  Send(WM_KILLFOCUS, 0, 0);
}

void HostWidget::closeEvent(QCloseEvent* e) {
  // The window's end is the toolkit's: a close from the window manager becomes a close request.
  e->ignore();
  if (window_) window_->Close(0);
}

void HostWidget::timerEvent(QTimerEvent* e) {
  if (!window_) return;
  for (const auto& [id, qtId] : window_->timers_)
    if (qtId == e->timerId()) {
      Send(WM_TIMER, id, 0);
      return;
    }
}

}  // namespace ui
