// The image-resize frame over a fake editor: each handle dragged, with and without an intrinsic size,
// the minimum size, and the mouse-state machine of a plain virtual widget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/vt/ImageResizeWidget.h"
#include "ui/Control.h"

namespace {

// Records the display size the frame writes; -1 in width or height means nothing was written,
// which the disabled-frame test checks. laidOut is what GetLayoutRect answers, and after a release
// the drag test expects the frame at its x of 10 and its y of 0 moved down by the node's 200.
struct FakeImage : vt::IResizableImage {
  int intrinsicWidth = 0, intrinsicHeight = 0;
  int width = -1, height = -1;
  vt::ImageBox laidOut{10, 0, 110, 50};
  int GetIntrinsicWidth() const override { return intrinsicWidth; }
  int GetIntrinsicHeight() const override { return intrinsicHeight; }
  void SetDisplaySize(int w, int h) override {
    width = w;
    height = h;
  }
  vt::ImageBox GetLayoutRect() const override { return laidOut; }
};

// Counts repaint requests and document changes and keeps each node index passed to UpdateNode in
// order. GetNodeRect answers the same rect for any node, so the expected frame y after a release
// is 0 + 200.
struct FakeEditor : vt::IImageResizeHost {
  int cursor = -1, invalidated = 0, changes = 0;
  std::vector<int> updatedNodes;
  void SetCursorType(int type) override { cursor = type; }
  void Invalidate() override { ++invalidated; }
  void OnDocumentChanged() override { ++changes; }
  void UpdateNode(int node) override { updatedNodes.push_back(node); }
  vt::Rect GetNodeRect(int) override { return {0, 200, 500, 80}; }
};

// Only the mouse point is set; every other field keeps the EventArgs default.
ui::EventArgs At(int x, int y) {
  ui::EventArgs msg;
  msg.ptMouse = {x, y};
  return msg;
}

// A frame at (100, 50) of 200 x 100 on node 3.
struct Frame {
  FakeImage image;
  FakeEditor editor;
  vt::ImageResizeWidget frame{&editor};
  // The test below expects the frame at (100, 50), 200 x 100, from this hit: x 100, y 20 + the
  // line offset 30 = 50, width 300 - 100 and height 120 - 20. The zero defaults leave the image
  // without an intrinsic size, so the drags keep no aspect ratio.
  explicit Frame(int intrinsicWidth = 0, int intrinsicHeight = 0) {
    image.intrinsicWidth = intrinsicWidth;
    image.intrinsicHeight = intrinsicHeight;
    auto hit = std::make_shared<vt::HitImage>();
    hit->image = &image;
    hit->rect = {100, 20, 300, 120};
    hit->lineOffset = 30;
    hit->nodeIndex = 3;
    frame.SetImage(hit);
  }
  // Looks a handle up by its index rather than its place in the list, because the list holds 6
  // ahead of 5; answers null when no handle has the index.
  vt::ResizeCircleWidget* Handle(int index) {
    for (auto& h : frame.GetHandles())
      if (h->GetIndex() == index) return h.get();
    return nullptr;
  }
  // Presses on the handle's centre, moves to (x, y) and releases there.
  void Drag(int index, int x, int y) {
    // The press lands on the handle's own centre so that it hits that handle; a single move then
    // carries the whole drag, and the release comes at the same point.
    vt::ResizeCircleWidget* h = Handle(index);
    ui::EventArgs press = At(int(h->GetCenterX()), int(h->GetCenterY()));
    frame.OnMousePress(press);
    ui::EventArgs move = At(x, y);
    frame.OnMouseMove(move);
    ui::EventArgs release = At(x, y);
    frame.OnMouseRelease(release);
  }
};

TEST(ResizeFrameTest, HandlesSitOnTheFrameInListOrder) {
  Frame f;
  const vt::Rect& r = f.frame.GetRect();
  EXPECT_EQ(r.x, 100);
  EXPECT_EQ(r.y, 50);
  EXPECT_EQ(r.width, 200);
  EXPECT_EQ(r.height, 100);
  std::vector<int> order;
  for (auto& h : f.frame.GetHandles()) order.push_back(h->GetIndex());
  // Indices 0 to 3 are the corners, 4 and 5 the left and right middles, and 6 and 7 the top and
  // bottom middles, while the list keeps 6 ahead of 5.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 6, 5, 7}));
  const double expected[8][2] = {{100, 50}, {100, 150}, {300, 50}, {300, 150}, {100, 100}, {300, 100}, {200, 50},
                                 {200, 150}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(f.Handle(i)->GetCenterX(), expected[i][0]) << i;
    EXPECT_EQ(f.Handle(i)->GetCenterY(), expected[i][1]) << i;
    EXPECT_EQ(f.Handle(i)->GetRect().width, 12);
  }
}

// One drag: the handle index, the point it is dragged to, the image's intrinsic size (0 for none)
// and the display size the drag must write.
struct DragCase {
  int handle;
  int x, y;
  int intrinsicWidth, intrinsicHeight;
  int width, height;  // display size written
};

class ResizeDragTest : public ::testing::TestWithParam<DragCase> {};

TEST_P(ResizeDragTest, WritesTheDisplaySizeAndCountsOneChangePerStep) {
  const DragCase& c = GetParam();
  Frame f(c.intrinsicWidth, c.intrinsicHeight);
  f.Drag(c.handle, c.x, c.y);
  EXPECT_EQ(f.image.width, c.width);
  EXPECT_EQ(f.image.height, c.height);
  EXPECT_EQ(f.editor.changes, 1);
  EXPECT_EQ(f.editor.updatedNodes, std::vector<int>{3});
  // The release puts the frame on the laid-out image, offset by its node.
  EXPECT_EQ(f.frame.GetRect().x, 10);
  EXPECT_EQ(f.frame.GetRect().y, 200);
  EXPECT_GE(f.editor.invalidated, 2);
  EXPECT_FALSE(f.Handle(c.handle)->IsPressed());
}

// For handle 0 dragged from (100, 50) to (90, 40): width 300 - 90 = 210 and height 150 - 40 = 110.
// Middle handles read one coordinate, so handle 4 dragged to x 80 gives 220 and keeps 100 whatever
// y is. At 400 x 200, handle 3 dragged to (400, 400) gives width 300 and height 300 / 2 = 150
// instead of 350. At 1000 x 1, handle 5 dragged to x 100 gives width 0, which is raised to 1, and
// a height of 1.
INSTANTIATE_TEST_SUITE_P(
    Handles, ResizeDragTest,
    ::testing::Values(
        // Free aspect: each handle moves its own edges.
        DragCase{0, 90, 40, 0, 0, 210, 110}, DragCase{1, 90, 160, 0, 0, 210, 110},
        DragCase{2, 310, 40, 0, 0, 210, 110}, DragCase{3, 320, 170, 0, 0, 220, 120},
        DragCase{4, 80, 999, 0, 0, 220, 100}, DragCase{5, 250, -5, 0, 0, 150, 100},
        DragCase{6, -5, 30, 0, 0, 200, 120}, DragCase{7, 999, 170, 0, 0, 200, 120},
        // With an intrinsic size of 2:1 the height follows the width; the bottom edge changes nothing.
        DragCase{4, 80, 0, 400, 200, 220, 110}, DragCase{3, 400, 400, 400, 200, 300, 150},
        DragCase{7, 200, 400, 400, 200, 200, 100},
        // Past the opposite edge the frame stops at one pixel; a zero intrinsic height is no ratio.
        DragCase{5, 0, 100, 0, 0, 1, 100}, DragCase{7, 200, -500, 0, 0, 200, 1},
        DragCase{0, 900, 900, 0, 0, 1, 1}, DragCase{3, 100, 300, 400, 0, 1, 250},
        DragCase{5, 100, 100, 1000, 1, 1, 1}));

// With the frame disabled, a press on handle 3's centre leaves the handle unpressed. Hovering
// still sets the arrow cursor and stops the event, moving away to (10, 10) brings the I-beam back,
// and no size is written.
TEST(ResizeFrameTest, DisabledFramePassesNoPressAndHandlesCursorTheEditor) {
  Frame f;
  f.frame.SetEnabled(false);
  vt::ResizeCircleWidget* h = f.Handle(3);
  ui::EventArgs press = At(300, 150);
  f.frame.OnMousePress(press);
  EXPECT_FALSE(h->IsPressed());
  ui::EventArgs enter = At(300, 150);
  f.frame.OnMouseMove(enter);
  EXPECT_EQ(f.editor.cursor, ui::kCursorArrow);
  EXPECT_TRUE(enter.isPropagationStopped());
  ui::EventArgs leave = At(10, 10);
  f.frame.OnMouseMove(leave);
  EXPECT_EQ(f.editor.cursor, ui::kCursorIBeam);
  EXPECT_EQ(f.image.width, -1);
}

// Records the hooks a plain widget runs.
struct RecordingWidget : vt::VirtualWidget {
  // Hook names in the order they ran. "start" and "end" are recorded before the base hook runs,
  // "drag" after it.
  std::vector<std::string> calls;
  void OnMouseDragStart(ui::EventArgs& m) override {
    calls.push_back("start");
    VirtualWidget::OnMouseDragStart(m);
  }
  void OnMouseDrag(ui::EventArgs& m) override {
    VirtualWidget::OnMouseDrag(m);
    calls.push_back("drag");
  }
  void OnMouseDragEnd(ui::EventArgs& m) override {
    calls.push_back("end");
    VirtualWidget::OnMouseDragEnd(m);
  }
  void OnMouseClick(ui::EventArgs&) override { calls.push_back("click"); }
  void OnMouseEnter(ui::EventArgs&) override { calls.push_back("enter"); }
  void OnMouseLeave(ui::EventArgs&) override { calls.push_back("leave"); }
  void OnMouseOutsideDrag(ui::EventArgs&) override { calls.push_back("outside"); }
};

// The widget covers (0, 0) to (10, 10). A release inside after a drag adds the click, while a
// release at x 50 ends the drag without one. In the case that moves to x 50 the pointer is already
// inside, so the move out records leave and outside-drag and no start. A press at x 0, or any
// press on a disabled widget, is not taken, so only the move's enter is recorded.
TEST(VirtualWidgetTest, PressMoveReleaseRunsTheHooksInOrder) {
  struct Case {
    bool enabled;
    int pressX, moveX, releaseX;
    const char* calls;
  } cases[] = {
      {true, 5, 6, 7, "enter,start,drag,end,click"},
      {true, 5, 6, 50, "enter,start,drag,end"},
      {true, 5, 50, 50, "leave,outside"},
      {true, 0, 1, 1, "enter"},  // a press on the border is outside
      {false, 5, 6, 7, "enter"},
  };
  for (const Case& c : cases) {
    RecordingWidget w;
    w.SetRect({0, 0, 10, 10});
    w.SetEnabled(c.enabled);
    ui::EventArgs hover = At(5, 5);
    // Only the case with moveX 50 needs the pointer inside before the press; clearing the list
    // drops that hover's enter so that the case string starts with the press's effects.
    if (c.moveX == 50) {
      w.OnMouseMove(hover);  // already inside when the press comes
      w.calls.clear();
    }
    ui::EventArgs press = At(c.pressX, 5);
    w.OnMousePress(press);
    // The press stops propagation only when the widget is enabled and the point is strictly
    // inside; x 0 lies on the border.
    EXPECT_EQ(press.isPropagationStopped(), c.enabled && c.pressX > 0);
    ui::EventArgs move = At(c.moveX, 5);
    w.OnMouseMove(move);
    ui::EventArgs release = At(c.releaseX, 5);
    w.OnMouseRelease(release);
    std::string joined;
    // Joins the names with commas and no trailing separator, matching the case strings.
    for (const std::string& call : w.calls) joined += (joined.empty() ? "" : ",") + call;
    EXPECT_EQ(joined, c.calls) << c.pressX << " " << c.moveX << " " << c.releaseX;
  }
}

}  // namespace
