#pragma once
// The QWidget behind a toolkit window: turns Qt input into Win32-coded messages and shows the back buffer.
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "ui/QtKeyTable.h"
#include "ui/Types.h"

namespace ui {

class Window;

class HostWidget : public QWidget {
 public:
  HostWidget(Window* window, bool popup, QWidget* parent);
  ~HostWidget() override;
  void Detach() { window_ = nullptr; }
  Window* window() const { return window_; }
  // True while one of the widget's event handlers runs (it must not be deleted then).
  bool busy() const { return busy_ > 0; }
  // Ends a running input-method composition at once (the focus moves to another control): the input method is
  // reset, which commits the composition or drops it, and the window drops it. Nothing when none runs.
  void EndComposition();
  // Ends a running composition as a key does: the input method commits or drops it, and `then` runs after its
  // answer and the input held meanwhile (at once when no composition runs).
  void EndCompositionThen(std::function<void()> then);
  // An X key press held with Ctrl or Alt (its X key code, modifiers, X state and time), before Qt handles it.
  void NoteChordPress(quint32 keycode, Qt::KeyboardModifiers modifiers, quint32 state, ulong time);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  LRESULT Send(UINT msg, WPARAM wParam, LPARAM lParam);
  // Tells the input method where the caret is when that changed since it was last told.
  void FollowCaret();
  // A click or a key during a composition: the input method is reset, and the input is held until it answered
  // (committed the composition where it was typed, or dropped it) or kAnswerWait passed.
  void AwaitAnswer();
  // The answer came or the wait ended: what the input method left is dropped and the held input follows.
  void AnswerCame();
  void ReplayHeld();
  // At the release of a chord's key whose press never came from Qt (an input method kept it): sends the press
  // first. True when it did.
  bool ChordKeptFromUs(QKeyEvent* key);
  // The window's composition ends with nothing committed.
  void DropComposition();
  Window* window_;
  bool composing_ = false;
  bool awaitingAnswer_ = false;
  QTimer answerWait_;
  std::vector<std::function<void()>> afterAnswer_;  // what runs once the input method has answered
  std::vector<std::unique_ptr<QEvent>> held_;  // input that came while the input method answers, in order
  struct PendingChord {
    quint32 keycode = 0;
    Qt::KeyboardModifiers modifiers;
    quint32 state = 0;
    ulong time = 0;
  };
  PendingChord pendingChord_;  // the last chord press X reported, until Qt delivers it or its release
  std::array<VirtualKey, 256> pressedKeys_{};  // by X key code: the code each key went down with
  QRect imeCaret_;  // the caret the input method was last told of
  int busy_ = 0;
};

// Ends the composition of the window that has the keyboard, if any, and runs `then` after the input method's
// answer (the exit on a termination signal keeps what it commits).
void EndCompositionThen(std::function<void()> then);

}  // namespace ui
