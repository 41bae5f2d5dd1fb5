// The runner behind the dialog launchers: makes each dialog from its installed factory and runs it
// as its kind says - a sheet is a window-modal dialog opened on the main window (a second sheet
// ends the first with code 0), a modal run is exec(), a created-once dialog is made on first use
// and shown again, a delegate-owned one replaces the one before it. A dialog without a factory is
// answered by its hook (Code/app's DialogLaunchers).
#pragma once

#include "app/DialogLaunchers.h"

#include <functional>

class QDialog;
class QWidget;

using DialogFactory = std::function<QDialog*(QWidget* parent)>;
// An empty factory removes the dialog's.
void InstallDialogFactory(DialogId id, DialogFactory factory);

// Installs the runner with the main window as the sheets' and dialogs' parent.
void InstallDialogLauncher(QWidget* mainWindow);
// The dialog the launcher keeps in its slot now (null when none).
QDialog* DialogInSlot(DialogId id);
// The sheet attached to the main window now (null when none).
QDialog* AttachedSheet();
// When `dialog` finishes, the widget that has the keyboard now gets it back, its window activated
// again: with no window manager nobody else does, and the keys would go nowhere until a click.
// Every sheet and modal run of the launcher does this; the dialogs run elsewhere (alert boxes, file
// panels, the PDF questions, the print panel) ask for it before they run.
void ReturnKeyboardWhenDone(QDialog* dialog);
// Removes the factories and the runner and deletes the dialogs kept (tests).
void ResetDialogLauncher();
