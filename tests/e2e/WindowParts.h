#pragma once
// Parts of the main window as a person uses them (at 100 %): the rows of the note tree and their menus, the
// device switcher above the tree and the dialog that adds a WebDAV account.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include "e2e/ProgramDriver.h"

namespace e2e {

// Tree rows of 30 px from y 77, each row's menu button at x 245 (shown while the row is hovered); row menus of
// 32 px items below the button, their text from x 268.
constexpr int kRowTop = 77, kRowHeight = 30, kRowButtonX = 245;
constexpr int kRowMenuItemX = 290, kRowMenuTop = 8, kRowMenuItemHeight = 32;

// The middle of the tree's row `row` (0 is the device).
int RowY(int row);
// Opens the menu of a row with its button and picks its item `item`.
void PickFromRowMenu(const ProgramDriver& app, int row, int item);

// The "Devices" button at the right of the sidebar's heading, its menu of 32 px items below it (text from x 38).
constexpr int kSwitchX = 215, kSwitchY = 63, kSwitchMenuItemX = 120, kSwitchMenuFirstY = 101,
              kSwitchMenuItemHeight = 32;
// The account dialog (480 x 392): the address, account and password fields, the line with what went wrong,
// Cancel and "Add account".
const QPoint kUrlField(240, 97), kAccountField(240, 167), kPasswordField(240, 237);
const QRect kAccountText(12, 153, 300, 28), kPasswordText(12, 223, 300, 28), kAccountMessage(20, 262, 440, 70);
const QRect kAccountTitleText(20, 12, 220, 22);
const QPoint kAddButton(400, 365), kAddButtonFill(350, 356);

// The text of the switcher menu's item `item`.
QRect SwitcherItemText(int item);
// Opens the switcher's menu; answers the picture once its first item shows.
QImage OpenSwitcher(const ProgramDriver& app);
void PickFromSwitcher(const ProgramDriver& app, int item);

// A click at `at` in the window whose screen area is `window`.
void ClickIn(const QRect& window, QPoint at);
// Replaces the text of the dialog's field at `at` with `text`.
void Fill(const ProgramDriver& app, const QRect& window, QPoint at, const QString& text);
// Opens the account dialog through the switcher's item `item` ("Add a WebDAV account…"); answers its screen area
// once its title shows, empty when it does not open.
QRect OpenAccountDialog(const ProgramDriver& app, int item);
// Whether the account dialog is on the screen (at once, where OtherWindow waits for a window to come).
bool AccountDialogShown();
// Fills the open dialog and presses Enter.
void FillAccount(const ProgramDriver& app, const QRect& dialog, const QString& url, const QString& account,
                 const QString& password);

}  // namespace e2e
