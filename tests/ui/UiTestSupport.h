#pragma once
// Shared pieces of the toolkit tests: a window over a programmatic tree, synthetic Qt input, an event log.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <string>
#include <vector>

#include "ui/Box.h"
#include "ui/Window.h"

namespace uitest {

// Records "name:type" for every event a control's handlers see.
struct EventLog {
  std::vector<std::string> lines;
  std::vector<ui::EventArgs> events;
  void Watch(ui::Control* control, bool withCursor = false);
  std::string Joined() const;
  void Clear() {
    lines.clear();
    events.clear();
  }
};

// A plain window of the given size over `root`, shown and laid out.
ui::Window* MakeWindow(ui::Box* root, int width, int height);
void Press(QWidget* w, int x, int y, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier);
void Release(QWidget* w, int x, int y, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier);
void DoubleClick(QWidget* w, int x, int y);
void Move(QWidget* w, int x, int y, Qt::MouseButtons held = Qt::NoButton);
void Wheel(QWidget* w, int x, int y, int delta);
void Key(QWidget* w, int qtKey, Qt::KeyboardModifiers m, const QString& text, bool release = true);
// Runs queued tasks (posted messages, deferred deletes).
void Drain();

}  // namespace uitest
