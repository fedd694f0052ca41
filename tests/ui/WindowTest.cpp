// Invalidation, the close sequence, the end of the program's windows, the destruction hook and the layout report.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPointer>
#include <functional>
#include <QRegion>
#include <cmath>
#include <set>

#include "common/DestroyHook.h"
#include "gfx/TextLayout.h"
#include "ui/ColorUtil.h"
#include "ui/GlobalManager.h"
#include "ui/Label.h"
#include "ui/LayoutReport.h"
#include "ui/UiTestSupport.h"
#include "ui/WinMessages.h"
#include "ui/WindowImplBase.h"
#include "ui/WindowShadow.h"

namespace {

// Counts its paints and the rectangles it was asked to paint.
class PaintCounter : public ui::Control {
 public:
  int paints = 0;
  ui::UiRect lastPaint;
  void Paint(ui::RenderContext* context, const ui::UiRect& rcPaint) override {
    ++paints;
    lastPaint = rcPaint;
    ui::Control::Paint(context, rcPaint);
  }
};

TEST(Invalidate, OnlyTheInvalidatedRectangleIsRepainted) {
  auto* root = new ui::HBox;
  auto* left = new PaintCounter;
  auto* right = new PaintCounter;
  left->SetBkColor(std::string("#FF0000FF"));
  right->SetBkColor(std::string("#FF00FF00"));
  root->Add(left);
  root->Add(right);
  ui::Window* w = uitest::MakeWindow(root, 100, 50);
  EXPECT_EQ(left->paints, 1);
  EXPECT_EQ(right->paints, 1);
  EXPECT_TRUE(w->PaintInvalidated().empty());  // nothing new

  // Change the right pixels behind the toolkit's back: a repaint of the left half must not touch them.
  QImage& buffer = const_cast<QImage&>(w->GetBackBuffer());
  buffer.setPixelColor(75, 25, Qt::black);
  left->SetBkColor(std::string("#FFFF0000"));  // invalidates the left control
  std::vector<ui::UiRect> painted = w->PaintInvalidated();
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(painted[0], ui::UiRect(0, 0, 50, 50));
  EXPECT_EQ(left->paints, 2);
  EXPECT_EQ(right->paints, 1);
  EXPECT_EQ(left->lastPaint, ui::UiRect(0, 0, 50, 50));
  EXPECT_EQ(w->GetBackBuffer().pixelColor(25, 25).rgba(), 0xFFFF0000u);
  EXPECT_EQ(w->GetBackBuffer().pixelColor(75, 25).rgba(), 0xFF000000u);

  // Through Qt: a paint event of the host repaints what was invalidated and shows the buffer.
  right->Invalidate();
  QImage shown = w->GetHostWidget()->grab().toImage();
  EXPECT_EQ(right->paints, 2);
  EXPECT_EQ(shown.pixelColor(75, 25).rgba(), 0xFF00FF00u);
  w->DestroyNow();
}

class ClosingWindow : public ui::WindowImplBase {
 public:
  static inline int closes = 0;
  static inline int destroyed = 0;
  ~ClosingWindow() override { ++destroyed; }
  ui::LRESULT OnClose(ui::UINT msg, ui::WPARAM w, ui::LPARAM l, bool& handled) override {
    ++closes;
    return WindowImplBase::OnClose(msg, w, l, handled);
  }
  // A popup that hides and closes itself when it loses the focus (hiding makes it lose the focus again).
  ui::LRESULT HandleMessage(ui::UINT msg, ui::WPARAM w, ui::LPARAM l) override {
    if (msg == ui::WM_KILLFOCUS && IsPopup()) {
      ShowWindow(false, false);
      if (!hidingLostFocus_) {  // as hiding a focused window does
        hidingLostFocus_ = true;
        QFocusEvent again(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QCoreApplication::sendEvent(GetHostWidget(), &again);
      }
      Close(1);
      return 0;
    }
    return WindowImplBase::HandleMessage(msg, w, l);
  }

 private:
  bool hidingLostFocus_ = false;
};

ClosingWindow* Open(bool popup, ui::Window* parent = nullptr) {
  auto* w = new ClosingWindow;
  w->Create(parent, std::string("closing"), popup ? ui::kWindowStylePopup : ui::kWindowStyleTopLevel, 0, {}, false,
            ui::UiRect(0, 0, 80, 60));
  w->ShowWindow(true, !popup);
  return w;
}

class CloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClosingWindow::closes = ClosingWindow::destroyed = 0;
    ui::GlobalManager::SetLastWindowClosedCallback([this] { ++lastClosed; });
  }
  void TearDown() override {
    ui::GlobalManager::SetLastWindowClosedCallback(nullptr);
    for (ui::Window* w : ui::GlobalManager::GetWindows()) w->DestroyNow();
  }
  int lastClosed = 0;
};

