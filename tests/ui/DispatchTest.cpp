// Qt input through the real host widget: messages to HandleMessage, then events to controls.
#include <gtest/gtest.h>

#include <QInputMethodEvent>

#include "ui/QtKeyTable.h"
#include "ui/ScrollableBox.h"
#include "ui/UiTestSupport.h"
#include "ui/WinMessages.h"
#include "ui/WindowImplBase.h"

namespace {

using uitest::EventLog;

// A fixed height fixes each control's vertical span in the root column.
ui::Control* Named(const char* name, int height) {
  auto* c = new ui::Control;
  c->SetName(name);
  c->SetFixedHeight(height);
  return c;
}

// Root column: a (0..50), b (50..100), s: a scrollable box (100..200) holding ten 30 px rows.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* root = new ui::VBox;
    root->SetName("root");
    a = Named("a", 50);
    b = Named("b", 50);
    // Only the vertical scroll bar is enabled.
    s = new ui::ScrollableBox(new ui::VLayout);
    s->SetName("s");
    s->EnableScrollBar(true, false);
    root->Add(a);
    root->Add(b);
    root->Add(s);
    // Ten 30 px rows give 300 px of content in the box's 100 px.
    for (int i = 0; i < 10; ++i) s->Add(Named(("row" + std::to_string(i)).c_str(), 30));
    // Kept to check its position after scrolling.
    row0 = static_cast<ui::Control*>(s->GetItemAt(0));
    window = uitest::MakeWindow(root, 200, 200);
    host = window->GetHostWidget();
    // Only these four controls are watched, so the root and the other rows never show in the log.
    for (ui::Control* c : {a, b, row0, static_cast<ui::Control*>(s)}) log.Watch(c);
  }
  void TearDown() override { window->DestroyNow(); }

  ui::Window* window = nullptr;
  QWidget* host = nullptr;
  ui::Control *a = nullptr, *b = nullptr, *row0 = nullptr;
  ui::ScrollableBox* s = nullptr;
  EventLog log;
};

TEST_F(DispatchTest, EventTable) {
  struct Step {
    const char* what;
    std::function<void(QWidget*)> input;
    const char* events;
  };
  // Steps run in order and depend on what earlier steps left behind: the hovered control, focus,
  // the held button and the scroll position. Only the first wheel step scrolls, so the final
  // position comes from one notch.
  const Step steps[] = {
      {"enter a", [](QWidget* w) { uitest::Move(w, 10, 10); }, "a:15 a:14"},
      {"move within a", [](QWidget* w) { uitest::Move(w, 12, 10); }, "a:14"},
      {"a to b: leave before enter", [](QWidget* w) { uitest::Move(w, 10, 60); }, "a:16 b:15 b:14"},
      {"press b: focus, then down", [](QWidget* w) { uitest::Press(w, 10, 60); }, "b:36 b:18"},
      {"held: moves stay with b", [](QWidget* w) { uitest::Move(w, 10, 20, Qt::LeftButton); }, "b:14"},
      {"release outside: no click", [](QWidget* w) { uitest::Release(w, 10, 20); }, "b:19 b:16 a:15"},
      {"press and release inside a: click", [](QWidget* w) { uitest::Press(w, 10, 10); uitest::Release(w, 10, 10); },
       "b:37 a:36 a:18 a:19 a:41"},
      {"double click", [](QWidget* w) { uitest::DoubleClick(w, 10, 10); }, "a:18 a:19 a:41 a:22 a:19 a:41"},
      {"right button on b", [](QWidget* w) { uitest::Press(w, 10, 60, Qt::RightButton); uitest::Release(w, 10, 60, Qt::RightButton); },
       "a:16 b:15 a:37 b:36 b:20 b:21"},
      {"wheel on a row bubbles to the scroll box", [](QWidget* w) { uitest::Wheel(w, 10, 110, -120); }, "row0:24 s:50"},
      {"wheel outside any scroll box: nothing scrolls", [](QWidget* w) { uitest::Wheel(w, 10, 10, -120); }, "a:24"},
  };
  // SCOPED_TRACE labels any failure with the step's name; the log is cleared before each step so
  // it holds only that step's events.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    log.Clear();
    step.input(host);
    EXPECT_EQ(log.Joined(), step.events);
  }
  EXPECT_EQ(s->GetScrollPos().cy, 60);  // 3 lines of 20 px per notch
}

