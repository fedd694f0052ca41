// The virtual tree and the note tree: the node model, the draw list and its row offsets, and real mouse input
// through a toolkit window (hover, presses on rows and action buttons, folding, selection, wheel scrolling).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>

#include "TreeTestSupport.h"
#include "gfx/Canvas.h"
#include "gui/NoteTree.h"
#include "ui/DpiManager.h"
#include "ui/LayoutReport.h"
#include "ui/UiTestSupport.h"
#include "ui/Window.h"

namespace {

using treetest::TreeParts;

// Registering at namespace scope happens during static initialisation, before RUN_ALL_TESTS, so
// the icon font is copied before any test in this binary paints; gtest takes ownership of the
// environment object.
[[maybe_unused]] ::testing::Environment* const iconFont =
    ::testing::AddGlobalTestEnvironment(new treetest::IconFontEnvironment);

// Sets the DPI scale for one test.
struct ScaleGuard {
  // Reads the current scale before changing it, so the destructor can restore exactly the value
  // that was in force, even if that is not 100.
  explicit ScaleGuard(int percent) : before(ui::DpiManager::GetInstance()->GetScale()) {
    ui::DpiManager::GetInstance()->SetScale(percent);
  }
  ~ScaleGuard() { ui::DpiManager::GetInstance()->SetScale(before); }
  int before;
};

// A row that records where and how it was painted.
struct RecordingNode : gui::VirtualTreeNode {
  // The base height of 30 is scaled by the DPI setting: at 125% a row reports 37.5.
  RecordingNode(gui::VirtualTreeView* view, int id, std::vector<std::pair<int, double>>* painted)
      : gui::VirtualTreeNode(view, 30), id(id), painted(painted) {}
  void Paint(gfx::Canvas* canvas, bool hovered) override {
    gui::VirtualTreeNode::Paint(canvas, hovered);
    // The canvas translation's dy is the y at which the view placed this row, so tests can check
    // row positions after scrolling.
    painted->push_back({id, canvas->transform().dy()});
  }
  int id;
  std::vector<std::pair<int, double>>* painted;
};

std::vector<std::string> Tags(const std::vector<gui::VirtualTreeNode*>& rows) {
  std::vector<std::string> tags;
  for (gui::VirtualTreeNode* row : rows) tags.push_back(row->GetTagId());
  return tags;
}

// ---- the node model, without a window ----

TEST(VirtualTreeModel, FindFoldHeightAndLevels) {
  ScaleGuard scale(100);
  gui::NoteTreeView view("root");
  TreeParts parts;
  gui::VirtualTreeNode* root = view.GetTreeRoot();
  root->SetTagId("root");
  gui::NoteTreeNode* a = parts.Node(root, "a");
  gui::NoteTreeNode* ab = parts.Node(a, "ab");
  // Both twins carry the tag "twin". FindNode returns the first match in pre-order, and twin1
  // under a comes before twin2 under b.
  gui::NoteTreeNode* twin1 = parts.Node(ab, "twin-1", "twin");
  gui::NoteTreeNode* b = parts.Node(root, "b");
  gui::NoteTreeNode* twin2 = parts.Node(b, "twin-2", "twin");

  struct {
    const char* tag;
    gui::VirtualTreeNode* found;
  } finds[] = {{"root", root}, {"a", a},          {"ab", ab},         {"twin", twin1},
               {"b", b},       {"A", nullptr}, {"twin-", nullptr}, {"zz", nullptr}};
  for (const auto& f : finds) EXPECT_EQ(view.FindNode(f.tag), f.found) << f.tag;
  // FindNode on a node searches only that node's subtree, so starting at b it reaches twin2 rather
  // than twin1.
  EXPECT_EQ(b->FindNode("twin"), twin2);

  EXPECT_EQ(root->GetLevel(), 0);
  EXPECT_EQ(ab->GetLevel(), 2);
  EXPECT_EQ(twin1->GetLevel(), 3);
  // A subtree built first and added later takes its depth from its new parent.
  gui::NoteTreeNode loose("loose", &view, 30);
  gui::NoteTreeNode leaf("leaf", &view, 30);
  loose.AddNode(&leaf);
  // twin2 is at level 2, so loose becomes 3 and its child leaf 4: levels are recomputed for the
  // whole moved subtree.
  twin2->AddNode(&loose);
  EXPECT_EQ(loose.GetLevel(), 3);
  EXPECT_EQ(leaf.GetLevel(), 4);
  twin2->DeleteNode(&loose);

  // Folding: a node without children keeps its state.
  EXPECT_TRUE(twin1->IsFolded());
  // New nodes start folded, and a childless node ignores ToggleFold.
  twin1->ToggleFold();
  EXPECT_TRUE(twin1->IsFolded());
  // SetFold changes the state even without children; only ToggleFold is ignored. That is why the
  // toggle below leaves twin1 unfolded.
  twin1->SetFold(false);
  twin1->ToggleFold();
  EXPECT_FALSE(twin1->IsFolded());
  // a has a child, so the toggle takes effect and unfolds it.
  a->ToggleFold();
  EXPECT_FALSE(a->IsFolded());

  // Heights: the row, plus the children's when unfolded (root, a, ab, b).
  EXPECT_DOUBLE_EQ(root->CalcHeight(), 4 * 30.0);
  // Unfolding ab adds twin1's row: root, a, ab, twin1 and b make 5 × 30.
  ab->SetFold(false);
  EXPECT_DOUBLE_EQ(root->CalcHeight(), 5 * 30.0);

  // The view's CollapseAll folds every node below the root but leaves the root unfolded, so its
  // children stay listed.
  view.CollapseAll();
  EXPECT_FALSE(root->IsFolded());
  for (gui::VirtualTreeNode* n : {static_cast<gui::VirtualTreeNode*>(a), static_cast<gui::VirtualTreeNode*>(ab),
                                  static_cast<gui::VirtualTreeNode*>(b)})
    EXPECT_TRUE(n->IsFolded()) << n->GetTagId();
  a->SetFold(false);
  // A node's own CollapseAll folds the node itself as well as its descendants.
  a->CollapseAll();
  EXPECT_TRUE(a->IsFolded());
  EXPECT_TRUE(ab->IsFolded());
}

TEST(VirtualTreeModel, InsertDeleteClearAndLoops) {
  gui::NoteTreeView view("root");
  TreeParts parts;
  gui::VirtualTreeNode* root = view.GetTreeRoot();
  gui::NoteTreeNode* b = parts.Node(root, "b");
  gui::NoteTreeNode a("a", &view, 30);
  gui::NoteTreeNode c("c", &view, 30);
  a.SetTagId("a");
  c.SetTagId("c");
  // Index 0 puts a before the existing b.
  root->InsertNode(0, &a);
  // An index equal to the child count appends.
  root->InsertNode(2, &c);  // at the end
  EXPECT_EQ(Tags(root->GetNodes()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(a.GetParent(), root);
  EXPECT_EQ(a.GetLevel(), 1);

  // Removal by index only detaches b, which is still owned by parts. Its parent becomes null.
  root->DeleteNode(1);
  EXPECT_EQ(Tags(root->GetNodes()), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(b->GetParent(), nullptr);
  EXPECT_EQ(b->GetLevel(), 1);  // a removed child keeps its level
  // Delete removes a node from its parent. On a node without a parent it does nothing.
  b->Delete();                  // no longer a child: nothing happens
  a.Delete();
  EXPECT_EQ(Tags(root->GetNodes()), (std::vector<std::string>{"c"}));
  // A pointer that is not among the children is ignored.
  root->DeleteNode(&a);  // not a child
  EXPECT_EQ(root->GetNodes().size(), 1u);

  // A node cannot go under itself or under one of its descendants.
  c.AddNode(&a);
  // The next three calls are refused: root is a's grandparent, c is c itself, and c is a's parent.
  // Each would create a loop.
  a.AddNode(root);
  c.AddNode(&c);
  a.AddNode(&c);
  EXPECT_EQ(c.GetNodes().size(), 1u);
  EXPECT_TRUE(a.GetNodes().empty());

  view.UpdateDrawList();
  EXPECT_FALSE(view.IsDrawListDirty());
  // Clear does not mark the draw list dirty, so the list built above still holds its two rows,
  // root and c.
  root->Clear();  // the view is not told
  EXPECT_FALSE(view.IsDrawListDirty());
  EXPECT_EQ(view.GetDrawList().size(), 2u);
  EXPECT_TRUE(root->GetNodes().empty());
}

// A chain as deep as a script may build: finding, folding and moving it walk without recursion, and
// building it a node at a time costs no walk up the chain.
TEST(VirtualTreeModel, DeepChainsAreWalkedWithoutRecursion) {
  // An 80000-deep chain, each link unfolded, makes any walk from the root pass through every
  // level.
  constexpr int kDepth = 80000;
  gui::NoteTreeView view("root");
  std::vector<std::unique_ptr<gui::VirtualTreeNode>> chain;
  gui::VirtualTreeNode* tip = view.GetTreeRoot();
  for (int i = 0; i < kDepth; ++i) {
    chain.push_back(std::make_unique<gui::VirtualTreeNode>(&view, 30));
    tip->AddNode(chain.back().get());
    tip = chain.back().get();
    tip->SetFold(false);
  }
  tip->SetTagId("deepest");
  EXPECT_EQ(view.FindNode("deepest"), tip);
  // Searching from the chain's first node walks its subtree down to the tip.
  EXPECT_EQ(chain.front()->FindNode("deepest"), tip);
  EXPECT_EQ(view.FindNode("nowhere"), nullptr);
  // The root is level 0, so the tip sits at exactly kDepth.
  EXPECT_EQ(tip->GetLevel(), kDepth);

  // Moved under another node, the whole chain takes its new levels.
  gui::VirtualTreeNode other(&view, 30);
  view.GetTreeRoot()->AddNode(&other);
  // AddNode moves the chain's top from the root to `other`, which is at level 1. Every link
  // therefore moves down one level, and the tip reaches kDepth + 1.
  other.AddNode(chain.front().get());
  EXPECT_EQ(chain.front()->GetParent(), &other);
  EXPECT_EQ(tip->GetLevel(), kDepth + 1);
  // Nor may the chain's top go under its own tip.
  tip->AddNode(chain.front().get());
  EXPECT_EQ(chain.front()->GetParent(), &other);

  chain.front()->CollapseAll();
  EXPECT_TRUE(tip->IsFolded());
  EXPECT_TRUE(chain[kDepth / 2]->IsFolded());
  // Everything is unfolded again so that the view's CollapseAll below has the whole chain to fold.
  for (auto& node : chain) node->SetFold(false);
  view.CollapseAll();
  EXPECT_TRUE(tip->IsFolded());
  EXPECT_FALSE(view.GetTreeRoot()->IsFolded());

  // The top is detached from `other` first, so the resets below start from a chain with no parent.
  other.DeleteNode(chain.front().get());
  for (auto& node : chain) node.reset();  // the top first: each leaves a chain without a parent
}

TEST(VirtualTreeModel, ColoursAndAnEmptyStart) {
  gui::NoteTreeView view("root");
  // Colours are packed ARGB values. GetColor returns them as int, so the expected constants are
  // cast to match.
  EXPECT_EQ(view.GetColor(gui::TreeViewColorTypeNodeTextNormal), int(0xFF333333u));
  EXPECT_EQ(view.GetColor(gui::TreeViewColorTypeNodeBackgroundHover), int(0xFFAFD5AAu));
  EXPECT_EQ(view.GetColor(gui::TreeViewColorTypeNodeBackgroundSelected), int(0xFF457B9Du));
  EXPECT_EQ(view.GetColor(gui::TreeViewColorTypeNodeTextSelected), int(0xFFFFFFFFu));
  // An index with no colour type answers 0.
  EXPECT_EQ(view.GetColor(9), 0);
  // A "#RRGGBB" string is stored with an opaque alpha: "#102030" becomes 0xFF102030.
  view.SetColor(gui::TreeViewColorTypeNodeTextNormal, "#102030");
  EXPECT_EQ(view.ColorValue(gui::TreeViewColorTypeNodeTextNormal), 0xFF102030u);

  // Nothing shows, not even the root, until the first node is added.
  QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
  gfx::Canvas canvas(&image);
  ui::RenderContext context(&canvas);
  view.SetPos(ui::UiRect(0, 0, 100, 100));
  // Painting rebuilds the draw list and clears its dirty flag. With no child nodes the list stays
  // empty.
  view.Paint(&context, ui::UiRect(0, 0, 100, 100));
  EXPECT_TRUE(view.GetDrawList().empty());
  EXPECT_FALSE(view.IsDrawListDirty());
  EXPECT_EQ(view.GetDrawNodeRect(0), nullptr);
  // On an empty list the start line is 0, whatever the y.
  EXPECT_EQ(view.GetStartLine(10, 5), 0);
}

TEST(VirtualTreeModel, DrawListIsThePreOrderOfTheUnfoldedTree) {
  gui::NoteTreeView view("root");
  view.GetTreeRoot()->SetTagId("root");
  TreeParts parts;
  gui::NoteTreeNode* a = parts.Node(view.GetTreeRoot(), "a");
  gui::NoteTreeNode* a1 = parts.Node(a, "a1");
  parts.Node(a1, "a1x");
  parts.Node(a, "a2");
  gui::NoteTreeNode* b = parts.Node(view.GetTreeRoot(), "b");
  parts.Node(b, "b1");
  // Adding nodes marks the draw list dirty until UpdateDrawList runs.
  EXPECT_TRUE(view.IsDrawListDirty());

  // All new nodes start folded, so only the root and its direct children are listed.
  view.UpdateDrawList();
  EXPECT_EQ(Tags(view.GetDrawList()), (std::vector<std::string>{"root", "a", "b"}));
  a->SetFold(false);
  view.UpdateDrawList();
  EXPECT_EQ(Tags(view.GetDrawList()), (std::vector<std::string>{"root", "a", "a1", "a2", "b"}));
  a1->SetFold(false);
  b->SetFold(false);
  view.UpdateDrawList();
  EXPECT_EQ(Tags(view.GetDrawList()), (std::vector<std::string>{"root", "a", "a1", "a1x", "a2", "b", "b1"}));
  // b follows root, a, a1, a1x and a2, so its draw index is 5. A node not in the list, such as
  // nullptr, gives -1.
  EXPECT_EQ(view.GetDrawNodeIndex(b), 5);
  EXPECT_EQ(view.GetDrawNodeIndex(nullptr), -1);
  // Folding the root hides every other row.
  view.GetTreeRoot()->SetFold(true);
  view.UpdateDrawList();
  EXPECT_EQ(Tags(view.GetDrawList()), (std::vector<std::string>{"root"}));
}

TEST(VirtualTreeModel, OffsetsTruncateHeightsWhilePaintingAdvancesByTheExactHeight) {
  // At 125% each row is 30 × 1.25 = 37.5 px high.
  ScaleGuard scale(125);
  std::vector<std::pair<int, double>> painted;
  gui::NoteTreeView view("root");
  std::vector<std::unique_ptr<RecordingNode>> rows;
  for (int i = 0; i < 5; ++i) {
    rows.push_back(std::make_unique<RecordingNode>(&view, i + 1, &painted));
    view.GetTreeRoot()->AddNode(rows.back().get());
  }
  EXPECT_DOUBLE_EQ(rows[0]->GetHeight(), 37.5);
  view.SetPos(ui::UiRect(0, 0, 200, 1000));
  view.UpdateDrawList();
  // Six rows take 6 × 37.5 = 225 px, which fits in 1000, so there is nothing to scroll.
  EXPECT_EQ(view.GetVerticalScrollBar()->GetScrollRange(), 0);

  struct {
    int row;
    float top, bottom;
  } rects[] = {{0, 0, 37.5f}, {1, 37, 74.5f}, {2, 74, 111.5f}, {5, 185, 222.5f}};
  for (const auto& r : rects) {
    auto rect = view.GetDrawNodeRect(r.row);
    ASSERT_NE(rect, nullptr) << r.row;
    EXPECT_FLOAT_EQ(rect->top, r.top) << r.row;
    EXPECT_FLOAT_EQ(rect->bottom, r.bottom) << r.row;
    EXPECT_FLOAT_EQ(rect->right, 200.f);
  }
  // There are six rows (0..5), so 6 and -1 fall outside and give null.
  EXPECT_EQ(view.GetDrawNodeRect(6), nullptr);
  EXPECT_EQ(view.GetDrawNodeRect(-1), nullptr);

  struct {
    int y, line;
  } lines[] = {{0, 0}, {36, 0}, {37, 1}, {73, 1}, {74, 2}, {185, 5}, {100000, 5}, {-5, 0}};
  for (const auto& l : lines) EXPECT_EQ(view.GetStartLine(l.y, 5), l.line) << l.y;
  // The second argument caps the result, so a y far below the rows returns 2.
  EXPECT_EQ(view.GetStartLine(100000, 2), 2);

  // Scrolled 40 px: row 1 (offset 37) is the first painted; the rows below it follow by 37.5, not by
  // their truncated offsets (row 2 is at 74 - 40 = 34 by offset, painted at 34.5).
  view.SetPos(ui::UiRect(0, 0, 200, 100));
  ASSERT_EQ(view.GetVerticalScrollBar()->GetScrollRange(), 125);  // 6 * 37.5 - 100
  // Row 1's offset is 37, so it paints at dy 37 − 40 = −3. Each later row follows by 37.5: 34.5,
  // then 72.0. Row 4 would start at 109.5, below the 100 px view, so it is not painted.
  view.SetScrollPosY(40);
  QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
  gfx::Canvas canvas(&image);
  ui::RenderContext context(&canvas);
  view.Paint(&context, ui::UiRect(0, 0, 200, 100));
  const std::vector<std::pair<int, double>> expected{{1, -3.0}, {2, 34.5}, {3, 72.0}};
  EXPECT_EQ(painted, expected);
}

TEST(VirtualTreeModel, NodesAndViewMayGoInEitherOrder) {
  auto view = std::make_unique<gui::NoteTreeView>("root");
  auto parent = std::make_unique<gui::NoteTreeNode>("parent", view.get(), 30);
  auto child = std::make_unique<gui::NoteTreeNode>("child", view.get(), 30);
  view->GetTreeRoot()->AddNode(parent.get());
  parent->AddNode(child.get());
  parent->SetFold(false);
  view->UpdateDrawList();
  ui::EventArgs press;
  // Calling the handler directly with button 1 selects the row without a window.
  parent->OnMouseDown(press, 5, 5, 1);
  ASSERT_EQ(view->GetSelection(), (std::vector<gui::VirtualTreeNode*>{parent.get()}));

  // A node that goes leaves its parent, the selection and the rows.
  parent.reset();
  // Destroying the selected node removes it from the selection, from its parent's children and
  // from the draw list. Its child is left without a parent.
  EXPECT_TRUE(view->GetSelection().empty());
  EXPECT_TRUE(view->GetTreeRoot()->GetNodes().empty());
  EXPECT_EQ(child->GetParent(), nullptr);
  EXPECT_EQ(view->GetDrawNodeRect(1), nullptr);
  // Only the root row remains: parent's row and the child's row under it are both gone.
  EXPECT_EQ(view->GetDrawList().size(), 1u);

  // Nodes outliving their view keep working without it.
  view.reset();
  // Destroying the view clears the view pointer of nodes that outlive it.
  EXPECT_EQ(child->GetView(), nullptr);
  // A node can be built with no view at all. Adding, renaming and deleting still work on it.
  gui::NoteTreeNode more("more", nullptr, 30);
  child->AddNode(&more);
  child->SetName("renamed");
  more.Delete();
  EXPECT_TRUE(child->GetNodes().empty());
}

TEST(VirtualTreeModel, ANodeOfNoOrAnotherViewLeavesTheRowsOfTheTreeItSitsIn) {
  gui::NoteTreeView view("root");
  gui::NoteTreeView other("other");
  auto stray = std::make_unique<gui::NoteTreeNode>("stray", nullptr, 30);
  auto foreign = std::make_unique<gui::NoteTreeNode>("foreign", &other, 30);
  view.GetTreeRoot()->AddNode(stray.get());
  stray->AddNode(foreign.get());
  stray->SetFold(false);
  view.UpdateDrawList();
  // The draw list holds root, stray and foreign. A node is listed by the tree it sits in, whatever
  // view it was constructed with.
  ASSERT_EQ(view.GetDrawList().size(), 3u);
  // ShowingView answers the view whose tree contains the node, not the view it was constructed
  // with.
  EXPECT_EQ(foreign->ShowingView(), &view);
  foreign.reset();
  // Destroying each node removes its row, so row 2 and then row 1 disappear.
  EXPECT_EQ(view.GetDrawNodeRect(2), nullptr);
  stray.reset();
  EXPECT_EQ(view.GetDrawNodeRect(1), nullptr);
  EXPECT_EQ(view.GetDrawList().size(), 1u);
}

// ---- a tree in a window, driven through the mouse ----

constexpr int kWidth = 300;
constexpr int kHeight = 300;  // ten rows of 30

// The tree is created in SetUp but shown only by Show. This lets each test fill it first, since
// the rows a test adds before Show are the ones the first paint lists.
class TreeWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree = new gui::NoteTreeView("root");
    tree->GetTreeRoot()->SetTagId("root");
  }
  void Show() {
    // Once shown, the window owns the tree: TearDown destroys the window instead of deleting the
    // tree.
    window = uitest::MakeWindow(tree, kWidth, kHeight);
    host = window->GetHostWidget();
  }
  void TearDown() override {
    if (window) window->DestroyNow();
    else delete tree;
    uitest::Drain();
  }
  // Paints what is invalid; answers whether anything was.
  bool Repainted() { return !window->PaintInvalidated().empty(); }
  std::string HoverTag() {
    const int row = tree->GetHoverRow();
    // A negative hover row means no row is hovered and is reported as "-".
    return row < 0 ? "-" : tree->GetDrawList()[size_t(row)]->GetTagId();
  }

  // This member is constructed before SetUp and destroyed after TearDown, so the scale is restored
  // only once the window is gone.
  ScaleGuard scale{100};
  TreeParts parts;
  gui::NoteTreeView* tree = nullptr;
  ui::Window* window = nullptr;
  QWidget* host = nullptr;
};

TEST_F(TreeWindowTest, HoverFollowsThePointerAndTheScrollPosition) {
  for (int i = 0; i < 100; ++i) parts.Node(tree->GetTreeRoot(), "n" + std::to_string(i));
  Show();
  ASSERT_EQ(tree->GetDrawList().size(), 101u);
  ASSERT_NE(tree->GetVerticalScrollBar(), nullptr);
  // 101 rows of 30 px less the 300 px view gives a scroll range of 2730.
  EXPECT_EQ(tree->GetVerticalScrollBar()->GetScrollRange(), 101 * 30 - kHeight);

  struct Step {
    const char* what;
    std::function<void()> input;
    const char* hover;
    int cursor;
  } steps[] = {
      {"onto the root row", [&] { uitest::Move(host, 50, 15); }, "root", ui::kCursorHand},
      {"down one row", [&] { uitest::Move(host, 50, 45); }, "n0", ui::kCursorHand},
      {"on the boundary: the lower row", [&] { uitest::Move(host, 50, 60); }, "n1", ui::kCursorHand},
      {"wheel down a notch: 60 px", [&] { uitest::Wheel(host, 50, 60, -120); }, "n1", ui::kCursorHand},
      {"the same point is now two rows further", [&] { uitest::Move(host, 51, 60); }, "n3", ui::kCursorHand},
      {"wheel back up", [&] { uitest::Wheel(host, 50, 60, 120); uitest::Move(host, 50, 60); }, "n1",
       ui::kCursorHand},
      {"the pointer leaves the window", [&] { QEvent leave(QEvent::Leave); QCoreApplication::sendEvent(host, &leave); },
       "-", ui::kCursorHand},
  };
  // The rows span y 0..30 for the root, 30..60 for n0 and 60..90 for n1, so y 60 belongs to the
  // lower row. A wheel notch scrolls 60 px, but hover only changes on the next move: content y 60
  // + 60 = 120 is then row 4, which is n3.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.input();
    EXPECT_EQ(HoverTag(), step.hover);
    EXPECT_EQ(tree->GetCursorType(), step.cursor);
  }
  // Wheeling back up returns the scroll position to exactly 0.
  EXPECT_EQ(tree->GetVerticalScrollBar()->GetScrollPos(), 0);
}

// A named view reports its rows in view, counted from the top of the tree, and their buttons at the right end.
TEST_F(TreeWindowTest, TheLayoutReportListsTheRowsInViewAndTheirButtons) {
  tree->SetName("tree");
  for (int i = 0; i < 20; ++i) parts.Node(tree->GetTreeRoot(), "n" + std::to_string(i));
  // parts.nodes[3] is n3, at draw row 4 because the root is row 0. Button 0 is placed at the right
  // end and button 1 to its left.
  parts.nodes[3]->AddActionButton(0xf142, parts.Event("menu"));
  parts.nodes[3]->AddActionButton(0xf142, parts.Event("more"));
  Show();
  uitest::Wheel(host, 50, 60, -120);  // 60 px down: row 2 on top
  ASSERT_TRUE(Repainted());
  // The report gives global coordinates, so the expected positions are offset by the host's screen
  // origin.
  const QPoint o = host->mapToGlobal(QPoint(0, 0));
  const std::string report = ui::LayoutReportText();
  // Finds the line that starts with the key followed by a tab and returns what follows that tab. A
  // key with no line gives "-".
  const auto listed = [&](const std::string& key) {
    const size_t at = report.find("test/tree/" + key + "\t");
    if (at == std::string::npos) return std::string("-");
    const std::string line = report.substr(at, report.find('\n', at) - at);
    return line.substr(line.find('\t') + 1);
  };
  const auto at = [&](int x, int y, int w, int h) {
    return std::to_string(o.x() + x) + "\t" + std::to_string(o.y() + y) + "\t" + std::to_string(w) + "\t" +
           std::to_string(h);
  };
  // With a 60 px scroll, row n is at 30n − 60: row 1 ends at 0 and is left out, row 11 is at 270,
  // and row 12 at 300 lies below the view. Row 5 has no buttons to list.
  struct {
    const char* key;
    std::string where;
  } rows[] = {
      {"row/1", "-"},  // scrolled out
      {"row/2", at(0, 0, kWidth, 30)},
      {"row/4", at(0, 60, kWidth, 30)},  // node 3, with two buttons from the right
      {"row/4/button/0", at(kWidth - 30, 60, 30, 30)},
      {"row/4/button/1", at(kWidth - 60, 60, 30, 30)},
      {"row/5/button/0", "-"},
      {"row/11", at(0, 270, kWidth, 30)},
      {"row/12", "-"},  // below the view
  };
  for (const auto& row : rows) EXPECT_EQ(listed(row.key), row.where) << row.key << "\n" << report;
}

TEST_F(TreeWindowTest, BelowTheLastRowHoverClearsAndEveryMoveRepaints) {
  parts.Node(tree->GetTreeRoot(), "a");
  parts.Node(tree->GetTreeRoot(), "b");
  Show();
  struct {
    int y;
    const char* hover;
    bool repaints;
  } moves[] = {
      {45, "a", true},    // onto a row
      {46, "a", false},   // within it
      {75, "b", true},    // onto the last row
      {76, "b", true},    // the last row repaints on every move
      {150, "-", true},   // below the rows
      {160, "-", true},   // and again
      {45, "a", true},
  };
  // The rows are root 0..30, a 30..60 and b 60..90. A move repaints when the hovered row changes,
  // and on the last row or below the rows a move repaints every time. The cursor is an arrow when
  // no row is hovered and a hand otherwise.
  for (const auto& m : moves) {
    uitest::Move(host, 50, m.y);
    EXPECT_EQ(HoverTag(), m.hover) << m.y;
    EXPECT_EQ(tree->GetCursorType(), m.hover[0] == '-' ? ui::kCursorArrow : ui::kCursorHand) << m.y;
    EXPECT_EQ(Repainted(), m.repaints) << m.y;
  }
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(host, &leave);
  EXPECT_EQ(HoverTag(), "-");
  EXPECT_TRUE(Repainted());
  // Hover is already clear, so a second leave invalidates nothing.
  QCoreApplication::sendEvent(host, &leave);  // already cleared: nothing more
  EXPECT_FALSE(Repainted());
}

TEST_F(TreeWindowTest, PressesRunActionButtonsOrClickActionsAndSelect) {
  gui::NoteTreeNode* a = parts.Node(tree->GetTreeRoot(), "a");
  gui::NoteTreeNode* b = parts.Node(tree->GetTreeRoot(), "b");
  for (gui::NoteTreeNode* n : {a, b}) {
    n->AddActionButton(0xf1f8, parts.Event(n->GetName() + ".button0"));
    n->AddActionButton(0xf040, parts.Event(n->GetName() + ".button1"));
    n->AddClickAction(parts.Event(n->GetName() + ".click"));
    n->AddClickAction(parts.Event(n->GetName() + ".click2"));
  }
  Show();
  // Row a spans y 30..60; button 0 covers x 270..300, button 1 x 240..270 (the row is 30 high).
  struct Step {
    const char* what;
    int x, y;
    Qt::MouseButton button;
    std::vector<std::string> log;
    std::vector<gui::VirtualTreeNode*> selection;
  } steps[] = {
      {"button 1 of a", 250, 40, Qt::LeftButton, {"a.button1 250,10 b1"}, {}},
      {"button 0 of a", 285, 55, Qt::LeftButton, {"a.button0 285,25 b1"}, {}},
      {"right button on button 1 of a: still button 1", 250, 40, Qt::RightButton, {"a.button1 250,10 b1"}, {}},
      {"on a, left of the buttons", 40, 35, Qt::LeftButton, {"a.click 40,5 b1", "a.click2 40,5 b1"}, {a}},
      {"right button on b", 40, 70, Qt::RightButton, {"b.click 40,10 b2", "b.click2 40,10 b2"}, {b}},
      {"on the border between two buttons of b", 270, 75, Qt::LeftButton, {"b.click 270,15 b1", "b.click2 270,15 b1"},
       {b}},
      {"below the last row", 40, 200, Qt::LeftButton, {}, {b}},
  };
  // Logged coordinates are relative to the row: y 40 in row a becomes 10, while x is kept. Action
  // buttons log b1 and leave the selection as it is, whichever mouse button is pressed. Click
  // actions run in the order they were added, receive the real button (right is b2) and select the
  // row. A press at exactly x 270 runs the click actions, not a button. A press below the rows
  // changes nothing.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    parts.log.clear();
    uitest::Press(host, step.x, step.y, step.button);
    uitest::Release(host, step.x, step.y, step.button);
    EXPECT_EQ(parts.log, step.log);
    EXPECT_EQ(tree->GetSelection(), step.selection);
    EXPECT_EQ(a->IsSelected(), step.selection == std::vector<gui::VirtualTreeNode*>{a});
    EXPECT_EQ(b->IsSelected(), step.selection == std::vector<gui::VirtualTreeNode*>{b});
  }
  // The press paints the selection.
  window->PaintInvalidated();
  // (5, 62) lies in row b, painted with the default selected background set in the view.
  EXPECT_EQ(window->GetBackBuffer().pixel(5, 62), 0xFF457B9Du);
}

