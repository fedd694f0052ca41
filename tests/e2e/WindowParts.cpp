#include "e2e/WindowParts.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace e2e {

int RowY(int row) { return kRowTop + row * kRowHeight + kRowHeight / 2; }

void PickFromRowMenu(const ProgramDriver& app, int row, int item) {
  app.Move(120, RowY(row));
  app.Move(kRowButtonX, RowY(row));
  app.Click(kRowButtonX, RowY(row));
  const int itemTop = kRowTop + (row + 1) * kRowHeight + kRowMenuTop + item * kRowMenuItemHeight;
  const QRect text(268, itemTop + 6, 140, 20);
  const QImage shot = app.GrabUntil([&](const QImage& s) { return Ink(s, text) > 20; });
  ASSERT_GT(Ink(shot, text), 20) << "the menu did not show";
  app.Click(kRowMenuItemX, itemTop + kRowMenuItemHeight / 2);
}

QRect SwitcherItemText(int item) {
  return QRect(38, kSwitchMenuFirstY - 10 + item * kSwitchMenuItemHeight, 200, 20);
}

QImage OpenSwitcher(const ProgramDriver& app) {
  app.Move(kSwitchX, kSwitchY + 40);
  app.Click(kSwitchX, kSwitchY);
  // Shown once its first item is painted, whole once two pictures of its items in a row are the same.
  QImage last = app.GrabUntil([](const QImage& s) { return Ink(s, SwitcherItemText(0)) > 20; });
  const QRect items = SwitcherItemText(0).united(SwitcherItemText(5));
  return app.GrabUntil([&](const QImage& s) {
    const bool settled = e2e::Difference(s, last, items, 0) == 0;
    last = s;
    return settled && Ink(s, SwitcherItemText(0)) > 20;
  });
}

void PickFromSwitcher(const ProgramDriver& app, int item) {
  const QImage menu = OpenSwitcher(app);
  ASSERT_GT(Ink(menu, SwitcherItemText(item)), 20) << "the switcher has no item " << item;
  app.Click(kSwitchMenuItemX, kSwitchMenuFirstY + item * kSwitchMenuItemHeight);
}

void ClickIn(const QRect& window, QPoint at) {
  at += window.topLeft();
  ProgramDriver::ClickOnScreen(at.x(), at.y());
}

void Fill(const ProgramDriver& app, const QRect& window, QPoint at, const QString& text) {
  ClickIn(window, at);
  app.Key("ctrl+a");
  app.Type(text);
}

QRect OpenAccountDialog(const ProgramDriver& app, int item) {
  PickFromSwitcher(app, item);
  const QRect dialog = app.OtherWindow("Account");
  if (dialog.isEmpty()) return dialog;
  testsupport::WaitFor([&] { return Ink(ProgramDriver::GrabScreen(dialog), kAccountTitleText) > 50; },
                       std::chrono::seconds(20));
  return dialog;
}

bool AccountDialogShown() {
  return !Xdotool({"search", "--onlyvisible", "--name", "^Account$"}).empty();
}

void FillAccount(const ProgramDriver& app, const QRect& dialog, const QString& url, const QString& account,
                 const QString& password) {
  Fill(app, dialog, kUrlField, url);
  Fill(app, dialog, kAccountField, account);
  Fill(app, dialog, kPasswordField, password);
  app.Key("Return");
}

}  // namespace e2e