// The point (7, 9) lies inside a.
TEST_F(DispatchTest, EventRecordsCarryPointsButtonsAndCodes) {
  uitest::Press(host, 7, 9);
  ASSERT_FALSE(log.events.empty());
  const ui::EventArgs& down = log.events.back();
  EXPECT_EQ(down.Type, ui::kEventMouseButtonDown);
  EXPECT_EQ(down.pSender, a);
  EXPECT_EQ(down.ptMouse, (ui::UiPoint{7, 9}));
  EXPECT_EQ(down.button, ui::kMouseButtonLeft);
  // lParam packs the same client point through MakeLParam.
  EXPECT_EQ(down.lParam, ui::MakeLParam(7, 9));
  // wParam carries the button-state flags, so the left button's bit is set on its own down event.
  EXPECT_TRUE(down.wParam & ui::MK_LBUTTON);
  uitest::Release(host, 7, 9);

  // Each key yields a key-down, then `chars` character events, then a key-up, hence the expected
  // count of 2 + chars. Delete brings text but no character event, while Escape brings one.
  struct KeyCase {
    int qtKey;
    Qt::KeyboardModifiers mods;
    QString text;
    uint64_t vk;
    bool extended;
    int chars;  // character events expected
  } keys[] = {
      {Qt::Key_A, Qt::ShiftModifier, "A", 'A', false, 1},
      {Qt::Key_Return, Qt::NoModifier, "\r", ui::VK_RETURN, false, 1},
      {Qt::Key_Left, Qt::NoModifier, "", ui::VK_LEFT, true, 0},
      {Qt::Key_F5, Qt::NoModifier, "", ui::VK_F1 + 4, false, 0},
      {Qt::Key_Delete, Qt::NoModifier, "\x7f", ui::VK_DELETE, true, 0},
      {Qt::Key_Escape, Qt::NoModifier, "\x1b", ui::VK_ESCAPE, false, 1},
      {Qt::Key_5, Qt::KeypadModifier, "5", ui::VK_NUMPAD0 + 5, false, 1},
      {Qt::Key_Semicolon, Qt::NoModifier, ";", ui::VK_OEM_1, false, 1},
  };
  for (const KeyCase& k : keys) {
    SCOPED_TRACE(k.vk);
    log.Clear();
    uitest::Key(host, k.qtKey, k.mods, k.text);
    ASSERT_EQ(log.events.size(), size_t(2 + k.chars)) << log.Joined();
    EXPECT_EQ(log.events[0].Type, ui::kEventKeyDown);
    EXPECT_EQ(log.events[0].wParam, k.vk);
    // Bit 24 of a key-down's lParam is the extended-key flag, set here only for the arrow and
    // Delete.
    EXPECT_EQ(bool(log.events[0].lParam & (1 << 24)), k.extended);
    if (k.chars) {
      EXPECT_EQ(log.events[1].Type, ui::kEventChar);
      EXPECT_EQ(log.events[1].chKey, k.text.at(0).unicode());
    }
    EXPECT_EQ(log.events.back().Type, ui::kEventKeyUp);
  }
}

TEST_F(DispatchTest, ModifierStateIsSeenWhileAKeyIsHeld) {
  // The click gives a the focus, so the keys below go to a.
  uitest::Press(host, 10, 10);
  uitest::Release(host, 10, 10);
  // shiftDown starts true, so its expected false also proves the handler ran.
  bool ctrlDown = false, shiftDown = true;
  a->AttachEvent(ui::kEventKeyDown, [&](const ui::EventArgs& e) {
    if (e.wParam == 'C') {
      // A negative key state means the key is down.
      ctrlDown = ui::GetKeyState(ui::VK_CONTROL) < 0;
      shiftDown = ui::GetKeyState(ui::VK_SHIFT) < 0;
    }
    return true;
  });
  // The final false leaves Ctrl down; it goes up only with the KeyRelease sent below, so C is
  // pressed while Ctrl is held.
  uitest::Key(host, Qt::Key_Control, Qt::ControlModifier, "", false);
  uitest::Key(host, Qt::Key_C, Qt::ControlModifier, "\x03");
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
  QCoreApplication::sendEvent(host, &up);
  EXPECT_TRUE(ctrlDown);
  EXPECT_FALSE(shiftDown);
  // Once Ctrl is released its state reads up again.
  EXPECT_FALSE(ui::GetKeyState(ui::VK_CONTROL) < 0);
}

