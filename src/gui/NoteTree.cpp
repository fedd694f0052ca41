#include "gui/NoteTree.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "gfx/Paint.h"
#include "gui/TreeFonts.h"
#include "ui/ColorUtil.h"
#include "ui/DpiManager.h"

namespace gui {

namespace {

constexpr char kNameFamily[] = "Microsoft Yahei";
constexpr double kNameTextSize = 14;
constexpr double kIndentStep = 10;
// Room kept free right of a name that is cut.
constexpr double kNameEndGap = 6;
// The text size of a newly made font, which the icon size is derived from.
constexpr double kDefaultTextSize = 12;

double Scale() { return double(ui::DpiManager::GetInstance()->GetScalef()); }

}  // namespace

NoteTreeNode::NoteTreeNode(const std::string& name, VirtualTreeView* view, double height)
    : VirtualTreeNode(view, height),
      name_(name),
      iconSize_(int(Scale() * kDefaultTextSize * 1.2)),
      nameFont_(TreeFontOfFamily(kNameFamily, Scale() * kNameTextSize)),
      iconFontPath_(kTreeIconFontPath),
      iconFont_(TreeFontFromFile(iconFontPath_, iconSize_)) {}

NoteTreeNode::~NoteTreeNode() = default;

void NoteTreeNode::Repaint() {
  if (view_) view_->Invalidate();
}

void NoteTreeNode::SetIconFont(const std::string& path) {
  iconFontPath_ = path;
  iconFont_ = TreeFontFromFile(iconFontPath_, iconSize_);
  Repaint();
}

void NoteTreeNode::SetIconSize(int size) {
  iconSize_ = size;
  iconFont_ = TreeFontFromFile(iconFontPath_, size);
  Repaint();
}

void NoteTreeNode::SetIconColor(const std::string& color) {
  iconColor_ = ui::ColorUtil::String2IntColor(color);
  Repaint();
}

void NoteTreeNode::SetName(const std::string& name) {
  name_ = name;
  Repaint();
}

double NoteTreeNode::NameLeft() const {
  const double left = (level_ + 1) * (Scale() * kIndentStep);
  return icon_ != 0 ? left + iconFont_.pixelSize() * 1.5 : left;
}

void NoteTreeNode::Paint(gfx::Canvas* canvas, bool hovered) {
  VirtualTreeNode::Paint(canvas, hovered);
  if (!view_) return;
  const double nameSize = Scale() * kNameTextSize;
  if (nameFont_.pixelSize() != nameSize) nameFont_ = TreeFontOfFamily(kNameFamily, nameSize);
  const gfx::FontMetrics metrics = nameFont_.metrics();
  const double ascent = std::fabs(metrics.ascent);
  const double descent = std::fabs(metrics.descent);
  const double baseline = height_ - descent - (height_ - (ascent + descent)) * 0.5;
  const double left = (level_ + 1) * (Scale() * kIndentStep);
  if (icon_ != 0)
    canvas->drawText(IconGlyphText(icon_), left, baseline, iconFont_, gfx::Paint(iconColor_));
  const int colorType = selected_  ? TreeViewColorTypeNodeTextSelected
                        : hovered ? TreeViewColorTypeNodeTextHover
                                  : TreeViewColorTypeNodeTextNormal;
  // The name ends at its first NUL byte. One wider than its room is cut in the middle, so that names that
  // differ only at their end (copies named after a time) stay apart; a hovered row keeps its buttons clear.
  QString name = QString::fromUtf8(name_.c_str());
  const double end = hovered && !actionButtons_.empty() ? ActionButtonLeft(actionButtons_.size() - 1, RowWidth())
                                                        : RowWidth();
  const double room = end - NameLeft() - Scale() * kNameEndGap;
  if (nameFont_.measureText(name) > room)
    name = QFontMetricsF(nameFont_.qfont()).elidedText(name, Qt::ElideMiddle, std::max(0.0, room));
  canvas->drawText(name, NameLeft(), baseline, nameFont_, gfx::Paint(view_->ColorValue(colorType)));
}

NoteTreeView::NoteTreeView(const std::string& rootName) {
  auto* root = new NoteTreeNode(rootName, this, defaultRowHeight_);
  SetTreeRoot(root);
  root->SetFold(false);
}

}  // namespace gui
