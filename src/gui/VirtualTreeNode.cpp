#include "gui/VirtualTreeNode.h"

#include <algorithm>
#include <cmath>

#include "common/DestroyHook.h"
#include "common/Log.h"
#include "gfx/Paint.h"
#include "gui/TreeFonts.h"
#include "gui/VirtualTreeView.h"
#include "ui/DpiManager.h"

namespace gui {

namespace {

constexpr gfx::Color kActionButtonBackground = 0xFFCCCCCC;
constexpr gfx::Color kActionButtonIcon = 0xFF333333;
// The text size of a newly made font, at which the icon's metrics are taken.
constexpr double kDefaultTextSize = 12;

}  // namespace

VirtualTreeNode::VirtualTreeNode(VirtualTreeView* view, double height)
    : height_(height * double(ui::DpiManager::GetInstance()->GetScalef())), view_(view) {
  if (view_) view_->AddViewNode(this);
}

VirtualTreeNode::~VirtualTreeNode() {
  lifetime::NotifyDestroyed(this);
  // A node made without a view, or for another one, may sit in a view's tree: that view's rows must
  // not keep it either.
  VirtualTreeView* shown = ShowingView();
  if (shown == view_) shown = nullptr;
  for (VirtualTreeNode* child : children_)
    if (child->parent_ == this) child->parent_ = nullptr;
  if (parent_) {
    auto& siblings = parent_->children_;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    if (it != siblings.end()) siblings.erase(it);
  }
  if (view_) view_->ForgetNode(this);
  if (shown) shown->ForgetNode(this);
}

VirtualTreeView* VirtualTreeNode::ShowingView() const {
  const VirtualTreeNode* top = this;
  while (top->parent_) top = top->parent_;
  VirtualTreeView* view = top->view_;
  return view && view->GetTreeRoot() == top ? view : nullptr;
}

template <class Visit>
void VirtualTreeNode::WalkPreOrder(Visit visit) {
  // Without recursion: a deep chain must not exhaust the stack. Children go on in reverse, so the first
  // comes out first.
  std::vector<VirtualTreeNode*> stack{this};
  while (!stack.empty()) {
    VirtualTreeNode* node = stack.back();
    stack.pop_back();
    if (!node) continue;
    if (!visit(node)) return;
    stack.insert(stack.end(), node->children_.rbegin(), node->children_.rend());
  }
}

VirtualTreeNode* VirtualTreeNode::FindNode(const std::string& tag) {
  VirtualTreeNode* found = nullptr;
  WalkPreOrder([&](VirtualTreeNode* node) {
    if (node->tag_ == tag) found = node;
    return found == nullptr;
  });
  return found;
}

void VirtualTreeNode::ToggleFold() {
  if (!children_.empty()) folded_ = !folded_;
}

void VirtualTreeNode::Clear() {
  for (VirtualTreeNode* child : children_)
    if (child->parent_ == this) child->parent_ = nullptr;
  children_.clear();
}

void VirtualTreeNode::Delete() {
  if (parent_) parent_->DeleteNode(this);
}

double VirtualTreeNode::RowWidth() const { return view_ ? double(view_->GetWidth()) : 0.0; }

double VirtualTreeNode::ActionButtonLeft(size_t index, double rowWidth) const {
  return rowWidth - double(index + 1) * height_;
}

void VirtualTreeNode::Paint(gfx::Canvas* canvas, bool hovered) {
  const double width = RowWidth();
  SetDrawRect(vt::Rect{0, 0, width, height_});
  if (!view_) return;
  const QRectF row(0, 0, width, height_);
  if (selected_) canvas->drawRect(row, gfx::Paint(view_->ColorValue(TreeViewColorTypeNodeBackgroundSelected)));
  else if (hovered) canvas->drawRect(row, gfx::Paint(view_->ColorValue(TreeViewColorTypeNodeBackgroundHover)));
  if (!hovered || actionButtons_.empty()) return;
  const double scale = double(ui::DpiManager::GetInstance()->GetScalef());
  const double size = kDefaultTextSize * 1.2 * scale;
  const double descent = std::fabs(TreeFontFromFile(kTreeIconFontPath, kDefaultTextSize).metrics().descent);
  const gfx::Font iconFont = TreeFontFromFile(kTreeIconFontPath, size);
  for (size_t i = 0; i < actionButtons_.size(); ++i) {
    const double left = ActionButtonLeft(i, width);
    canvas->drawRect(QRectF(left, 0, height_, height_), gfx::Paint(kActionButtonBackground));
    canvas->drawText(IconGlyphText(actionButtons_[i].icon), left + (height_ - size) * 0.5,
                     height_ - descent - (height_ - size) * 0.5, iconFont, gfx::Paint(kActionButtonIcon));
  }
}

void VirtualTreeNode::OnMouseEnter() { LOG_DEBUG("%s", ""); }
void VirtualTreeNode::OnMouseLeave() { LOG_DEBUG("%s", ""); }
void VirtualTreeNode::OnMouseMove(int, int) {}
void VirtualTreeNode::OnMouseLUp() { LOG_DEBUG("%s", ""); }
void VirtualTreeNode::OnMouseRUp() { LOG_DEBUG("%s", ""); }

void VirtualTreeNode::OnMouseDown(const ui::EventArgs& msg, int x, int y, int button) {
  const double width = RowWidth();
  for (size_t i = 0; i < actionButtons_.size(); ++i) {
    const double left = ActionButtonLeft(i, width);
    if (left < x && x < left + height_ && 0 < y && y < height_) {
      ui::MouseEvent press;
      press.x = x;
      press.y = y;
      press.button = ui::kMouseButtonLeft;
      if (ui::IMouseEvent* event = actionButtons_[i].event) event->Execute(press);
      return;
    }
  }
  // An action may add actions to this node: those run from the next press. An action may also end the
  // node (a script drops it and the collector runs): then nothing more of it is touched.
  const std::vector<ui::IMouseEvent*> actions = clickActions_;
  const std::weak_ptr<const bool> alive = alive_;
  for (ui::IMouseEvent* action : actions) {
    ui::MouseEvent click;
    click.msg = msg;
    click.x = x;
    click.y = y;
    click.button = button;
    action->Execute(click);
    if (alive.expired()) return;
  }
  selected_ = true;
  if (view_) view_->SelectNode(msg, this);
}

void VirtualTreeNode::AddActionButton(int icon, ui::IMouseEvent* event) {
  actionButtons_.push_back(TreeActionButton{icon, event, this});
}

void VirtualTreeNode::AddClickAction(ui::IMouseEvent* event) { clickActions_.push_back(event); }

void VirtualTreeNode::AddNode(VirtualTreeNode* child) { InsertNode(int(children_.size()), child); }

void VirtualTreeNode::InsertNode(int index, VirtualTreeNode* child) {
  if (!child || child == this) return;
  // A node under itself would make the tree a loop that no walk ends. Only a node with children can be an
  // ancestor of this one, so a leaf (a tree built a node at a time) costs no walk.
  if (!child->children_.empty())
    for (const VirtualTreeNode* up = parent_; up; up = up->parent_)
      if (up == child) return;
  // A node has one place in the tree: adding it elsewhere moves it.
  if (child->parent_) child->parent_->DeleteNode(child);
  child->SetSubtreeLevel(level_ + 1);
  child->parent_ = this;
  const size_t at = std::min(size_t(std::max(index, 0)), children_.size());
  children_.insert(children_.begin() + std::ptrdiff_t(at), child);
  if (view_) view_->OnNodeAdded(this, child);
}

void VirtualTreeNode::DeleteNode(int index) {
  if (index < 0 || size_t(index) >= children_.size()) return;
  VirtualTreeNode* child = children_[size_t(index)];
  if (view_) view_->OnNodeRemoved(this, child);
  // The view's handler may have changed the list.
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it != children_.end()) children_.erase(it);
  if (child->parent_ == this) child->parent_ = nullptr;
}

