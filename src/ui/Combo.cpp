/*
 * A Combo owns a ListBox. Activate builds a ComboPopup window below or above the combo and lends
 * the list to a new VBox root there. A selection in the list is re-sent from the combo as its own
 * select event and closes the popup. However the popup ends, it detaches the list from its root
 * before the root goes, and its destructor tells the combo through OnPopupClosed, which clears
 * popup_.
 */
#include "ui/Combo.h"

#include "ui/DpiManager.h"
#include "ui/WinMessages.h"

namespace ui {

// The drop-down window: holds the combo's list while open, closes on focus loss, Escape or a selection.
class ComboPopup : public Window {
 public:
  explicit ComboPopup(Combo* owner) : owner_(owner) {}
  ~ComboPopup() override {
    Release();  // the list is the combo's, whatever way this window ends
    if (owner_) owner_->OnPopupClosed();
  }
  void Release() {
    // Detach gives the list back without deleting it, so the root can be destroyed on its own.
    if (GetRoot() && owner_) GetRoot()->Detach(owner_->GetListBox());
  }
  // Called when the combo dies first, so the popup's destructor does not call back into it.
  void Forget() { owner_ = nullptr; }
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_KILLFOCUS || (msg == WM_KEYDOWN && wParam == VK_ESCAPE)) {
      ShowWindow(false, false);
      Close(1);
      return 0;
    }
    if (msg == WM_CLOSE) Release();
    return Window::HandleMessage(msg, wParam, lParam);
  }

 private:
  Combo* owner_;
};

Combo::Combo() : list_(new ListBox) {
  SetCursorType(kCursorHand);
  SetBorderSize(1);
  SetBorderColor("#FFC8C8C8");
  textPadding_ = UiRect(DpiManager::GetInstance()->ScaleInt(6), 0, DpiManager::GetInstance()->ScaleInt(6), 0);
  // The copy names the combo as sender, so select handlers on the combo see the combo.
  list_->AttachEvent(kEventSelect, [this](const EventArgs& e) {
    Invalidate();
    EventArgs sel = e;
    sel.pSender = this;
    SendEvent(sel);
    if (popup_) popup_->Close(1);
    return true;
  });
}

Combo::~Combo() {
  // The list is taken back and the popup forgets the combo before it closes, so the list is
  // deleted only once, below.
  if (popup_) {
    popup_->Release();
    popup_->Forget();
    popup_->Close(1);
  }
  delete list_;
}

bool Combo::Add(Control* control) { return list_->Add(control); }
bool Combo::Remove(Control* control) { return list_->Remove(control); }
bool Combo::RemoveAt(size_t index) { return list_->RemoveAt(index); }
void Combo::RemoveAll() { list_->RemoveAll(); }
size_t Combo::GetCount() const { return list_->GetCount(); }

std::string Combo::GetUTF8Text() const {
  if (auto* e = dynamic_cast<ListContainerElement*>(GetItemAt(list_->GetCurSel()))) return e->GetUTF8Text();
  return LabelTemplate<Box>::GetUTF8Text();
}

bool Combo::SelectItem(int index) {
  bool ok = list_->SelectItem(index, false, false);
  Invalidate();
  return ok;
}

Control* Combo::GetItemAt(int index) const {
  return index < 0 ? nullptr : list_->GetItemAt(size_t(index));
}

void Combo::Activate() {
  // At most one popup at a time, and only in a window with a host widget.
  if (popup_ || !window_ || !window_->GetHostWidget()) return;
  popup_ = new ComboPopup(this);
  int height = dropBoxSize_.cy > 0 ? dropBoxSize_.cy : DpiManager::GetInstance()->ScaleInt(150);
  int width = dropBoxSize_.cx > 0 ? dropBoxSize_.cx : rect_.GetWidth();
  UiRect screen = window_->GetPos();
  // Screen rectangle from the window's position plus the combo's: window top 100, combo spanning
  // 40 to 70 and height 150 give top 170 below or -10 above.
  int top = popupTop_ ? screen.top + rect_.top - height : screen.top + rect_.bottom;
  popup_->Create(window_, std::string("combo"), kWindowStylePopup, 0, {}, false,
                 UiRect(screen.left + rect_.left, top, screen.left + rect_.left + width, top + height));
  auto* root = new VBox;
  root->SetBorderSize(1);
  root->SetBorderColor("#FFC8C8C8");
  root->SetBkColor(std::string("#FFFFFFFF"));
  root->Add(list_);
  popup_->AttachRoot(root);
  popup_->ShowWindow(true, true);
}

void Combo::OnPopupClosed() { popup_ = nullptr; }

void Combo::PaintText(RenderContext* context) {
  UiRect saved = textPadding_;
  int arrow = DpiManager::GetInstance()->ScaleInt(16);
  textPadding_.right += arrow;  // room for the arrow
  LabelTemplate<Box>::PaintText(context);
  textPadding_ = saved;
  // A small downward triangle at the right.
  double s = DpiManager::GetInstance()->GetScalef();
  double cx = rect_.right - arrow / 2.0 - 2 * s, cy = (rect_.top + rect_.bottom) / 2.0;
  context->GetCanvas()->drawPolygon({{cx - 4 * s, cy - 2 * s}, {cx + 4 * s, cy - 2 * s}, {cx, cy + 3 * s}},
                                    gfx::Paint(0xFF606060, gfx::PaintStyle::fill, 0, true));
}

bool Combo::ButtonClick(EventArgs& msg) {
  Activate();
  return LabelTemplate<Box>::ButtonClick(msg);
}

}  // namespace ui
