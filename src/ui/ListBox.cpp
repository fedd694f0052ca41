/*
 * Keeps a list's single selection consistent between the list and its elements. The list holds
 * `items_` and `curSel_`. `Renumber` gives each `ListContainerElement` its owner and index, so a
 * click or `Selected(true)` on an element goes through the owner's `SelectItem`. That call clears
 * the old element's flag, sets the new one, scrolls it into view and sends `kEventSelect`.
 * Inserting, removing and reordering items remember the selected control by pointer, renumber,
 * then find the selection's new index. Key presses on an element go to its parent, and the list
 * turns arrows, Home, End and Return into selection moves and clicks.
 */
#include "ui/ListBox.h"

#include "common/DestroyHook.h"
#include "ui/WinMessages.h"

namespace ui {

ListContainerElement::ListContainerElement() {
  // Also keeps the indicator's width out of the text padding in `PaintText`.
  ShowIndicator(false);  // the row colour shows the selection
  SetFixedHeight(24);
  SetColorMap(kControlStateHoverBgColor, "#FFF0F0F0");
  SetSelectedStateColor(kControlStateNormal, std::string("#FFE0E8F8"));
  // Six scaled pixels of horizontal padding, none vertical.
  textPadding_ = UiRect(DpiManager::GetInstance()->ScaleInt(6), 0, DpiManager::GetInstance()->ScaleInt(6), 0);
}

ListContainerElement::~ListContainerElement() = default;

void ListContainerElement::InvokeDoubleClickEvent() { SendEvent(kEventMouseDoubleClick); }

void ListContainerElement::SetSelectedState(bool selected, bool trigger) {
  // Calls `CheckBoxTemplate` directly, skipping the option's group walk and this class's owner
  // routing; the list uses it for its own bookkeeping.
  CheckBoxTemplate<Box>::Selected(selected, trigger);
}

void ListContainerElement::Selected(bool selected, bool trigger) {
  // Selecting goes through the list so `curSel_` follows. Deselecting only clears the flag and
  // leaves `curSel_` as it is.
  if (owner_ && selected) {
    owner_->SelectItem(index_, false, trigger);
    return;
  }
  SetSelectedState(selected, trigger);
}

bool ListContainerElement::ButtonClick(EventArgs& msg) {
  // Selects without taking focus and with the event sent.
  if (owner_) owner_->SelectItem(index_, false, true);
  else Selected(true, true);
  return ButtonTemplate<Box>::ButtonClick(msg);
}

void ListContainerElement::HandleMessage(EventArgs& msg) {
  if (msg.isPropagationStopped()) return;
  if (msg.Type == kEventKeyDown && GetParent()) {
    GetParent()->HandleMessage(msg);  // the list moves the selection
    return;
  }
  OptionTemplate<Box>::HandleMessage(msg);
}

ListBox::ListBox(Layout* layout) : ScrollableBox(layout ? layout : new VLayout) { EnableScrollBar(true, false); }

ListBox::~ListBox() {
  // Scripts may hold the list as its elements' owner, at that part's own address.
  lifetime::NotifyDestroyed(static_cast<IListOwner*>(this));
}

void ListBox::Renumber(size_t from) {
  for (size_t i = from; i < items_.size(); ++i)
    if (auto* e = dynamic_cast<ListContainerElement*>(items_[i])) {
      e->SetOwner(this);
      e->SetIndex(int(i));
    }
}

bool ListBox::SelectItem(int index, bool takeFocus, bool trigger) {
  // Out-of-range indexes are refused. Reselecting the current item succeeds without an event.
  if (index < 0 || index >= int(items_.size())) return false;
  if (index == curSel_) return true;
  int old = curSel_;
  if (old >= 0 && old < int(items_.size()))
    if (auto* e = dynamic_cast<ListContainerElement*>(items_[size_t(old)])) e->SetSelectedState(false, trigger);
  curSel_ = index;
  Control* item = items_[size_t(index)];
  if (auto* e = dynamic_cast<ListContainerElement*>(item)) e->SetSelectedState(true, trigger);
  if (takeFocus) item->SetFocus();
  EnsureVisible(item->GetPos());
  // The old index goes with the event and is -1 when nothing was selected.
  if (trigger) SendEvent(kEventSelect, WPARAM(index), LPARAM(old));
  return true;
}

void ListBox::EnsureVisible(const UiRect& rect) {
  if (!vbar_ || vbar_->GetScrollRange() <= 0) return;
  UiRect inner = GetInnerRect();
  int64_t pos = vbar_->GetScrollPos();
  // Scrolls by the least amount that brings the rect in. Example: inner top 100, rect top 80 and
  // scroll position 300 give 280.
  if (rect.top < inner.top) SetScrollPosY(pos - (inner.top - rect.top));
  else if (rect.bottom > inner.bottom) SetScrollPosY(pos + (rect.bottom - inner.bottom));
}

Control* ListBox::GetTopItem() {
  int top = GetInnerRect().top;
  for (Control* c : items_)
    if (c->IsVisible() && c->GetPos().bottom > top) return c;
  return nullptr;
}

bool ListBox::SetItemIndex(Control* control, size_t index) {
  int from = GetItemIndex(control);
  // `index` is taken after the control is removed. Example: moving A to 2 in [A, B, C] gives [B,
  // C, A].
  if (from < 0 || index >= items_.size()) return false;
  Control* selected = curSel_ >= 0 ? items_[size_t(curSel_)] : nullptr;
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + std::ptrdiff_t(index), control);
  Renumber();
  // The selection is found again by pointer, so it follows its control wherever it moved.
  curSel_ = selected ? GetItemIndex(selected) : -1;
  ArrangeAncestor();
  return true;
}