TEST_F(TreeWindowTest, FoldingThroughClickActionsShowsAtTheNextPaint) {
  parts.Fill(tree, 3, 4);
  Show();
  EXPECT_EQ(Tags(tree->GetDrawList()), (std::vector<std::string>{"root", "Folder 0", "Folder 1", "Folder 2"}));
  // y 75 is in row 2 (60..90), which is Folder 1. The press runs its toggle action.
  uitest::Press(host, 40, 75);  // Folder 1
  uitest::Release(host, 40, 75);
  EXPECT_EQ(parts.log, (std::vector<std::string>{"toggle 40,15 b1"}));
  // The toggle only marks the list dirty. The next paint rebuilds it.
  EXPECT_TRUE(tree->IsDrawListDirty());
  ASSERT_TRUE(Repainted());
  EXPECT_EQ(Tags(tree->GetDrawList()),
            (std::vector<std::string>{"root", "Folder 0", "Folder 1", "Note 1.0", "Note 1.1", "Note 1.2", "Note 1.3",
                                      "Folder 2"}));
  // Hover a note: its action buttons show; a press on one does not fold anything.
  uitest::Move(host, 100, 105);
  // y 105 is in row 3 (90..120), which is now the first note of Folder 1.
  EXPECT_EQ(HoverTag(), "Note 1.0");
  window->PaintInvalidated();
  // x 255 falls on button 1's square (240..270). x 100 shows the default hover background.
  EXPECT_EQ(window->GetBackBuffer().pixel(255, 92), 0xFFCCCCCCu);  // button square
  EXPECT_EQ(window->GetBackBuffer().pixel(100, 92), 0xFFAFD5AAu);  // hover background
  parts.log.clear();
  // x 285 is on button 0, the trash button added first. The folder's toggle does not run.
  uitest::Press(host, 285, 105);
  uitest::Release(host, 285, 105);
  EXPECT_EQ(parts.log, (std::vector<std::string>{"trash 285,15 b1"}));
  // Fold it again by a double click's second press on the folder: two toggles.
  parts.log.clear();
  uitest::DoubleClick(host, 40, 75);
  EXPECT_EQ(parts.log, (std::vector<std::string>{"toggle 40,15 b1", "toggle 40,15 b1"}));
  // The double click's two toggles cancel out, so it is this single press that folds Folder 1.
  uitest::Press(host, 40, 75);
  uitest::Release(host, 40, 75);
  ASSERT_TRUE(Repainted());
  EXPECT_EQ(Tags(tree->GetDrawList()), (std::vector<std::string>{"root", "Folder 0", "Folder 1", "Folder 2"}));
}

