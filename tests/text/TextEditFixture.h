#pragma once
// A rich-text editor in a real toolkit window, with the code editor's settings in place, and the helpers the
// editor tests share: notes in the file format, points of document positions, recording actions.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "text/TextEdit.h"
#include "ui/UiTestSupport.h"
#include "ui/Window.h"

namespace texttest {

// A note in the file format around the given blocks.
std::string Note(const std::string& blocks);
// `count` text lines "Line 1" ... "Line <count>".
std::string Lines(int count);

class EditorWindow {
 public:
  // `device` (may be null) is the editor's image storage.
  explicit EditorWindow(int width = 400, int height = 300, data::IDataSourceDevice* device = nullptr);
  ~EditorWindow();
  EditorWindow(const EditorWindow&) = delete;
  EditorWindow& operator=(const EditorWindow&) = delete;

  // Lays out and repaints what changed, runs the deferred tasks.
  void Settle();
  // The window point at the middle of the caret at `position` of the editor's document.
  QPoint PointOf(int position) const;
  // A left click (press and release) at a window point.
  void Click(QPoint point);
  void Type(const QString& text);
  void KeyPress(int qtKey, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  // An input method's events: the text being composed (empty: the composition is cleared), and committed text.
  void Compose(const QString& preedit);
  void Commit(const QString& text);
  // The caret's rectangle in the window as an input method asks for it.
  QRect ImeCaret();
  // Makes the window the application's focus, as a person's click on it does, so that the input method asks it.
  void Activate();
  // What the window shows.
  QImage Shot();

  text::TextEdit* editor = nullptr;  // owned by the window
  ui::Window* window = nullptr;
  QWidget* host = nullptr;
};

// The caret rectangles the input method is told of while this lives, as it reads them back from the window.
class ToldCarets {
 public:
  ToldCarets();
  ~ToldCarets();
  ToldCarets(const ToldCarets&) = delete;
  ToldCarets& operator=(const ToldCarets&) = delete;
  // The last one told since the last call (an empty rectangle when none was), and forgets them.
  QRect TakeLast();

 private:
  std::vector<QRect> told_;
  QMetaObject::Connection connection_;
};

struct CountingEvent : event::IEvent {
  void Execute() override { log->push_back(name); }
  std::vector<std::string>* log = nullptr;
  std::string name;
};

// An input method's composition drawn in `shot` at `caret` (window pixels) over `width` pixels: underlined, with
// ink above the line.
bool ShowsComposition(const QImage& shot, const QRect& caret, int width);

// A red picture of the given size.
std::shared_ptr<QImage> Picture(int width, int height, QRgb colour = 0xFFD03030);
// The PNG file of a picture of one colour.
std::string Png(int width, int height, QRgb colour);

}  // namespace texttest