TEST_F(CloseTest, CloseIsQueuedRunsOnCloseOnceAndEndsTheWindow) {
  ClosingWindow* w = Open(false);
  Open(false);  // a second top-level window keeps the program going
  w->Close(0);
  w->Close(0);  // already closing: dropped
  EXPECT_EQ(ClosingWindow::closes, 0);  // queued, not run inside Close
  uitest::Drain();
  EXPECT_EQ(ClosingWindow::closes, 1);
  EXPECT_EQ(ClosingWindow::destroyed, 1);
  EXPECT_EQ(lastClosed, 0);
}

TEST_F(CloseTest, PopupLosingFocusWhileClosingClosesOnce) {
  ClosingWindow* owner = Open(false);
  ClosingWindow* popup = Open(true, owner);
  QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(popup->GetHostWidget(), &out);
  uitest::Drain();
  EXPECT_EQ(ClosingWindow::closes, 1);
  EXPECT_EQ(ClosingWindow::destroyed, 1);
  EXPECT_EQ(lastClosed, 0);  // a popup is not a top-level window
  owner->Close(0);
  uitest::Drain();
  EXPECT_EQ(lastClosed, 1);  // the last top-level window
}

TEST_F(CloseTest, NoDeletionWhileAHandlerRuns) {
  auto* root = new ui::VBox;
  auto* button = new ui::Control;
  root->Add(button);
  ui::Window* w = uitest::MakeWindow(root, 50, 50);
  bool stillThere = false;
  button->AttachClick([&](const ui::EventArgs& e) {
    w->SendMessageW(ui::WM_CLOSE, 0, 0);        // ends the window...
    root->RemoveAll();                          // ...and removes the control being dispatched to
    stillThere = e.pSender->GetName().empty();  // both still usable here
    return true;
  });
  uitest::Press(w->GetHostWidget(), 5, 5);
  uitest::Release(w->GetHostWidget(), 5, 5);
  EXPECT_TRUE(stillThere);
  EXPECT_TRUE(ui::GlobalManager::GetWindows().empty());
  uitest::Drain();
  EXPECT_EQ(lastClosed, 1);
}

TEST_F(CloseTest, AControlRemovedInAHandlerIsNoBoxsToTakeBeforeItGoes) {
  auto* root = new ui::VBox;
  auto* button = new ui::Control;
  auto* other = new ui::VBox;
  root->Add(button);
  root->Add(other);
  ui::Window* w = uitest::MakeWindow(root, 50, 50);
  bool taken = true;
  button->AttachClick([&](const ui::EventArgs&) {
    root->Remove(button);         // deleted once the handler is done
    taken = other->Add(button);  // a box holding it then would paint a freed control
    return true;
  });
  uitest::Press(w->GetHostWidget(), 5, 5);
  uitest::Release(w->GetHostWidget(), 5, 5);
  uitest::Drain();
  EXPECT_FALSE(taken);
  EXPECT_EQ(other->GetCount(), 0u);
  w->Invalidate(ui::UiRect(0, 0, 50, 50));
  w->PaintInvalidated();
  w->DestroyNow();
}

std::set<const void*>* gDestroyed = nullptr;

// Lets the program run until `done`, for up to 10 s.
bool PumpUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

