// The tab strip in a real window, driven by mouse input through the host widget: creating, selecting and
// closing tabs, which content shows, and what the headers paint.
#include <gtest/gtest.h>

#include <QColor>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gui/TabStrip.h"
#include "support/PixelCount.h"
#include "ui/DpiManager.h"
#include "ui/UiTestSupport.h"

namespace {

using testsupport::CountNear;

struct CloseRecorder : event::IEvent {
  std::vector<std::string>* log;
  std::string name;
  std::function<void()> also;
  CloseRecorder(std::vector<std::string>* l, std::string n, std::function<void()> a = {})
      : log(l), name(std::move(n)), also(std::move(a)) {}
  void Execute() override {
    log->push_back(name);
    if (also) also();
  }
};

constexpr QRgb kContentColors[] = {0xFFE04040, 0xFF40A040, 0xFF4060E0};

// A 420 x 200 window whose root holds one strip with three tabs, each with a coloured content box.
class TabWindow : public ::testing::Test {
 protected:
  void SetUp() override { Build(100); }
  void TearDown() override {
    if (window) window->DestroyNow();
    ui::DpiManager::GetInstance()->SetScale(100);
  }

  void Build(int scale) {
    ui::DpiManager::GetInstance()->SetScale(scale);
    auto* root = new ui::VBox;
    root->SetBkColor(std::string("#FFFFFFFF"));
    strip = new gui::TabStrip;
    root->Add(strip);
    const char* titles[] = {"Notes", "Drafts", "Archive"};
    for (int i = 0; i < 3; ++i) {
      gui::Tab* tab = strip->CreateNewTab(titles[i]);
      auto* content = new ui::VBox;
      content->SetBkColor(QColor::fromRgba(kContentColors[i]).name(QColor::HexArgb).toStdString());
      tab->SetContent(content);
      tabs.push_back(tab);
      contents.push_back(content);
    }
    window = uitest::MakeWindow(root, 420, 200);
    host = window->GetHostWidget();
  }

  const QImage& Paint() {
    window->ArrangeNow();
    window->PaintInvalidated();
    shot = window->GetBackBuffer().copy();
    return shot;
  }
  // The content colour shown in the content area, or 0 when none of them is.
  QRgb ShownContent() {
    const QRgb p = Paint().pixel(300, 150);
    for (QRgb c : kContentColors)
      if (p == c) return c;
    return 0;
  }
  std::vector<bool> Visible() const {
    std::vector<bool> v;
    for (ui::Control* c : contents) v.push_back(c->IsVisible());
    return v;
  }
  void Click(int x, int y) {
    uitest::Move(host, x, y);
    uitest::Press(host, x, y);
    uitest::Release(host, x, y);
    uitest::Drain();
  }

