// The menu window over a parent window, driven through its host widget: it opens at a point with a height
// from its items, shows the hovered item, runs an item's actions on a click, and closes on Escape, on focus
// loss and on a release over a "MenuElement" of its skin.
#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ScriptWindowFixture.h"
#include "common/Log.h"
#include "gui/MenuElement.h"
#include "gui/MenuItem.h"
#include "gui/MenuWindow.h"
#include "support/TestSupport.h"
#include "ui/DpiManager.h"
#include "ui/GlobalManager.h"
#include "ui/UiTestSupport.h"
#include "ui/WinMessages.h"

namespace {

// Records the item's value, and dismisses the menu as a script's action does.
struct ItemAction : ui::IMouseEvent {
  // None of the three pointers is owned. The vector, the item and the menu all belong to the test
  // that builds the action.
  std::vector<std::string>* log;
  gui::MenuItem* item;
  gui::MenuWindow* menu;
  ItemAction(std::vector<std::string>* l, gui::MenuItem* i, gui::MenuWindow* m) : log(l), item(i), menu(m) {}
  // Reads the item's value before calling Dismiss. The click test expects the value logged and the
  // host widget already hidden when the click returns.
  void Execute(ui::MouseEvent) override {
    log->push_back(item->GetValue());
    menu->Dismiss();
  }
};

class MenuWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each run logs to a file in the working directory. Removing the file first means CountLogged
    // counts only this test's lines.
    logPath_ = std::filesystem::current_path().string() + "/menu-window.log";
    std::remove(logPath_.c_str());
    qlog::Init(logPath_);
    guitest::UseShippedSkin("base_menu.xml", "menu");
    // At scale 100 the pixel sizes equal the sizes passed in. OpensAtThePointSizedFromItsItems
    // changes the scale for each of its cases.
    ui::DpiManager::GetInstance()->SetScale(100);
    // Every menu in these tests opens over this 400 by 300 window.
    parent = uitest::MakeWindow(new ui::VBox, 400, 300);
  }
  void TearDown() override {
    // Drain runs the closes that are still queued, so GetWindows lists only the windows still open
    // when they are destroyed.
    uitest::Drain();
    for (ui::Window* w : ui::GlobalManager::GetWindows()) w->DestroyNow();
    // Restores any scale a case changed, so the next test starts at 100 %.
    ui::DpiManager::GetInstance()->SetScale(100);
  }

  // A menu of items "Item 1".. with values "item1".., shown at the point.
  gui::MenuWindow* Open(int items, int x = 50, int y = 40, double width = 160, double itemHeight = 30) {
    // Items added before Show are the ones that get placed and shown.
    menu = new gui::MenuWindow(parent, width, itemHeight);
    for (int i = 1; i <= items; ++i)
      menu->AddMenuItem(new gui::MenuItem(0, "Item " + std::to_string(i), "item" + std::to_string(i)));
    menu->Show(x, y);
    widget = menu->GetHostWidget();
    // Activation reaches the widget through the event loop.
    guitest::PumpUntil([&] { return widget->isActiveWindow(); }, std::chrono::seconds(2));
    // Lays the controls out at once, so item positions and the back buffer are ready without
    // another turn of the event loop. The result of PumpUntil is not checked here; tests that need
    // activation assert it themselves.
    menu->ArrangeNow();
    return menu;
  }
  // A window counts as open while GetWindows still lists it. A queued close removes it only after
  // Drain.
  bool IsOpen(ui::Window* window) const {
    for (ui::Window* w : ui::GlobalManager::GetWindows())
      if (w == window) return true;
    return false;
  }
  QRgb At(int x, int y) {
    // Paints the invalidated area before sampling, so the pixel shows the latest hover state.
    menu->PaintInvalidated();
    return menu->GetBackBuffer().pixel(x, y);
  }
  void Click(int x, int y) {
    // Moves before pressing, so the item under the point is hovered when the button goes down.
    uitest::Move(widget, x, y);
    uitest::Press(widget, x, y);
    uitest::Release(widget, x, y);
  }
  int CountLogged(const std::string& text) const {
    // Flushes first, so lines still buffered by the logger are counted too.
    qlog::Flush();
    return testsupport::CountInFile(logPath_, text);
  }

  std::string logPath_;
  ui::Window* parent = nullptr;
  gui::MenuWindow* menu = nullptr;
  QWidget* widget = nullptr;
};

