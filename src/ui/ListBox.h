#pragma once
// A scrolling list of elements with one selected element.
#include "ui/Label.h"
#include "ui/ScrollableBox.h"

namespace ui {

// What list elements know of their list.
class IListOwner {
 public:
  virtual ~IListOwner() = default;
  virtual int GetCurSel() const = 0;
  virtual bool SelectItem(int index, bool takeFocus = false, bool trigger = true) = 0;
  virtual void EnsureVisible(const UiRect& rect) = 0;
};

// An element of a list: a selectable box with a text; a click selects it in its list.
class ListContainerElement : public OptionTemplate<Box> {
 public:
  ListContainerElement();
  ~ListContainerElement() override;
  IListOwner* GetOwner() const { return owner_; }
  void SetOwner(IListOwner* owner) { owner_ = owner; }
  int GetIndex() const { return index_; }
  void SetIndex(int index) { index_ = index; }
  // Sends kEventMouseDoubleClick to the element's handlers.
  void InvokeDoubleClickEvent();
  void Selected(bool selected, bool trigger = false) override;
  bool ButtonClick(EventArgs& msg) override;
  void HandleMessage(EventArgs& msg) override;
  // Changes the selection flag only (the list's own bookkeeping).
  void SetSelectedState(bool selected, bool trigger);

 private:
  IListOwner* owner_ = nullptr;
  int index_ = -1;
};

class ListBox : public ScrollableBox, public IListOwner {
 public:
  explicit ListBox(Layout* layout = nullptr);
  ~ListBox() override;

  int GetCurSel() const override { return curSel_; }
  bool SelectItem(int index, bool takeFocus = false, bool trigger = true) override;
  void EnsureVisible(const UiRect& rect) override;
  // The first element whose bottom is below the top of the visible area.
  virtual Control* GetTopItem();
  virtual bool SetItemIndex(Control* control, size_t index);
  void Previous();
  void Next();
  // Sends kEventClick... to the selected element, as a click on it would.
  void ActiveItem();
  bool Add(Control* control) override;
  bool AddAt(Control* control, size_t index) override;
  bool Remove(Control* control) override;
  bool RemoveAt(size_t index) override;
  void RemoveAll() override;
  bool GetScrollSelect() const { return scrollSelect_; }
  void SetScrollSelect(bool flag) { scrollSelect_ = flag; }
  void SelectNextWhenActiveRemoved(bool flag) { selectNextWhenActiveRemoved_ = flag; }
  void HandleMessage(EventArgs& msg) override;

 private:
  // Tells the items from `from` on their owner and number.
  void Renumber(size_t from = 0);
  int curSel_ = -1;
  bool scrollSelect_ = false;
  bool selectNextWhenActiveRemoved_ = false;
};

}  // namespace ui
