/*
 * Drives toolkit windows from tests without a real user. Watch records every event a control sees
 * into an EventLog, and MakeWindow gives a shown, laid-out and painted window over a tree. The
 * input helpers build Qt mouse, wheel and key events and deliver them synchronously, and Drain
 * then runs what the toolkit posted.
 */
#include "ui/UiTestSupport.h"

#include <QCoreApplication>

namespace uitest {

void EventLog::Watch(ui::Control* control, bool withCursor) {
  control->AttachAllEvents([this, control, withCursor](const ui::EventArgs& e) {
    // Set-cursor events are left out of the log unless withCursor asks for them.
    if (e.Type == ui::kEventSetCursor && !withCursor) return true;
    lines.push_back(control->GetName() + ":" + std::to_string(e.Type));
    events.push_back(e);
    return true;
  });
}

std::string EventLog::Joined() const {
  std::string out;
  // Joins with single spaces and no leading space, so {"a:1","b:2"} gives "a:1 b:2".
  for (const auto& l : lines) out += (out.empty() ? "" : " ") + l;
  return out;
}

ui::Window* MakeWindow(ui::Box* root, int width, int height) {
  auto* w = new ui::Window;
  w->Create(nullptr, std::string("test"), ui::kWindowStyleTopLevel, 0, {}, false, ui::UiRect(0, 0, width, height));
  w->AttachRoot(root);
  w->ShowWindow(true, true);
  w->ArrangeNow();
  w->PaintInvalidated();
  return w;
}

static void SendMouse(QWidget* w, QEvent::Type type, int x, int y, Qt::MouseButton b, Qt::MouseButtons held,
                      Qt::KeyboardModifiers m) {
  QPointF local(x, y);
  QMouseEvent e(type, local, w->mapToGlobal(local), b, held, m);
  QCoreApplication::sendEvent(w, &e);
}

void Press(QWidget* w, int x, int y, Qt::MouseButton b, Qt::KeyboardModifiers m) {
  SendMouse(w, QEvent::MouseButtonPress, x, y, b, b, m);
}

void Release(QWidget* w, int x, int y, Qt::MouseButton b, Qt::KeyboardModifiers m) {
  // After a release no button is held, so the held set is empty.
  SendMouse(w, QEvent::MouseButtonRelease, x, y, b, Qt::NoButton, m);
}

void DoubleClick(QWidget* w, int x, int y) {
  // A double click arrives as press, release, double-click, release, the order Qt itself delivers.
  Press(w, x, y);
  Release(w, x, y);
  SendMouse(w, QEvent::MouseButtonDblClick, x, y, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  Release(w, x, y);
}

void Move(QWidget* w, int x, int y, Qt::MouseButtons held) {
  SendMouse(w, QEvent::MouseMove, x, y, Qt::NoButton, held, Qt::NoModifier);
}

void Wheel(QWidget* w, int x, int y, int delta) {
  QPointF local(x, y);
  QWheelEvent e(local, w->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(w, &e);
}

void Key(QWidget* w, int qtKey, Qt::KeyboardModifiers m, const QString& text, bool release) {
  QKeyEvent down(QEvent::KeyPress, qtKey, m, text);
  QCoreApplication::sendEvent(w, &down);
  if (!release) return;
  QKeyEvent up(QEvent::KeyRelease, qtKey, m, text);
  QCoreApplication::sendEvent(w, &up);
}

void Drain() {
  // Several rounds are run because handling events can post new ones, and deferred deletes are
  // sent explicitly because processEvents alone does not run them.
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace uitest