// Alt is what the key event says: AltGr (a level shift) is no Alt, and an Alt let go while another window had the
// keyboard is up with the next key.
TEST_F(DispatchTest, AltIsThatOfTheKeyEventItself) {
  uitest::Press(host, 10, 10);
  uitest::Release(host, 10, 10);
  std::string seen;
  // Records every key-type event of a except Alt itself, each with whether Alt read as down at
  // that moment.
  a->AttachEvent(ui::kEventAll, [&](const ui::EventArgs& e) {
    const bool key = e.Type == ui::kEventKeyDown || e.Type == ui::kEventSystemKey || e.Type == ui::kEventChar;
    if (key && e.wParam != ui::VK_MENU)
      seen += std::to_string(e.Type) + (ui::GetKeyState(ui::VK_MENU) < 0 ? "+alt " : " ");
    return true;
  });
  // AltGr held, then q typing "@": no key of its own, a character without Alt.
  uitest::Key(host, Qt::Key_AltGr, Qt::GroupSwitchModifier, "", false);
  uitest::Key(host, Qt::Key_At, Qt::GroupSwitchModifier, "@");
  QKeyEvent altGrUp(QEvent::KeyRelease, Qt::Key_AltGr, Qt::NoModifier);
  QCoreApplication::sendEvent(host, &altGrUp);
  // Two records, neither with Alt down, and none for the AltGr key itself.
  EXPECT_EQ(seen, "8 10 ");
  // Alt pressed, let go elsewhere; then a plain key.
  seen.clear();
  // Alt stays down, and no release is ever sent to this window.
  uitest::Key(host, Qt::Key_Alt, Qt::AltModifier, "", false);
  uitest::Key(host, Qt::Key_1, Qt::AltModifier, "1");
  // The plain key carries no Alt modifier, so from this event on Alt reads as up, although no
  // release was seen.
  uitest::Key(host, Qt::Key_A, Qt::NoModifier, "a");
  EXPECT_EQ(seen, "11+alt 10+alt 8 10 ");
}

TEST_F(DispatchTest, ImeCompositionStartsCommitsAndEnds) {
  uitest::Press(host, 10, 10);
  uitest::Release(host, 10, 10);
  log.Clear();
  // The preedit string is kept as the window's composition text.
  QInputMethodEvent preedit("ni", {});
  QCoreApplication::sendEvent(host, &preedit);
  EXPECT_EQ(window->GetImeCompositionText(), u"ni");
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("你"));
  QCoreApplication::sendEvent(host, &commit);
  EXPECT_EQ(log.Joined(), "a:48 a:10 a:49");
  // The middle event carries the committed character, U+4F60.
  EXPECT_EQ(log.events[1].chKey, 0x4F60);
  EXPECT_EQ(window->GetImeResultText(), u"你");
}

// Handlers run in the order they were attached; stopPropagation in the second keeps the third from
// running.
TEST_F(DispatchTest, HandlersRunInOrderAndStopPropagation) {
  std::string order;
  b->AttachClick([&](const ui::EventArgs&) { order += "1"; return true; });
  b->AttachClick([&](const ui::EventArgs& e) { order += "2"; e.stopPropagation(); return true; });
  b->AttachClick([&](const ui::EventArgs&) { order += "3"; return true; });
  uitest::Press(host, 10, 60);
  uitest::Release(host, 10, 60);
  EXPECT_EQ(order, "12");
  // A handler answering false keeps the event from the control's own handling (no pushed state).
  a->AttachEvent(ui::kEventMouseButtonDown, [](const ui::EventArgs&) { return false; });
  uitest::Press(host, 10, 10);
  EXPECT_NE(a->GetState(), ui::kControlStatePushed);
  uitest::Release(host, 10, 10);
}

