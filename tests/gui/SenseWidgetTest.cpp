// Sense widgets, tab buttons and menu items in a real window, driven by mouse input through the host widget.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/Log.h"
#include "gui/MenuItem.h"
#include "gui/SenseWidget.h"
#include "gui/TabButton.h"
#include "support/PixelCount.h"
#include "support/TestSupport.h"
#include "ui/DpiManager.h"
#include "ui/UiTestSupport.h"

namespace {

using testsupport::CountNear;

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A click action that appends "name x,y,button" to a shared log, plus whatever seen returns when
// set; a left click at 100,20 logs "a 100,20,1".
struct Recorder : ui::IMouseEvent {
  std::vector<std::string>* log;
  std::string name;
  std::function<std::string()> seen;  // what the action sees when it runs
  Recorder(std::vector<std::string>* l, std::string n, std::function<std::string()> s = {})
      : log(l), name(std::move(n)), seen(std::move(s)) {}
  void Execute(ui::MouseEvent e) override {
    log->push_back(name + " " + std::to_string(e.x) + "," + std::to_string(e.y) + "," + std::to_string(e.button) +
                   (seen ? " " + seen() : ""));
  }
};

// A window with a sense widget, two tab icon buttons of one group and two menu items, stacked:
// sense (0..40), tabs (40..72, side by side), menu items (72..104, 104..136).
class SenseWindow : public ::testing::Test {
 protected:
  // A scale of 100 keeps every size in unscaled pixels, and the white root background makes
  // untouched pixels read exactly 0xFFFFFFFF.
  void SetUp() override {
    ui::DpiManager::GetInstance()->SetScale(100);
    auto* root = new ui::VBox;
    root->SetBkColor(std::string("#FFFFFFFF"));
    sense = new gui::SenseWidget;
    sense->SetFixedHeight(40);
    root->Add(sense);
    auto* tabs = new ui::HBox;
    tabs->SetFixedHeight(32);
    gui::TabIconButtonOptions options;
    options.font = kDejaVu;  // any face with the glyphs drawn here
    options.color = 0xFF2060C0;
    // Both buttons join one group, and the first one constructed becomes the group's current
    // button.
    first = new gui::TabIconButton(&group, u'A', options);
    second = new gui::TabIconButton(&group, u'B', options);
    tabs->Add(first);
    tabs->Add(second);
    root->Add(tabs);
    item = new gui::MenuItem(0, "Rename", "rename");
    item->SetFixedHeight(32);
    root->Add(item);
    iconItem = new gui::MenuItem(u'\xf040', "Delete", "delete");
    iconItem->SetFixedHeight(32);
    root->Add(iconItem);
    window = uitest::MakeWindow(root, 240, 160);
    host = window->GetHostWidget();
  }
  void TearDown() override { window->DestroyNow(); }

  // Repaints, then deep-copies the back buffer, so the returned image stays fixed until the next
  // Paint call.
  const QImage& Paint() {
    window->PaintInvalidated();
    shot = window->GetBackBuffer().copy();
    return shot;
  }
  // Repaints before reading, so the pixel reflects the latest hover or selection state.
  QRgb At(int x, int y) { return Paint().pixel(x, y); }
  // Moving first puts the hover on the target before the press, so press and release both land on
  // the same control.
  void Click(int x, int y, Qt::MouseButton b = Qt::LeftButton) {
    uitest::Move(host, x, y);
    uitest::Press(host, x, y, b);
    uitest::Release(host, x, y, b);
  }

