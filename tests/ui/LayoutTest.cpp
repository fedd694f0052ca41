// Placement rules of the plain layout, the column and the row: fixed, stretch, margins, padding, float.
#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

#include "ui/Box.h"
#include "ui/Label.h"
#include "ui/ScrollableBox.h"

namespace {

using ui::UiRect;

// One child to place: the size and margin it gets, and the rectangle it must end at once its box
// is set to (0, 0, 100, 100).
struct Child {
  int width;   // DUI_LENGTH_STRETCH, DUI_LENGTH_AUTO or pixels
  int height;
  // Sides in the order left, top, right, bottom, as every UiRect here: in "column: padding,
  // margins and gaps" the first child starts at padding 5 plus margin 1 = 6 across and at 6 plus 2
  // = 8 down.
  UiRect margin;
  // A float child sits at its margin from the padded corner and takes no room: in the float case
  // it lands at 10 + 5 = 15 while the next child still starts at 10.
  bool isFloat;
  UiRect expected;
};

struct LayoutCase {
  const char* name;
  char kind;  // 'v' column, 'h' row, 'p' plain
  UiRect padding;
  // The gap between two neighbours along the box's axis: in "row: fixed, stretch, fixed" the
  // stretch child starts at 20 + 10 = 30 and the last at 70 + 10 = 80.
  int childMargin;
  std::vector<Child> children;
};

constexpr int S = ui::DUI_LENGTH_STRETCH;

// Stretch children share what the fixed ones and the gaps leave: in the first case 100 - 20 = 80
// splits into 40 and 40; in the row case 100 - 20 - 20 - 2 * 10 leaves 40. A fixed child of 150 in
// a box of 100 leaves the stretch one zero high, at 150, not a negative height.
TEST(Layout, PlacementTable) {
  const LayoutCase cases[] = {
      {"column: fixed then stretch shares the rest", 'v', {}, 0,
       {{S, 20, {}, false, {0, 0, 100, 20}}, {S, S, {}, false, {0, 20, 100, 60}}, {S, S, {}, false, {0, 60, 100, 100}}}},
      {"column: padding, margins and gaps", 'v', {5, 6, 7, 8}, 4,
       {{30, 10, {1, 2, 3, 4}, false, {6, 8, 36, 18}}, {S, 10, {}, false, {5, 26, 93, 36}}}},
      {"column: float child at its margin, out of the flow", 'v', {10, 10, 10, 10}, 0,
       {{20, 20, {5, 5, 0, 0}, true, {15, 15, 35, 35}}, {S, 30, {}, false, {10, 10, 90, 40}}}},
      {"column: stretch never negative when fixed overflow", 'v', {}, 0,
       {{S, 150, {}, false, {0, 0, 100, 150}}, {S, S, {}, false, {0, 150, 100, 150}}}},
      {"row: fixed, stretch, fixed", 'h', {}, 10,
       {{20, S, {}, false, {0, 0, 20, 100}}, {S, 30, {}, false, {30, 0, 70, 30}}, {20, S, {}, false, {80, 0, 100, 100}}}},
      {"row: margins", 'h', {2, 2, 2, 2}, 0,
       {{10, 10, {3, 4, 0, 0}, false, {5, 6, 15, 16}}, {S, S, {1, 1, 1, 1}, false, {16, 3, 97, 97}}}},
      {"plain: children stack at the top-left", 'p', {1, 1, 1, 1}, 0,
       {{10, 10, {}, false, {1, 1, 11, 11}}, {S, S, {}, false, {1, 1, 99, 99}}}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each branch is cast to Box* so the conditional operator has one type for all three kinds.
    ui::Box* box = c.kind == 'v' ? static_cast<ui::Box*>(new ui::VBox)
                   : c.kind == 'h' ? static_cast<ui::Box*>(new ui::HBox)
                                   : new ui::Box;
    box->GetLayout()->SetPadding(c.padding, false);
    box->GetLayout()->SetChildMargin(c.childMargin, false);
    for (const Child& ch : c.children) {
      auto* ctl = new ui::Control;
      ctl->SetFixedWidth(ch.width, false);
      ctl->SetFixedHeight(ch.height, false);
      ctl->SetMargin(ch.margin, false);
      ctl->SetFloat(ch.isFloat);
      box->Add(ctl);
    }
    // Setting the box's rectangle is what arranges its children; their positions are read right
    // after, with no other step.
    box->SetPos(UiRect(0, 0, 100, 100));
    // Items come back in the order they were added, so index i matches the i-th Child; the
    // streamed i names the failing child.
    for (size_t i = 0; i < c.children.size(); ++i) EXPECT_EQ(box->GetItemAt(i)->GetPos(), c.children[i].expected) << i;
    delete box;
  }
}

// Rectangles from scripts may hold any 32-bit sides: their arithmetic saturates instead of overflowing.
TEST(Layout, RectangleArithmeticSaturates) {
  constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  // Each case gives a rectangle with its expected width, height, offset and deflated results. In
  // the third, 10 + kMax stays at kMax and 20 + kMin gives kMin + 20; deflating leaves bottom at
  // kMax, not 20 - kMax, so the expected bottom never ends above the top.
  const struct {
    UiRect rect;
    int32_t width, height;
    UiRect offset;    // moved by (kMax, kMin)
    UiRect deflated;  // shrunk by (kMin, kMax, kMin, kMax)
  } cases[] = {
      {{kMin, kMin, kMax, kMax}, kMax, kMax, {-1, kMin, kMax, -1}, {kMin, -1, kMax, 0}},
      {{kMax, kMax, kMin, kMin}, kMin, kMin, {kMax, -1, -1, kMin}, {-1, kMax, 0, kMax}},
      {{0, 0, 10, 20}, 10, 20, {kMax, kMin, kMax, kMin + 20}, {kMin, kMax, kMax, kMax}},
  };
  for (const auto& c : cases) {
    // The sides are printed so a failure shows which rectangle it came from.
    SCOPED_TRACE(testing::PrintToString(std::vector<int32_t>{c.rect.left, c.rect.top, c.rect.right, c.rect.bottom}));
    EXPECT_EQ(c.rect.GetWidth(), c.width);
    EXPECT_EQ(c.rect.GetHeight(), c.height);
    UiRect moved = c.rect;
    moved.Offset(kMax, kMin);
    EXPECT_EQ(moved, c.offset);
    UiRect shrunk = c.rect;
    shrunk.Deflate(UiRect(kMin, kMax, kMin, kMax));
    EXPECT_EQ(shrunk, c.deflated);
  }
  // Only the sides beyond the screen limit are clamped; a top below the bottom (5 and -5) is left
  // as it is.
  EXPECT_EQ(UiRect(kMin, 5, kMax, -5).ClampedToScreen(),
            UiRect(-ui::kMaxScreenCoordinate, 5, ui::kMaxScreenCoordinate, -5));
  // A box placed at the extremes lays its children out without overflowing.
  ui::VBox box;
  auto* child = new ui::Control;
  child->SetMargin(UiRect(10, 10, 10, 10), false);
  box.Add(child);
  // The span from kMin to kMax does not fit in 32 bits; the child must still start at its margin,
  // 10 past the left side.
  box.SetPos(UiRect(kMin, kMin, kMax, kMax));
  EXPECT_EQ(child->GetPos().left, kMin + 10);
}

// The hidden child takes no room and no gap: b starts right where a ends.
TEST(Layout, MinMaxAndInvisibleChildren) {
  ui::VBox box;
  auto* a = new ui::Control;
  a->SetMaxHeight(30, false);
  auto* hidden = new ui::Control;
  hidden->SetFixedHeight(40, false);
  hidden->SetVisible(false);
  auto* b = new ui::Control;
  b->SetMinHeight(90, false);
  box.Add(a);
  box.Add(hidden);
  box.Add(b);
  box.SetPos(UiRect(0, 0, 50, 100));
  EXPECT_EQ(a->GetPos(), UiRect(0, 0, 50, 30));   // stretch share 50 capped at 30
  EXPECT_EQ(b->GetPos(), UiRect(0, 30, 50, 120));  // its minimum wins over the room left
}

// An auto-sized column takes its widest child (10, 20, 30 gives 30) and the sum of the heights (3
// * 10 = 30). The label starts right after it at 30; its text width is only held within a range,
// not to a pixel.
TEST(Layout, AutoSizedBoxAndLabelFollowContent) {
  ui::HBox row;
  auto* column = new ui::VBox;
  column->SetFixedWidth(ui::DUI_LENGTH_AUTO, false);
  column->SetFixedHeight(ui::DUI_LENGTH_AUTO, false);
  for (int i = 0; i < 3; ++i) {
    auto* c = new ui::Control;
    c->SetFixedWidth(10 + i * 10, false);
    c->SetFixedHeight(10, false);
    column->Add(c);
  }
  auto* label = new ui::Label;
  label->SetFixedWidth(ui::DUI_LENGTH_AUTO, false);
  label->SetUTF8Text("some text");
  row.Add(column);
  row.Add(label);
  row.SetPos(UiRect(0, 0, 300, 100));
  EXPECT_EQ(column->GetPos(), UiRect(0, 0, 30, 30));
  EXPECT_EQ(label->GetPos().left, 30);
  EXPECT_GT(label->GetPos().GetWidth(), 20);
  EXPECT_LT(label->GetPos().GetWidth(), 150);
}

// A row too short for its children: those sized to their content give way, the last first, down to their
// least width; fixed ones keep theirs and nothing runs past the row's end while something can give way.
TEST(Layout, ContentSizedChildrenGiveWayInALineTooShort) {
  // A label sized to its text, with a least width it may not go below.
  const auto autoLabel = [](const char* text, int minWidth) {
    auto* label = new ui::Label;
    label->SetFixedWidth(ui::DUI_LENGTH_AUTO, false);
    label->SetMinWidth(minWidth, false);
    label->SetUTF8Text(text);
    return label;
  };
  const auto fixed = [](int width) {
    auto* c = new ui::Control;
    c->SetFixedWidth(width, false);
    return c;
  };
  // Text far wider than a row of 100, so the label must give way.
  const char* kLong = "Saved here, not on the server yet: trying again";
  struct Case {
    const char* name;
    std::vector<ui::Control*> children;
    std::vector<std::pair<int, int>> expected;  // left and right of each child
  } cases[] = {
      {"fixed, stretch, a long label: the label takes what is left", {fixed(60), new ui::Control, autoLabel(kLong, 0)},
       {{0, 60}, {60, 60}, {60, 100}}},
      {"a long label before a fixed control keeps room for it", {autoLabel(kLong, 0), fixed(30)}, {{0, 70}, {70, 100}}},
      {"not below its least width", {fixed(80), autoLabel(kLong, 50)}, {{0, 80}, {80, 130}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::HBox row;
    for (ui::Control* child : c.children) row.Add(child);
    row.SetPos(UiRect(0, 0, 100, 20));
    for (size_t i = 0; i < c.children.size(); ++i)
      EXPECT_EQ(std::make_pair(c.children[i]->GetPos().left, c.children[i]->GetPos().right), c.expected[i]) << i;
  }
  // Of two labels, the last gives way first: the short one keeps its own width.
  ui::HBox row;
  auto* first = autoLabel("ab", 0);
  auto* second = autoLabel(kLong, 0);
  row.Add(first);
  row.Add(second);
  // The short label's own width, measured before the row places it, to compare with what it gets.
  const int natural = first->EstimateSize({0, 0}).cx;
  row.SetPos(UiRect(0, 0, 100, 20));
  EXPECT_EQ(first->GetPos().GetWidth(), natural);
  EXPECT_EQ(second->GetPos().right, 100);
}

TEST(Layout, ScrollRangeFollowsContentAndBarTakesItsWidth) {
  ui::ScrollableBox box(new ui::VLayout);
  box.EnableScrollBar(true, false);
  for (int i = 0; i < 5; ++i) {
    auto* c = new ui::Control;
    c->SetFixedHeight(40, false);
    box.Add(c);
  }
  box.SetPos(UiRect(0, 0, 100, 100));
  EXPECT_EQ(box.GetScrollRange().cy, 100);
  EXPECT_EQ(box.GetItemAt(0)->GetPos(), UiRect(0, 0, 90, 40));
  box.SetScrollPosY(30);
  EXPECT_EQ(box.GetItemAt(1)->GetPos(), UiRect(0, 10, 90, 50));
  // Content that fits: no range, no bar, full width.
  box.RemoveAt(0);
  box.RemoveAt(0);
  box.RemoveAt(0);
  box.SetPos(UiRect(0, 0, 100, 100));
  EXPECT_EQ(box.GetScrollRange().cy, 0);
  EXPECT_FALSE(box.GetVerticalScrollBar()->IsVisible());
  EXPECT_EQ(box.GetItemAt(0)->GetPos(), UiRect(0, 0, 100, 40));
}

}  // namespace