TEST_F(DispatchTest, CursorFollowsTheHoveredControl) {
  b->SetCursorType(ui::kCursorHand);
  uitest::Move(host, 10, 60);
  EXPECT_EQ(host->cursor().shape(), Qt::PointingHandCursor);
  uitest::Move(host, 10, 10);
  EXPECT_EQ(host->cursor().shape(), Qt::ArrowCursor);
  a->SetCursorType(ui::kCursorIBeam);  // at once while hovered
  EXPECT_EQ(host->cursor().shape(), Qt::IBeamCursor);
}

TEST_F(DispatchTest, ScrollBarDragAndRange) {
  ui::ScrollBar* bar = s->GetVerticalScrollBar();
  ASSERT_TRUE(bar->IsVisible());
  EXPECT_EQ(bar->GetScrollRange(), 200);  // 300 content in 100
  // The bar is 10 px wide at the box's right edge and spans the box's full height, 100 to 200.
  EXPECT_EQ(bar->GetPos(), ui::UiRect(190, 100, 200, 200));
  ui::UiRect thumb = bar->GetThumbRect();
  // 100 * 100 / 300 = 33 px of thumb, leaving 100 - 33 = 67 px of free track.
  EXPECT_EQ(thumb.GetHeight(), 33);
  uitest::Press(host, 195, thumb.top + 5);
  // Dragging the thumb over all 67 free pixels moves the scroll position to the end of its 200 px
  // range.
  uitest::Move(host, 195, thumb.top + 5 + 67, Qt::LeftButton);  // the whole free track
  uitest::Release(host, 195, thumb.top + 5 + 67);
  EXPECT_EQ(s->GetScrollPos().cy, 200);
  // row0 sits at the box's top, 100, moved up by the 200 px scrolled.
  EXPECT_EQ(row0->GetPos().top, 100 - 200);
  // y = 101 is on the track above the thumb, which is now at the bottom, so one 100 px page takes
  // 200 down to 100.
  uitest::Press(host, 195, 101);  // on the track above the thumb: one page up
  uitest::Release(host, 195, 101);
  EXPECT_EQ(s->GetScrollPos().cy, 100);
  s->SetScrollPosY(1000);
  // A position past the range is clamped to 200.
  EXPECT_EQ(s->GetScrollPos().cy, 200);
}

// Messages as HandleMessage and the On... hooks see them.
class RecordingWindow : public ui::WindowImplBase {
 public:
  // Each message in the order it arrived, with its parameters.
  std::vector<std::tuple<ui::UINT, ui::WPARAM, ui::LPARAM>> messages;
  // Records, then forwards, so the window's normal handling goes on.
  ui::LRESULT HandleMessage(ui::UINT msg, ui::WPARAM w, ui::LPARAM l) override {
    messages.emplace_back(msg, w, l);
    return WindowImplBase::HandleMessage(msg, w, l);
  }
  bool Saw(ui::UINT msg, ui::WPARAM w, ui::LPARAM l) const {
    return std::find(messages.begin(), messages.end(), std::make_tuple(msg, w, l)) != messages.end();
  }
};

