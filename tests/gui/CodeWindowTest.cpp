// The code window driven through its host widget: the editor gets typing, mouse selection, the wheel and
// the clipboard; Escape, the close button and Dismiss hide the window and close it.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QStyleHints>
#include <QWidget>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "ScriptWindowFixture.h"
#include "common/Log.h"
#include "gui/CodeView.h"
#include "gui/CodeWindow.h"
#include "support/TestSupport.h"
#include "ui/DpiManager.h"
#include "ui/GlobalManager.h"
#include "ui/UiTestSupport.h"
#include "ui/WinMessages.h"

namespace {

using Scintilla::Message;
using Scintilla::sptr_t;

// Notes what the window looks like when the toolkit's own close handling begins.
class RecordingCodeWindow : public gui::CodeWindow {
 public:
  using gui::CodeWindow::CodeWindow;
  // Counts each close and notes whether the host widget was still visible when the toolkit's close
  // handling began, then hands over to the base class so the window still closes. The results go
  // into fixture fields, which the test reads after the window is gone.
  ui::LRESULT OnClose(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, bool& handled) override {
    ++*closes;
    *visibleAtClose = GetHostWidget()->isVisible();
    return gui::CodeWindow::OnClose(msg, wParam, lParam, handled);
  }
  // These point at the fixture's counters and are set by Open before Show. OnClose writes through
  // them, so they must be set before the window can close.
  int* closes = nullptr;
  bool* visibleAtClose = nullptr;
};

class CodeWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Any earlier log file is removed first, so CountLogged sees only lines written during this
    // test.
    logPath_ = std::filesystem::current_path().string() + "/code-window.log";
    std::remove(logPath_.c_str());
    qlog::Init(logPath_);
    // The shipped skin and property files.
    guitest::UseShippedSkin("CodeWindow.xml");
    guitest::UseShippedEditorSettings();
  }
  void TearDown() override {
    // Queued messages are run out before the remaining windows are destroyed. Nothing the test
    // queued then runs after its windows are gone.
    uitest::Drain();
    // This walks the toolkit's own list of windows, so windows that a test created without keeping
    // a pointer, such as a parent, are destroyed too.
    for (ui::Window* w : ui::GlobalManager::GetWindows()) w->DestroyNow();
  }

  // Each call makes a new window wired to the fixture's counters. The window is laid out and
  // painted at once, so the editor rectangle and the positions that PointOf reads are current.
  void Open(int x = 40, int y = 30) {
    window = new RecordingCodeWindow(nullptr, "code", 1.5, 2.5);
    window->closes = &closes;
    window->visibleAtClose = &visibleAtClose;
    window->Show(x, y);
    widget = window->GetHostWidget();
    view = window->GetCodeView();
    ASSERT_NE(view, nullptr);
    editor = view->editor();
    window->ArrangeNow();
    window->PaintInvalidated();
  }
  // Tells a closed window from one that is only hidden. The pointer is only compared, never
  // dereferenced, so this works even after the window has been destroyed.
  bool IsOpen() const {
    for (ui::Window* w : ui::GlobalManager::GetWindows())
      if (w == window) return true;
    return false;
  }
  std::string Log() const {
    qlog::Flush();
    return testsupport::ReadFile(logPath_);
  }
  int CountLogged(const std::string& text) const {
    const std::string log = Log();
    int count = 0;
    // The next search starts one character past the last match, so overlapping matches count: "aa"
    // in "aaa" counts 2.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }

  // Messages go straight to the editor and bypass the window's input path, so they set or read
  // state without typing.
  sptr_t Send(Message m, Scintilla::uptr_t w = 0, sptr_t l = 0) { return editor->SendMessage(m, w, l); }
  void SetText(const std::string& text) { Send(Message::SetText, 0, reinterpret_cast<sptr_t>(text.c_str())); }
  std::string Text() {
    // The buffer is one byte longer than the document so GetText can write its closing NUL, which
    // pop_back then removes. For "int x;" the buffer is 7 bytes and the result is 6 characters.
    std::string text(size_t(Send(Message::GetLength)) + 1, '\0');
    Send(Message::GetText, text.size(), reinterpret_cast<sptr_t>(text.data()));
    text.pop_back();
    return text;
  }
  // The window point in the middle of the line, just right of the left edge of the character at `pos`.
  QPoint PointOf(sptr_t pos) {
    // The editor answers coordinates relative to its own area. Adding the editor rectangle's
    // origin turns them into host-widget coordinates, which the mouse helpers need.
    const gui::EditorRect rc = view->GetEditorRect();
    const auto x = Send(Message::PointXFromPosition, 0, pos);
    const auto y = Send(Message::PointYFromPosition, 0, pos) + Send(Message::TextHeight, 0) / 2;
    return QPoint(rc.left + int(x) + 1, rc.top + int(y));
  }
  void Click(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier) {
    uitest::Press(widget, p.x(), p.y(), Qt::LeftButton, m);
    uitest::Release(widget, p.x(), p.y(), Qt::LeftButton, m);
  }
  void Type(const QString& text) {
    // Each character goes as its own key event with key code 0 and only the text. The editor
    // therefore inserts it as typed text and does not treat it as a command key.
    for (QChar ch : text) uitest::Key(widget, 0, Qt::NoModifier, QString(ch));
  }
  void Key(int key, Qt::KeyboardModifiers m = Qt::NoModifier, const QString& text = {}) {
    uitest::Key(widget, key, m, text);
  }
  std::pair<sptr_t, sptr_t> Selection() { return {Send(Message::GetSelectionStart), Send(Message::GetSelectionEnd)}; }

  std::string logPath_;
  RecordingCodeWindow* window = nullptr;
  QWidget* widget = nullptr;
  gui::CodeView* view = nullptr;
  gui::CodeEditor* editor = nullptr;
  int closes = 0;
  // This starts true, so a close that never reaches OnClose fails the later EXPECT_FALSE.
  bool visibleAtClose = true;
};

