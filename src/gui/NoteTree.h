#pragma once
// The note list: a virtual tree whose rows paint an optional icon glyph and a name, indented by depth.
#include <cstdint>
#include <string>

#include "gfx/Font.h"
#include "gui/VirtualTreeView.h"

namespace gui {

class NoteTreeNode : public VirtualTreeNode {
 public:
  // `height` is in 96-DPI pixels.
  NoteTreeNode(const std::string& name, VirtualTreeView* view, double height);
  ~NoteTreeNode() override;

  void Paint(gfx::Canvas* canvas, bool hovered) override;

  // Low 16 bits: one UTF-16 unit of the icon font; 0 for none. Shown at the next repaint.
  virtual void SetIcon(int icon) { icon_ = icon; }
  // A font file, relative to the working folder; the default face when it cannot be read.
  virtual void SetIconFont(const std::string& path);
  // In pixels, not scaled.
  virtual void SetIconSize(int size);
  virtual void SetIconColor(const std::string& color);
  virtual void SetName(const std::string& name);

  const std::string& GetName() const { return name_; }
  int GetIcon() const { return icon_; }
  int GetIconSize() const { return iconSize_; }
  uint32_t GetIconColor() const { return iconColor_; }
  // Where the name starts in the row, at the current DPI scale.
  double NameLeft() const;

 private:
  void Repaint();

  std::string name_;
  int icon_ = 0;
  uint32_t iconColor_ = 0xFFAEB9C0;
  int iconSize_;
  gfx::Font nameFont_;
  std::string iconFontPath_;
  gfx::Font iconFont_;
};

class NoteTreeView : public VirtualTreeView {
 public:
  // The root, unfolded, named `rootName`; nothing shows until the first node is added or removed.
  explicit NoteTreeView(const std::string& rootName);
};

}  // namespace gui
