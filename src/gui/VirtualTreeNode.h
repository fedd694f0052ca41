#pragma once
// One row of an owner-drawn tree: its height, children (not owned), fold and selection state, the icon
// buttons drawn at its right end and the actions a press runs. The view it belongs to lays the rows out
// and hands them mouse presses in row coordinates.
#include <memory>
#include <string>
#include <vector>

#include "gfx/Canvas.h"
#include "gui/vt/Rect.h"
#include "ui/EventArgs.h"

namespace gui {

class VirtualTreeNode;
class VirtualTreeView;

// An icon button at the right end of a row: one UTF-16 unit of the icon font and the event a press runs.
struct TreeActionButton {
  int icon = 0;
  ui::IMouseEvent* event = nullptr;  // not owned
  VirtualTreeNode* node = nullptr;
};

class VirtualTreeNode {
 public:
  // `height` is in 96-DPI pixels; the row is that times the DPI scale high.
  VirtualTreeNode(VirtualTreeView* view, double height);
  // Leaves the parent's child list and the view's rows; the children stay, without a parent.
  virtual ~VirtualTreeNode();
  VirtualTreeNode(const VirtualTreeNode&) = delete;
  VirtualTreeNode& operator=(const VirtualTreeNode&) = delete;

  // This node when its tag is `tag`, else the first match among the descendants (depth first); null if none.
  virtual VirtualTreeNode* FindNode(const std::string& tag);
  // Folds or unfolds; a node without children keeps its state.
  virtual void ToggleFold();
  // Leaves the parent (nothing when there is none).
  virtual void Delete();
  virtual void SetFold(bool folded) { folded_ = folded; }
  // Paints the row with the canvas origin at its top-left corner.
  virtual void Paint(gfx::Canvas* canvas, bool hovered);
  virtual void OnMouseEnter();
  virtual void OnMouseLeave();
  virtual void OnMouseMove(int x, int y);
  // A press at (x, y) in row coordinates; button 1 left, 2 right.
  virtual void OnMouseDown(const ui::EventArgs& msg, int x, int y, int button);
  virtual void OnMouseLUp();
  virtual void OnMouseRUp();
  virtual void AddActionButton(int icon, ui::IMouseEvent* event);
  virtual void AddClickAction(ui::IMouseEvent* event);
  virtual void SetDrawRect(vt::Rect rect) { drawRect_ = rect; }
  virtual vt::Rect GetDrawRect() { return drawRect_; }
  // Empties the child list without telling the view; the rows stay until the next rebuild.
  virtual void Clear();
  virtual void SetTagId(const std::string& tag) { tag_ = tag; }
  virtual std::string GetTagId() { return tag_; }

  void AddNode(VirtualTreeNode* child);
  // Before position `index` (0..child count). A child that has a parent leaves it first.
  void InsertNode(int index, VirtualTreeNode* child);
  // `index` in 0..child count - 1. The child keeps its level and is not destroyed.
  void DeleteNode(int index);
  void DeleteNode(VirtualTreeNode* child);
  std::vector<VirtualTreeNode*> GetNodes() const { return children_; }
  double GetHeight() const { return height_; }
  // The row and, when unfolded, the rows of every child.
  double CalcHeight() const;
  // Folds this node and every descendant.
  void CollapseAll();

  const std::vector<VirtualTreeNode*>& Children() const { return children_; }
  VirtualTreeNode* GetParent() const { return parent_; }
  VirtualTreeView* GetView() const { return view_; }
  int GetLevel() const { return level_; }
  bool IsFolded() const { return folded_; }
  bool IsSelected() const { return selected_; }
  void SetSelected(bool selected) { selected_ = selected; }
  const std::vector<TreeActionButton>& GetActionButtons() const { return actionButtons_; }
  // The square of action button `index`: from x to x + height at the right end of a row `rowWidth` wide.
  double ActionButtonLeft(size_t index, double rowWidth) const;
  // The view is gone: the node keeps working without one.
  void ForgetView() { view_ = nullptr; }
  // The view whose tree holds this node (through its root); null when the node is in no view's tree.
  VirtualTreeView* ShowingView() const;

 protected:
  // The width rows are painted at: the view's.
  double RowWidth() const;
  // This node at `level` and its descendants below it.
  void SetSubtreeLevel(int level);
  // Calls visit(node) for this node and its descendants in pre-order until it answers false.
  template <class Visit>
  void WalkPreOrder(Visit visit);

  double height_;
  bool folded_ = true;
  bool selected_ = false;
  std::vector<VirtualTreeNode*> children_;
  VirtualTreeNode* parent_ = nullptr;
  VirtualTreeView* view_;
  int level_ = 0;
  std::vector<TreeActionButton> actionButtons_;
  vt::Rect drawRect_;
  std::vector<ui::IMouseEvent*> clickActions_;
  std::string tag_;
  // Expires with the node: a press notices an action that ended it.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace gui
