// The program's base controls: a background painted over the toolkit's painting, UTF-8 attributes at the
// control level (box) or the scrollable-box level, and the toolbar button's click actions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/BaseControl.h"
#include "gui/ToolbarIconButton.h"
#include "ui/UiTestSupport.h"

namespace {

TEST(BaseControlTest, BackgroundIsPaintedOverTheToolkitsAtTheNextRepaint) {
  auto* root = new ui::VBox;
  auto* control = new gui::BaseControl;
  control->SetBkColor(std::string("#FF00FF00"));
  root->Add(control);
  ui::Window* w = uitest::MakeWindow(root, 40, 40);
  w->PaintInvalidated();
  EXPECT_EQ(w->GetBackBuffer().pixel(20, 20), 0xFF00FF00u);  // alpha 0: nothing over the toolkit's colour
  control->SetBackground(0xFFFF0000);
  w->PaintInvalidated();
  EXPECT_EQ(w->GetBackBuffer().pixel(20, 20), 0xFF00FF00u);  // not yet repainted
  control->Invalidate();
  w->PaintInvalidated();
  EXPECT_EQ(w->GetBackBuffer().pixel(20, 20), 0xFFFF0000u);
  w->DestroyNow();
}

TEST(BaseControlTest, Utf8AttributesStopAtTheControlLevelForTheBoxAndNotForTheScrollbox) {
  gui::BaseControl control;
  control.SetAttribute(std::string("padding"), std::string("1,2,3,4"));  // a box attribute
  EXPECT_EQ(control.GetLayout()->GetPadding(), ui::UiRect());
  control.SetAttribute(std::string("name"), std::string("tabs"));
  EXPECT_EQ(control.GetName(), "tabs");
  control.ui::Box::SetAttribute(std::wstring(L"padding"), std::wstring(L"1,2,3,4"));  // as a skin sets it
  EXPECT_EQ(control.GetLayout()->GetPadding(), ui::UiRect(1, 2, 3, 4));

  gui::BaseScrollbox box;
  box.SetAttribute(std::string("vscrollbar"), std::string("true"));
  EXPECT_NE(box.GetVerticalScrollBar(), nullptr);
}

struct Recorder : ui::IMouseEvent {
  std::vector<std::string>* log;
  std::string name;
  Recorder(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
  void Execute(ui::MouseEvent e) override { log->push_back(name + " " + std::to_string(e.x) + "," + std::to_string(e.button)); }
};

TEST(ToolbarIconButtonTest, ClickRunsItsActionsInOrderEachWithItsOwnRecord) {
  std::vector<std::string> log;
  Recorder first(&log, "first"), second(&log, "second");
  gui::ToolbarIconButton button(u'\xf067', ui::IconButtonOptions());
  ui::EventArgs click;
  click.ptMouse = {7, 3};
  click.button = ui::kMouseButtonLeft;
  EXPECT_TRUE(button.ButtonClick(click));  // no actions: answered all the same
  EXPECT_TRUE(log.empty());
  button.AddClickAction(&first);
  button.AddClickAction(nullptr);
  button.AddClickAction(&second);
  EXPECT_TRUE(button.ButtonClick(click));
  EXPECT_EQ(log, (std::vector<std::string>{"first 7,1", "second 7,1"}));
}

}  // namespace
