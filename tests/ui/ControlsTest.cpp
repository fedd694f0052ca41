// List box selection, the text input and the drop-down choice, driven through the host widget.
#include <gtest/gtest.h>

#include <QInputMethodEvent>

#include "ui/Combo.h"
#include "ui/GlobalManager.h"
#include "ui/ListBox.h"
#include "ui/RichEdit.h"
#include "ui/UiTestSupport.h"
#include "ui/WinMessages.h"

namespace {

// Fixed 20 px rows make row positions computable: row i of the list spans i*20 to i*20+20 in the
// list's content.
ui::ListContainerElement* Element(const std::string& text) {
  auto* e = new ui::ListContainerElement;
  e->SetUTF8Text(text);
  e->SetFixedHeight(20, false);
  return e;
}

TEST(ListBox, ClickKeysRemovalAndOrder) {
  auto* root = new ui::VBox;
  auto* list = new ui::ListBox;
  root->Add(list);
  // Ten rows of 20 px give 200 px of content, twice the height the window shows.
  for (int i = 0; i < 10; ++i) list->Add(Element("item " + std::to_string(i)));
  int elementSelects = 0;
  std::vector<int> listSelects;
  // This handler on element 2 checks that the element gets its own select event, apart from the
  // list-level handler below.
  static_cast<ui::ListContainerElement*>(list->GetItemAt(2))->AttachEvent(ui::kEventSelect, [&](const ui::EventArgs&) {
    ++elementSelects;
    return true;
  });
  // The list's select event carries the new index in wParam; the recorded sequence is checked once
  // the click and both keys are done.
  list->AttachEvent(ui::kEventSelect, [&](const ui::EventArgs& e) {
    listSelects.push_back(int(e.wParam));
    return true;
  });
  ui::Window* w = uitest::MakeWindow(root, 100, 100);  // five rows visible
  QWidget* host = w->GetHostWidget();
  // y = 45 falls in row 2, since 45 / 20 = 2.
  uitest::Press(host, 10, 45);
  uitest::Release(host, 10, 45);
  EXPECT_EQ(list->GetCurSel(), 2);
  EXPECT_EQ(elementSelects, 1);
  uitest::Key(host, Qt::Key_Down, Qt::NoModifier, "");
  EXPECT_EQ(list->GetCurSel(), 3);
  uitest::Key(host, Qt::Key_End, Qt::NoModifier, "");
  EXPECT_EQ(list->GetCurSel(), 9);
  // End selects index 9; to show it at the bottom of the 100 px view the list scrolls to 200 - 100
  // = 100, which makes row 100 / 20 = 5 the top item.
  EXPECT_EQ(list->GetScrollPos().cy, 100);  // scrolled to show the last row
  EXPECT_EQ(list->GetTopItem(), list->GetItemAt(5));
  EXPECT_EQ(listSelects, (std::vector<int>{2, 3, 9}));
  // Moving an element keeps the selection on the same element.
  ui::Control* selected = list->GetItemAt(9);
  EXPECT_TRUE(list->SetItemIndex(selected, 0));
  EXPECT_EQ(list->GetCurSel(), 0);
  // The moved element's own index follows its new position, not only the list's selection.
  EXPECT_EQ(static_cast<ui::ListContainerElement*>(selected)->GetIndex(), 0);
  // Elements added before and after the selection: it stays on its element, and every element knows its number.
  ui::Control* chosen = list->GetItemAt(3);
  EXPECT_TRUE(list->SelectItem(3));
  // Inserting at 1 pushes the chosen element from 3 to 4, and "late" at 6 lands after it, so the
  // selection must move to 4 rather than stay at index 3.
  EXPECT_TRUE(list->AddAt(Element("early"), 1));
  EXPECT_TRUE(list->AddAt(Element("late"), 6));
  EXPECT_TRUE(list->Add(Element("last")));
  EXPECT_EQ(list->GetItemAt(list->GetCurSel()), chosen);
  for (size_t i = 0; i < list->GetCount(); ++i)
    EXPECT_EQ(static_cast<ui::ListContainerElement*>(list->GetItemAt(i))->GetIndex(), int(i));
  EXPECT_TRUE(list->SelectItem(0));
  // With this set, removing the selected row hands the selection to the element that moves into
  // index 0.
  list->SelectNextWhenActiveRemoved(true);
  EXPECT_TRUE(list->RemoveAt(0));
  EXPECT_EQ(list->GetCurSel(), 0);
  EXPECT_EQ(static_cast<ui::ListContainerElement*>(list->GetItemAt(0))->IsSelected(), true);
  list->RemoveAll();
  // An emptied list has no selection, and selecting index 0 then fails.
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_FALSE(list->SelectItem(0));
  w->DestroyNow();
}

TEST(RichEdit, TypingEditingAndInputMethod) {
  auto* root = new ui::VBox;
  auto* edit = new ui::RichEdit;
  root->Add(edit);
  int returns = 0, changes = 0;
  edit->AttachEvent(ui::kEventReturn, [&](const ui::EventArgs&) { return ++returns, true; });
  edit->AttachEvent(ui::kEventTextChange, [&](const ui::EventArgs&) { return ++changes, true; });
  ui::Window* w = uitest::MakeWindow(root, 200, 40);
  QWidget* host = w->GetHostWidget();
  // A click at x = 150, inside the 200 px wide edit, gives it focus.
  uitest::Press(host, 150, 20);
  uitest::Release(host, 150, 20);
  EXPECT_EQ(w->GetFocus(), edit);
  uitest::Key(host, Qt::Key_H, Qt::ShiftModifier, "H");
  uitest::Key(host, Qt::Key_I, Qt::NoModifier, "i");
  uitest::Key(host, Qt::Key_Left, Qt::NoModifier, "");
  uitest::Key(host, Qt::Key_Backspace, Qt::NoModifier, "\b");
  uitest::Key(host, Qt::Key_O, Qt::NoModifier, "o");
  // Trace: "H", then "Hi"; Left puts the caret after H, Backspace removes H, and o is typed at the
  // caret, giving "oi".
  EXPECT_EQ(edit->GetUTF8Text(), "oi");
  // End first, so that the committed character is appended rather than inserted.
  uitest::Key(host, Qt::Key_End, Qt::NoModifier, "");
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("你"));
  QCoreApplication::sendEvent(host, &commit);
  EXPECT_EQ(edit->GetUTF8Text(), "oi你");
  uitest::Key(host, Qt::Key_Home, Qt::NoModifier, "");
  uitest::Key(host, Qt::Key_Delete, Qt::NoModifier, "\x7f");
  // Home then Delete removes the leading o.
  EXPECT_EQ(edit->GetUTF8Text(), "i你");
  uitest::Key(host, Qt::Key_Return, Qt::NoModifier, "\r");
  EXPECT_EQ(returns, 1);
  EXPECT_EQ(edit->GetUTF8Text(), "i你");  // single line: Return is not text
  // Six changes: H, i, Backspace, o, the commit and Delete; the caret keys and Return change no
  // text.
  EXPECT_EQ(changes, 6);
  w->PaintInvalidated();
  w->DestroyNow();
}

