/*
 * Shows a tree of VirtualTreeNode rows in a vertically scrolling box. The rows shown are the root
 * and, in pre-order, every node whose ancestors are all unfolded. They are flattened into
 * drawList_, and rowOffsets_, a binary indexed tree of their heights, gives each row's top so a y
 * coordinate can be binary-searched to a row. Node changes only mark the list dirty and
 * invalidate. The list is rebuilt lazily by Paint, or by DropForgottenRows before mouse handling
 * once a registered node has been destroyed. Mouse events are turned into row coordinates and
 * handed to the node under the pointer.
 */
#include "gui/VirtualTreeView.h"

#include <chrono>

#include "common/Log.h"
#include "gui/ScrollView.h"
#include "ui/ColorUtil.h"
#include "ui/LayoutReport.h"

namespace gui {

namespace {

// Colours by type before any is set.
constexpr std::pair<int, const char*> kDefaultColors[] = {
    {TreeViewColorTypeNodeBackgroundNormal, "0xffffff"}, {TreeViewColorTypeNodeTextNormal, "0x333333"},
    {TreeViewColorTypeNodeBackgroundHover, "0xAFD5AA"},  {TreeViewColorTypeNodeTextHover, "0x333333"},
    {TreeViewColorTypeNodeBackgroundSelected, "#457b9d"}, {TreeViewColorTypeNodeTextSelected, "0xffffff"},
};

// Paints taking this many milliseconds or more are logged at verbose level.
constexpr int kSlowPaintMs = 3;

}  // namespace

VirtualTreeView::VirtualTreeView() {
  // Defaults go through the same parser as SetColor, so every listed type has a colour before any
  // is set.
  for (const auto& [type, text] : kDefaultColors) colors_[type] = ui::ColorUtil::String2IntColor(std::string(text));
  // The rows are laid out against the vertical bar; a view without one cannot scroll.
  EnableScrollBar(true, false);
}

VirtualTreeView::~VirtualTreeView() {
  // Nodes made by scripts may outlive the view; none calls back into it from here on.
  for (VirtualTreeNode* node : nodes_) node->ForgetView();
  nodes_.clear();
  // Only the root is deleted; a node's destructor leaves its children in place without a parent,
  // so the rest of the tree is not freed here.
  delete root_;
}

// Each node constructed with this view registers here, and its destructor calls ForgetNode to
// remove it again.
void VirtualTreeView::AddViewNode(VirtualTreeNode* node) { nodes_.insert(node); }

void VirtualTreeView::ForgetNode(VirtualTreeNode* node) {
  nodes_.erase(node);
  // A destroyed root leaves the view empty; the next UpdateDrawList then yields no rows.
  if (node == root_) root_ = nullptr;
  // Drops every copy of the node from the selection, not just the first.
  for (auto it = selection_.begin(); it != selection_.end();)
    it = *it == node ? selection_.erase(it) : it + 1;
  // The rows may still point at it; they are rebuilt before they are read again.
  if (rowsForgotten_) return;  // already waiting for that, and for a repaint
  rowsForgotten_ = true;
  drawListDirty_ = true;
  Invalidate();
}

// Called before mouse handling and row lookups read drawList_, so rows of destroyed nodes are
// rebuilt away first.
void VirtualTreeView::DropForgottenRows() {
  if (rowsForgotten_) UpdateDrawList();
}

// Without a vertical bar the content does not scroll and the offset stays 0.
int64_t VirtualTreeView::ScrollY() const { return vbar_ ? vbar_->GetScrollPos() : 0; }

void VirtualTreeView::SetPos(ui::UiRect rect) {
  Control::SetPos(rect);
  ui::UiRect inner = rect_;
  inner.Deflate(layout_->GetPadding());
  if (vbar_) {
    // The scroll range is the content height beyond the view's height, floored at 0: content 500
    // high in a view 300 high gives 200, and the bar is shown only when the range is above 0.
    const double content = root_ ? root_->CalcHeight() : 0.0;
    const double range = content - double(rect_.GetHeight());
    vbar_->SetScrollRange(range > 0 ? int64_t(range) : 0);
    vbar_->SetVisible(vbar_->GetScrollRange() > 0);
    if (vbar_->GetScrollRange() > 0) {
      // The bar takes its fixed width from the right of the padded area, and children get what is
      // left.
      inner.right -= vbar_->GetFixedWidth();
      vbar_->SetPos(ui::UiRect(inner.right, inner.top, inner.right + vbar_->GetFixedWidth(), inner.bottom));
    }
  }
  if (hbar_ && hbar_->GetScrollRange() > 0) {
    inner.bottom -= hbar_->GetFixedHeight();
    hbar_->SetPos(ui::UiRect(inner.left, inner.bottom, inner.right, inner.bottom + hbar_->GetFixedHeight()));
  }
  for (ui::Control* child : items_)
    if (child->IsVisible() && !child->IsFloat()) child->SetPos(inner);
}

void VirtualTreeView::UpdateDrawList() {
  std::vector<VirtualTreeNode*> rows;
  if (root_) {
    // The previous row count is only a capacity hint.
    rows.reserve(drawList_.size());
    rows.push_back(root_);
    if (!root_->IsFolded()) {
      // Pre-order without recursion: children are pushed in reverse so the first comes out first.
      std::vector<VirtualTreeNode*> stack(root_->Children().rbegin(), root_->Children().rend());
      while (!stack.empty()) {
        VirtualTreeNode* node = stack.back();
        stack.pop_back();
        if (!node) continue;
        rows.push_back(node);
        if (!node->IsFolded()) stack.insert(stack.end(), node->Children().rbegin(), node->Children().rend());
      }
    }
  }
  drawList_ = std::move(rows);
  LOG_VERB("update tree view binary indexed tree");
  std::vector<int> heights;
  heights.reserve(drawList_.size());
  // Heights are truncated to whole pixels in the offsets; null rows count as 0 high.
  for (const VirtualTreeNode* row : drawList_) heights.push_back(row ? int(row->GetHeight()) : 0);
  // Query(i) is used as the top of row i, the sum of the heights before it: heights 20, 30 and 25
  // give tops 0, 20 and 50.
  rowOffsets_ = std::make_shared<algo::BinaryIndexedTree>(heights);
  drawListDirty_ = false;
  rowsForgotten_ = false;
  // The hovered row may no longer exist after a fold or removal.
  if (hoverRow_ >= int(drawList_.size())) hoverRow_ = -1;
  // Lays the view out again so the scroll range follows the new content height.
  SetPos(rect_);
}

// Returns the last row in 0..last whose top is at or above y. With tops 0, 20 and 50, y = 45 gives
// row 1. A y above row 0 gives 0 and a y past the end gives last, so callers check the row's rect
// themselves.
int VirtualTreeView::GetStartLine(int y, int last) {
  if (!rowOffsets_ || drawList_.empty()) return 0;
  if (last >= int(drawList_.size())) last = int(drawList_.size()) - 1;
  int lo = 0;
  int hi = last;
  int line = 0;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    if (y < rowOffsets_->Query(mid)) {
      hi = mid - 1;
    } else {
      line = mid;
      lo = mid + 1;
    }
  }
  return line;
}