TEST_F(CodeWindowTest, ShowPlacesTheWindowAtThePointWithTheSkinSize) {
  const ui::DpiManager* dpi = ui::DpiManager::GetInstance();
  const QPoint points[] = {{40, 30}, {-200, -120}, {2500, 1800}};  // the last two partly off the screen
  for (const QPoint& at : points) {
    // The x values of the three points differ, so x alone identifies the failing point.
    SCOPED_TRACE(at.x());
    Open(at.x(), at.y());
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->pos(), at);
    EXPECT_EQ(widget->size(), QSize(dpi->ScaleInt(640), dpi->ScaleInt(420)));
    EXPECT_EQ(window->GetWindowClassName(), L"Scintilla");
    EXPECT_EQ(widget->windowTitle(), "Code");
    // The window is destroyed inside the loop, so each point gets its own new window and one log
    // line. That gives the count of 3 checked below.
    window->DestroyNow();
  }
  EXPECT_EQ(CountLogged("DEBUG [gui::CodeWindow::Show@"), 3);
  EXPECT_EQ(CountLogged("] show menu"), 3);
}

TEST_F(CodeWindowTest, TheViewFillsTheContainerAndHostsTheEditor) {
  Open();
  ui::Control* container = window->FindControl(std::string("content_container"));
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(view->GetParent(), container);
  EXPECT_EQ(view->GetPos(), container->GetPos());
  const ui::UiRect pos = view->GetPos();
  const gui::EditorRect rc = view->GetEditorRect();
  // The editor rectangle must cover the view's whole position rectangle, even though the view has
  // a vertical scroll bar.
  EXPECT_EQ((std::array<int, 4>{rc.left, rc.top, rc.right, rc.bottom}),
            (std::array<int, 4>{pos.left, pos.top, pos.right, pos.bottom}));
  EXPECT_NE(view->GetVerticalScrollBar(), nullptr);
  EXPECT_EQ(view->GetHorizontalScrollBar(), nullptr);
  EXPECT_EQ(view->GetControl(), view);
  EXPECT_EQ(editor->hostWindow(), window);
  EXPECT_EQ(Send(Message::GetTechnology), 0);
  // An empty document is one line high.
  EXPECT_EQ(view->GetContentHeight(), double(Send(Message::TextHeight, 0)));
  // The editor's settings come from the shipped property files: C++ with line numbers.
  EXPECT_EQ(editor->settings().language, "cpp");
  EXPECT_GT(Send(Message::GetMarginWidthN, 0), 0);
}