TEST_F(MenuWindowTest, OpensAtThePointSizedFromItsItems) {
  struct Case {
    const char* what;
    int scale, items;
    double width, itemHeight;
    int x, y;
    // Expected width is width times scale. Expected height is items times item height times scale,
    // plus 17, truncated. At 150 %: 121 × 1.5 = 181.5 gives 181, and 2 × 25 × 1.5 + 17 = 92.
    int expectedWidth, expectedHeight;
  } cases[] = {
      {"three items", 100, 3, 160, 30, 50, 40, 160, 107},
      {"three items at 125 %: 3 x 37.5 + 17 = 129.5", 125, 3, 160, 30, 50, 40, 200, 129},
      {"no items", 100, 0, 160, 30, 50, 40, 160, 17},
      {"odd width at 150 %", 150, 2, 121, 25, 50, 40, 181, 92},
      {"at the screen's top-left corner", 100, 3, 160, 30, 0, 0, 160, 107},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::DpiManager::GetInstance()->SetScale(c.scale);
    Open(c.items, c.x, c.y, c.width, c.itemHeight);
    EXPECT_TRUE(widget->isVisible());
    // The point given to Show becomes the widget's top-left corner, also at (0, 0).
    EXPECT_EQ(widget->pos(), QPoint(c.x, c.y));
    EXPECT_EQ(widget->size(), QSize(c.expectedWidth, c.expectedHeight));
    EXPECT_EQ(menu->GetWindowClassName(), L"MenuWnd");
    EXPECT_EQ(widget->windowTitle(), "NIM_DUILIB_MENU_WINDOW");
    EXPECT_TRUE(menu->IsPopup());
    EXPECT_EQ(menu->GetParentWindow(), parent);
    // Each case destroys its menu at once, so the next Open builds a fresh one.
    menu->DestroyNow();
  }
  // Show is called once per case, giving five debug lines, each tagged with the function and
  // ending in "show menu".
  EXPECT_EQ(CountLogged("DEBUG [gui::MenuWindow::Show@"), 5);
  EXPECT_EQ(CountLogged("] show menu\n"), 5);
}