TEST_F(TreeWindowTest, OnlyTheVisibleRowsOfALongListArePainted) {
  std::vector<std::pair<int, double>> painted;
  std::vector<std::unique_ptr<RecordingNode>> rows;
  for (int i = 0; i < 10000; ++i) {
    rows.push_back(std::make_unique<RecordingNode>(tree, i + 1, &painted));
    tree->GetTreeRoot()->AddNode(rows.back().get());
  }
  Show();
  ASSERT_EQ(tree->GetDrawList().size(), 10001u);
  // Rows 0..10 (the root records nothing): the tenth row's bottom edge is the window's.
  ASSERT_EQ(painted.size(), 10u);
  EXPECT_EQ(painted.front(), (std::pair<int, double>{1, 30.0}));

  painted.clear();
  // 150015 = 5000 × 30 + 15, so row 5000, whose id is also 5000, starts 15 px above the top.
  // Eleven rows, 5000 to 5010, reach the 300 px bottom, and row 5010 starts at 285.
  tree->SetScrollPosY(150015);  // half way into row 5000
  window->PaintInvalidated();
  ASSERT_EQ(painted.size(), 11u);
  EXPECT_EQ(painted.front().first, 5000);
  EXPECT_DOUBLE_EQ(painted.front().second, -15.0);
  EXPECT_EQ(painted.back().first, 5010);

  uitest::Move(host, 50, 100);  // content y 150115: row 5003
  EXPECT_EQ(tree->GetHoverRow(), 5003);
  parts.log.clear();
  // rows[5002] has id 5003 and sits at draw row 5003, the hovered row.
  rows[5002]->AddClickAction(parts.Event("row"));
  uitest::Press(host, 50, 100);
  uitest::Release(host, 50, 100);
  // Row 5003 starts at content y 150090, so content y 150115 is y 25 within the row.
  EXPECT_EQ(parts.log, (std::vector<std::string>{"row 50,25 b1"}));
  EXPECT_TRUE(rows[5002]->IsSelected());
  rows.clear();  // the rows go before the window
  // Destroying the selected row empties the view's selection.
  EXPECT_TRUE(tree->GetSelection().empty());
}