TEST_F(CloseTest, AShadowFollowsItsWindowNeverCoversItAndGoesWithIt) {
  auto* w = new ClosingWindow;
  w->SetShadowAttached(true);  // asked for before the window exists
  w->Create(nullptr, std::string("shadowed"), ui::kWindowStylePopup, 0, {}, false, ui::UiRect(100, 80, 180, 140));
  ui::WindowShadow* shadow = w->GetShadow();
  ASSERT_NE(shadow, nullptr);
  EXPECT_FALSE(shadow->IsSoft());  // nothing composites the offscreen platform
  EXPECT_TRUE(shadow->GetScreenRegion().isEmpty());  // not shown before its window shows
  w->ShowWindow(true, false);
  const ui::UiRect m = shadow->GetMargins();
  // Whether the shadow lies around the window at `r`, inside its margins and leaving the window free.
  const auto around = [&](const QRect& r) {
    const QRect bounds = r.adjusted(-m.left, -m.top, m.right, m.bottom);
    const QRegion region = shadow->GetScreenRegion();
    return shadow->GetBounds() == bounds && !region.isEmpty() && region.intersected(r).isEmpty() &&
           (region - QRegion(bounds)).isEmpty();
  };
  EXPECT_TRUE(PumpUntil([&] { return around(QRect(100, 80, 80, 60)); }));
  // The window keeps its own size; with the shadow it reaches as far as the shadow.
  EXPECT_EQ(w->GetClientRect(), ui::UiRect(0, 0, 80, 60));
  EXPECT_EQ(w->GetPos(), ui::UiRect(100, 80, 180, 140));
  EXPECT_EQ(w->GetPos(true), ui::UiRect(100 - m.left, 80 - m.top, 180 + m.right, 140 + m.bottom));

  w->SetPos(ui::UiRect(300, 200, 400, 250), false, 0);
  EXPECT_TRUE(PumpUntil([&] { return around(QRect(300, 200, 100, 50)); }));
  // A rectangle that holds the shadow: the window takes what the shadow leaves of it.
  w->SetPos(ui::UiRect(10, 10, 210, 110), false, 0, nullptr, true);
  EXPECT_TRUE(PumpUntil([&] { return w->GetPos(true) == ui::UiRect(10, 10, 210, 110); }));
  EXPECT_TRUE(PumpUntil([&] { return around(QRect(10 + m.left, 10 + m.top, 200 - m.left - m.right, 100 - m.top - m.bottom)); }));

  w->ShowWindow(false);
  EXPECT_TRUE(shadow->GetScreenRegion().isEmpty());
  w->ShowWindow(true, false);
  EXPECT_FALSE(shadow->GetScreenRegion().isEmpty());

  // Asked away and back after Create.
  w->SetShadowAttached(false);
  EXPECT_EQ(w->GetShadow(), nullptr);
  EXPECT_EQ(w->GetPos(true), w->GetPos());
  w->SetShadowAttached(true);
  ASSERT_NE(w->GetShadow(), nullptr);
  EXPECT_FALSE(w->GetShadow()->GetScreenRegion().isEmpty());

  QPointer<ui::WindowShadow> alive(w->GetShadow());
  w->Close(0);
  uitest::Drain();
  EXPECT_EQ(ClosingWindow::destroyed, 1);
  EXPECT_TRUE(alive.isNull());
}

TEST(Invalidate, ALabelsNewTextRepaintsWhatMovedNotTheWindow) {
  // A status line: a label as wide as its text, a control after it; a large control below.
  auto* root = new ui::VBox;
  auto* status = new ui::HBox;
  status->SetFixedHeight(20, false);
  auto* label = new ui::Label;
  label->SetFixedWidth(ui::DUI_LENGTH_AUTO, false);
  label->SetUTF8Text("Saved");
  auto* after = new PaintCounter;
  auto* below = new PaintCounter;
  status->Add(label);
  status->Add(after);
  root->Add(status);
  root->Add(below);
  ui::Window* w = uitest::MakeWindow(root, 300, 200);
  ASSERT_TRUE(w->PaintInvalidated().empty());
  const ui::UiRect before = after->GetPos();

  label->SetUTF8Text("Saving changes");
  QRegion painted;
  for (const ui::UiRect& r : w->PaintInvalidated()) painted += QRect(r.left, r.top, r.GetWidth(), r.GetHeight());
  EXPECT_NE(after->GetPos(), before) << "the control after the label moved";
  EXPECT_EQ(painted, QRegion(0, 0, 300, 20)) << "the status line, which moved, and nothing else";
  EXPECT_EQ(below->paints, 1);
  w->DestroyNow();
}