void ListBox::Previous() {
  if (curSel_ > 0) SelectItem(curSel_ - 1, false, true);
}

void ListBox::Next() {
  if (curSel_ + 1 < int(items_.size())) SelectItem(curSel_ + 1, false, true);
}

void ListBox::ActiveItem() {
  if (curSel_ < 0 || curSel_ >= int(items_.size())) return;
  Control* item = items_[size_t(curSel_)];
  EventArgs msg;
  msg.Type = kEventClick;
  msg.pSender = item;
  item->ButtonClick(msg);
}

bool ListBox::Add(Control* control) { return AddAt(control, items_.size()); }

bool ListBox::AddAt(Control* control, size_t index) {
  // The selected index is read before the base inserts and the items shift.
  const int selected = curSel_ >= 0 && curSel_ < int(items_.size()) ? curSel_ : -1;
  if (!ScrollableBox::AddAt(control, index)) return false;
  // The items from `index` on moved one down; those before keep their numbers (a list of thousands of rows is
  // filled one row at a time).
  Renumber(index);
  // Example: with item 3 selected, inserting at 2 moves the selection to 4; inserting at 5 leaves
  // it at 3.
  curSel_ = selected < 0 ? -1 : selected < int(index) ? selected : selected + 1;
  // An element that comes selected (from a skin) becomes the selection when there is none.
  auto* e = dynamic_cast<ListContainerElement*>(control);
  if (e && e->IsSelected()) {
    if (curSel_ < 0) curSel_ = GetItemIndex(control);
    else e->SetSelectedState(false, false);
  }
  return true;
}

bool ListBox::Remove(Control* control) {
  int i = GetItemIndex(control);
  return i >= 0 && RemoveAt(size_t(i));
}

bool ListBox::RemoveAt(size_t index) {
  if (index >= items_.size()) return false;
  bool wasSelected = int(index) == curSel_;
  // The selected control is kept by pointer before removal; removing the selected one leaves
  // `curSel_` at -1.
  Control* selected = curSel_ >= 0 && !wasSelected ? items_[size_t(curSel_)] : nullptr;
  if (!ScrollableBox::RemoveAt(index)) return false;
  Renumber();
  curSel_ = selected ? GetItemIndex(selected) : -1;
  if (wasSelected && selectNextWhenActiveRemoved_ && !items_.empty())
    SelectItem(int(std::min(index, items_.size() - 1)), false, true);
  return true;
}

void ListBox::RemoveAll() {
  // Cleared before the base removes the items, so `curSel_` never points past the end.
  curSel_ = -1;
  ScrollableBox::RemoveAll();
}

void ListBox::HandleMessage(EventArgs& msg) {
  if (msg.isPropagationStopped()) return;
  if (msg.Type == kEventKeyDown) {
    switch (msg.wParam) {
      case VK_UP: Previous(); return;
      case VK_DOWN: Next(); return;
      case VK_HOME: SelectItem(0, false, true); return;
      // An empty list gives -1, which `SelectItem` refuses.
      case VK_END: SelectItem(int(items_.size()) - 1, false, true); return;
      case VK_RETURN: ActiveItem(); return;
      default: break;
    }
  }
  if (msg.Type == kEventMouseScrollWheel && scrollSelect_) {
    // With scroll-select on, the wheel moves the selection instead of scrolling: a positive delta
    // selects the previous item.
    if (GetWheelDelta(msg.wParam) > 0) Previous();
    else Next();
    return;
  }
  ScrollableBox::HandleMessage(msg);
}

}  // namespace ui