// ---- note tree rows ----

// The leftmost column the row paints on white.
int FirstInkColumn(gui::NoteTreeNode* node) {
  // The image is one row high. It is filled white, then scanned column by column, so the first
  // non-white pixel gives the leftmost painted x, or -1 if nothing was painted.
  QImage image(300, int(node->GetHeight()), QImage::Format_ARGB32_Premultiplied);
  image.fill(0xFFFFFFFF);
  gfx::Canvas canvas(&image);
  node->Paint(&canvas, false);
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (image.pixel(x, y) != 0xFFFFFFFF) return x;
  return -1;
}

TEST(NoteTreeRows, IndentIconAndName) {
  ScaleGuard scale(100);
  gui::NoteTreeView view("root");
  view.SetPos(ui::UiRect(0, 0, 300, 300));
  TreeParts parts;
  gui::NoteTreeNode* level1 = parts.Node(view.GetTreeRoot(), "folder");
  gui::NoteTreeNode* level2 = parts.Node(level1, "Hello");
  EXPECT_DOUBLE_EQ(view.GetTreeRoot()->GetHeight(), 30.0);
  // The name starts at 10 for level 0 and at 30 for level 2.
  EXPECT_DOUBLE_EQ(static_cast<gui::NoteTreeNode*>(view.GetTreeRoot())->NameLeft(), 10.0);
  EXPECT_DOUBLE_EQ(level2->NameLeft(), 30.0);
  const int ink = FirstInkColumn(level2);
  // The first painted pixel lies 0 to 3 px right of the name's left edge.
  EXPECT_GE(ink, 30);
  EXPECT_LE(ink, 33);

  EXPECT_EQ(level2->GetIconSize(), 14);  // 12 * 1.2
  level2->SetIcon(0xf15c);
  // An icon moves the name right by 1.5 × the icon size: 30 + 21 = 51. With size 20 it moves by
  // 30, giving 60.
  EXPECT_DOUBLE_EQ(level2->NameLeft(), 30.0 + 14 * 1.5);
  EXPECT_LE(FirstInkColumn(level2), 33);  // the icon now starts the row
  level2->SetIconSize(20);
  EXPECT_DOUBLE_EQ(level2->NameLeft(), 60.0);

  // A name ends at its first NUL byte.
  gui::NoteTreeNode cut(std::string("ab\0cdef", 7), &view, 30);
  gui::NoteTreeNode plain("ab", &view, 30);
  QImage one(300, 30, QImage::Format_ARGB32_Premultiplied), two(300, 30, QImage::Format_ARGB32_Premultiplied);
  one.fill(0xFFFFFFFF);
  two.fill(0xFFFFFFFF);
  gfx::Canvas c1(&one), c2(&two);
  cut.Paint(&c1, false);
  plain.Paint(&c2, false);
  // The name cut at its NUL byte paints the same pixels as "ab".
  EXPECT_EQ(one, two);
}