void VirtualTreeNode::DeleteNode(VirtualTreeNode* child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it != children_.end()) DeleteNode(int(it - children_.begin()));
}

double VirtualTreeNode::CalcHeight() const {
  // Iterative: a deep chain of unfolded nodes must not exhaust the stack.
  double total = 0;
  std::vector<const VirtualTreeNode*> stack{this};
  while (!stack.empty()) {
    const VirtualTreeNode* node = stack.back();
    stack.pop_back();
    total += node->height_;
    if (!node->folded_)
      for (const VirtualTreeNode* child : node->children_)
        if (child) stack.push_back(child);
  }
  return total;
}

void VirtualTreeNode::CollapseAll() {
  WalkPreOrder([](VirtualTreeNode* node) {
    node->SetFold(true);
    return true;
  });
}

void VirtualTreeNode::SetSubtreeLevel(int level) {
  // Without recursion, as WalkPreOrder; each node one below its parent.
  std::vector<std::pair<VirtualTreeNode*, int>> stack{{this, level}};
  while (!stack.empty()) {
    const auto [node, at] = stack.back();
    stack.pop_back();
    node->level_ = at;
    for (VirtualTreeNode* child : node->children_)
      if (child && child != this) stack.emplace_back(child, at + 1);
  }
}

}  // namespace gui
