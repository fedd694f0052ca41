#pragma once
// A drop-down choice: shows the selected element's text; Activate (or a click) opens the list in a popup.
#include <string>

#include "ui/Label.h"
#include "ui/ListBox.h"

namespace ui {

class ComboPopup;

class Combo : public LabelTemplate<Box> {
 public:
  Combo();
  ~Combo() override;

  // Elements go into the drop-down list.
  bool Add(Control* control) override;
  bool Remove(Control* control) override;
  bool RemoveAt(size_t index) override;
  void RemoveAll() override;
  size_t GetCount() const override;
  virtual void Activate();
  std::string GetUTF8Text() const override;
  ListBox* GetListBox() const { return list_; }
  UiSize GetDropBoxSize() const { return dropBoxSize_; }
  void SetDropBoxSize(UiSize size) { dropBoxSize_ = size; }
  bool IsPopupTop() const { return popupTop_; }
  void SetPopupTop(bool top) { popupTop_ = top; }
  bool SelectItem(int index);
  Control* GetItemAt(int index) const;
  int GetCurSel() const { return list_->GetCurSel(); }
  void AttachSelect(const EventCallback& callback) { AttachEvent(kEventSelect, callback); }
  bool IsOpen() const { return popup_ != nullptr; }
  // Called by the popup as it ends.
  void OnPopupClosed();

  bool ButtonClick(EventArgs& msg) override;

 protected:
  std::string DisplayText() const override { return GetUTF8Text(); }
  void PaintText(RenderContext* context) override;

 private:
  ListBox* list_;  // owned; lent to the popup while it is open
  ComboPopup* popup_ = nullptr;
  UiSize dropBoxSize_{0, 150};
  bool popupTop_ = false;
};

}  // namespace ui