// The steps build on one another: each step's input runs, then the full text and the caret are
// checked. Left twice from 13 puts the caret at 11. Backspace deletes the space at 10. Home and
// shift+End select 7..12, and typing "y" replaces that selection. Ctrl+Z then restores "x =1;"
// with the caret at 12.
TEST_F(CodeWindowTest, TypingAndKeysReachTheEditor) {
  Open();
  // The editor has the focus from the start.
  EXPECT_EQ(window->GetFocus(), view);
  EXPECT_EQ(Send(Message::GetFocus), 1);
  struct Step {
    const char* what;
    std::function<void()> input;
    const char* text;
    int caret;
  };
  const Step steps[] = {
      {"type", [&] { Type("int x;"); }, "int x;", 6},
      {"return", [&] { Key(Qt::Key_Return, Qt::NoModifier, "\r"); }, "int x;\n", 7},
      {"type more", [&] { Type("x = 1;"); }, "int x;\nx = 1;", 13},
      {"left twice, backspace", [&] {
         Key(Qt::Key_Left);
         Key(Qt::Key_Left);
         Key(Qt::Key_Backspace, Qt::NoModifier, "\b");
       }, "int x;\nx =1;", 10},
      {"home, shift+end, type replaces", [&] {
         Key(Qt::Key_Home);
         Key(Qt::Key_End, Qt::ShiftModifier);
         Type("y");
       }, "int x;\ny", 8},
      {"ctrl+z undoes", [&] { Key(Qt::Key_Z, Qt::ControlModifier, QString(QChar(26))); }, "int x;\nx =1;", 12},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.input();
    EXPECT_EQ(Text(), step.text);
    EXPECT_EQ(Send(Message::GetCurrentPos), step.caret);
  }
  // A key-down that reaches the focused control is answered 0 and leaves the window open.
  Key(Qt::Key_End);
  // After End the caret is at 12, the end of the document. The raw key-down goes to the focused
  // editor, which moves the caret to 11.
  EXPECT_EQ(window->SendMessageW(ui::WM_KEYDOWN, ui::VK_LEFT, 0), 0);
  EXPECT_EQ(Send(Message::GetCurrentPos), 11);
  // Running the queue first means a close queued by the key-down would already have happened
  // before IsOpen is checked.
  uitest::Drain();
  EXPECT_TRUE(IsOpen());
  EXPECT_TRUE(widget->isVisible());
}

TEST_F(CodeWindowTest, MouseSelectionAndClipboard) {
  Open();
  SetText("alpha beta gamma\nsecond line\n");
  // Press on "beta", drag to its end, release.
  uitest::Press(widget, PointOf(6).x(), PointOf(6).y());
  uitest::Move(widget, PointOf(8).x(), PointOf(8).y(), Qt::LeftButton);
  uitest::Move(widget, PointOf(10).x(), PointOf(10).y(), Qt::LeftButton);
  uitest::Release(widget, PointOf(10).x(), PointOf(10).y());
  EXPECT_EQ(Selection(), std::make_pair(sptr_t(6), sptr_t(10)));
  EXPECT_EQ(window->GetFocus(), view);
  // Shift+click extends it.
  Click(PointOf(16), Qt::ShiftModifier);
  // Position 16 is the newline after "gamma", so the selection becomes "beta gamma".
  EXPECT_EQ(Selection(), std::make_pair(sptr_t(6), sptr_t(16)));

  Key(Qt::Key_C, Qt::ControlModifier, QString(QChar(3)));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "beta gamma");
  // Paste at the start of the second line.
  Click(PointOf(17));
  // Position 17 is the first character of "second line". A plain click collapses the selection
  // there.
  EXPECT_EQ(Selection(), std::make_pair(sptr_t(17), sptr_t(17)));
  Key(Qt::Key_V, Qt::ControlModifier, QString(QChar(22)));
  EXPECT_EQ(Text(), "alpha beta gamma\nbeta gammasecond line\n");
  // Cut takes the selection out and onto the clipboard.
  Send(Message::SetSelection, 0, 6);
  Key(Qt::Key_X, Qt::ControlModifier, QString(QChar(24)));
  EXPECT_EQ(Text(), "beta gamma\nbeta gammasecond line\n");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "alpha ");
}

TEST_F(CodeWindowTest, WheelAndScrollBarScrollTheEditor) {
  Open();
  // Long lines: the document holds more positions than its lines have pixels.
  std::string text;
  for (int i = 0; i < 200; ++i) text += "int value" + std::to_string(i) + " = " + std::string(80, '1') + ";\n";
  SetText(text);
  window->PaintInvalidated();
  ui::ScrollBar* bar = view->GetVerticalScrollBar();
  // The scroll test follows the platform's lines per wheel notch, so it does not depend on a fixed
  // step.
  const int lines = QGuiApplication::styleHints()->wheelScrollLines();
  const QPoint over = PointOf(0) + QPoint(100, 40);
  struct Step {
    const char* what;
    std::function<void()> input;
    int firstLine;
    sptr_t barPos;  // -1: the start of the top line
  } steps[] = {
      {"one notch towards the user", [&] { uitest::Wheel(widget, over.x(), over.y(), -120); }, lines, -1},
      {"two more notches", [&] {
         uitest::Wheel(widget, over.x(), over.y(), -120);
         uitest::Wheel(widget, over.x(), over.y(), -120);
       }, 3 * lines, -1},
      {"one notch away", [&] { uitest::Wheel(widget, over.x(), over.y(), 120); }, 2 * lines, -1},
      {"the bar dragged to a position inside line 150", [&] {
         // Setting a bar position inside a line scrolls to that line. The bar keeps the exact
         // position it was given until the next relayout.
         bar->SetScrollPos(Send(Message::PositionFromLine, 150) + 3);
       }, 150, Send(Message::PositionFromLine, 150) + 3},
      // The window is made narrower and taller: the view is placed again.
      {"resize", [&] {
         widget->resize(widget->width() - 100, widget->height() + 100);
         window->ArrangeNow();
       }, 150, -1},
      {"a notch over the bar", [&] {
         const ui::UiRect b = bar->GetPos();
         uitest::Wheel(widget, (b.left + b.right) / 2, (b.top + b.bottom) / 2, 120);
       }, 150 - lines, -1},
  };
  for (auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.input();
    EXPECT_EQ(Send(Message::GetFirstVisibleLine), step.firstLine);
    // The bar counts document positions: its range reaches the last line.
    EXPECT_EQ(bar->GetScrollRange(), Send(Message::PositionFromLine, 200));
    EXPECT_EQ(bar->GetScrollPos(),
              step.barPos >= 0 ? step.barPos : Send(Message::PositionFromLine, Send(Message::GetFirstVisibleLine)));
  }
  // The bar at its end shows the last lines.
  bar->SetScrollPos(bar->GetScrollRange());
  EXPECT_EQ(Send(Message::GetFirstVisibleLine) + Send(Message::LinesOnScreen), 201);
}