std::shared_ptr<TreeRowRect> VirtualTreeView::GetDrawNodeRect(int index) {
  DropForgottenRows();
  // Null for an index outside the rows; the rect is in content coordinates, before scrolling, and
  // spans the view's width.
  if (index < 0 || size_t(index) >= drawList_.size() || !rowOffsets_) return nullptr;
  const VirtualTreeNode* row = drawList_[size_t(index)];
  const float top = float(rowOffsets_->Query(index));
  const float height = row ? float(row->GetHeight()) : 0.f;
  return std::make_shared<TreeRowRect>(TreeRowRect{0.f, top, float(rect_.GetWidth()), top + height});
}

// Linear search over the shown rows; -1 for a node that is folded away or not in the tree.
int VirtualTreeView::GetDrawNodeIndex(VirtualTreeNode* node) const {
  for (size_t i = 0; i < drawList_.size(); ++i)
    if (drawList_[i] == node) return int(i);
  return -1;
}

// Negative when the content is shorter than the view: 200 of content in a view 300 high gives
// -100.
double VirtualTreeView::CalcHeight() { return (root_ ? root_->CalcHeight() : 0.0) - double(rect_.GetHeight()); }

void VirtualTreeView::Paint(ui::RenderContext* context, const ui::UiRect& rcPaint) {
  const auto start = std::chrono::steady_clock::now();
  Control::Paint(context, rcPaint);
  // Rebuilding here makes any structural change since the last frame show in this paint.
  if (drawListDirty_) UpdateDrawList();
  gfx::Canvas* canvas = context ? context->GetCanvas() : nullptr;
  if (canvas && !drawList_.empty()) {
    canvas->save();
    // Rows are cut at the view's edges, so a partly scrolled-out row does not paint over its neighbours.
    ui::UiRect clip = rect_;
    if (clip.Intersect(rcPaint)) {
      canvas->clipRect(QRectF(clip.left, clip.top, clip.GetWidth(), clip.GetHeight()));
      const int64_t scroll = ScrollY();
      // From here on drawing is in content coordinates; the translation subtracts the scroll
      // offset from every row top.
      canvas->translate(double(rect_.left), double(rect_.top) - double(scroll));
      const int count = int(drawList_.size());
      // first is the row at the top edge and last the row at the bottom edge, both found in
      // content coordinates.
      const int first = GetStartLine(int(scroll), count - 1);
      const int last = GetStartLine(int(rect_.bottom + scroll - rect_.top), count - 1);
      // y then advances by each painted row's height instead of querying the tree for every row.
      double y = rowOffsets_->Query(first);
      for (int i = first; i <= last; ++i) {
        VirtualTreeNode* row = drawList_[size_t(i)];
        if (!row) continue;
        canvas->save();
        canvas->translate(0, y);
        // Only the row at hoverRow_ is painted as hovered, which also decides whether its action
        // buttons are drawn.
        row->Paint(canvas, i == hoverRow_);
        canvas->restore();
        y += row->GetHeight();
      }
    }
    canvas->restore();
  }
  const long long elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (elapsed >= kSlowPaintMs) LOG_VERB("paint slow, time spend %dms", int(elapsed));
}