  gui::TabStrip* strip = nullptr;
  std::vector<gui::Tab*> tabs;
  std::vector<ui::Control*> contents;
  ui::Window* window = nullptr;
  QWidget* host = nullptr;
  QImage shot;
};

TEST_F(TabWindow, TheFirstTabStartsActiveAndOnlyItsContentShows) {
  EXPECT_EQ(strip->GetTabCount(), 3);
  EXPECT_EQ(strip->GetActiveTab(), tabs[0]);
  EXPECT_EQ(strip->GetName(), "tab_strip");
  EXPECT_EQ(strip->GetContentBox()->GetName(), "box_content");
  EXPECT_EQ(strip->GetContentBox()->GetCount(), 3u);
  EXPECT_EQ(Visible(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(tabs[1]->GetContent(), contents[1]);
  EXPECT_EQ(tabs[1]->GetTitle(), "Drafts");
  EXPECT_EQ(tabs[1]->GetEdgeColor(), 0xFFF2F2F2u);
  EXPECT_EQ(ShownContent(), kContentColors[0]);

  // Headers side by side, 126 wide and 35 high; the active one white with the underline in its edge colour.
  const QImage& image = Paint();
  EXPECT_EQ(image.pixel(10, 5), 0xFFFFFFFFu);
  EXPECT_EQ(image.pixel(136, 5), 0xFFDEE1E6u);
  EXPECT_EQ(image.pixel(400, 5), gui::TabStrip::kHeaderRowColor);
  EXPECT_EQ(image.pixel(10, 33), 0xFFF2F2F2u);
  EXPECT_EQ(image.pixel(136, 33), 0xFFDEE1E6u);
  EXPECT_EQ(image.pixel(125, 17), 0xFF8B8E92u);  // separator
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tabs[size_t(i)]->GetHeaderRect(), QRectF(126 * i, 0, 126, 35)) << i;
  // The titles in dark grey inside their headers.
  EXPECT_GT(CountNear(image, QRect(4, 4, 118, 27), 0xFF333333, 60), 10);
  EXPECT_GT(CountNear(image, QRect(130, 4, 118, 27), 0xFF333333, 60), 10);
  // A title without descenders is not cut at its ink's height: its lower half shows.
  EXPECT_GT(CountNear(image, QRect(130, 18, 118, 13), 0xFF333333, 60), 10);
}

TEST_F(TabWindow, APressOnAHeaderSelectsItsTabAndAnEdgeHitsNothing) {
  Click(180, 17);
  EXPECT_EQ(strip->GetActiveTab(), tabs[1]);
  EXPECT_EQ(Visible(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(ShownContent(), kContentColors[1]);
  EXPECT_EQ(shot.pixel(136, 5), 0xFFFFFFFFu);
  EXPECT_EQ(shot.pixel(10, 5), 0xFFDEE1E6u);

  // On the border between two headers, on the top edge, and past the last header: nothing changes.
  for (QPoint p : {QPoint(252, 17), QPoint(300, 0), QPoint(400, 17)}) {
    Click(p.x(), p.y());
    EXPECT_EQ(strip->GetActiveTab(), tabs[1]) << p.x() << "," << p.y();
  }
  // A press in the content area does not reach the strip's headers.
  Click(60, 150);
  EXPECT_EQ(strip->GetActiveTab(), tabs[1]);
}

TEST_F(TabWindow, NoHeaderIsHitBeforeTheFirstPaint) {
  window->DestroyNow();
  gui::TabStrip unpainted;
  gui::Tab* tab = unpainted.CreateNewTab("one");
  unpainted.CreateNewTab("two");
  EXPECT_EQ(tab->GetHeaderRect(), QRectF());
  EXPECT_EQ(unpainted.TabAt({10, 10}), nullptr);
  window = nullptr;
}

TEST_F(TabWindow, SelectingByIndexOrTab) {
  struct Case {
    const char* what;
    std::function<void()> select;
    int active;  // index of the active tab afterwards
    std::vector<bool> visible;
  };
  gui::TabStrip other;
  gui::Tab* foreign = other.CreateNewTab("elsewhere");
  const std::vector<Case> cases = {
      {"index 1", [&] { strip->SelectTab(1); }, 1, {false, true, false}},
      {"tab 2", [&] { strip->SelectTab(tabs[2]); }, 2, {false, false, true}},
      {"index past the end", [&] { strip->SelectTab(3); }, 2, {false, false, false}},
      {"index 0", [&] { strip->SelectTab(0); }, 0, {true, false, false}},
      {"negative index", [&] { strip->SelectTab(-1); }, 0, {false, false, false}},
      {"a tab of another strip", [&] { strip->SelectTab(foreign); }, 0, {false, false, false}},
  };
  for (const Case& c : cases) {
    c.select();
    EXPECT_EQ(strip->GetActiveTab(), tabs[size_t(c.active)]) << c.what;
    EXPECT_EQ(Visible(), c.visible) << c.what;
  }
  EXPECT_EQ(other.GetActiveTab(), foreign);

  // A tab without content becomes active with nothing shown; content given to an inactive tab stays hidden.
  gui::Tab* empty = strip->CreateNewTab("");
  strip->SelectTab(empty);
  EXPECT_EQ(strip->GetActiveTab(), empty);
  EXPECT_EQ(ShownContent(), 0u);
  auto* late = new ui::VBox;
  tabs[0]->SetContent(late);
  EXPECT_FALSE(late->IsVisible());
  EXPECT_EQ(strip->GetContentBox()->GetCount(), 4u);  // the earlier content stays in the box
  strip->SelectTab(0);
  EXPECT_TRUE(late->IsVisible());
  EXPECT_FALSE(contents[0]->IsVisible());
  // The box refuses the strip itself; the tab keeps no content then.
  tabs[1]->SetContent(strip);
  EXPECT_EQ(tabs[1]->GetContent(), nullptr);
}

TEST_F(TabWindow, CloseRunsTheActionsAndKeepsTheHeaderThenCloseTabRunsThemAgain) {
  std::vector<std::string> log;
  CloseRecorder first(&log, "first"), second(&log, "second");
  tabs[1]->AddCloseAction(&first);
  tabs[1]->AddCloseAction(nullptr);
  tabs[1]->AddCloseAction(&second);

  tabs[1]->Close();
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(tabs[1]->GetContent(), nullptr);
  EXPECT_EQ(strip->GetContentBox()->GetCount(), 2u);
  EXPECT_EQ(strip->GetTabCount(), 3);
  EXPECT_EQ(strip->GetActiveTab(), tabs[0]);
  strip->SelectTab(1);  // its content is gone: nothing shows
  EXPECT_EQ(ShownContent(), 0u);
  EXPECT_EQ(shot.pixel(136, 5), 0xFFFFFFFFu);

  strip->CloseTab(tabs[1]);
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "first", "second"}));
  EXPECT_EQ(strip->GetTabCount(), 2);
  EXPECT_EQ(strip->GetActiveTab(), nullptr);
  // A tab that is no longer in the strip is left alone.
  gui::TabStrip other;
  strip->CloseTab(other.CreateNewTab("elsewhere"));
  strip->CloseTab(nullptr);
  EXPECT_EQ(strip->GetTabCount(), 2);
  EXPECT_EQ(other.GetTabCount(), 1);
}

// A close action reads what the tab holds (a script saves the note of an editor there): the content is
// still the tab's while the actions run, whichever way the tab closes.
TEST_F(TabWindow, CloseActionsRunWhileTheContentIsStillThere) {
  struct Case {
    const char* how;
    std::function<void(gui::Tab*)> close;
  } cases[] = {
      {"Close", [](gui::Tab* tab) { tab->Close(); }},
      {"CloseTab", [&](gui::Tab* tab) { strip->CloseTab(tab); }},
      {"a double click on the header", [&](gui::Tab*) {
         Paint();
         uitest::DoubleClick(host, 60, 17);
         uitest::Drain();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    gui::Tab* tab = strip->GetTabs()[0];
    ui::Control* content = tab->GetContent();
    ASSERT_NE(content, nullptr);
    std::vector<std::string> log;
    std::vector<ui::Control*> seen;
    CloseRecorder action(&log, "closed", [&] { seen.push_back(tab->GetContent()); });
    tab->AddCloseAction(&action);
    c.close(tab);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], content);
    if (strip->GetTabCount() == 3) strip->CloseTab(tab);  // Close kept the tab: end it while `action` lives
  }
  EXPECT_EQ(strip->GetContentBox()->GetCount(), 0u);
}

TEST_F(TabWindow, ACloseActionThatClosesItsOwnTabEndsIt) {
  std::vector<std::string> log;
  gui::Tab* tab = tabs[2];
  CloseRecorder action(&log, "closing", [&] { strip->CloseTab(tab); });
  tab->AddCloseAction(&action);
  tab->Close();  // the action destroys the tab, whose end runs the action again (then no longer in the strip)
  EXPECT_EQ(log, (std::vector<std::string>{"closing", "closing"}));
  EXPECT_EQ(strip->GetTabCount(), 2);
  EXPECT_EQ(strip->GetContentBox()->GetCount(), 2u);
}

TEST_F(TabWindow, DoubleClickingTheActiveHeaderClosesItAndTheOthersMoveLeft) {
  std::vector<std::string> log;
  CloseRecorder action(&log, "closed", [&] { log.push_back(std::to_string(strip->GetTabCount())); });
  tabs[0]->AddCloseAction(&action);
  uitest::DoubleClick(host, 60, 17);
  uitest::Drain();
  EXPECT_EQ(log, (std::vector<std::string>{"closed", "2"}));  // taken out of the list before its actions run
  EXPECT_EQ(strip->GetTabCount(), 2);
  EXPECT_EQ(strip->GetActiveTab(), nullptr);
  EXPECT_EQ(strip->GetContentBox()->GetCount(), 2u);
  EXPECT_EQ(ShownContent(), 0u);
  EXPECT_EQ(strip->GetTabs()[0], tabs[1]);
  EXPECT_EQ(tabs[1]->GetHeaderRect(), QRectF(0, 0, 126, 35));
  EXPECT_EQ(shot.pixel(136, 5), 0xFFDEE1E6u);
  EXPECT_EQ(shot.pixel(300, 5), gui::TabStrip::kHeaderRowColor);

  // Double-clicking an inactive header: its press selects it, the double click closes it.
  uitest::DoubleClick(host, 180, 17);
  uitest::Drain();
  EXPECT_EQ(strip->GetTabCount(), 1);
  EXPECT_EQ(strip->GetTabs()[0], tabs[1]);
  EXPECT_EQ(strip->GetActiveTab(), nullptr);
}

TEST_F(TabWindow, TitleAndEdgeColourRepaintTheHeaders) {
  tabs[0]->SetEdgeColor("#FF2266CC");
  tabs[2]->SetTitle("");
  const QImage& image = Paint();
  EXPECT_EQ(tabs[0]->GetEdgeColor(), 0xFF2266CCu);
  EXPECT_EQ(image.pixel(10, 33), 0xFF2266CCu);
  EXPECT_EQ(CountNear(image, QRect(256, 4, 118, 27), 0xFF333333, 60), 0);
  tabs[0]->SetEdgeColor("not a colour");
  EXPECT_EQ(tabs[0]->GetEdgeColor(), 0u);
}

TEST_F(TabWindow, ALongTitleStartsInsideItsHeaderAndIsClippedAtItsRightEdge) {
  tabs[0]->SetTitle("A title much too long for one header");
  const QImage& image = Paint();
  EXPECT_EQ(CountNear(image, QRect(0, 0, 4, 35), 0xFF333333, 60), 0);
  EXPECT_GT(CountNear(image, QRect(4, 4, 12, 27), 0xFF333333, 60), 0);
  // Nothing of it past 126 - 4: the next header shows only its own title, which starts further right.
  EXPECT_EQ(CountNear(image, QRect(122, 0, 20, 35), 0xFF333333, 60), 0);
  if (const char* dir = std::getenv("QUORVEL_SCREENSHOT_DIR")) image.save(QString("%1/tab_strip.png").arg(dir));
}

TEST_F(TabWindow, AtScaleOneAndAHalfHeadersAre189WideAnd52AndAHalfHigh) {
  window->DestroyNow();
  tabs.clear();
  contents.clear();
  Build(150);
  Paint();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tabs[size_t(i)]->GetHeaderRect(), QRectF(189 * i, 0, 189, 52.5)) << i;
  Click(200, 30);
  EXPECT_EQ(strip->GetActiveTab(), tabs[1]);
}

TEST(TabStripEnd, DestroyingTheStripReleasesItsTabsWithoutTheirCloseActions) {
  std::vector<std::string> log;
  CloseRecorder action(&log, "closed");
  {
    gui::TabStrip strip;
    strip.CreateNewTab("one")->AddCloseAction(&action);
    strip.CreateNewTab("two")->SetContent(new ui::VBox);
  }
  EXPECT_TRUE(log.empty());
}

}  // namespace