TEST(Messages, QtInputBecomesWin32Messages) {
  auto* w = new RecordingWindow;
  w->Create(nullptr, std::string("rec"), ui::kWindowStyleTopLevel, 0, {}, false, ui::UiRect(0, 0, 100, 100));
  w->ShowWindow();
  QWidget* host = w->GetHostWidget();
  // Holding Ctrl during the press adds MK_CONTROL to wParam.
  uitest::Press(host, 3, 4, Qt::LeftButton, Qt::ControlModifier);
  uitest::Release(host, 3, 4);
  uitest::Wheel(host, 5, 6, 240);
  uitest::Key(host, Qt::Key_B, Qt::NoModifier, "b");
  QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(host, &out);
  EXPECT_TRUE(w->Saw(ui::WM_LBUTTONDOWN, ui::MK_LBUTTON | ui::MK_CONTROL, ui::MakeLParam(3, 4)));
  // No button is down at the release, so wParam is 0.
  EXPECT_TRUE(w->Saw(ui::WM_LBUTTONUP, 0, ui::MakeLParam(3, 4)));
  // Unlike the button messages, the wheel message's point is in screen coordinates, hence
  // mapToGlobal.
  QPoint g = host->mapToGlobal(QPoint(5, 6));
  EXPECT_TRUE(w->Saw(ui::WM_MOUSEWHEEL, ui::MakeWheelWParam(240, 0), ui::MakeLParam(g.x(), g.y())));
  // A negative delta reads back unchanged, so its sign survives the packing.
  EXPECT_EQ(ui::GetWheelDelta(ui::MakeWheelWParam(-120, 0)), -120);
  bool keyDown = false, keyUp = false;
  for (const auto& [msg, wp, lp] : w->messages) {
    // Win32 key lParam: bit 0 holds the repeat count of 1, and bit 31 is clear on a press; on a
    // release, bits 30 and 31 are both set.
    if (msg == ui::WM_KEYDOWN && wp == 'B') keyDown = (lp & 1) && !(lp & (1LL << 31));
    if (msg == ui::WM_KEYUP && wp == 'B') keyUp = (lp & (1LL << 30)) && (lp & (1LL << 31));
  }
  EXPECT_TRUE(keyDown);
  EXPECT_TRUE(keyUp);
  // WM_CHAR carries the lParam that KeyLParam builds for B with no extended or state flags.
  EXPECT_TRUE(w->Saw(ui::WM_CHAR, 'b', ui::KeyLParam(ui::VirtualKeyFromQt(Qt::Key_B, {}), 0, false, false)));
  // Losing focus gives WM_KILLFOCUS with both parameters zero.
  EXPECT_TRUE(w->Saw(ui::WM_KILLFOCUS, 0, 0));
  w->DestroyNow();
}

// With Ctrl or Alt, a key whose character is no Latin letter is its physical key (the X key code) in the US
// layout; Latin letters, keypad keys and keys without a character keep their own codes, and plain keys type.
TEST(Messages, ChordsAreThoseOfThePhysicalKeys) {
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, alt = Qt::AltModifier;
  struct Case {
    const char* what;
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    quint32 keycode;
    int code;
  };
  // Without Ctrl or Alt, the Hebrew apostrophe and the Thai mark keep their own codes, while the
  // Russian letter still gives B.
  const Case cases[] = {
      {"Thai combining mark on Y", 0x0E31, ctrl, 29, 'Y'},
      {"Thai combining mark on B", 0x0E34, ctrl, 56, 'B'},
      {"Hebrew apostrophe on W", Qt::Key_Apostrophe, ctrl, 25, 'W'},
      {"a key of several characters on B", 0, ctrl, 56, 'B'},
      {"Arabic ligature on B", 0xFEFB, ctrl, 56, 'B'},
      {"Thai letter on 1 with Alt", 0x0E45, alt, 10, '1'},
      {"French ampersand on 1 with Alt", Qt::Key_Ampersand, alt, 10, '1'},
      {"Hebrew letter with Ctrl and Shift", 0x05E0, ctrl | Qt::ShiftModifier, 56, 'B'},
      {"German Z on the Y key stays Z", Qt::Key_Z, ctrl, 29, 'Z'},
      {"Latin letter of no code stays", 0xDC, ctrl, 34, 0},
      {"keypad star", Qt::Key_Asterisk, ctrl | Qt::KeypadModifier, 63, ui::VK_MULTIPLY},
      {"space", Qt::Key_Space, ctrl, 65, ui::VK_SPACE},
      {"arrow", Qt::Key_Left, ctrl, 113, ui::VK_LEFT},
      {"Hebrew apostrophe typed without Ctrl", Qt::Key_Apostrophe, {}, 25, ui::VK_OEM_7},
      {"Thai combining mark typed without Ctrl", 0x0E31, {}, 29, 0},
      {"Russian letter typed without Ctrl", 0x0418, {}, 56, 'B'},
  };
  // Only the code is compared, against the code for the key at that key code.
  for (const Case& c : cases)
    EXPECT_EQ(ui::VirtualKeyFromQt(c.qtKey, c.modifiers, c.keycode).code, c.code) << c.what;
}

}  // namespace