TEST(Invalidate, AControlShownAgainAtItsOldPlaceIsRepaintedWhole) {
  // A row of two controls, the second with a gap before it (as a toolbar's rule has); the first is hidden and
  // shown again, and comes back to the place it had.
  auto* root = new ui::HBox;
  auto* first = new PaintCounter;
  auto* second = new PaintCounter;
  first->SetFixedWidth(30, false);
  second->SetFixedWidth(30, false);
  second->SetMargin(ui::UiRect(10, 0, 0, 0), false);
  first->SetBkColor(std::string("#FFFF0000"));
  second->SetBkColor(std::string("#FF00FF00"));
  root->Add(first);
  root->Add(second);
  ui::Window* w = uitest::MakeWindow(root, 300, 100);
  w->PaintInvalidated();
  const ui::UiRect place = first->GetPos();
  first->SetVisible(false);
  w->PaintInvalidated();
  EXPECT_EQ(QColor(w->GetBackBuffer().pixel(5, 50)), QColor(Qt::white)) << "the hidden control is still shown";
  first->SetVisible(true);
  w->PaintInvalidated();
  ASSERT_EQ(first->GetPos(), place);
  for (int x : {2, 15, 28})
    EXPECT_EQ(QColor(w->GetBackBuffer().pixel(x, 50)), QColor(Qt::red)) << "not painted at " << x;
  w->DestroyNow();
}

// Rows of the picture's rectangle that have text on them (pixels clearly darker than the background).
int TextRows(const QImage& shot, const QRect& r) {
  int rows = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    bool ink = false;
    for (int x = r.left(); x <= r.right() && !ink; ++x) ink = qGray(shot.pixel(x, y)) < 120;
    rows += ink ? 1 : 0;
  }
  return rows;
}

TEST(Label, AWrappedLabelIsAsTallAsItsLinesUpToItsLimitAndWhatIsBelowMovesDown) {
  // The height of a line, unrounded: the band's lines stack at it.
  const double line = QFontMetricsF(gfx::FontTable::Get("system_13").qfont()).height();
  const std::string word = "message ";
  struct Case {
    const char* name;
    int words;
    int lines;  // shown
  };
  // Twelve words take a few lines of the band's 368 pixels.
  std::string twelve;
  for (int i = 0; i < 12; ++i) twelve += word;
  const int few = int(std::lround(gfx::MeasureTextInRect(QString::fromStdString(twelve), "system_13", 0, 368).height() / line));
  ASSERT_GT(few, 1);
  ASSERT_LT(few, 4);
  for (const Case& c : {Case{"one line", 3, 1}, Case{"a few lines", 12, few}, Case{"cut after four", 400, 4}}) {
    SCOPED_TRACE(c.name);
    // A band over the width of the window, and a page below it.
    auto* root = new ui::VBox;
    auto* band = new ui::Label;
    for (const auto& [name, value] : {std::pair{L"height", L"auto"}, {L"singleline", L"false"}, {L"maxlines", L"4"},
                                      {L"textpadding", L"16,8,16,8"}, {L"font", L"system_13"},
                                      {L"bkcolor", L"#FFFFFFFF"}, {L"normaltextcolor", L"#FF000000"}})
      band->SetAttribute(name, value);
    std::string text;
    for (int i = 0; i < c.words; ++i) text += word;
    band->SetUTF8Text(text);
    auto* page = new ui::Control;
    page->SetBkColor(std::string("#FF2040C0"));
    root->Add(band);
    root->Add(page);
    ui::Window* w = uitest::MakeWindow(root, 400, 300);
    w->PaintInvalidated();
    const QImage shot = w->GetHostWidget()->grab().toImage();
    const int height = band->GetPos().GetHeight();
    EXPECT_NEAR(height, 16 + c.lines * line, 1.5) << "the band is not as tall as its lines";
    EXPECT_EQ(page->GetPos().top, band->GetPos().bottom) << "the page is not right below the band";
    // Each line has text on it, and the page starts below the last one.
    for (int i = 0; i < c.lines; ++i)
      EXPECT_GT(TextRows(shot, QRect(16, 8 + int(i * line), 368, int(line) - 1)), 3) << "line " << i + 1 << " is empty";
    EXPECT_EQ(QColor(shot.pixel(200, band->GetPos().bottom + 2)), QColor(0x20, 0x40, 0xC0));
    w->DestroyNow();
  }
}

TEST(DestroyHook, EveryToolkitObjectReportsItsEnd) {
  std::set<const void*> seen;
  gDestroyed = &seen;
  lifetime::SetDestroyListener([](const void* o) { gDestroyed->insert(o); });
  auto* box = new ui::VBox;
  auto* child = new ui::Control;
  box->Add(child);
  auto* w = new ui::Window;
  w->Create(nullptr, std::string("hook"), ui::kWindowStyleTopLevel);
  w->AttachRoot(box);
  const void* wp = w;
  w->DestroyNow();
  lifetime::SetDestroyListener(nullptr);
  EXPECT_TRUE(seen.count(wp));
  EXPECT_TRUE(seen.count(static_cast<ui::PlaceHolder*>(box)));
  EXPECT_TRUE(seen.count(static_cast<ui::PlaceHolder*>(child)));
}

}  // namespace

