#pragma once
// A scrollable, owner-drawn tree for long note lists. The unfolded part of the tree is flattened into a draw
// list with row offsets in a binary indexed tree; painting and hit-testing look only at the rows inside the
// viewport, found by binary search over the offsets.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "doc/BinaryIndexedTree.h"
#include "gui/BaseControl.h"
#include "gui/VirtualTreeNode.h"

namespace gui {

// Colour types of the tree rows.
enum TreeViewColorType {
  TreeViewColorTypeNodeBackgroundNormal = 0,
  TreeViewColorTypeNodeTextNormal = 1,
  TreeViewColorTypeNodeBackgroundHover = 2,
  TreeViewColorTypeNodeTextHover = 3,
  TreeViewColorTypeNodeBackgroundSelected = 4,
  TreeViewColorTypeNodeTextSelected = 5,
};

// A row's rectangle in content coordinates.
struct TreeRowRect {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
};

class VirtualTreeView : public BaseScrollbox {
 public:
  VirtualTreeView();
  // Releases the root; the other nodes belong to whoever made them.
  ~VirtualTreeView() override;

  void SetPos(ui::UiRect rect) override;
  void Paint(ui::RenderContext* context, const ui::UiRect& rcPaint) override;
  void PaintChild(ui::RenderContext* context, const ui::UiRect& rcPaint) override;
  void HandleMessage(ui::EventArgs& msg) override;
  // Besides the view itself, each row in sight as "<name>/row/<i>" (i counts the shown rows from the top of the
  // tree) and its action buttons as "<name>/row/<i>/button/<j>" (drawn while the row is hovered).
  void Report(ui::LayoutReport& report) override;

  // Makes `node` the one selected node.
  virtual void SelectNode(const ui::EventArgs& msg, VirtualTreeNode* node);
  virtual void OnMouseMove(ui::EventArgs& msg);
  virtual void OnMouseDown(ui::EventArgs& msg, int button);
  virtual void OnNodeAdded(VirtualTreeNode* parent, VirtualTreeNode* child);
  virtual void OnNodeRemoved(VirtualTreeNode* parent, VirtualTreeNode* child);
  virtual VirtualTreeNode* GetTreeRoot() { return root_; }
  virtual VirtualTreeNode* FindNode(const std::string& tag);
  // Every node but the root folded; the rows change at the next rebuild.
  virtual void CollapseAll();
  // Takes effect at the next repaint.
  virtual void SetColor(int type, const std::string& color);
  virtual int GetColor(int type);

  // Flattens the unfolded tree into the draw list and rebuilds the row offsets.
  void UpdateDrawList();
  // The row's rectangle in content coordinates; null outside the draw list.
  std::shared_ptr<TreeRowRect> GetDrawNodeRect(int index);
  // The last row among 0..last whose top offset is at most y (0 when none is).
  int GetStartLine(int y, int last);
  int GetDrawNodeIndex(VirtualTreeNode* node) const;
  // The content height beyond the view's own height.
  double CalcHeight();

  uint32_t ColorValue(int type) { return static_cast<uint32_t>(GetColor(type)); }
  int GetHoverRow() const { return hoverRow_; }
  const std::vector<VirtualTreeNode*>& GetDrawList() const { return drawList_; }
  const std::vector<VirtualTreeNode*>& GetSelection() const { return selection_; }
  bool IsDrawListDirty() const { return drawListDirty_; }
  double GetDefaultRowHeight() const { return defaultRowHeight_; }
  // Nodes made for this view register here, so that they can be told when the view goes first.
  void AddViewNode(VirtualTreeNode* node);
  // A node of this view is going away: it leaves the selection and the rows.
  void ForgetNode(VirtualTreeNode* node);

 protected:
  // The subclass makes the root; the view owns it from then on.
  void SetTreeRoot(VirtualTreeNode* root) { root_ = root; }
  // Mouse point in content coordinates.
  double ContentY(const ui::EventArgs& msg) const;
  int64_t ScrollY() const;
  // Rebuilds the draw list first when a node of it went away since the last rebuild.
  void DropForgottenRows();

  std::vector<VirtualTreeNode*> selection_;
  VirtualTreeNode* root_ = nullptr;
  double defaultRowHeight_ = 30.0;
  bool drawListDirty_ = false;
  bool rowsForgotten_ = false;
  std::vector<VirtualTreeNode*> drawList_;
  std::shared_ptr<algo::BinaryIndexedTree> rowOffsets_;
  int hoverRow_ = -1;
  std::map<int, uint32_t> colors_;
  std::unordered_set<VirtualTreeNode*> nodes_;  // every live node made for this view
};

}  // namespace gui
