/*
 * Helpers that drive the main window the way a person would, each finding its target through the
 * rectangle the program reports for a key such as "Quorvel/note_tree/row/N" or "base_menu/ITEM".
 * The helpers then click, hover, type or turn the wheel through ProgramDriver and xdotool. Before
 * acting, most of them wait until the screen shows the part, either by ink in its area or by a
 * settled picture. Menu helpers depend on order: the row or switcher menu must be open before its
 * item is found and clicked. The account dialog's rectangle is in screen coordinates, and its
 * fields are found relative to it.
 */
#include "e2e/WindowParts.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace e2e {

namespace {

// Row 0 is the device row, so RowKey(3) names the fourth row of the tree.
QString RowKey(int row) { return QString("Quorvel/note_tree/row/%1").arg(row); }

// A menu item's text, right of its icon.
QRect ItemText(const QRect& item) { return QRect(item.left() + 38, item.center().y() - 10, 200, 20); }

}  // namespace

QRect Row(const ProgramDriver& app, int row, std::chrono::seconds timeout) { return app.Find(RowKey(row), timeout); }

bool ScrollTreeToRow(const ProgramDriver& app, int row, std::chrono::seconds timeout) {
  // An empty tree rectangle gives up at once instead of scrolling at a point that does not exist.
  const QRect tree = app.Find("Quorvel/note_tree");
  if (tree.isEmpty()) return false;
  return testsupport::WaitFor([&] {
    const QRect r = app.Reported(RowKey(row));
    // The row counts as whole only when its bottom edge is inside the tree's area. A row that is
    // partly cut off below gets another notch.
    if (!r.isEmpty() && r.bottom() <= tree.bottom()) return true;
    // The pointer goes to the tree's centre before each notch, so the wheel event reaches the
    // tree.
    app.Move(tree.center());
    Xdotool({"click", "5"});  // a notch down
    return false;
  }, timeout);
}

QPoint RowMiddle(const ProgramDriver& app, int row) {
  const QRect r = Row(app, row);
  // The point lies 10 px left of the row's centre, away from the menu button at the right.
  return QPoint(r.left() + r.width() / 2 - 10, r.center().y());
}

QRect RowName(const ProgramDriver& app, int row, std::chrono::seconds timeout) {
  const QRect r = Row(app, row, timeout);
  // The name area drops 30 px on the left, 40 px on the right and 4 px at the top and bottom. For
  // a 300 x 32 row, that leaves 230 x 24.
  return QRect(r.left() + 30, r.top() + 4, r.width() - 70, r.height() - 8);
}

void PickFromRowMenu(const ProgramDriver& app, int row, const QString& item) {
  // The button shows while the row is hovered.
  app.Move(RowMiddle(app, row));
  // The button's key exists only while the row is hovered, so the Move above must come first.
  const QRect button = app.Find(RowKey(row) + "/button/0");
  app.Move(button.center());
  app.Click(button.center());
  const QRect entry = app.Find("base_menu/" + item);
  const QImage shot = app.GrabUntil([&](const QImage& s) { return Ink(s, ItemText(entry)) > 20; });
  ASSERT_GT(Ink(shot, ItemText(entry)), 20) << "the menu did not show";
  app.Click(entry.center());
}

QRect SwitcherItemText(const ProgramDriver& app, int item) {
  const QRect first = app.Find("base_menu/device_1");
  // Items are assumed to be equally tall. With a 30 px first item, item 2 is the first item moved
  // 60 px down.
  return ItemText(first.translated(0, item * first.height()));
}

QImage OpenSwitcher(const ProgramDriver& app) {
  const QRect button = app.Find("Quorvel/device_switch");
  app.Move(button.center() + QPoint(0, 40));
  app.Click(button.center());
  // Shown once its first item is painted, whole once two pictures of the menu in a row are the same.
  const QRect first = SwitcherItemText(app, 0);
  // The first grab that shows ink becomes the baseline for the settle check below.
  QImage last = app.GrabUntil([&](const QImage& s) { return Ink(s, first) > 20; });
  const QRect menu = app.Find("base_menu");
  return app.GrabUntil([&](const QImage& s) {
    // Zero difference inside the menu between two consecutive grabs means any animation has
    // stopped. `last` moves forward on every grab.
    const bool settled = e2e::Difference(s, last, menu, 0) == 0;
    last = s;
    return settled && Ink(s, first) > 20;
  });
}

void PickFromSwitcher(const ProgramDriver& app, const QString& item) {
  const QImage menu = OpenSwitcher(app);
  const QRect entry = app.Find("base_menu/" + item);
  // The item must show ink in the settled picture. When it does not, the assertion returns from
  // this helper before any click.
  ASSERT_GT(Ink(menu, ItemText(entry)), 20) << "the switcher has no item " << item.toStdString();
  app.Click(entry.center());
}

void ClickIn(const QRect& window, QPoint at) {
  // The point is relative to the window; adding the window's top-left corner makes it a screen
  // point.
  at += window.topLeft();
  ProgramDriver::ClickOnScreen(at.x(), at.y());
}

void Fill(const ProgramDriver& app, const QString& window, const QRect& area, const QString& field,
          const QString& text) {
  // The field is looked up within `area`, and its centre is relative to that window, which is why
  // ClickIn offsets it.
  ClickIn(area, app.Find(window + "/" + field, area).center());
  // Ctrl+A selects the old text so that the typing replaces it.
  app.Key("ctrl+a");
  app.Type(text);
}

QRect OpenAccountDialog(const ProgramDriver& app) {
  PickFromSwitcher(app, "add_account");
  const QRect dialog = app.OtherWindow("Account");
  if (dialog.isEmpty()) return dialog;
  const QRect title = app.Find("Account/title", dialog);
  // The wait lasts at most kShowLimit, and the dialog's area is returned whether or not the title
  // drew.
  testsupport::WaitFor([&] { return Ink(ProgramDriver::GrabScreen(dialog), title) > 50; }, kShowLimit);
  return dialog;
}

bool AccountDialogShown() {
  // The anchored pattern matches only a visible window named exactly "Account". Any output means
  // at least one was found.
  return !Xdotool({"search", "--onlyvisible", "--name", "^Account$"}).empty();
}

void FillAccount(const ProgramDriver& app, const QRect& dialog, const QString& url, const QString& account,
                 const QString& password) {
  // The fields are filled in order url, account, password, then Return submits.
  Fill(app, "Account", dialog, "url", url);
  Fill(app, "Account", dialog, "account", account);
  Fill(app, "Account", dialog, "password", password);
  app.Key("Return");
}

QPoint InText(const ProgramDriver& app) { return app.Find("Quorvel/editor/text").topLeft() + QPoint(311, 108); }

QRect ConfirmQuestion(const ProgramDriver& app) { return app.Find("confirm/question"); }

void Confirm(const ProgramDriver& app) { app.Click(app.Find("confirm/confirm").center()); }

}  // namespace e2e