TEST_F(MenuWindowTest, ItemsStackInTheContainerInTheOrderAdded) {
  Open(3);
  // The skin's box named "container" is where the items are placed.
  ui::Control* container = menu->FindControl(std::string("container"));
  ASSERT_NE(container, nullptr);
  ASSERT_EQ(menu->GetItems().size(), 3u);
  // Inside the one-pixel border, 8 pixels below the top: each item one item height high.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    gui::MenuItem* item = menu->GetItems()[size_t(i)];
    EXPECT_EQ(item->GetParent(), container);
    EXPECT_EQ(item->GetText(), "Item " + std::to_string(i + 1));
    const ui::UiRect r = item->GetPos();
    // With width 160 and item height 30, item i spans x 1..159 and y 8+30i..38+30i. The third item
    // covers 68..98.
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{1, 8 + 30 * i, 159, 38 + 30 * i}));
  }
  // The menu is focused and in front of its parent.
  EXPECT_TRUE(widget->isActiveWindow());
  EXPECT_TRUE(widget->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(MenuWindowTest, HoverHighlightsTheItemUnderTheMouse) {
  Open(3);
  // These are the pixel values the shipped skin paints. At samples the back buffer, not the
  // screen.
  constexpr QRgb kWhite = 0xFFFFFFFF, kHover = 0xFFE8E8E9;
  EXPECT_EQ(At(0, 50), 0xFFDADCE0u);  // the border
  EXPECT_EQ(At(100, 23), kWhite);
  // Y 50 lies in the second item (38..68), which is sampled at y 40.
  uitest::Move(widget, 100, 50);
  EXPECT_EQ(At(100, 40), kHover);
  EXPECT_EQ(At(100, 23), kWhite);
  uitest::Move(widget, 100, 20);
  EXPECT_EQ(At(100, 23), kHover);
  EXPECT_EQ(At(100, 40), kWhite);
  // Y 102 is past the last item's bottom at 98 but still inside the 107-pixel menu, so no item
  // stays hovered.
  uitest::Move(widget, 100, 102);  // below the items
  EXPECT_EQ(At(100, 23), kWhite);
  EXPECT_EQ(At(100, 102), kWhite);
}

TEST_F(MenuWindowTest, ClickingAnItemRunsItsActionWhichDismissesTheMenu) {
  std::vector<std::string> log;
  Open(3);
  // The actions are held here for the whole test. AddClickAction is only given their raw pointers.
  std::vector<std::unique_ptr<ItemAction>> actions;
  for (gui::MenuItem* item : menu->GetItems()) {
    actions.push_back(std::make_unique<ItemAction>(&log, item, menu));
    item->AddClickAction(actions.back().get());
  }
  // Pressed on one item and released on another: nothing runs.
  uitest::Move(widget, 100, 20);
  uitest::Press(widget, 100, 20);
  // The move carries the pressed left button, as a drag does.
  uitest::Move(widget, 100, 50, Qt::LeftButton);
  uitest::Release(widget, 100, 50);
  uitest::Drain();
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(IsOpen(menu));

  // Y 55 lies in the second item, so its action logs "item2".
  Click(100, 55);
  EXPECT_EQ(log, std::vector<std::string>{"item2"});
  // The action's Dismiss hides the widget before the click returns. The window stays listed until
  // Drain.
  EXPECT_FALSE(widget->isVisible());
  uitest::Drain();
  EXPECT_FALSE(IsOpen(menu));
  // Closing the menu leaves its parent open.
  EXPECT_TRUE(IsOpen(parent));
}

TEST_F(MenuWindowTest, EscapeAndFocusLossCloseTheMenu) {
  struct Case {
    const char* what;
    std::function<void()> input;
    bool closes;
  } cases[] = {
      {"escape", [&] { uitest::Key(widget, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27))); }, true},
      {"the parent window activated", [&] {
         // Activating the parent takes the focus from the menu, and that focus loss closes it.
         parent->ActiveWindow();
         guitest::PumpUntil([&] { return parent->GetHostWidget()->isActiveWindow(); }, std::chrono::seconds(2));
       }, true},
      {"another key", [&] { uitest::Key(widget, Qt::Key_Down, Qt::NoModifier, QString()); }, false},
      {"the mouse leaving", [&] {
         uitest::Move(widget, 100, 20);
         QEvent leave(QEvent::Leave);
         // Sends Leave straight to the widget, as the pointer leaving it would. Unlike focus loss,
         // this keeps the menu open.
         QCoreApplication::sendEvent(widget, &leave);
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(2);
    ASSERT_TRUE(widget->isActiveWindow());
    // QPointer turns null if the host widget is deleted, so the check below never touches a freed
    // widget.
    const QPointer<QWidget> host(widget);
    c.input();
    // Hidden at once; the close itself is queued.
    EXPECT_EQ(host && host->isVisible(), !c.closes);
    uitest::Drain();
    EXPECT_EQ(IsOpen(menu), !c.closes);
    // Menus that stayed open are destroyed here, so each case opens a new one.
    if (!c.closes) menu->DestroyNow();
  }
  EXPECT_TRUE(IsOpen(parent));
}

TEST_F(MenuWindowTest, ReleaseOnAMenuElementOfTheSkinClosesTheMenu) {
  // Replaces the shipped menu skin for this test with three rows, each 24 high, stacked above the
  // container.
  guitest::WriteSkin("base_menu.xml", R"(<Window size="160,120">
  <VBox>
    <MenuElement name="element" height="24" text="Element"/>
    <MenuElement name="disabled" height="24" text="Disabled" enabled="false"/>
    <ListContainerElement name="plain" height="24" text="Plain"/>
    <VBox name="container"/>
  </VBox>
</Window>)", "menu");
  struct Case {
    const char* element;
    bool closes;
  } cases[] = {{"element", true}, {"disabled", false}, {"plain", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    // With no items the menu would be only 17 high. It is resized to the skin's 160 by 120 and
    // laid out again, so all three rows get positions.
    Open(0, 50, 40, 160, 30);
    widget->resize(160, 120);
    menu->ArrangeNow();
    // Only controls from the MenuElement tag are CMenuElementUI. The ListContainerElement row is
    // not one.
    EXPECT_NE(dynamic_cast<gui::CMenuElementUI*>(menu->FindControl(std::string("element"))), nullptr);
    EXPECT_EQ(dynamic_cast<gui::CMenuElementUI*>(menu->FindControl(std::string("plain"))), nullptr);
    const ui::UiRect r = menu->FindControl(std::string(c.element))->GetPos();
    // Clicks the middle of the row's rectangle.
    Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    uitest::Drain();
    // Only the enabled MenuElement closes the menu. The disabled one and the plain row leave it
    // open.
    EXPECT_EQ(IsOpen(menu), !c.closes);
    if (!c.closes) menu->DestroyNow();
  }
}

TEST_F(MenuWindowTest, ShowFixesTheItemsAndTheMenuDeletesThoseItNeverShowed) {
  // Added after Show: neither shown nor counted.
  Open(1);
  auto* late = new gui::MenuItem(0, "Late", "late");
  // Once the menu is shown, AddMenuItem lists the item but puts it in no container.
  menu->AddMenuItem(late);
  // A null item is not listed, so the count stays at two.
  menu->AddMenuItem(nullptr);
  EXPECT_EQ(menu->GetItems().size(), 2u);
  EXPECT_EQ(late->GetParent(), nullptr);
  // Shown again: moved, the same size.
  menu->Show(70, 90);
  uitest::Drain();
  EXPECT_TRUE(IsOpen(menu));
  EXPECT_TRUE(widget->isVisible());
  // Height 47 is one item of 30 plus 17; the late item adds nothing.
  EXPECT_EQ(widget->geometry(), QRect(70, 90, 160, 47));
  // Dismissed: not shown again while the close is on its way.
  menu->Dismiss();
  // Show after Dismiss keeps the widget hidden, and the queued close still ends the window.
  menu->Show(70, 90);
  EXPECT_FALSE(widget->isVisible());
  uitest::Drain();
  EXPECT_FALSE(IsOpen(menu));

  // Never shown: the owner deletes the menu, and the menu its items.
  auto* unshown = new gui::MenuWindow(parent, 100, 20);
  unshown->AddMenuItem(new gui::MenuItem(u'\xf040', "Edit", "edit"));
  // A menu never shown has no native handle.
  EXPECT_EQ(unshown->GetHWND(), nullptr);
  // Deleting it frees the window and the item it holds.
  delete unshown;
  // A leak of either item fails the test under the leak checker.
}

TEST_F(MenuWindowTest, AControlWithAnOwnerIsRefusedASecondOwner) {
  // The item's first owner takes it, the second refuses it with a WARN line; then both end. The item is freed
  // once, by its owner: a second free, or a paint of a freed item, fails under the address checker.
  struct Holders {
    std::unique_ptr<gui::MenuWindow> menu, otherMenu;  // never shown
    std::unique_ptr<ui::VBox> box, otherBox;
    gui::MenuWindow* shown = nullptr;  // shown over the parent; the toolkit ends it
  };
  using Take = std::function<void(Holders&, gui::MenuItem*)>;
  // Each Take hands the item to one holder. These four add it to a member of the Holders they are
  // given.
  const Take menu = [](Holders& h, gui::MenuItem* item) { h.menu->AddMenuItem(item); };
  const Take otherMenu = [](Holders& h, gui::MenuItem* item) { h.otherMenu->AddMenuItem(item); };
  const Take box = [](Holders& h, gui::MenuItem* item) { h.box->Add(item); };
  const Take otherBox = [](Holders& h, gui::MenuItem* item) { h.otherBox->Add(item); };
  // Builds and shows a menu over the test's parent, so the item gets a container and a window.
  const Take shownMenu = [&](Holders& h, gui::MenuItem* item) {
    h.shown = new gui::MenuWindow(parent, 160, 30);
    h.shown->AddMenuItem(item);
    h.shown->Show(50, 40);
  };
  struct Case {
    const char* what;
    Take first, second;
    // True when the first holder still has the item and the second does not.
    std::function<bool(Holders&, gui::MenuItem*)> keptByFirst;
  } cases[] = {
      {"two menus", menu, otherMenu,
       [](Holders& h, gui::MenuItem* i) { return h.menu->GetItems() == std::vector<gui::MenuItem*>{i}; }},
      {"the same menu twice", menu, menu,
       [](Holders& h, gui::MenuItem* i) { return h.menu->GetItems() == std::vector<gui::MenuItem*>{i}; }},
      {"a menu, then a box", menu, box,
       [](Holders& h, gui::MenuItem* i) { return h.menu->GetItems().size() == 1 && !i->GetParent(); }},
      {"a box, then a menu", box, menu,
       [](Holders& h, gui::MenuItem* i) { return i->GetParent() == h.box.get() && h.menu->GetItems().empty(); }},
      {"two boxes", box, otherBox,
       [](Holders& h, gui::MenuItem* i) { return i->GetParent() == h.box.get() && h.otherBox->GetCount() == 0; }},
      {"a shown menu, then another menu", shownMenu, menu,
       [](Holders& h, gui::MenuItem* i) { return i->GetWindow() == h.shown && h.menu->GetItems().empty(); }},
      {"a shown menu, then a box", shownMenu, box,
       [](Holders& h, gui::MenuItem* i) { return i->GetWindow() == h.shown && h.box->GetCount() == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Holders h;
    h.menu = std::make_unique<gui::MenuWindow>(parent, 160, 30);
    h.otherMenu = std::make_unique<gui::MenuWindow>(parent, 160, 30);
    h.box = std::make_unique<ui::VBox>();
    h.otherBox = std::make_unique<ui::VBox>();
    auto* item = new gui::MenuItem(0, "Rename", "rename");
    c.first(h, item);
    // Counted just before the second call, so the check below sees exactly the one warning from
    // the refusal.
    const int warnings = CountLogged("already has an owner; not added");
    c.second(h, item);
    EXPECT_TRUE(c.keptByFirst(h, item));
    EXPECT_EQ(CountLogged("already has an owner; not added"), warnings + 1);
    if (h.shown) {
      // Repaints the shown menu after the refusal. The paint reads the item, so it must still be
      // alive in its first owner.
      h.shown->Invalidate(ui::UiRect(0, 0, 160, 40));
      h.shown->PaintInvalidated();
    }
    gui::MenuWindow* shown = h.shown;
    // Assigning an empty Holders destroys the unshown menus and boxes, and the item with whichever
    // of them owned it.
    h = Holders();  // the unshown menus and the boxes end here
    // The shown menu is held by no unique_ptr; DestroyNow ends it along with its item.
    if (shown) shown->DestroyNow();
  }
}

TEST_F(MenuWindowTest, AWindowsRootIsRefusedBySecondOwners) {
  ui::Window* other = uitest::MakeWindow(new ui::VBox, 200, 100);
  ui::Box* root = other->GetRoot();
  ui::VBox box;
  // A window's root already has an owner, so Add refuses it and its parent stays empty.
  EXPECT_FALSE(box.Add(root));
  EXPECT_EQ(root->GetParent(), nullptr);
  // The root of one window is not taken as another's.
  parent->AttachRoot(root);
  EXPECT_EQ(other->GetRoot(), root);
  EXPECT_NE(parent->GetRoot(), root);
  // Two lines match: one from Add and one from AttachRoot.
  EXPECT_EQ(CountLogged("already has an owner"), 2);
  other->DestroyNow();
}

TEST_F(MenuWindowTest, SkinWithoutTheContainerGivesAnEmptyMenu) {
  // The skin has no box named "container".
  guitest::WriteSkin("base_menu.xml", R"(<Window size="160,120"><VBox name="other"/></Window>)", "menu");
  Open(2);
  EXPECT_TRUE(widget->isVisible());
  // The size still counts both items: 2 × 30 + 17 = 77.
  EXPECT_EQ(widget->size(), QSize(160, 77));
  // With nowhere to put them, the items stay unparented.
  EXPECT_EQ(menu->GetItems()[0]->GetParent(), nullptr);
  EXPECT_EQ(CountLogged("ERROR [gui::MenuWindow::InitControls@"), 1);
  EXPECT_EQ(CountLogged("no vertical box \"container\""), 1);
  // Painting and Escape still work on a menu whose items were never placed.
  menu->PaintInvalidated();
  uitest::Key(widget, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
  uitest::Drain();
  EXPECT_FALSE(IsOpen(menu));
}

}  // namespace