void VirtualTreeView::Report(ui::LayoutReport& report) {
  BaseScrollbox::Report(report);
  // Rows waiting for a rebuild are reported after the paint that rebuilds them.
  if (GetName().empty() || drawListDirty_ || rowsForgotten_ || drawList_.empty() || !rowOffsets_) return;
  const int64_t scroll = ScrollY();
  const int count = int(drawList_.size());
  const int first = GetStartLine(int(scroll), count - 1);
  const int last = GetStartLine(int(rect_.bottom + scroll - rect_.top), count - 1);
  for (int i = first; i <= last; ++i) {
    const VirtualTreeNode* node = drawList_[size_t(i)];
    if (!node) continue;
    // Screen top of row i: the view's top plus the row's content offset, minus the scroll.
    const int top = int(rect_.top + rowOffsets_->Query(i) - scroll);
    if (top >= rect_.bottom) break;
    const int height = int(node->GetHeight());
    const std::string row = GetName() + "/row/" + std::to_string(i);
    report.Add(row, ui::UiRect(rect_.left, top, rect_.right, top + height));
    for (size_t j = 0; j < node->GetActionButtons().size(); ++j) {
      // Buttons are squares of row height counted from the right end: in a 300-wide view with
      // 24-high rows, button 0 starts at 276 and button 1 at 252.
      const int left = rect_.left + int(node->ActionButtonLeft(j, double(rect_.GetWidth())));
      report.Add(row + "/button/" + std::to_string(j), ui::UiRect(left, top, left + height, top + height));
    }
  }
}

void VirtualTreeView::PaintChild(ui::RenderContext* context, const ui::UiRect& rcPaint) {
  PaintContentChildren(*this, context, rcPaint);
}

void VirtualTreeView::HandleMessage(ui::EventArgs& msg) {
  switch (msg.Type) {
    case ui::kEventMouseMove:
      OnMouseMove(msg);
      return;
    case ui::kEventMouseButtonDown:
      LOG_VERB("mouse left down:%s", msg.ToString().c_str());
      // A left press and both double-click events reach the same handler, so each press of a
      // double click runs the row's press handling.
      OnMouseDown(msg, ui::kMouseButtonLeft);
      return;
    // The toolkit delivers the second press of a double click as its own event.
    case ui::kEventInternalDoubleClick:
    case ui::kEventMouseDoubleClick:
      LOG_VERB("mouse double click:%s", msg.ToString().c_str());
      OnMouseDown(msg, ui::kMouseButtonLeft);
      return;
    case ui::kEventMouseRightButtonDown:
      LOG_VERB("mouse right down:%s", msg.ToString().c_str());
      OnMouseDown(msg, ui::kMouseButtonRight);
      return;
    case ui::kEventMouseLeave:
      // Invalidates only when a row was hovered, so leaving an idle view does not repaint.
      if (hoverRow_ >= 0) {
        hoverRow_ = -1;
        Invalidate();
      }
      return;
    case ui::kEventSetCursor:
      ui::ScrollableBox::HandleMessage(msg);
      return;
    default:
      LOG_VERB("tree message:%s", msg.ToString().c_str());
      ui::ScrollableBox::HandleMessage(msg);
      return;
  }
}