TEST(NoteTreeRows, IconSizeScalesOnlyAtConstruction) {
  ScaleGuard scale(150);
  gui::NoteTreeView view("root");
  gui::NoteTreeNode node("n", &view, 30);
  EXPECT_EQ(node.GetIconSize(), 21);  // trunc(1.5 * 14.4)
  // At 150% the row height is 30 × 1.5 = 45.
  EXPECT_DOUBLE_EQ(node.GetHeight(), 45.0);
  node.SetIconSize(20);
  EXPECT_EQ(node.GetIconSize(), 20);
  node.SetIcon(0xf15c);
  // 15 is the level-0 offset of 10 scaled to 150%. 30 is 1.5 × the set size of 20, which is not
  // scaled again.
  EXPECT_DOUBLE_EQ(node.NameLeft(), 15.0 + 30.0);
}

TEST_F(TreeWindowTest, SettersRepaintButSetIconWaits) {
  gui::NoteTreeNode* a = parts.Node(tree->GetTreeRoot(), "a");
  Show();
  // After the first paint from Show nothing is left invalid, so each case below starts clean.
  ASSERT_FALSE(Repainted());
  struct {
    const char* what;
    std::function<void()> change;
    bool repaints;
  } cases[] = {
      {"SetIcon", [&] { a->SetIcon(0xf15c); }, false},
      {"SetName", [&] { a->SetName("b"); }, true},
      {"SetIconSize", [&] { a->SetIconSize(16); }, true},
      {"SetIconColor", [&] { a->SetIconColor("#FF0000"); }, true},
      {"SetIconFont", [&] { a->SetIconFont("resources/fonts/missing.ttf"); }, true},
      {"SetColor", [&] { tree->SetColor(gui::TreeViewColorTypeNodeTextNormal, "#FF0000"); }, false},
      {"ToggleFold", [&] { tree->GetTreeRoot()->ToggleFold(); }, false},
  };
  // Only node setters that change what the row paints invalidate it. SetIcon, the view's SetColor
  // and folding the root leave nothing to repaint until something else does.
  for (const auto& c : cases) {
    c.change();
    EXPECT_EQ(Repainted(), c.repaints) << c.what;
  }
  // "#FF0000" is stored with an opaque alpha.
  EXPECT_EQ(a->GetIconColor(), 0xFFFF0000u);
}

}  // namespace
