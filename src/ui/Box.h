#pragma once
// Containers: Box (children over a Layout), VBox (column), HBox (row).
#include <memory>
#include <vector>

#include "ui/Control.h"

namespace ui {

class Box;

// Places a box's children inside its rectangle. The plain Layout stacks each child at the top-left of the
// inner rectangle with its own size (stretch fills); floating children use their margin as offset.
class Layout {
 public:
  Layout() = default;
  virtual ~Layout();
  void SetOwner(Box* owner) { owner_ = owner; }
  UiRect GetPadding() const { return padding_; }
  void SetPadding(UiRect padding, bool needDpiScale = true);
  int GetChildMargin() const { return childMargin_; }
  void SetChildMargin(int margin, bool needDpiScale = true);
  // Places the children inside rect (the box's rectangle); answers the size the content needs.
  virtual UiSize ArrangeChild(const std::vector<Control*>& children, UiRect rect);
  // The size the children need within `available` (padding included).
  virtual UiSize EstimateContent(const std::vector<Control*>& children, UiSize available);
  // Layout attributes (padding, childmargin); false for other names.
  virtual bool SetAttribute(const std::string& name, const std::string& value);

  static UiRect PlaceFloat(Control* child, const UiRect& inner);

 protected:
  Box* owner_ = nullptr;
  UiRect padding_;
  int childMargin_ = 0;
};

class VLayout : public Layout {
 public:
  UiSize ArrangeChild(const std::vector<Control*>& children, UiRect rect) override;
  UiSize EstimateContent(const std::vector<Control*>& children, UiSize available) override;
};

class HLayout : public Layout {
 public:
  UiSize ArrangeChild(const std::vector<Control*>& children, UiRect rect) override;
  UiSize EstimateContent(const std::vector<Control*>& children, UiSize available) override;
};

class Box : public Control {
 public:
  // Takes the layout (a plain Layout when null).
  explicit Box(Layout* layout = nullptr);
  ~Box() override;

  using Control::SetAttribute;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  Layout* GetLayout() const { return layout_.get(); }

  // Children are owned by the box: Remove, RemoveAt and RemoveAll delete them.
  virtual bool Add(Control* control);
  virtual bool AddAt(Control* control, size_t index);
  virtual bool Remove(Control* control);
  virtual bool RemoveAt(size_t index);
  virtual void RemoveAll();
  // Takes a child out without deleting it; the caller owns it then.
  bool Detach(Control* control);
  virtual size_t GetCount() const { return items_.size(); }
  Control* GetItemAt(size_t index) const { return index < items_.size() ? items_[index] : nullptr; }
  int GetItemIndex(Control* control) const;
  const std::vector<Control*>& GetChildren() const { return items_; }

  // Finds a descendant by name (depth first, in child order).
  Control* FindSubControl(const std::string& name);
  Control* FindSubControl(const std::wstring& name);
  // A direct child by name.
  Control* Get(const std::string& name);
  Control* Get(const std::wstring& name);

  void SetWindow(Window* window, Box* parent) override;
  void SetPos(UiRect rect) override;
  UiSize EstimateSize(UiSize available) override;
  void PaintChild(RenderContext* context, const UiRect& rcPaint) override;
  Control* FindControlAt(UiPoint point) override;
  void SetEnabled(bool enabled = true) override;

 protected:
  bool ApplyAttribute(const std::string& name, const std::string& value) override;
  std::unique_ptr<Layout> layout_;
  std::vector<Control*> items_;
};

class VBox : public Box {
 public:
  VBox() : Box(new VLayout) {}
};

class HBox : public Box {
 public:
  HBox() : Box(new HLayout) {}
};

}  // namespace ui