// Each way of closing must leave the window unregistered after the queue runs. OnClose must run
// exactly once, with the widget already hidden. Only Escape logs a HandleMessage warning.
TEST_F(CodeWindowTest, ClosingHidesTheWindowFirst) {
  struct Case {
    const char* what;
    std::function<void()> close;
    int warnings;
  } cases[] = {
      {"escape in the editor", [&] {
         Key(Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
         // Hidden at once; the close itself is queued.
         EXPECT_FALSE(widget->isVisible());
       }, 1},
      {"the window manager's close button", [&] { widget->close(); }, 0},
      {"dismiss", [&] {
         window->Dismiss();
         EXPECT_FALSE(widget->isVisible());
       }, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The log builds up over all three cases, so warnings are compared as a difference from before
    // the case.
    const int warningsBefore = CountLogged("WARN [gui::CodeWindow::HandleMessage@");
    // The counters are shared by every window that Open makes, so they are reset before each case.
    closes = 0;
    visibleAtClose = true;
    Open();
    SetText("text");
    c.close();
    uitest::Drain();
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(visibleAtClose);
    EXPECT_EQ(CountLogged("WARN [gui::CodeWindow::HandleMessage@") - warningsBefore, c.warnings);
  }
  // The log is never cleared between cases, so exactly one line over the whole test means only the
  // Escape case wrote it.
  EXPECT_EQ(CountLogged("] menu key escape, closing..."), 1);
}

TEST_F(CodeWindowTest, ParentIsTakenWhileItIsOpen) {
  auto* parent = new ui::Window;
  parent->Create(nullptr, std::string("parent"), ui::kWindowStyleTopLevel, 0, {}, false, ui::UiRect(0, 0, 300, 200));
  // Both windows are left for TearDown, which destroys every registered window.
  auto* withParent = new gui::CodeWindow(parent, "code", 0, 0);
  auto* afterParent = new gui::CodeWindow(parent, "code", 0, 0);
  withParent->Show(10, 10);
  EXPECT_EQ(withParent->GetParentWindow(), parent);
  // A parent that has ended is not used.
  parent->DestroyNow();
  afterParent->Show(20, 20);
  // Shown after its parent was destroyed, the window gets no parent but still builds its code
  // view.
  EXPECT_EQ(afterParent->GetParentWindow(), nullptr);
  EXPECT_NE(afterParent->GetCodeView(), nullptr);
}

TEST_F(CodeWindowTest, SkinWithoutTheContainerGivesAnEmptyWindow) {
  // This skin replaces the shipped one for this test only: it has no content_container.
  guitest::WriteSkin("CodeWindow.xml", R"(<Window size="300,200"><VBox name="other"/></Window>)");
  auto* empty = new gui::CodeWindow(nullptr, "code", 0, 0);
  empty->Show(10, 10);
  EXPECT_EQ(empty->GetCodeView(), nullptr);
  EXPECT_TRUE(empty->GetHostWidget()->isVisible());
  EXPECT_EQ(CountLogged("no vertical box \"content_container\""), 1);
  // A window without a code view must still lay out and paint.
  empty->PaintInvalidated();
}

TEST_F(CodeWindowTest, WindowNeverShownIsDeletedByItsOwner) {
  auto* unshown = new gui::CodeWindow(nullptr, "code", 0, 0);
  // Without Show there is no native handle and no view, and plain delete must still free the
  // window.
  EXPECT_EQ(unshown->GetHWND(), nullptr);
  EXPECT_EQ(unshown->GetCodeView(), nullptr);
  delete unshown;
}

}  // namespace
