// The scroll view's range from its content height, the placement of its bars and children, and which
// children and bars a paint reaches.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "gfx/Canvas.h"
#include "gui/ScrollView.h"
#include "ui/Box.h"

namespace {

// Filled by Spy::Paint and cleared by Fixture::Paint before each paint, so each result holds only
// the names reached by one PaintChild call, in the order they were painted.
std::vector<std::string> painted;

// A child that records its name whenever the scroll view paints it, which shows which children a
// paint rectangle reached.
struct Spy : ui::Control {
  explicit Spy(const char* n) { SetName(std::string(n)); }
  void Paint(ui::RenderContext*, const ui::UiRect&) override { painted.push_back(GetName()); }
};

// The content height comes from a field, so each test sets the scroll range directly, and
// contentPaints counts how often Paint reached PaintContent.
struct View : gui::ScrollView {
  double height = 0;
  int contentPaints = 0;
  void PaintContent(gfx::Canvas*, const ui::UiRect&) override { ++contentPaints; }
  double GetContentHeight() override { return height; }
};

struct Fixture {
  QImage image{400, 400, QImage::Format_ARGB32_Premultiplied};
  gfx::Canvas canvas{&image};
  ui::RenderContext context{&canvas};
  View view;
  Spy* child = new Spy("child");
  Spy* floating = new Spy("float");
  // The 10 px padding on every side leaves a child area of (10, 10, 190, 90) inside the 200 x 100
  // view.
  Fixture(bool vertical, bool horizontal, double height) {
    view.height = height;
    view.GetLayout()->SetPadding(ui::UiRect(10, 10, 10, 10), false);
    view.EnableScrollBar(vertical, horizontal);
    view.Add(child);
    // A floating child is not placed by the layout; it keeps the rectangle it is given after
    // SetPos.
    floating->SetFloat(true);
    view.Add(floating);
    view.SetPos(ui::UiRect(0, 0, 200, 100));
    floating->SetPos(ui::UiRect(2, 2, 8, 8));  // inside the padding
  }
  std::string Paint(const ui::UiRect& rect) {
    painted.clear();
    view.PaintChild(&context, rect);
    std::string joined;
    // Joins the names with commas, for example "child,float"; a paint that reaches nothing gives
    // "".
    for (const std::string& name : painted) joined += (joined.empty() ? "" : ",") + name;
    return joined;
  }
};

TEST(ScrollViewTest, RangeFollowsTheContentHeightAndOnlyANonZeroRangeTakesItsStrip) {
  Fixture tall(true, false, 1234.9);
  ASSERT_NE(tall.view.GetVerticalScrollBar(), nullptr);
  // 1234.9 gives a range of 1234, so the fraction is dropped rather than rounded.
  EXPECT_EQ(tall.view.GetVerticalScrollBar()->GetScrollRange(), 1234);
  const int barWidth = tall.view.GetVerticalScrollBar()->GetFixedWidth();
  // A non-zero range puts the bar inside the right padding edge, and the child's right side moves
  // in by the bar's width.
  EXPECT_EQ(tall.child->GetPos(), ui::UiRect(10, 10, 190 - barWidth, 90));
  EXPECT_EQ(tall.view.GetVerticalScrollBar()->GetPos(), ui::UiRect(190 - barWidth, 10, 190, 90));
  EXPECT_EQ(tall.floating->GetPos(), ui::UiRect(2, 2, 8, 8));

  Fixture empty(true, false, 0);
  EXPECT_EQ(empty.view.GetVerticalScrollBar()->GetScrollRange(), 0);
  // With a range of 0 the bar takes no strip, and the child gets the full padded width.
  EXPECT_EQ(empty.child->GetPos(), ui::UiRect(10, 10, 190, 90));

  Fixture odd(true, false, -5);
  // A negative height also gives a range of 0, not a negative one.
  EXPECT_EQ(odd.view.GetVerticalScrollBar()->GetScrollRange(), 0);
}

TEST(ScrollViewTest, PaintReachesChildrenByWhereThePaintRectangleLies) {
  Fixture f(false, false, 50);
  EXPECT_EQ(f.Paint(ui::UiRect(300, 300, 320, 320)), "");       // outside the view
  // The rectangle (0, 0, 9, 9) ends before the child, which starts at 10, but it meets the
  // floating child at (2, 2, 8, 8).
  EXPECT_EQ(f.Paint(ui::UiRect(0, 0, 9, 9)), "float");           // only the padding: floating children
  EXPECT_EQ(f.Paint(ui::UiRect(20, 20, 60, 60)), "child");       // inside: children meeting it
  EXPECT_EQ(f.Paint(ui::UiRect(0, 0, 200, 100)), "child,float");  // the whole view
  f.child->SetVisible(false);
  EXPECT_EQ(f.Paint(ui::UiRect(0, 0, 200, 100)), "float");
}

TEST(ScrollViewTest, PaintTimesItselfAndPaintsTheContent) {
  Fixture f(true, false, 10);
  f.view.Paint(&f.context, ui::UiRect(0, 0, 200, 100));
  EXPECT_EQ(f.view.contentPaints, 1);
  EXPECT_TRUE(gui::ScrollView::IsSlowPaint(3));
  EXPECT_FALSE(gui::ScrollView::IsSlowPaint(2));
}

}  // namespace