namespace {

class TimerWindow : public ui::Window {
 public:
  std::vector<ui::WPARAM> ticks;
  ui::LRESULT HandleMessage(ui::UINT msg, ui::WPARAM w, ui::LPARAM l) override {
    if (msg == ui::WM_TIMER) {
      ticks.push_back(w);
      if (ticks.size() == 2) KillTimer(7);
    }
    return Window::HandleMessage(msg, w, l);
  }
};

TEST(Timers, TickUntilKilled) {
  auto* w = new TimerWindow;
  w->Create(nullptr, std::string("timer"), ui::kWindowStyleTopLevel);
  ASSERT_TRUE(w->SetTimer(7, 5));
  QElapsedTimer clock;
  clock.start();
  while (w->ticks.size() < 2 && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  clock.restart();
  while (clock.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);  // no tick after the kill
  EXPECT_EQ(w->ticks, (std::vector<ui::WPARAM>{7, 7}));
  w->DestroyNow();
}

TEST(Colors, TextsToArgb) {
  ui::GlobalManager::AddTextColor("brand", 0xFF102030);
  struct {
    const char* text;
    uint32_t argb;
  } cases[] = {
      {"#336699", 0xFF336699}, {"#80336699", 0x80336699}, {"#aBcDeF", 0xFFABCDEF}, {"black", 0xFF000000},
      {"brand", 0xFF102030},   {"#12345", 0},             {"#GG0000", 0},          {"nosuchcolour", 0},
      {"", 0},                 {"0x333333", 0xFF333333}, {"0X80abcdef", 0x80ABCDEF}, {"0x12345", 0},
      {"0x", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::ColorUtil::String2IntColor(std::string(c.text)), c.argb) << c.text;
  EXPECT_EQ(ui::GlobalManager::GetTextColor(std::wstring(L"white")), 0xFFFFFFFFu);
}

}  // namespace

namespace {

// The layout report: shown windows with their shown named controls, in screen pixels; a hidden box hides its
// named children, unnamed controls and hidden windows are left out, a name cannot break a line.
TEST(LayoutReport, ListsTheShownNamedControlsOfShownWindows) {
  auto* root = new ui::VBox;
  root->SetName("root");
  auto* top = new ui::Control;
  top->SetName("top");
  top->SetFixedHeight(30);
  auto* hidden = new ui::VBox;
  hidden->SetName("hidden");
  hidden->SetFixedHeight(20);
  auto* inHidden = new ui::Control;
  inHidden->SetName("in_hidden");
  hidden->Add(inHidden);
  hidden->SetVisible(false);
  auto* unnamed = new ui::Control;
  unnamed->SetFixedHeight(40);
  auto* odd = new ui::Control;
  odd->SetName("tab\there\nnewline");
  root->Add(top);
  root->Add(hidden);
  root->Add(unnamed);
  root->Add(odd);
  ui::Window* window = uitest::MakeWindow(root, 200, 100);
  auto* other = new ui::Window;
  other->Create(nullptr, std::string("other"), ui::kWindowStyleTopLevel, 0, {}, false, ui::UiRect(0, 0, 50, 50));
  other->AttachRoot(new ui::VBox);

  const QPoint o = window->GetHostWidget()->mapToGlobal(QPoint(0, 0));
  const auto line = [&](const std::string& key, int x, int y, int w, int h) {
    return key + "\t" + std::to_string(o.x() + x) + "\t" + std::to_string(o.y() + y) + "\t" + std::to_string(w) +
           "\t" + std::to_string(h) + "\n";
  };
  EXPECT_EQ(ui::LayoutReportText(), line("test", 0, 0, 200, 100) + line("test/root", 0, 0, 200, 100) +
                                        line("test/top", 0, 0, 200, 30) +
                                        line("test/tab here newline", 0, 70, 200, 30));
  window->DestroyNow();
  other->DestroyNow();
  uitest::Drain();
  EXPECT_EQ(ui::LayoutReportText(), "");
}

}  // namespace