TEST(Combo, SelectionTextAndDropDown) {
  auto* root = new ui::VBox;
  auto* combo = new ui::Combo;
  // A fixed 24 px height keeps the combo at the top of the column, so the click at (10, 10) lands
  // on it.
  combo->SetFixedHeight(24, false);
  root->Add(combo);
  root->Add(new ui::Control);
  for (const char* t : {"red", "green", "blue"}) combo->Add(Element(t));
  int selects = 0;
  combo->AttachSelect([&](const ui::EventArgs&) { return ++selects, true; });
  ui::Window* w = uitest::MakeWindow(root, 120, 120);
  EXPECT_EQ(combo->GetCount(), 3u);
  EXPECT_TRUE(combo->SelectItem(1));
  EXPECT_EQ(combo->GetUTF8Text(), "green");
  // The drop-down is a window of its own, so opening it is seen as the window count rising by one.
  size_t windows = ui::GlobalManager::GetWindows().size();
  uitest::Press(w->GetHostWidget(), 10, 10);
  uitest::Release(w->GetHostWidget(), 10, 10);
  EXPECT_TRUE(combo->IsOpen());
  EXPECT_EQ(ui::GlobalManager::GetWindows().size(), windows + 1);
  combo->GetListBox()->SelectItem(2, false, true);  // as a click in the list does
  // The checks follow Drain so that any queued closing of the popup has run.
  uitest::Drain();
  EXPECT_FALSE(combo->IsOpen());
  EXPECT_EQ(selects, 1);
  EXPECT_EQ(combo->GetUTF8Text(), "blue");
  EXPECT_EQ(combo->GetListBox()->GetWindow(), nullptr);  // back with the combo
  // The toolkit ending the popup directly hands the list back too.
  combo->Activate();
  // The popup is the newest window, so the last entry is it.
  ui::GlobalManager::GetWindows().back()->DestroyNow();
  EXPECT_FALSE(combo->IsOpen());
  // The list keeps its three elements after its popup is destroyed.
  EXPECT_EQ(combo->GetCount(), 3u);
  // The owner window ending with the list open takes the popup down cleanly.
  combo->Activate();
  EXPECT_TRUE(combo->IsOpen());
  w->DestroyNow();
  uitest::Drain();
  // The count was taken with the owner open and no popup, so one fewer means both the owner and
  // the popup are gone.
  EXPECT_EQ(ui::GlobalManager::GetWindows().size(), windows - 1);
}

}  // namespace