void VirtualTreeView::OnMouseMove(ui::EventArgs& msg) {
  DropForgottenRows();
  if (drawList_.empty()) return;
  // x and y become content coordinates; y adds the scroll offset so it can be matched against row
  // tops.
  const int x = msg.ptMouse.x - rect_.left;
  const int y = int(msg.ptMouse.y + ScrollY() - rect_.top);
  const int last = int(drawList_.size()) - 1;
  const int row = GetStartLine(y, last);
  SetCursorType(ui::kCursorArrow);
  // The rect check is repeated on the last row because GetStartLine returns it for any y below the
  // end. On any other row, an unchanged row means the pointer is still inside it.
  if (row != hoverRow_ || row == last) {
    const std::shared_ptr<TreeRowRect> rect = GetDrawNodeRect(row);
    if (!rect || float(y) < rect->top || float(y) > rect->bottom) {
      hoverRow_ = -1;
    } else {
      hoverRow_ = row;
      // The cursor is a hand only over a row and an arrow elsewhere.
      SetCursorType(ui::kCursorHand);
      if (VirtualTreeNode* node = drawList_[size_t(row)]) node->OnMouseMove(x, int(float(y) - rect->top));
    }
    Invalidate();
  } else {
    SetCursorType(ui::kCursorHand);
    if (VirtualTreeNode* node = drawList_[size_t(row)])
      node->OnMouseMove(x, y - rowOffsets_->Query(row));
  }
  ui::ScrollableBox::HandleMessage(msg);
}

void VirtualTreeView::OnMouseDown(ui::EventArgs& msg, int button) {
  DropForgottenRows();
  if (drawList_.empty()) return;
  const int x = msg.ptMouse.x - rect_.left;
  const int y = int(msg.ptMouse.y + ScrollY() - rect_.top);
  const int row = GetStartLine(y, int(drawList_.size()) - 1);
  const std::shared_ptr<TreeRowRect> rect = GetDrawNodeRect(row);
  // A press below the last row, or outside the found row's rect, reaches no node.
  if (rect && rect->top <= float(y) && float(y) <= rect->bottom) {
    if (VirtualTreeNode* node = drawList_[size_t(row)]) node->OnMouseDown(msg, x, int(float(y) - rect->top), button);
    // The node's actions may fold, add or remove rows, so the list is rebuilt at the next paint.
    // The node is not touched after its handler, since an action may have destroyed it.
    drawListDirty_ = true;
  }
  ui::ScrollableBox::HandleMessage(msg);
}

// The pressed node has already marked itself selected; this clears the flag on every other
// selected node and leaves it the only entry.
void VirtualTreeView::SelectNode(const ui::EventArgs&, VirtualTreeNode* node) {
  for (VirtualTreeNode* selected : selection_)
    if (selected != node) selected->SetSelected(false);
  selection_.assign(1, node);
}

// Only marks the rows stale, so many additions before a paint cost one rebuild.
void VirtualTreeView::OnNodeAdded(VirtualTreeNode*, VirtualTreeNode*) {
  drawListDirty_ = true;
  Invalidate();
}

void VirtualTreeView::OnNodeRemoved(VirtualTreeNode*, VirtualTreeNode*) {
  drawListDirty_ = true;
  Invalidate();
}

VirtualTreeNode* VirtualTreeView::FindNode(const std::string& tag) { return root_ ? root_->FindNode(tag) : nullptr; }

// Folds every descendant but leaves the root unfolded, so its direct children stay visible as
// rows.
void VirtualTreeView::CollapseAll() {
  if (!root_) return;
  root_->SetFold(true);
  for (VirtualTreeNode* child : root_->Children())
    if (child) child->CollapseAll();
  root_->SetFold(false);
}

void VirtualTreeView::SetColor(int type, const std::string& color) {
  colors_[type] = ui::ColorUtil::String2IntColor(color);
}

int VirtualTreeView::GetColor(int type) { return static_cast<int>(colors_[type]); }

}  // namespace gui