  gui::TabGroup group;
  gui::SenseWidget* sense = nullptr;
  gui::TabIconButton* first = nullptr;
  gui::TabIconButton* second = nullptr;
  gui::MenuItem* item = nullptr;
  gui::MenuItem* iconItem = nullptr;
  ui::Window* window = nullptr;
  QWidget* host = nullptr;
  QImage shot;
};

TEST_F(SenseWindow, HoverColoursFollowTheMouse) {
  EXPECT_EQ(At(100, 20), 0xFFFFFFFFu);
  uitest::Move(host, 100, 20);
  EXPECT_TRUE(sense->IsHovered());
  // The sense widget's hover colour, the same value GetHoverColor returns in
  // MenuItemsShowTheirTextRightOfTheIconColumn.
  EXPECT_EQ(At(100, 20), 0xFFF8F8F9u);
  uitest::Move(host, 100, 90);  // onto the menu item, whose hover colour is darker
  EXPECT_FALSE(sense->IsHovered());
  EXPECT_EQ(At(100, 20), 0xFFFFFFFFu);
  // (30, 90) lies in the first menu item, which spans y 72..104.
  EXPECT_EQ(At(30, 90), 0xFFE8E8E9u);
  // y 150 is inside the 160 px window but below the last item, which ends at 136, so nothing is
  // hovered.
  uitest::Move(host, 100, 150);
  EXPECT_EQ(At(30, 90), 0xFFFFFFFFu);
}

TEST_F(SenseWindow, ReleaseStrictlyInsideRunsTheClickActionsInOrder) {
  std::vector<std::string> log;
  Recorder a(&log, "a"), b(&log, "b");
  sense->AddClickAction(&a);
  sense->AddClickAction(&b);

  Click(100, 20);
  Click(50, 10);
  // Each click runs every action in the order it was added, and each action receives the click's
  // coordinates and button 1.
  EXPECT_EQ(log, (std::vector<std::string>{"a 100,20,1", "b 100,20,1", "a 50,10,1", "b 50,10,1"}));
  log.clear();

  // Pressed inside, released on the left edge, on the top edge, or outside: no click, pressed flag cleared.
  for (QPoint release : {QPoint(0, 20), QPoint(100, 0), QPoint(100, 60)}) {
    // Each pass presses at (100, 20) inside the widget; x 0 and y 0 are its own edges, which do
    // not count as inside, and y 60 lies below its 40 px height.
    uitest::Move(host, 100, 20);
    uitest::Press(host, 100, 20);
    EXPECT_TRUE(sense->IsPressed());
    // The move carries the held left button, as a drag would before the release.
    uitest::Move(host, release.x(), release.y(), Qt::LeftButton);
    uitest::Release(host, release.x(), release.y());
    EXPECT_FALSE(sense->IsPressed()) << release.x() << "," << release.y();
  }
  EXPECT_TRUE(log.empty());
}

TEST_F(SenseWindow, ANullClickActionIsRefusedAndLogged) {
  testsupport::TempDir dir;
  // The log goes to a temporary file; Flush must come before reading it, so the error line is on
  // disk when the file is read.
  qlog::Init(dir.file("test.log"));
  sense->AddClickAction(nullptr);
  qlog::Flush();
  const std::string text = testsupport::ReadFile(dir.file("test.log"));
  qlog::Shutdown();
  EXPECT_NE(text.find("ERROR ["), std::string::npos) << text;
  EXPECT_NE(text.find("AddClickAction@"), std::string::npos) << text;
  EXPECT_NE(text.find("] [SenseWidget] add click action is null\n"), std::string::npos) << text;
  Click(100, 20);  // nothing to run
}

TEST_F(SenseWindow, TabButtonsAreARadioGroupWhoseFirstStartsSelected) {
  EXPECT_TRUE(first->IsSelected());
  EXPECT_FALSE(second->IsSelected());
  EXPECT_EQ(group.GetCurrent(), first);
  ASSERT_EQ(group.GetButtons().size(), 2u);
  // A tab icon button is fixed at 32 x 32 px.
  EXPECT_EQ(first->GetFixedWidth(), 32);
  EXPECT_EQ(first->GetFixedHeight(), 32);
  // (2, 42) lies in the first tab, x 0..32, and (34, 42) lies in the second, x 32..64, both in the
  // row y 40..72.
  EXPECT_EQ(At(2, 42), 0xFFE8E8E9u);  // selected
  EXPECT_EQ(At(34, 42), 0xFFFFFFFFu);

  // The second's actions still see the first selected; then the selection moves.
  std::vector<std::string> log;
  // Reports which button is selected at the moment the action runs, which shows that actions run
  // before the selection moves.
  Recorder action(&log, "second", [&] { return std::string(first->IsSelected() ? "first" : "second"); });
  second->AddClickAction(&action);
  Click(48, 56);
  EXPECT_EQ(log, (std::vector<std::string>{"second 48,56,1 first"}));
  EXPECT_TRUE(second->IsSelected());
  EXPECT_FALSE(first->IsSelected());
  // Moves the mouse off the tabs, so no hover colour covers the selected colour.
  uitest::Move(host, 200, 150);
  EXPECT_EQ(At(34, 42), 0xFFE8E8E9u);
  EXPECT_EQ(At(2, 42), 0xFFFFFFFFu);

  // Hovering the unselected one shows the hover colour; clicking the selected one keeps it selected.
  uitest::Move(host, 16, 56);
  // The unselected first tab under the mouse shows the lighter hover colour instead of white.
  EXPECT_EQ(At(2, 42), 0xFFF8F8F9u);
  Click(48, 56);
  EXPECT_TRUE(second->IsSelected());
  // The click on the already selected button still runs its action, so the log grows to two
  // entries.
  EXPECT_EQ(log.size(), 2u);
}

// The first button is deleted while the group lives; the second outlives the group, because
// group.reset() runs before the unique_ptr frees it.
TEST(TabGroupLifetime, AGroupAndItsButtonsMayEndInEitherOrder) {
  gui::TabIconButtonOptions options;
  options.font = kDejaVu;
  auto group = std::make_unique<gui::TabGroup>();
  auto* first = new gui::TabIconButton(group.get(), u'A', options);
  auto second = std::make_unique<gui::TabIconButton>(group.get(), u'B', options);
  delete first;  // the current one
  // Deleting the current button leaves the group with no current button and removes it from the
  // list.
  EXPECT_EQ(group->GetCurrent(), nullptr);
  EXPECT_EQ(group->GetButtons(), (std::vector<gui::TabButton*>{second.get()}));
  second->InvokeClickActions(ui::EventArgs{});
  EXPECT_EQ(group->GetCurrent(), second.get());
  group.reset();
  EXPECT_EQ(second->GetGroup(), nullptr);
  // With its group gone, a button still selects itself on a click.
  second->InvokeClickActions(ui::EventArgs{});  // no group left to select in
  EXPECT_TRUE(second->IsSelected());
}

TEST_F(SenseWindow, TabIconButtonsDrawTheirGlyphCentredInTheOptionsColour) {
  // Glyph origin: d = (32 - 16) / 2 = 8, so x from 8 and the baseline at 16 + 8 below the top.
  EXPECT_DOUBLE_EQ(second->GetFont().pixelSize(), 16);
  const QImage& image = Paint();
  // The glyph box spans x 40..56 and y 48..65; the strip left of it and the bottom 6 rows hold
  // nothing near the options colour.
  EXPECT_GT(CountNear(image, QRect(32 + 8, 40 + 8, 16, 17), 0xFF2060C0, 40), 5);
  EXPECT_EQ(CountNear(image, QRect(32, 40, 8, 32), 0xFF2060C0, 40), 0);
  EXPECT_EQ(CountNear(image, QRect(32, 40 + 26, 32, 6), 0xFF2060C0, 40), 0);

  // A font file that cannot be read leaves a default face.
  gui::TabIconButtonOptions missing;
  missing.font = "/no/such/font.ttf";
  gui::TabGroup other;
  // An unreadable font path still yields a valid font that maps 'x' to glyphs.
  gui::TabIconButton button(&other, u'x', missing);
  EXPECT_TRUE(button.GetFont().valid());
  EXPECT_FALSE(button.GetFont().textToGlyphs("x").empty());
}

TEST_F(SenseWindow, MenuItemsShowTheirTextRightOfTheIconColumn) {
  EXPECT_EQ(item->GetName(), "Rename");
  EXPECT_EQ(item->GetValue(), "rename");
  EXPECT_EQ(item->GetHoverColor(), 0xFFE8E8E9u);
  EXPECT_EQ(sense->GetHoverColor(), 0xFFF8F8F9u);
  const QImage& image = Paint();
  // Icon 0: nothing but the background left of 38 px, text after it.
  EXPECT_EQ(CountNear(image, QRect(0, 72, 38, 32), 0xFFFFFFFF, 0), 38 * 32);
  EXPECT_GT(CountNear(image, QRect(38, 72, 100, 32), gui::MenuItem::kTextColor, 60), 10);
  // Only when the variable is set, saves a screenshot with the mouse on the icon item, which spans
  // y 104..136.
  if (const char* dir = std::getenv("QUORVEL_SCREENSHOT_DIR")) {
    uitest::Move(host, 100, 120);
    Paint().save(QString("%1/sense_widgets.png").arg(dir));
  }
}

// The icon font as setup installs it, in the test's working directory.
TEST(IconFont, DefaultOptionsAndMenuItemsDrawFontAwesomeGlyphs) {
  // Skips without the system font file; any earlier copy is removed first because QFile::copy does
  // not overwrite an existing file.
  const char* debianCopy = "/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf";
  if (!QFile::exists(debianCopy)) GTEST_SKIP() << "fonts-font-awesome is not installed";
  ASSERT_TRUE(QDir().mkpath("resources/fonts"));
  QFile::remove("resources/fonts/fontawesome-4.7.0.ttf");
  ASSERT_TRUE(QFile::copy(debianCopy, "resources/fonts/fontawesome-4.7.0.ttf"));
  ui::DpiManager::GetInstance()->SetScale(100);
  auto* root = new ui::VBox;
  root->SetBkColor(std::string("#FFFFFFFF"));
  gui::TabGroup group;
  auto* tab = new gui::TabIconButton(&group, u'\xf015', gui::TabIconButtonOptions());  // home
  auto* tabs = new ui::HBox;
  tabs->SetFixedHeight(32);
  tabs->Add(tab);
  root->Add(tabs);
  auto* item = new gui::MenuItem(u'\xf040', "Edit", "edit");  // pencil
  item->SetFixedHeight(32);
  root->Add(item);
  ui::Window* window = uitest::MakeWindow(root, 200, 64);
  window->PaintInvalidated();
  const QImage image = window->GetBackBuffer().copy();
  EXPECT_TRUE(tab->GetFont().fromFile());
  EXPECT_EQ(tab->GetFont().family(), "FontAwesome");
  // The window can be destroyed before the checks, because image is a copy of the back buffer.
  window->DestroyNow();
  // 0xFF909090 is the glyph colour that the default options give.
  EXPECT_GT(CountNear(image, QRect(8, 8, 16, 17), 0xFF909090, 40), 10);              // the glyph, in the default colour
  // The pencil glyph sits in the icon column of the item row, y 32..64.
  EXPECT_GT(CountNear(image, QRect(10, 32, 20, 32), gui::MenuItem::kTextColor, 40), 10);  // the pencil
}

TEST(MenuItemScale, TextStartsThirtyEightScaledPixelsRight) {
  // The text start scales with the DPI: int(0.38 × scale) gives 38, 57 and 76 px for 100, 150 and
  // 200.
  for (int scale : {100, 150, 200}) {
    ui::DpiManager::GetInstance()->SetScale(scale);
    auto* root = new ui::VBox;
    root->SetBkColor(std::string("#FFFFFFFF"));
    auto* item = new gui::MenuItem(0, "WWWW", "");
    root->Add(item);
    ui::Window* window = uitest::MakeWindow(root, 300, 60);
    window->PaintInvalidated();
    // A reference to the back buffer, not a copy, so every read of it must come before DestroyNow.
    const QImage& image = window->GetBackBuffer();
    const int left = int(0.38 * scale);
    EXPECT_EQ(CountNear(image, QRect(0, 0, left, 60), gui::MenuItem::kTextColor, 80), 0) << scale;
    EXPECT_GT(CountNear(image, QRect(left, 0, 12, 60), gui::MenuItem::kTextColor, 80), 0) << scale;
    window->DestroyNow();
  }
  // Restores scale 100, so later tests do not inherit the 200 set by the last pass.
  ui::DpiManager::GetInstance()->SetScale(100);
}

}  // namespace
