#pragma once
// Parts of the main window as a person uses them: the rows of the note tree and their menus, the device switcher
// above the tree, the dialog that adds a WebDAV account and the confirmation asked before something goes. Each is
// found where the program reports it (ProgramDriver::Find), so a skin that moves it moves the clicks with it.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include "e2e/ProgramDriver.h"

namespace e2e {

// The tree's row `row` (0 is the device; the shown rows counted from the top), in window coordinates, once it
// shows; `timeout` is how long it may take to come.
QRect Row(const ProgramDriver& app, int row, std::chrono::seconds timeout = kShowLimit);
// Turns the wheel over the note tree until row `row` shows whole; false when it does not within `timeout`.
bool ScrollTreeToRow(const ProgramDriver& app, int row, std::chrono::seconds timeout = kShowLimit);
// A point in the middle of the row, clear of its menu button (a click there opens a note or a folder).
QPoint RowMiddle(const ProgramDriver& app, int row);
// The row's name: the row without its icon and its menu button.
QRect RowName(const ProgramDriver& app, int row, std::chrono::seconds timeout = kShowLimit);
// Opens the menu of a row with its button and picks its item named `item` ("new_note", "rename", "delete"...).
void PickFromRowMenu(const ProgramDriver& app, int row, const QString& item);

// The text of the switcher menu's item `item` (counted from the top; a place below the last item when the menu
// has fewer), in window coordinates; the menu must be open.
QRect SwitcherItemText(const ProgramDriver& app, int item);
// Opens the switcher's menu; answers the picture once its items are painted.
QImage OpenSwitcher(const ProgramDriver& app);
// Opens the switcher's menu and picks its item named `item` ("device_1", "add_account", "remove_account"...).
void PickFromSwitcher(const ProgramDriver& app, const QString& item);

// A click at `at` in the window whose screen area is `window`.
void ClickIn(const QRect& window, QPoint at);
// Replaces the text of the field named `field` of the dialog `window` (a skin's name, "Account") shown in the
// screen area `area` with `text`.
void Fill(const ProgramDriver& app, const QString& window, const QRect& area, const QString& field,
          const QString& text);
// Opens the account dialog through the switcher's item "Add a WebDAV account…"; answers its screen area once its
// title shows, empty when it does not open.
QRect OpenAccountDialog(const ProgramDriver& app);
// Whether the account dialog is on the screen (at once, where OtherWindow waits for a window to come).
bool AccountDialogShown();
// Fills the open dialog and presses Enter.
void FillAccount(const ProgramDriver& app, const QRect& dialog, const QString& url, const QString& account,
                 const QString& password);

// A point some lines down the open note's text, a third of the way across: a click there puts the caret on the
// welcome note's second line.
QPoint InText(const ProgramDriver& app);

// The confirmation over the main window (before a delete or a removal): its question, and a click on its
// confirming button.
QRect ConfirmQuestion(const ProgramDriver& app);
void Confirm(const ProgramDriver& app);

}  // namespace e2e
